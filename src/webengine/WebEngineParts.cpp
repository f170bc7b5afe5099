/*
 * Puts the module's concrete web engine pieces behind the WebEngine interface. Callers take one
 * Parts object from webEngineParts() and ask it for the shared profile, a cookie jar, the login
 * and captcha views or browser windows. Questions about the profile go straight on to
 * SharedWebProfile, so Parts keeps no state itself. Cookies pass through ProfileCookieJar in both
 * directions: the store's signals go out to the jar's listeners, and the jar's calls go in to the
 * store for as long as it exists.
 */
#include "webengine/WebEngineParts.h"

#include "signin/DoubanCaptchaView.h"
#include "signin/LoginView.h"
#include "ui/WebBrowserWindowController.h"
#include "web/WebEngine.h"
#include "webengine/SharedWebProfile.h"

#include <QPointer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace {

class ProfileCookieJar final : public WebCookieJar {
public:
    ProfileCookieJar(QWebEngineCookieStore *store, QObject *parent) : WebCookieJar(parent), m_store(store)
    {
        // Signal to signal: what the store reports is emitted again as the jar's own.
        // loadAllCookies() returns nothing; the stored cookies arrive here too, one cookieAdded
        // each, so listeners must be connected before they call it.
        connect(store, &QWebEngineCookieStore::cookieAdded, this, &WebCookieJar::cookieAdded);
        connect(store, &QWebEngineCookieStore::cookieRemoved, this, &WebCookieJar::cookieRemoved);
    }

    bool isAttached() const override { return !m_store.isNull(); }
    void setCookie(const QNetworkCookie &cookie) override
    {
        if (!m_store)
            return;
        // A domain without a leading dot is one host's alone. Qt would write it out as a
        // Domain attribute, which makes a cookie of every host below it as well, beside
        // the host's own: such a cookie goes in without a domain, from the host's address.
        const QString domain = cookie.domain();
        if (!domain.isEmpty() && !domain.startsWith(u'.')) {
            QNetworkCookie hostOnly = cookie;
            hostOnly.setDomain(QString());
            // A secure cookie of the host "example.org" with path "/a" goes in from scheme https,
            // that host and "/a". A path that is empty or lacks the leading slash becomes "/".
            QUrl origin;
            origin.setScheme(cookie.isSecure() ? QStringLiteral("https") : QStringLiteral("http"));
            origin.setHost(domain);
            origin.setPath(cookie.path().startsWith(u'/') ? cookie.path() : QStringLiteral("/"));
            m_store->setCookie(hostOnly, origin);
            return;
        }
        m_store->setCookie(cookie);
    }
    void deleteCookie(const QNetworkCookie &cookie) override
    {
        if (m_store)
            m_store->deleteCookie(cookie);
    }
    void loadAllCookies() override
    {
        if (m_store)
            m_store->loadAllCookies();
    }

private:
    // The store belongs to its profile, while the jar belongs to the parent it was given, so the
    // store can go first. This pointer then turns null, isAttached() answers false and the other
    // calls do nothing.
    QPointer<QWebEngineCookieStore> m_store;
};


class BrowserWindowsParts final : public BrowserWindows {
public:
    void show(const QUrl &url, const std::optional<QString> &title) override { m_controller.show(url, title); }

private:
    WebBrowserWindowController m_controller;
};

class Parts final : public WebEngine {
public:
    QWebEngineProfile *sharedProfile() override { return SharedWebProfile::shared(); }
    bool profileExists() const override { return SharedWebProfile::exists(); }
    void setProfileCreatedHandler(std::function<void(QWebEngineProfile *)> handler) override
    {
        SharedWebProfile::setCreatedHandler(std::move(handler));
    }

    WebCookieJar *makeCookieJar(QWebEngineProfile *profile, QObject *parent) override
    {
        // The profile must not be null, as its store is fetched right here.
        return new ProfileCookieJar(profile->cookieStore(), parent);
    }

    QWidget *makeLoginView(SignIn signIn, ShowError showError, QWidget *parent) override
    {
        return new LoginView(std::move(signIn), std::move(showError), parent);
    }

    CaptchaWebView *makeCaptchaView(const DoubanCaptchaChallenge &challenge, DoubanLoginClient *client,
                                    CaptchaCompleted onCompleted, CaptchaCancelled onCancelled, int cookieWaitMs,
                                    int pageLoadTimeoutMs, QWidget *parent) override
    {
        DoubanCaptchaView::Options options;
        options.cookieWaitMs = cookieWaitMs;
        options.pageLoadTimeoutMs = pageLoadTimeoutMs;
        return new DoubanCaptchaView(challenge, client, std::move(onCompleted), std::move(onCancelled), options,
                                     parent);
    }

    std::unique_ptr<BrowserWindows> makeBrowserWindows() override { return std::make_unique<BrowserWindowsParts>(); }
};

} // namespace

WebEngine *webEngineParts()
{
    // Built on the first call and kept until the program ends, so callers share one object and
    // must not delete it.
    static Parts parts;
    return &parts;
}
