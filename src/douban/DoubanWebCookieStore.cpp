#include "douban/DoubanWebCookieStore.h"

#include "core/AppError.h"
#include "web/WebEngine.h"
#include "web/WebEngineModule.h"

#include <QDateTime>
#include <QTimer>
#include <QUuid>

#include <utility>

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

// The store reports its changes in the order it makes them, whoever asks for them, but
// has no way to ask what it holds now. A cookie this store sets for itself (of a host
// nobody serves, never seen by a page) marks a point in that order: once it is
// reported, so is every change made before it.
constexpr QByteArrayView kMarkerName = "order";
constexpr QStringView kMarkerHost = u"cookie-order.invalid";

QByteArray newMarkerValue()
{
    return QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
}

QNetworkCookie marker(const QByteArray &value)
{
    QNetworkCookie cookie(kMarkerName.toByteArray(), value);
    cookie.setDomain(kMarkerHost.toString());
    cookie.setPath(QStringLiteral("/"));
    cookie.setSecure(true);
    cookie.setHttpOnly(true);
    return cookie;
}

bool isMarker(const QNetworkCookie &cookie)
{
    return cookie.name() == kMarkerName && cookie.domain().compare(kMarkerHost, Qt::CaseInsensitive) == 0;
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
    // The store applies this after the markers themselves: nothing of ours is left.
    if ((!m_dueMarker.isEmpty() || !m_copyMarkers.isEmpty()) && isAttached())
        m_store->deleteCookie(marker({}));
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
    if (isMarker(cookie)) {
        onMarkerReported(cookie.value());
        return;
    }
    if (m_purge && QDateTime::currentMSecsSinceEpoch() < m_purgeUntilMs && m_purge(cookie)) {
        if (m_store)
            m_store->deleteCookie(overHttpsOnly(cookie));
        return;
    }
    const QString key = keyOf(cookie);
    if (const auto made = m_copiesMade.find(key); made != m_copiesMade.end()) {
        if (!made->guarded) {
            // Set again before the copy: what the page did last was no removal.
            made->cleared = false;
        } else if (cookie.isSecure() && cookie.value() == made->plain.value()) {
            const bool cleared = made->cleared;
            m_copiesMade.erase(made);
            if (cleared) {
                // The store applied the copy after the page's removal and brought the
                // cookie back: it goes again, and is never reported.
                m_copiesTakenBack.insert(key);
                if (m_store)
                    m_store->deleteCookie(cookie);
                return;
            }
        }
    }
    m_mirror.insert(key, cookie);
    Q_EMIT cookieAdded(cookie);
    if (m_store && !cookie.isSecure() && m_overHttpsOnly && m_overHttpsOnly(cookie))
        copyOverHttpsOnlyLater(cookie);
}

void DoubanWebCookieStore::onRemoved(const QNetworkCookie &cookie)
{
    m_live = true;
    if (isMarker(cookie))
        return;
    const QString key = keyOf(cookie);
    if (cookie.isSecure() && m_copiesTakenBack.remove(key))
        return;
    // The page has cleared or replaced it already: a copy now would bring back what it
    // cleared, or an older value over the new one (which is copied on its own).
    m_copiesDue.remove(key);
    // Reported before the marker set just before the copy: the page removed it before
    // the copy could replace it. A removal after that marker is the copy's own.
    if (const auto made = m_copiesMade.find(key); made != m_copiesMade.end() && !made->guarded)
        made->cleared = true;
    m_mirror.remove(key);
    Q_EMIT cookieRemoved(cookie);
}

void DoubanWebCookieStore::copyOverHttpsOnlyLater(const QNetworkCookie &cookie)
{
    // The page may clear the cookie right after setting it (a script that sets and
    // clears it, a redirect that clears what the answer before it set), and the store
    // would apply a copy made now after that removal. The copy waits until the store has
    // reported a marker set after this report: a removal made before it is reported by
    // then.
    m_copiesDue.insert(keyOf(cookie), Due{cookie});
    if (m_dueMarker.isEmpty())
        sendDueMarker();
}

void DoubanWebCookieStore::sendDueMarker()
{
    for (auto &due : m_copiesDue)
        due.markerSent = true;
    m_dueMarker = newMarkerValue();
    m_store->setCookie(marker(m_dueMarker));
}

void DoubanWebCookieStore::onMarkerReported(const QByteArray &value)
{
    if (!m_dueMarker.isEmpty() && value == m_dueMarker) {
        m_dueMarker.clear();
        makeCopiesDue();
    } else if (const QString key = m_copyMarkers.take(value); !key.isNull()) {
        if (const auto made = m_copiesMade.find(key); made != m_copiesMade.end() && made->marker == value)
            made->guarded = true;
    } else {
        return;
    }
    // Each marker replaces the one before; the last one goes once nothing waits for it.
    if (m_store && m_dueMarker.isEmpty() && m_copyMarkers.isEmpty())
        m_store->deleteCookie(marker(value));
}

void DoubanWebCookieStore::makeCopiesDue()
{
    if (!m_store)
        return;
    for (auto it = m_copiesDue.begin(); it != m_copiesDue.end();) {
        if (!it->markerSent) {
            ++it;
            continue;
        }
        // Each copy goes right after a marker of its own: a removal reported before
        // that marker was made before the copy, one reported after it may be the copy's
        // own replacing the plain cookie. (The store applies changes from pages between
        // any two of ours: a removal made just between the two is taken for the copy's.)
        const QByteArray guard = newMarkerValue();
        m_copyMarkers.insert(guard, it.key());
        m_copiesMade.insert(it.key(), Copy{it->plain, guard});
        m_store->setCookie(marker(guard));
        // Set again with the flag: the store replaces a cookie of the same name, domain
        // and path (and reports the plain one removed), and reports the copy.
        m_store->setCookie(overHttpsOnly(it->plain));
        it = m_copiesDue.erase(it);
    }
    // Cookies reported after the marker was set wait for one of their own.
    if (!m_copiesDue.isEmpty())
        sendDueMarker();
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
    m_copiesDue.removeIf([&](const auto &due) { return matches(due.value().plain); });
    m_copiesMade.removeIf([&](const auto &made) { return matches(made.value().plain); });
    m_purge = std::move(matches);
    m_purgeUntilMs = QDateTime::currentMSecsSinceEpoch() + window.count();
}
