#include "douban/DoubanWebCookieStore.h"

#include "core/AppError.h"
#include "web/WebEngine.h"
#include "web/WebEngineModule.h"

#include <QDateTime>
#include <QTimer>

namespace {

// Douban sets its session cookies without the Secure flag; the in-app browser follows
// plain http links too, and a signed-in cookie must not travel there. The profile
// finds a cookie to delete by the address it would be sent to: the https one covers
// the cookie with the flag and without.
QNetworkCookie overHttpsOnly(const QNetworkCookie &cookie)
{
    QNetworkCookie secure = cookie;
    secure.setSecure(true);
    return secure;
}

} // namespace

DoubanWebCookieStore::DoubanWebCookieStore(ProfileProvider profile, std::function<bool()> profileExists,
                                           QObject *parent)
    : QObject(parent)
    , m_profile(std::move(profile))
    , m_profileExists(std::move(profileExists))
{
}

DoubanWebCookieStore::~DoubanWebCookieStore()
{
    for (auto &wait : m_waits)
        wait.abandon();
}

bool DoubanWebCookieStore::isAttached() const
{
    return m_store && m_store->isAttached();
}

bool DoubanWebCookieStore::profileExists() const
{
    return isAttached() || !m_profileExists || m_profileExists();
}

QString DoubanWebCookieStore::keyOf(const QNetworkCookie &cookie)
{
    return QString::fromUtf8(cookie.name()) + QLatin1Char('\n') + cookie.domain().toLower() + QLatin1Char('\n')
           + cookie.path();
}

WebCookieJar *DoubanWebCookieStore::store()
{
    if (isAttached())
        return m_store;
    QWebEngineProfile *profile = m_profile ? m_profile() : nullptr;
    // Creating the profile may have run handlers that attached the store already.
    if (!profile || isAttached())
        return isAttached() ? m_store.data() : nullptr;
    // A profile exists only once the web engine is up.
    WebEngine *engine = WebEngineModule::engine();
    if (!engine)
        return nullptr;
    delete m_store.data();
    m_store = engine->makeCookieJar(profile, this);
    connect(m_store, &WebCookieJar::cookieAdded, this, &DoubanWebCookieStore::onAdded);
    connect(m_store, &WebCookieJar::cookieRemoved, this, &DoubanWebCookieStore::onRemoved);
    // Fills the mirror with what the profile holds already.
    m_store->loadAllCookies();
    return m_store;
}

void DoubanWebCookieStore::onAdded(const QNetworkCookie &cookie)
{
    m_live = true;
    if (m_purge && QDateTime::currentMSecsSinceEpoch() < m_purgeUntilMs && m_purge(cookie)) {
        if (m_store)
            m_store->deleteCookie(overHttpsOnly(cookie));
        return;
    }
    m_mirror.insert(keyOf(cookie), cookie);
    Q_EMIT cookieAdded(cookie);
    // Set again with the flag: the store replaces a cookie of the same name, domain and
    // path, and reports the copy, which needs nothing more.
    if (m_store && !cookie.isSecure() && m_overHttpsOnly && m_overHttpsOnly(cookie))
        m_store->setCookie(overHttpsOnly(cookie));
}

void DoubanWebCookieStore::onRemoved(const QNetworkCookie &cookie)
{
    m_live = true;
    m_mirror.remove(keyOf(cookie));
    Q_EMIT cookieRemoved(cookie);
}

void DoubanWebCookieStore::setCookie(const QNetworkCookie &cookie)
{
    m_purge = nullptr;
    if (auto *cookies = store())
        cookies->setCookie(overHttpsOnly(cookie));
}

QCoro::Task<bool> DoubanWebCookieStore::setCookieAndWait(QNetworkCookie cookie, std::chrono::milliseconds timeout)
{
    QPointer self(this);
    store();
    if (!m_live) {
        setCookie(cookie);
        co_return false;
    }
    AsyncLatch reported;
    AsyncLatch done;
    const QString key = keyOf(cookie);
    const auto connection = connect(this, &DoubanWebCookieStore::cookieAdded, this,
                                     [reported, done, key](const QNetworkCookie &added) mutable {
                                         if (keyOf(added) == key) {
                                             reported.open();
                                             done.open();
                                         }
                                     });
    QTimer::singleShot(timeout, this, [done]() mutable { done.open(); });
    m_waits.append(done);
    setCookie(cookie);
    co_await done.wait();
    if (!self || done.isAbandoned())
        throw CancelledError();
    disconnect(connection);
    m_waits.removeIf([&](const AsyncLatch &wait) { return wait.isOpen(); });
    co_return reported.isOpen();
}

void DoubanWebCookieStore::keepOverHttpsOnly(std::function<bool(const QNetworkCookie &)> matches)
{
    m_overHttpsOnly = std::move(matches);
}

void DoubanWebCookieStore::deleteCookie(const QNetworkCookie &cookie)
{
    if (auto *cookies = store())
        cookies->deleteCookie(overHttpsOnly(cookie));
}

void DoubanWebCookieStore::purge(std::function<bool(const QNetworkCookie &)> matches,
                                 std::chrono::milliseconds window)
{
    auto *cookies = store();
    if (!cookies)
        return;
    for (const auto &cookie : m_mirror.values())
        if (matches(cookie))
            cookies->deleteCookie(overHttpsOnly(cookie));
    m_purge = std::move(matches);
    m_purgeUntilMs = QDateTime::currentMSecsSinceEpoch() + window.count();
}
