#pragma once

#include <QColor>
#include <QNetworkCookie>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class DoubanLoginClient;
class QWebEngineProfile;
struct DoubanCaptchaChallenge;

// What the rest of the application asks of Qt WebEngine, through the web engine
// module (WebEngineModule). Nothing here links Qt WebEngine: a QWebEngineProfile only
// passes through as a pointer.

// The cookie store of one web profile.
class WebCookieJar : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // False once the profile's store is gone.
    virtual bool isAttached() const = 0;
    // A domain without a leading dot makes the cookie that host's alone.
    virtual void setCookie(const QNetworkCookie &cookie) = 0;
    virtual void deleteCookie(const QNetworkCookie &cookie) = 0;
    // Has the store report every cookie it holds (through cookieAdded).
    virtual void loadAllCookies() = 0;

Q_SIGNALS:
    void cookieAdded(const QNetworkCookie &cookie);
    void cookieRemoved(const QNetworkCookie &cookie);
};

// The captcha step of a sign-in, as the sign-in dialog holds it (DoubanCaptchaView).
class CaptchaWebView : public QWidget {
public:
    using QWidget::QWidget;

    virtual QUuid challengeID() const = 0;
    // Takes the view down: nothing is reported afterwards.
    virtual void teardown() = 0;
    // The colour under the page until it paints.
    virtual void setSurfaceColor(QColor color) = 0;
};

// The one in-app browser window (WebBrowserWindowController).
class BrowserWindows {
public:
    virtual ~BrowserWindows() = default;
    virtual void show(const QUrl &url, const std::optional<QString> &title) = 0;
};

class WebEngine {
public:
    using SignIn = std::function<QCoro::Task<>()>;
    using ShowError = std::function<void(const QString &text)>;
    using CaptchaCompleted = std::function<void(QString ticket, QString randstr, QList<QNetworkCookie> cookies)>;
    using CaptchaCancelled = std::function<void(std::optional<QString> message)>;

    virtual ~WebEngine() = default;

    // The application's one shared profile (see WebProfile), created on the first call.
    virtual QWebEngineProfile *sharedProfile() = 0;
    virtual bool profileExists() const = 0;
    // Runs once, inside the call that creates the shared profile, after it is set.
    virtual void setProfileCreatedHandler(std::function<void(QWebEngineProfile *)> handler) = 0;

    virtual WebCookieJar *makeCookieJar(QWebEngineProfile *profile, QObject *parent) = 0;
    // The signed-out screen (LoginView).
    virtual QWidget *makeLoginView(SignIn signIn, ShowError showError, QWidget *parent) = 0;
    virtual CaptchaWebView *makeCaptchaView(const DoubanCaptchaChallenge &challenge, DoubanLoginClient *client,
                                            CaptchaCompleted onCompleted, CaptchaCancelled onCancelled,
                                            int cookieWaitMs, int pageLoadTimeoutMs, QWidget *parent) = 0;
    virtual std::unique_ptr<BrowserWindows> makeBrowserWindows() = 0;
};
