#pragma once

#include "core/Cancellation.h"
#include "signin/DoubanLoginClient.h"
#include "web/WebEngine.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QNetworkCookie>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QTimer;
class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class ScriptMessageBridge;

// The captcha step of a sign-in: a web view on a private, non-persistent profile that
// loads the accounts service's login page with the attempt's cookies, hides it, runs
// the captcha provider's widget inside it and reports the outcome once: a solved
// captcha (ticket, random string and every cookie of the view) or a cancellation with
// an optional failure text. A view serves one challenge; another challenge needs
// another view.
//
// A script message counts only while the view is active, when it comes from the main
// frame of a page on the accounts host (checked in the page and again against the
// page's address here) and when its body is an object of texts.
class DoubanCaptchaView : public CaptchaWebView {
    Q_OBJECT
public:
    using CompletedHandler = std::function<void(QString ticket, QString randstr, QList<QNetworkCookie> cookies)>;
    using CancelledHandler = std::function<void(std::optional<QString> message)>;

    static const QString kMessageName;    // "doubanCaptcha"
    static const QString kLoadFailed;     // "安全验证加载失败，请重试"
    static const QString kConnectFailed;  // "安全验证连接失败，请重试"
    static const QString kHideScript;     // keeps the login page invisible until the captcha shows

    struct Options {
        // How long the copy of one cookie into the view may take before the next one.
        int cookieWaitMs = 3000;
        // Time-out of the login page's load.
        int pageLoadTimeoutMs = 60'000;
    };

    // `client` is only read for its cookies, its login page and its hosts.
    DoubanCaptchaView(DoubanCaptchaChallenge challenge, DoubanLoginClient *client, CompletedHandler onCompleted,
                      CancelledHandler onCancelled, Options options, QWidget *parent = nullptr);
    DoubanCaptchaView(DoubanCaptchaChallenge challenge, DoubanLoginClient *client, CompletedHandler onCompleted,
                      CancelledHandler onCancelled, QWidget *parent = nullptr);
    ~DoubanCaptchaView() override;

    const DoubanCaptchaChallenge &challenge() const { return m_challenge; }
    QUuid challengeID() const override { return m_challenge.id; }
    bool isActive() const { return m_active; }
    bool isStarted() const { return m_started; }
    QWebEngineView *webView() const { return m_view; }

    // Takes the view down: nothing is reported afterwards, a cookie copy still under
    // way loads nothing, the page stops and its scripts and message channel go.
    void teardown() override;
    // The colour under the page until it paints (always opaque).
    void setSurfaceColor(QColor color) override;

    // What one script message means.
    struct Verdict {
        enum class Kind { Ignore, Success, Cancel, Error };
        Kind kind = Kind::Ignore;
        QString ticket;
        QString randstr;
    };
    // The rule for a message from a page at `pageURL`: ignored unless the page is on
    // `accountsHost` and `body` is an object whose values are all texts; then success
    // (with a ticket and random string that are both non-empty), cancel, or error.
    static Verdict judge(const QUrl &pageURL, const QString &accountsHost, const QJsonValue &body);

    // The page script that shows the provider's captcha, with its two arguments
    // written in as JSON literals.
    static QString pageScript(const QUrl &scriptURL, const QString &appID);

private:
    void copyNextCookie();
    void loadPage();
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    void onMessage(const QString &name, const QJsonValue &body);
    void reportCancelled(const std::optional<QString> &message);

    DoubanCaptchaChallenge m_challenge;
    QPointer<DoubanLoginClient> m_client;
    QString m_accountsHost;
    QUrl m_pageURL;
    CompletedHandler m_onCompleted;
    CancelledHandler m_onCancelled;
    Options m_options;

    QWebEngineProfile *m_profile = nullptr;
    QWebEnginePage *m_page = nullptr;
    QWebEngineView *m_view = nullptr;
    ScriptMessageBridge *m_bridge = nullptr;
    QTimer *m_loadTimer = nullptr;

    // The running step (cookie copy and load, later the cookie collection); firing it
    // stops that step.
    CancellationToken m_loadTask;
    QList<QNetworkCookie> m_cookiesToCopy;
    QMetaObject::Connection m_cookieWait;
    QTimer *m_cookieTimer = nullptr;

    // Every cookie of the view's store, kept from its change signals (the store has no
    // "list all"); key: name, domain and path.
    QHash<QString, QNetworkCookie> m_storeCookies;
    QList<QString> m_storeOrder;

    bool m_active = true;
    bool m_started = false;
    bool m_tornDown = false;
};
