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
    if ((!m_syncMarkers.isEmpty() || !m_guards.isEmpty()) && isAttached())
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

// The protocol over the store's reports, for each cookie a page set without the flag.
// The store applies our changes in order and a page's between any two of them, reports
// every change in the order it made it, and replaces or deletes by name, domain and
// path whatever the value. So nothing is decided on a report alone: a sync marker set
// after it shows, once reported, everything the pages did before it. Then the store
// gets, between a guard marker and an end marker, the copy of what the site set last,
// or, when the site cleared the cookie and a copy of ours brought it back, its
// deletion. A report after the guard is weighed against that change: the copy's own
// report, and a removal just before it (the copy replacing what was there), are ours;
// everything else is the site's, and at the end marker the store holds what it should
// or the next round starts. Only a page's change made between the guard and the change
// it guards can be mistaken: a removal just before the copy is taken for the copy's
// own, and a value set and cleared again around a take-back is set again.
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
    m_mirror.insert(key, cookie);
    auto track = m_tracks.find(key);
    if (track == m_tracks.end() && m_store && !cookie.isSecure() && m_overHttpsOnly && m_overHttpsOnly(cookie))
        track = m_tracks.insert(key, Track{cookie, {}, {}});
    if (track != m_tracks.end()) {
        auto &round = track->round;
        if (round && round->copy && round->guarded && !round->landed && cookie.isSecure()
            && cookie.value() == round->copy->value()) {
            round->landed = true;
            round->removalUnsure = false;
        } else {
            track->site = cookie;
            if (round)
                round->removalUnsure = false;
            else
                settleLater(key);
        }
    }
    Q_EMIT cookieAdded(cookie);
}

void DoubanWebCookieStore::onRemoved(const QNetworkCookie &cookie)
{
    m_live = true;
    if (isMarker(cookie))
        return;
    const QString key = keyOf(cookie);
    m_mirror.remove(key);
    if (auto track = m_tracks.find(key); track != m_tracks.end()) {
        auto &round = track->round;
        if (!round || !round->guarded) {
            track->site.reset();
            if (!round)
                settleLater(key);
        } else if (!round->copy) {
            // The take-back's own: what the site set just before it is set again rather
            // than lost.
            round->landed = true;
        } else if (!round->landed) {
            round->removalUnsure = true;
        } else {
            track->site.reset();
        }
    }
    Q_EMIT cookieRemoved(cookie);
}

void DoubanWebCookieStore::settleLater(const QString &key)
{
    Track &track = m_tracks[key];
    if (track.due)
        return;
    // The page may have cleared or renewed the cookie right after this report (a script,
    // a redirect), and the store may have reported that already: it is settled once a
    // sync marker set after this report comes back.
    track.due = true;
    track.dueAfter = m_syncSerial;
    if (m_syncMarkers.isEmpty())
        sendSyncMarker(newMarkerValue());
}

void DoubanWebCookieStore::sendSyncMarker(const QByteArray &value)
{
    m_syncMarkers.insert(value, ++m_syncSerial);
    m_store->setCookie(marker(value));
}

void DoubanWebCookieStore::onMarkerReported(const QByteArray &value)
{
    if (m_guards.remove(value)) {
        for (auto &track : m_tracks)
            if (track.round && track.round->guard == value)
                track.round->guarded = true;
    } else if (const quint64 serial = m_syncMarkers.take(value)) {
        settle(value, serial);
    } else {
        return;
    }
    // Each marker replaces the one before; the last one goes once nothing waits for it.
    if (m_store && m_syncMarkers.isEmpty() && m_guards.isEmpty())
        m_store->deleteCookie(marker(value));
}

void DoubanWebCookieStore::settle(const QByteArray &value, quint64 serial)
{
    if (!m_store)
        return;
    QStringList starting;
    bool stillDue = false;
    for (auto it = m_tracks.begin(); it != m_tracks.end();) {
        Track &track = *it;
        // The store did not take the change (it refuses a cookie it cannot hold): the
        // same change is not tried again.
        bool refused = false;
        std::optional<QNetworkCookie> tried;
        if (track.round) {
            if (track.round->end != value) {
                ++it;
                continue;
            }
            refused = !track.round->landed;
            tried = track.round->copy;
            // No copy came: a removal after the guard was the site's.
            if (refused && tried && track.round->removalUnsure)
                track.site.reset();
            track.round.reset();
        } else if (!track.due || track.dueAfter >= serial) {
            stillDue = stillDue || track.due;
            ++it;
            continue;
        }
        track.due = false;
        const auto held = m_mirror.constFind(it.key());
        const bool holds = held != m_mirror.cend();
        const std::optional<QNetworkCookie> wanted = track.site ? std::optional(overHttpsOnly(*track.site))
                                                                : std::nullopt;
        const auto same = [](const QNetworkCookie &a, const QNetworkCookie &b) {
            return a.isSecure() == b.isSecure() && a.value() == b.value();
        };
        const bool settled = wanted ? holds && same(*held, *wanted) : !holds;
        const bool triedAlready = refused && (wanted ? tried && same(*tried, *wanted) : !tried);
        if (settled || triedAlready) {
            it = m_tracks.erase(it);
            continue;
        }
        // The copy of what the site set last, or, when the site cleared the cookie, the
        // deletion of what the store holds: a copy of ours (anything else set would be
        // `site`).
        track.round = Round{wanted, {}, {}};
        starting.append(it.key());
        ++it;
    }
    if (!starting.isEmpty()) {
        const QByteArray guard = newMarkerValue();
        m_guards.insert(guard);
        m_store->setCookie(marker(guard));
        const QByteArray end = newMarkerValue();
        for (const QString &key : std::as_const(starting)) {
            Round &round = *m_tracks[key].round;
            round.guard = guard;
            round.end = end;
            // Set again with the flag: the store replaces a cookie of the same name,
            // domain and path (and reports the plain one removed), and reports the copy.
            if (round.copy)
                m_store->setCookie(*round.copy);
            else
                m_store->deleteCookie(overHttpsOnly(m_mirror.value(key)));
        }
        sendSyncMarker(end);
    } else if (stillDue && m_syncMarkers.isEmpty()) {
        sendSyncMarker(newMarkerValue());
    }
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
    // Copies on their way are deleted as the store reports them.
    m_tracks.removeIf([&](const auto &track) { return matches(track.value().sample); });
    m_purge = std::move(matches);
    m_purgeUntilMs = QDateTime::currentMSecsSinceEpoch() + window.count();
}
