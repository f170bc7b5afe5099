#pragma once

#include <QWebEnginePage>

class QWebEngineView;

// The page of every web view of the application (the in-app browser, the signed-out
// page, the captcha view). A page's console messages are dropped: Qt would print
// them on the application's standard error, and a page may log what it holds (a
// form token, a cookie value). Its alert, confirm and prompt raise no native dialog:
// an alert is dropped, a confirm or prompt is declined. An address of a scheme the
// web engine does not load itself (mailto:, smb:, any application's own) goes
// nowhere: Qt would hand it to the desktop, which starts whatever program is
// registered for it, after any click on the page.
class WebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit WebPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    // For a profile's settings too, so that every page of the profile refuses them.
    static void refuseUnknownSchemes(QWebEngineSettings *settings);

    // A page whose renderer ended abnormally (it crashed, was killed or could not
    // start) stays blank: `view` then gives its place in its parent's layout to a
    // plain notice, until its page loads something again.
    static void noticeWhenRendererFails(QWebEngineView *view);

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &message) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &message) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &message, const QString &defaultValue,
                          QString *result) override;
};
