#pragma once

#include <QWebEnginePage>

// The page of every web view of the application (the in-app browser, the signed-out
// page, the captcha view). A page's console messages are dropped: Qt would print
// them on the application's standard error, and a page may log what it holds (a
// form token, a cookie value). Its alert, confirm and prompt raise no native dialog:
// an alert is dropped, a confirm or prompt is declined.
class WebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit WebPage(QWebEngineProfile *profile, QObject *parent = nullptr);

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &message) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &message) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &message, const QString &defaultValue,
                          QString *result) override;
};
