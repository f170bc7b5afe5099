/*
 * Holds a cookie session in memory, restores it from the vault, copies it into the web profile and
 * makes HTTP reads with it. A restore runs once, behind a latch that ready() awaits; sign-in
 * through accept() and sign-out through disconnect() bump a generation counter, so a slower
 * restore cannot overwrite them. Reads pass from the public request methods to checkedBody(),
 * which judges the answer, and from there to fetch(), which follows redirects hop by hop. Callers
 * obtain the cookie header themselves, after awaiting ready(), and pass it in. Coroutines guard
 * against the manager being destroyed while they are suspended.
 */
#include "douban/DoubanSessionManager.h"

#include "core/Network.h"
#include "douban/DoubanWebCookieStore.h"
#include "web/WebProfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

// The limit counts followed redirects, not requests: hops 0 to 9 may each lead on, so the eleventh
// request (hop 10) is still sent, and fetch() throws only if that one also redirects to an address
// it would follow.
constexpr int kMaxRedirects = 10;

// Other 3xx codes, such as 304, count as final answers; checkedBody() then rejects them because
// they lie outside 200 to 299.
bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The address as the diagnostic shows it: query values that carry a cookie value
// ("ck" is the session's form token) are hidden.
QString shownAddress(const QUrl &url, const std::optional<QString> &cookieHeader)
{
    // Collects the values from the header so they can be recognised under any parameter name. With
    // "dbcl2=abc; ck=XyZ1" the set is {abc, XyZ1}, and a query "ck=XyZ1&u=abc&page=2" is shown
    // with *** for ck and u while page stays 2.
    QSet<QString> values;
    if (cookieHeader) {
        for (const QString &piece : cookieHeader->split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // The split is at the first equals sign, so a value that itself contains "=" is kept
            // whole.
            const qsizetype equals = piece.indexOf(QLatin1Char('='));
            // Empty values are left out; otherwise each empty query parameter would match the set
            // and be masked.
            if (equals >= 0 && equals + 1 < piece.size())
                values.insert(piece.mid(equals + 1));
        }
    }
    if (!url.hasQuery())
        return url.toString(QUrl::FullyEncoded);
    QUrlQuery query(url);
    // Decoded values are compared, so a cookie value that was percent-encoded in the query still
    // matches its plain form in the header.
    auto items = query.queryItems(QUrl::FullyDecoded);
    bool changed = false;
    // The binding is by reference: masking writes into `items`, which later becomes the new query.
    for (auto &[name, value] : items) {
        if (name == QLatin1String("ck") || values.contains(value)) {
            value = u"***"_s;
            changed = true;
        }
    }
    // An address with nothing to hide is returned from the original URL, so its query is not
    // rebuilt and keeps its own encoding.
    if (!changed)
        return url.toString(QUrl::FullyEncoded);
    QUrl shown = url;
    QUrlQuery redacted;
    redacted.setQueryItems(items);
    shown.setQuery(redacted);
    return shown.toString(QUrl::FullyEncoded);
}

} // namespace

// What fetch() hands to checkedBody(). `status` has a meaning only when `isHTTP` is true, and
// `sentCookieHeader` describes the last hop, which may have gone without the cookies even if the
// caller supplied them.
struct DoubanSessionManager::Answer {
    bool isHTTP = false;
    int status = 0;
    QUrl finalURL;
    QByteArray body;
    std::optional<QUrl> refusedRedirect;  // a redirect that was not followed
    std::optional<QString> sentCookieHeader;
};

// `options` is moved into m_options first, so the later initialisers must read m_options. This
// relies on m_options being declared before m_vault in the class.
DoubanSessionManager::DoubanSessionManager(bool loadSavedSession, Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_loadSavedSession(loadSavedSession)
    , m_vault(std::make_unique<DoubanSessionVault>(
          m_options.keychain ? m_options.keychain : std::make_shared<const DoubanCookieKeychain>(),
          m_options.settingsFile))
{
    qRegisterMetaType<DoubanConnectionState>();
    if (!m_options.clock)
        m_options.clock = [] { return QDateTime::currentDateTimeUtc(); };
    // With an injected profile there is no existence check, and profileExists() then answers true
    // from the start. The shared profile brings its own check, which lets the session code ask
    // about it without creating it.
    m_webCookies = m_options.webProfile ? new DoubanWebCookieStore(m_options.webProfile, {}, this)
                                        : new DoubanWebCookieStore(&WebProfile::shared, &WebProfile::exists, this);
    // Douban sets its cookies without the Secure flag, in pages of the in-app browser
    // too: they go over https only, as the session restored into the profile does.
    const QString cookieDomain = m_options.hosts.cookieDomain;
    m_webCookies->keepOverHttpsOnly([cookieDomain](const QNetworkCookie &cookie) {
        return DoubanCookies::passesSignInFilter(cookie.domain(), cookieDomain);
    });
    if (!m_options.webProfile) {
        // Start-up creates no web engine: the session goes into the profile when the
        // profile first comes into being, for a page that needs it. The store is
        // followed from then on, signed in or not, for what pages set.
        WebProfile::whenCreated(this, [this](QWebEngineProfile *) {
            m_webCookies->attach();
            copySessionIntoWebProfile();
        });
    }
    m_vault->setFailureHandler([this](const QString &text) { Q_EMIT keychainFailed(text); });
    // With nothing to restore, the latch opens at once and ready() finishes without touching the
    // vault.
    if (!m_loadSavedSession)
        m_ready.open();
}

DoubanSessionManager::~DoubanSessionManager()
{
    // Coroutines still waiting in ready() are woken and throw CancelledError instead of waiting
    // for a latch that nobody would open any more.
    m_ready.abandon();
}

QDateTime DoubanSessionManager::now() const
{
    return m_options.clock();
}

QNetworkAccessManager *DoubanSessionManager::network() const
{
    return m_options.network ? m_options.network : Network::shared();
}

// ---- Restore and state ---------------------------------------------------------------

QCoro::Task<> DoubanSessionManager::ready()
{
    // The flag is set before the call because a QCoro task starts running immediately. Callers
    // that arrive during the restore skip this block and wait on the same latch.
    if (m_loadSavedSession && !m_restoreStarted) {
        m_restoreStarted = true;
        restoreSession();
    }
    // The wait uses a local copy that shares the latch's state, since the manager, and m_ready
    // with it, may be gone when the coroutine resumes.
    const AsyncLatch gate = m_ready;
    co_await gate.wait();
    if (gate.isAbandoned())
        throw CancelledError();
}

QCoro::Task<> DoubanSessionManager::restoreSession()
{
    QPointer self(this);
    // Snapshot to detect a session change during the keychain read. If it is 0 here and accept()
    // raises it to 1 meanwhile, the comparison below fails and the saved cookies are ignored.
    const quint64 generation = m_sessionGeneration;
    const AsyncLatch gate = m_ready;
    const auto restored = co_await m_vault->restore();
    if (!self || gate.isAbandoned())
        co_return;
    // A sign-in or sign-out that happened meanwhile wins over what was saved.
    if (generation == m_sessionGeneration) {
        // Found data that cannot be decoded, or holds no live login, still counts as data: the
        // state becomes expired, not disconnected, which is kept for a vault that yielded nothing.
        const bool hasData = restored.status == DoubanSessionVault::Restored::Status::Found;
        QList<StoredDoubanCookie> saved;
        if (hasData) {
            try {
                saved = StoredDoubanCookie::decodeList(restored.data);
            } catch (const DecodingError &) {
                saved.clear();
            }
        }
        // Dead cookies are dropped in memory only; the item stays as it is.
        m_cookies = DoubanCookies::live(saved, now());
        // Looking at the name is enough here, because m_cookies has just been reduced to live
        // cookies.
        const bool hasLogin = std::any_of(m_cookies.begin(), m_cookies.end(), [](const StoredDoubanCookie &c) {
            return c.name == QLatin1String("dbcl2");
        });
        DoubanConnectionState state = DoubanConnectionState::disconnected();
        if (hasLogin) {
            state = DoubanConnectionState::connected(loginExpiry(m_cookies));
            // A profile that does not exist yet gets them when it is created.
            if (m_webCookies->profileExists())
                restoreIntoWebKit(m_cookies);
        } else if (hasData) {
            state = DoubanConnectionState::expired();
        }
        // A sign-in already running keeps its state; cancelLogin() recomputes it.
        if (m_state.kind != DoubanConnectionState::Kind::Connecting)
            setState(state);
    }
    // The latch opens even when the restored data was dropped, as waiters would otherwise hang. It
    // comes after setState(), so they resume with the final state in place.
    m_ready.open();
}

void DoubanSessionManager::setOnStateChange(std::function<void(const DoubanConnectionState &)> callback)
{
    m_onStateChange = std::move(callback);
}

void DoubanSessionManager::setState(const DoubanConnectionState &state)
{
    // The member is updated before anyone is told, so a listener that calls state() sees the new
    // value. Equal states are not filtered out: setting the same state twice notifies twice.
    m_state = state;
    if (m_onStateChange)
        m_onStateChange(m_state);
    Q_EMIT stateChanged(m_state);
}

void DoubanSessionManager::beginLogin()
{
    // The stored cookies are left alone, which is what lets cancelLogin() work out the earlier
    // state again.
    setState(DoubanConnectionState::connecting());
}

void DoubanSessionManager::cancelLogin()
{
    // A cancel that arrives after accept() has already connected the session, or after any other
    // state change, does nothing.
    if (m_state.kind != DoubanConnectionState::Kind::Connecting)
        return;
    const auto live = DoubanCookies::live(m_cookies, now());
    if (DoubanCookies::hasLiveLogin(live, now()))
        setState(DoubanConnectionState::connected(loginExpiry(live)));
    else if (!m_cookies.isEmpty())
        setState(DoubanConnectionState::expired());
    else
        setState(DoubanConnectionState::disconnected());
}

void DoubanSessionManager::markExpired()
{
    // Changes the state but keeps m_cookies. A later cookieHeader() call judges the cookies by
    // their expiry, not by this state, so it can still return a header.
    setState(DoubanConnectionState::expired());
}

void DoubanSessionManager::disconnect()
{
    // The session's own cookies go from the profile's store by name, whether or not
    // the store has reported them yet (a copy it has not applied yet included): the
    // mirror only knows what was reported.
    if (m_webCookies->profileExists()) {
        // This has to run before m_cookies is cleared, since the records supply the name, domain
        // and path that the profile needs to find each cookie.
        for (const auto &record : std::as_const(m_cookies))
            if (const auto cookie = record.httpCookie())
                m_webCookies->deleteCookie(*cookie);
    }
    m_cookies.clear();
    m_collectionIDs.clear();
    // Makes a restore that is still reading the keychain discard its result, so the session just
    // forgotten does not come back.
    ++m_sessionGeneration;
    m_vault->remove();
    clearWebKitCookies();
    // Listeners are told last, when memory is already empty and the vault and profile removals
    // have been requested.
    setState(DoubanConnectionState::disconnected());
}

QCoro::Task<> DoubanSessionManager::keychainSettled()
{
    return m_vault->settled();
}

// ---- Cookies ---------------------------------------------------------------------------

void DoubanSessionManager::accept(const QList<QNetworkCookie> &cookies)
{
    // Cookies from other domains are dropped before the login check, so a "dbcl2" from elsewhere
    // cannot start a session.
    QList<StoredDoubanCookie> records;
    for (const auto &cookie : cookies)
        if (DoubanCookies::passesStoreFilter(cookie.domain(), m_options.hosts.cookieDomain))
            records.append(StoredDoubanCookie::fromHTTPCookie(cookie));
    const bool hasLogin = std::any_of(records.begin(), records.end(), [](const StoredDoubanCookie &c) {
        return c.name == QLatin1String("dbcl2");
    });
    // All or nothing: a batch without a login cookie leaves the current session, its saved copy
    // and the generation untouched.
    if (!hasLogin)
        return;
    ++m_sessionGeneration;
    // The list is replaced, not merged: a cookie of the previous session that is missing from this
    // batch is gone.
    m_cookies = records;
    m_vault->save(StoredDoubanCookie::encodeList(records));
    setState(DoubanConnectionState::connected(loginExpiry(records)));
}

std::optional<QString> DoubanSessionManager::cookieHeader()
{
    // Although it reads like a getter, this call can change the state and notify listeners, and
    // does so again on each call while stored cookies lack a live login.
    const auto live = DoubanCookies::live(m_cookies, now());
    if (!DoubanCookies::hasLiveLogin(live, now())) {
        if (!m_cookies.isEmpty())
            markExpired();
        return std::nullopt;
    }
    return DoubanCookies::header(live);
}

std::optional<QString> DoubanSessionManager::cookieHeader(const QUrl &url,
                                                          const std::optional<QSet<QString>> &allowedNames)
{
    const auto live = DoubanCookies::live(m_cookies, now());
    // The login is checked over all live cookies, before the filters for address and name. A
    // caller may therefore leave "dbcl2" out of `allowedNames` and still get the other cookies.
    if (!DoubanCookies::hasLiveLogin(live, now())) {
        if (!m_cookies.isEmpty())
            markExpired();
        return std::nullopt;
    }
    QList<StoredDoubanCookie> chosen;
    for (const auto &cookie : live)
        if (cookie.matches(url) && (!allowedNames || allowedNames->contains(cookie.name)))
            chosen.append(cookie);
    // No match for this address says nothing about the login, so the state is not marked expired
    // here.
    if (chosen.isEmpty())
        return std::nullopt;
    return DoubanCookies::header(chosen);
}

QString DoubanSessionManager::loginCookieHeader(const QList<StoredDoubanCookie> &cookies, const QUrl &url,
                                                const QDateTime &now)
{
    // Works on the list passed in, not on m_cookies, and does not demand a "dbcl2", so it can
    // serve cookies that are not yet the session.
    QList<StoredDoubanCookie> chosen;
    for (const auto &cookie : cookies)
        if (cookie.isLive(now) && cookie.matches(url))
            chosen.append(cookie);
    return DoubanCookies::header(chosen);
}

QStringList DoubanSessionManager::cookieNames(const std::optional<QString> &header)
{
    return DoubanCookies::cookieNames(header);
}

std::optional<QDateTime> DoubanSessionManager::loginExpiry(const QList<StoredDoubanCookie> &cookies)
{
    return DoubanCookies::loginExpiry(cookies);
}

void DoubanSessionManager::restoreIntoWebKit(const QList<StoredDoubanCookie> &cookies)
{
    // Records that cannot be turned into a cookie are skipped. Setting a cookie also ends a purge
    // window left by an earlier sign-out, which would otherwise delete the new copies as they are
    // reported.
    for (const auto &record : cookies)
        if (const auto cookie = record.httpCookie())
            m_webCookies->setCookie(*cookie);
}

void DoubanSessionManager::copySessionIntoWebProfile()
{
    // Together with restoreSession() this covers both orders: if the profile appears first, the
    // restore copies the cookies when it finishes; if the restore finishes first, they are copied
    // from here.
    const auto live = DoubanCookies::live(m_cookies, now());
    if (DoubanCookies::hasLiveLogin(live, now()))
        restoreIntoWebKit(live);
}

void DoubanSessionManager::clearWebKitCookies()
{
    // A profile that never came into being holds nothing: its cookies live in memory.
    if (!m_webCookies->profileExists())
        return;
    const QString domain = m_options.hosts.cookieDomain;
    // Uses the same domain filter as accept(). The predicate stays active for the window after the
    // call, so it captures the domain by value.
    m_webCookies->purge(
        [domain](const QNetworkCookie &cookie) { return DoubanCookies::passesStoreFilter(cookie.domain(), domain); },
        m_options.webPurgeWindow);
}

// ---- Requests --------------------------------------------------------------------------

QCoro::Task<DoubanSessionManager::Answer> DoubanSessionManager::fetch(QUrl url, std::optional<QString> cookieHeader,
                                                                      QString referer, QByteArray accept,
                                                                      CancellationToken token)
{
    // The manager pointer and the hosts are taken before the first suspension, and the loop then
    // works on locals only, because this object may be destroyed while a reply is awaited.
    QNetworkAccessManager *const manager = network();
    const DoubanHosts hosts = m_options.hosts;
    Answer answer;
    QUrl current = url;
    for (int hop = 0;; ++hop) {
        // Signed-in pages stay out of the disk cache, and redirects are followed below,
        // only to addresses that may receive the session.
        QNetworkRequest request = Network::makeRequest(current, Network::RequestPolicy::douban());
        // The session's cookies travel in our own header only: the shared manager's
        // jar neither adds to it nor keeps what Douban sets.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setRawHeader("Accept", accept);
        request.setRawHeader("Referer", referer.toUtf8());
        // Decided anew for each hop. The first address comes from the caller and is requested even
        // when it is not trusted, but then without the cookies.
        const bool sendsCookies = cookieHeader.has_value() && hosts.isTrustedAddress(current);
        if (sendsCookies)
            request.setRawHeader("Cookie", cookieHeader->toUtf8());
        answer.sentCookieHeader = sendsCookies ? cookieHeader : std::nullopt;

        const ReplyPtr reply = co_await awaitReply(Network::send(manager, request), token);
        // Douban never means an answer this large: it was cut off as it arrived.
        if (Network::answerTooLarge(*reply))
            throw DoubanSessionError::invalidResponse();
        if (Network::failedInTransport(*reply))
            throw NetworkError::fromReply(*reply);
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status code means the reply was not HTTP; checkedBody() turns that into
        // invalidResponse.
        if (!status.isValid()) {
            answer.isHTTP = false;
            co_return answer;
        }
        answer.isHTTP = true;
        answer.status = status.toInt();
        answer.finalURL = reply->url().isEmpty() ? current : reply->url();
        answer.body = Network::takeBody(*reply);
        if (!isRedirectStatus(answer.status))
            co_return answer;
        const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        // A redirect status without a target cannot be followed, so it is returned as the final
        // answer.
        if (location.isEmpty())
            co_return answer;
        // The target may be relative: "c" received from the path /a/b leads to /a/c on the same
        // host.
        const QUrl target = current.resolved(location);
        // Only Douban's own https addresses may receive the session.
        if (!hosts.isTrustedAddress(target)) {
            // The refused target is recorded rather than thrown, because checkedBody() reads a
            // redirect to the accounts host as a sign that the session has expired.
            answer.refusedRedirect = target;
            co_return answer;
        }
        if (hop >= kMaxRedirects)
            throw NetworkError(QNetworkReply::TooManyRedirectsError, u"重定向次数过多"_s, false, false);
        current = target;
    }
}

QCoro::Task<QByteArray> DoubanSessionManager::checkedBody(QUrl url, std::optional<QString> cookieHeader,
                                                          QString referer, QByteArray accept,
                                                          bool treatsForbiddenAsExpired, CancellationToken token,
                                                          QUrl *responseURL)
{
    QPointer self(this);
    const QString accountsHost = m_options.hosts.accountsSite.host();
    const Answer answer = co_await fetch(url, cookieHeader, referer, accept, token);
    // Must precede markExpired() below, which would touch a destroyed manager.
    if (!self)
        throw CancelledError();
    token.throwIfCancelled();

    if (!answer.isHTTP)
        throw DoubanSessionError::invalidResponse();
    // The check for an empty accounts host matters: every string ends with the empty string, so
    // without it each answer would look like an expired session.
    const auto onAccounts = [&](const QUrl &address) {
        return !accountsHost.isEmpty() && !address.host().isEmpty() && address.host().endsWith(accountsHost);
    };
    // Tested before the success range, since a sign-in page on the accounts host can arrive with
    // status 200 and would otherwise be returned as the requested content.
    if (answer.status == 401 || onAccounts(answer.finalURL)
        || (answer.refusedRedirect && onAccounts(*answer.refusedRedirect))
        || (answer.status == 403 && treatsForbiddenAsExpired)) {
        markExpired();
        throw DoubanSessionError::expired();
    }
    if (answer.status >= 200 && answer.status <= 299) {
        // Written on success only; when this coroutine throws, the caller's variable keeps its old
        // value. The pointer has to stay valid until the task finishes.
        if (responseURL)
            *responseURL = answer.finalURL.isEmpty() ? url : answer.finalURL;
        co_return answer.body;
    }
    DoubanRequestDiagnostic diagnostic;
    diagnostic.statusCode = answer.status;
    diagnostic.url = shownAddress(url, cookieHeader);
    // Masking uses the caller's full header even if the last hop did not send it, while the cookie
    // names below list what that hop really sent.
    diagnostic.responseURL = shownAddress(answer.finalURL.isEmpty() ? url : answer.finalURL, cookieHeader);
    diagnostic.referer = referer;
    diagnostic.cookieNames = DoubanCookies::cookieNames(answer.sentCookieHeader);
    diagnostic.bodySnippet = DoubanRequestDiagnostic::snippet(answer.body);
    throw DoubanSessionError::requestRejected(std::move(diagnostic));
}

QCoro::Task<QByteArray> DoubanSessionManager::requestBytes(QUrl url, std::optional<QString> cookieHeader,
                                                           QString referer, QByteArray accept,
                                                           bool treatsForbiddenAsExpired, CancellationToken token)
{
    // Not a coroutine itself: it returns the task of checkedBody(), whose own frame takes over the
    // moved arguments.
    return checkedBody(std::move(url), std::move(cookieHeader), std::move(referer), std::move(accept),
                       treatsForbiddenAsExpired, std::move(token), nullptr);
}

QCoro::Task<DoubanPage> DoubanSessionManager::requestHTML(QUrl url, std::optional<QString> cookieHeader,
                                                          QString referer, bool treatsForbiddenAsExpired,
                                                          CancellationToken token)
{
    // Lives in this coroutine's frame, so the pointer handed to checkedBody() stays valid across
    // the suspension.
    QUrl responseURL;
    const QByteArray body = co_await checkedBody(url, std::move(cookieHeader), std::move(referer),
                                                 "text/html,application/xhtml+xml", treatsForbiddenAsExpired,
                                                 std::move(token), &responseURL);
    co_return DoubanPage{decodeDoubanBody(body), responseURL};
}

QCoro::Task<QJsonValue> DoubanSessionManager::requestJSONValue(QUrl url, std::optional<QString> cookieHeader,
                                                               QString referer, bool treatsForbiddenAsExpired,
                                                               CancellationToken token)
{
    const QByteArray body = co_await checkedBody(url, std::move(cookieHeader), std::move(referer),
                                                 "application/json", treatsForbiddenAsExpired, std::move(token),
                                                 nullptr);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (body.isEmpty() || error.error != QJsonParseError::NoError)
        throw DoubanSessionError::invalidResponse();
    if (document.isArray())
        co_return QJsonValue(document.array());
    // A parsed document has an array or an object at its top, so whatever is not an array is
    // returned as an object.
    co_return QJsonValue(document.object());
}

std::optional<QString> DoubanSessionManager::firstMatch(const QString &pattern, const QString &text,
                                                        QRegularExpression::PatternOptions options)
{
    const QRegularExpression expression(pattern, options | QRegularExpression::UseUnicodePropertiesOption);
    if (!expression.isValid() || expression.captureCount() < 1)
        return std::nullopt;
    const QRegularExpressionMatch match = expression.match(text);
    // A group that took no part has start -1, unlike one that matched nothing: on "a", the pattern
    // "a(b)?" gives no value, while "a(b*)" gives an empty string.
    if (!match.hasMatch() || match.capturedStart(1) < 0)
        return std::nullopt;
    return match.captured(1);
}
