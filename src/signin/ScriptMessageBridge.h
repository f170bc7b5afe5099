#pragma once

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QWebChannel;
class QWebEnginePage;
class QWebEngineView;
class ScriptMessageEndpoint;

// Carries the script messages of one page to C++. The page gets
// `corvanta.postMessage(name, body)` in every frame; a QWebChannel in the main world
// delivers what it posts. Qt's channel says nothing about the sending frame or origin,
// so the page script forwards only messages posted in the main frame and, when
// `requiredHost` is set, only from a page of exactly that host. Receivers check the
// page's address again, since a page script can talk to the channel directly.
class ScriptMessageBridge : public QObject {
    Q_OBJECT
public:
    // `names`: the message names the page may post; others are dropped in the page.
    ScriptMessageBridge(QWebEnginePage *page, QStringList names, std::optional<QString> requiredHost,
                        QObject *parent = nullptr);
    ~ScriptMessageBridge() override;

    // Stops delivering, removes the channel from the page and the bridge script from
    // its scripts. Called when the view is taken down.
    void detach();

    // The bridge's page script with its settings, as injected (for tests).
    static QString bridgeScript(const QStringList &names, const std::optional<QString> &requiredHost);

Q_SIGNALS:
    void messageReceived(const QString &name, const QJsonValue &body);

private:
    friend class ScriptMessageEndpoint;
    void deliver(const QString &name, const QJsonValue &body);

    QPointer<QWebEnginePage> m_page;
    QStringList m_names;
    QWebChannel *m_channel;
    ScriptMessageEndpoint *m_endpoint;
    bool m_attached = true;
};

namespace PageScripts {

// `text` as a JSON string literal (quotes included), which is also a script literal:
// quotes, backslashes, line breaks and "</script>" arrive unchanged.
QString literal(const QString &text);
// Any JSON value as a script literal.
QString literal(const QJsonValue &value);

// The text of one of the sign-in screens' page scripts (":/signin/scripts/<name>").
QString source(const QString &name);

// Developer tools of an embedded page: on in debug builds (a context menu entry opens
// the inspector in a window of its own), off in release builds (no context menu).
void configureDeveloperTools(QWebEngineView *view);

} // namespace PageScripts
