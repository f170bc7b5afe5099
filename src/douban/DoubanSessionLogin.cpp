// Identifying the Douban user of a finished sign-in, and making its cookies the session.
#include "core/UrlEncoding.h"
#include "douban/DoubanRecords.h"
#include "douban/DoubanSessionManager.h"
#include "douban/DoubanWebCookieStore.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// The result points into the given list, so it is valid only while that list lives unchanged. With
// duplicates the first one wins.
const StoredDoubanCookie *firstNamed(const QList<StoredDoubanCookie> &cookies, QLatin1StringView name)
{
    for (const auto &cookie : cookies)
        if (cookie.name == name)
            return &cookie;
    return nullptr;
}

// Dots are escaped so that they match only themselves: ".example.com" becomes "\.example\.com".
// The captured id ends at a slash, quote, question mark or hash, so
// ".example.com/people/ahbei/?x=1" gives "ahbei".
QString peoplePattern(const QString &cookieDomain)
{
    QString domain = cookieDomain;
    domain.replace(u"."_s, u"\\."_s);
    return domain + u"/people/([^/\"?#]+)/?"_s;
}

} // namespace

// The value may open with a quote, and the digits must be followed by a colon: "1000:abc" gives
// 1000. Any other form gives none, and the user is then identified from the pages.
std::optional<QString> DoubanSessionManager::peopleIDFromLogin(const QString &dbcl2Value)
{
    return firstMatch(u"^\"?([0-9]+):"_s, dbcl2Value, QRegularExpression::CaseInsensitiveOption);
}

QCoro::Task<DoubanAuthProfile> DoubanSessionManager::resolveLogin(QList<QNetworkCookie> cookies,
                                                                  CancellationToken token)
{
    // The manager can be destroyed while this coroutine is suspended. After every await, self is
    // checked before a member is touched.
    QPointer self(this);
    // The restore must not overwrite the session this sign-in is about to make.
    co_await ready();
    if (!self)
        throw CancelledError();
    token.throwIfCancelled();

    const QString cookieDomain = m_options.hosts.cookieDomain;
    const QDateTime now = this->now();
    QList<QNetworkCookie> douban;
    // The filtered cookies are kept in two forms: `douban` for the web store and the final accept,
    // `records` for the login check and the requests.
    for (const auto &cookie : cookies)
        if (DoubanCookies::passesSignInFilter(cookie.domain(), cookieDomain))
            douban.append(cookie);
    QList<StoredDoubanCookie> records;
    for (const auto &cookie : douban)
        records.append(StoredDoubanCookie::fromHTTPCookie(cookie));
    // Stops before any request is sent when no live login cookie is present.
    if (!DoubanCookies::hasLiveLogin(records, now))
        throw DoubanSessionError::notConnected();

    // The user is identified before any cookie is copied, so a failure here leaves the web store
    // and the current session as they were.
    const DoubanAuthProfile profile = co_await resolveCurrentUserProfile(records, token);
    if (!self)
        throw CancelledError();
    token.throwIfCancelled();

    // Copied one by one, each awaited; whatever was copied is taken back when the
    // hand-over does not complete, so the web views are never signed in while the
    // application is not.
    QPointer<DoubanWebCookieStore> web = m_webCookies;
    const auto wait = m_options.webCookieWait;
    QList<QNetworkCookie> copied;
    bool completed = false;
    try {
        for (const auto &cookie : douban) {
            token.throwIfCancelled();
            // Listed before the write is awaited, so a cookie whose write fails or is interrupted
            // is also taken back.
            copied.append(cookie);
            co_await web->setCookieAndWait(cookie, wait);
            if (!self)
                throw CancelledError();
        }
        token.throwIfCancelled();
        completed = true;
    } catch (...) {
        // The clean-up needs the manager's members, so it runs only while the manager still
        // exists.
        if (self)
            removeCopiedWebCookies(copied);
        throw;
    }
    Q_ASSERT(completed);

    // Nothing suspends between this line and the comparison below, so only accept() can account
    // for a changed generation.
    const quint64 generation = m_sessionGeneration;
    m_collectionIDs.clear();
    accept(douban);
    if (generation == m_sessionGeneration) {
        // No "dbcl2" cookie passed the store's domain test: nothing was stored, so the
        // sign-in did not happen.
        removeCopiedWebCookies(copied);
        throw DoubanSessionError::notConnected();
    }
    co_return profile;
}

void DoubanSessionManager::removeCopiedWebCookies(const QList<QNetworkCookie> &copied)
{
    // The session that stays in force is written back over what the copy replaced
    // (a delete and a set of the same cookie may reach the profile in either order);
    // the rest of the copy is deleted.
    QList<QNetworkCookie> current;
    QSet<QString> currentKeys;
    // Without a connected session `current` stays empty, and everything copied is deleted.
    if (m_state.kind == DoubanConnectionState::Kind::Connected) {
        for (const auto &record : DoubanCookies::live(m_cookies, now()))
            if (const auto cookie = record.httpCookie()) {
                current.append(*cookie);
                currentKeys.insert(DoubanWebCookieStore::keyOf(*cookie));
            }
    }
    // If A and B were copied and the session in force also has A, only B is deleted and A is set
    // back to the session's own value.
    for (const auto &cookie : copied)
        if (!currentKeys.contains(DoubanWebCookieStore::keyOf(cookie)))
            m_webCookies->deleteCookie(cookie);
    for (const auto &cookie : current)
        m_webCookies->setCookie(cookie);
}

// Tries the JSON answer first when the login cookie yields an id, then falls back to "/mine/" and
// the people page. The cookies are taken by value, so pointers into them stay valid across
// suspensions.
QCoro::Task<DoubanAuthProfile> DoubanSessionManager::resolveCurrentUserProfile(QList<StoredDoubanCookie> cookies,
                                                                               CancellationToken token)
{
    QPointer self(this);
    const DoubanHosts hosts = m_options.hosts;
    const StoredDoubanCookie *login = firstNamed(cookies, "dbcl2"_L1);
    // The session's own people id; whatever a page says must agree with it.
    const std::optional<QString> loginID = login ? peopleIDFromLogin(login->value) : std::nullopt;

    if (loginID) {
        std::optional<DoubanAuthProfile> fromJSON;
        bool cancelled = false;
        try {
            fromJSON = co_await fetchCurrentUserProfile(*loginID, cookies, token);
        } catch (const std::exception &error) {
            // Any failure of the JSON step falls back to the pages.
            cancelled = isRequestCancellation(error);
        }
        // Cancellation is the one failure that must not fall back, or a cancelled sign-in would go
        // on to request pages.
        if (cancelled)
            throw CancelledError();
        if (fromJSON)
            co_return *fromJSON;
    }
    if (!self)
        throw CancelledError();
    token.throwIfCancelled();

    const QUrl mine = DoubanHosts::address(hosts.mainSite, u"/mine/"_s);
    const QString header = loginCookieHeader(cookies, mine, now());
    const DoubanPage minePage = co_await requestHTML(mine, header, DoubanHosts::root(hosts.mainSite), true, token);
    if (!self)
        throw CancelledError();
    token.throwIfCancelled();

    const QString pattern = peoplePattern(hosts.cookieDomain);
    // The address after redirects, which may already carry the people id.
    const QString finalAddress = minePage.responseURL.toString(QUrl::FullyEncoded);
    const auto addressID = firstMatch(pattern, finalAddress, QRegularExpression::CaseInsensitiveOption);
    QString peopleID;
    // The cookie's id outranks the final address, and the address outranks a link found in the
    // page text, which could belong to someone else.
    if (loginID) {
        peopleID = *loginID;
    } else if (addressID) {
        peopleID = *addressID;
    } else if (const auto htmlID = firstMatch(pattern, minePage.html, QRegularExpression::CaseInsensitiveOption)) {
        peopleID = *htmlID;
    } else {
        throw DoubanSessionError::missingProfile();
    }
    // Only a plain path segment goes into a path: digits, or a name such as "ahbei".
    if (!isDoubanPeopleID(peopleID))
        throw DoubanSessionError::invalidResponse();

    const QUrl profileURL = DoubanHosts::address(hosts.mainSite, u"/people/"_s + peopleID + u"/"_s);
    QString html;
    // With id 1000, a final address of /people/1000/ lets the page be reused. An address of
    // /people/ahbei/ does not match, so the page of 1000 is requested instead.
    if (addressID && *addressID == peopleID) {
        // "/mine/" led to the reader's own people page.
        html = minePage.html;
    } else {
        const DoubanPage page = co_await requestHTML(profileURL, header, mine.toString(QUrl::FullyEncoded), true, token);
        if (!self)
            throw CancelledError();
        token.throwIfCancelled();
        html = page.html;
    }

    DoubanAuthProfile profile;
    profile.providerUserId = peopleID;
    profile.profileURL = profileURL.toString(QUrl::FullyEncoded);
    // A page without a usable name still gives a profile, named by its id; a missing avatar is
    // left empty.
    profile.name = extractProfileName(html, peopleID).value_or(peopleID);
    profile.avatar = extractProfileAvatar(html).value_or(QString());
    co_return profile;
}

QCoro::Task<DoubanAuthProfile> DoubanSessionManager::fetchCurrentUserProfile(QString peopleID,
                                                                             QList<StoredDoubanCookie> cookies,
                                                                             CancellationToken token)
{
    QPointer self(this);
    // Checked before the id is put into the path and the Referer below.
    if (!isDoubanPeopleID(peopleID))
        throw DoubanSessionError::invalidResponse();
    const DoubanHosts hosts = m_options.hosts;
    QUrl url = DoubanHosts::address(hosts.mobileSite, u"/rexxar/api/v2/user/"_s + peopleID);
    if (const StoredDoubanCookie *ck = firstNamed(cookies, "ck"_L1); ck && !ck->value.isEmpty()) {
        // Percent-encoded in full: "+" would otherwise read as a blank.
        url.setQuery(u"ck="_s + UrlEncoding::component(ck->value), QUrl::StrictMode);
    }
    if (!url.isValid())
        throw DoubanSessionError::invalidResponse();
    const QString header = loginCookieHeader(cookies, url, now());
    const QString referer =
        DoubanHosts::address(hosts.mobileSite, u"/people/"_s + peopleID + u"/"_s).toString(QUrl::FullyEncoded);
    const DoubanUserResponse user = co_await requestJSON<DoubanUserResponse>(url, header, referer, false, token);
    if (!self)
        throw CancelledError();
    token.throwIfCancelled();

    // The answer must be about the session's own user.
    const auto answeredID = user.resolvedID();
    if (answeredID && *answeredID != peopleID)
        throw DoubanSessionError::invalidResponse();

    DoubanAuthProfile profile;
    // An answer without an id is accepted. One with an id has just been found equal, so both
    // branches give the same value.
    profile.providerUserId = answeredID.value_or(peopleID);
    // The first field present is chosen even if it is empty. An empty `name` therefore leads to
    // the id as name and not on to `screen_name`.
    const std::optional<QString> rawName = user.name ? user.name : user.screenName ? user.screenName : user.title;
    if (!rawName) {
        profile.name = peopleID;
    } else {
        const QString cleaned = cleanProfileName(*rawName);
        profile.name = isUsableProfileName(cleaned, peopleID) ? cleaned : peopleID;
    }
    if (user.url)
        profile.profileURL = *user.url;
    else if (user.uri)
        profile.profileURL = *user.uri;
    else
        profile.profileURL = DoubanHosts::address(hosts.mainSite, u"/people/"_s + peopleID + u"/"_s)
                                 .toString(QUrl::FullyEncoded);
    // The first field present wins, from the large avatar down to the icon; without any of them
    // the avatar is an empty string.
    profile.avatar = user.largeAvatar ? *user.largeAvatar
                     : user.avatarURL ? *user.avatarURL
                     : user.avatar    ? *user.avatar
                     : user.icon      ? *user.icon
                                      : QString();
    co_return profile;
}

// ---- Text helpers ------------------------------------------------------------------------

QString DoubanSessionManager::decodeHTMLEntities(const QString &text)
{
    // Handles just these six forms; other entities, such as "&nbsp;", stay as written.
    QString result = text;
    result.replace(u"&amp;"_s, u"&"_s);
    result.replace(u"&quot;"_s, u"\""_s);
    result.replace(u"&#34;"_s, u"\""_s);
    result.replace(u"&#39;"_s, u"'"_s);
    result.replace(u"&lt;"_s, u"<"_s);
    result.replace(u"&gt;"_s, u">"_s);
    return result;
}

// Rejects the bare id and the site's own titles, which say nothing about the user. The comparison
// is exact, so names must go through cleanProfileName first.
bool DoubanSessionManager::isUsableProfileName(const QString &name, const QString &fallbackID)
{
    return !name.isEmpty() && name != fallbackID && name != u"豆瓣"_s && name != u"我的豆瓣"_s;
}

QString DoubanSessionManager::cleanProfileName(const QString &name)
{
    static const QRegularExpression tags(u"<[^>]+>"_s);
    QString result = name;
    // Tags go before entities are decoded, so an escaped "&lt;b&gt;" in a name survives as the
    // text "<b>" and is not removed as markup.
    result.remove(tags);
    result = decodeHTMLEntities(result);
    // The longer phrase must go first: removing "的豆瓣" from "Li的豆瓣主页" would leave "Li主页".
    result.remove(u"的豆瓣主页"_s);
    result.remove(u"的豆瓣"_s);
    result.remove(u"的小站"_s);
    return result.trimmed();
}

std::optional<QString> DoubanSessionManager::extractProfileName(const QString &html, const QString &fallbackID)
{
    // Tried in this order. The two og:title forms differ only in which attribute comes first.
    static const QStringList patterns{
        u"<h1[^>]*>(.*?)</h1>"_s,
        u"<meta[^>]+property=[\"']og:title[\"'][^>]+content=[\"']([^\"']+)[\"']"_s,
        u"<meta[^>]+content=[\"']([^\"']+)[\"'][^>]+property=[\"']og:title[\"']"_s,
        u"<title[^>]*>(.*?)</title>"_s,
    };
    // Lets the dot cross line breaks, so a heading spread over several lines is found; the lazy
    // group still stops at the first closing tag.
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
    for (const QString &pattern : patterns) {
        const auto candidate = firstMatch(pattern, html, options);
        if (!candidate)
            continue;
        const QString cleaned = cleanProfileName(*candidate);
        // An unusable match moves on to the next pattern: a heading of "我的豆瓣" is passed over and
        // og:title is tried.
        if (isUsableProfileName(cleaned, fallbackID))
            return cleaned;
    }
    return std::nullopt;
}

std::optional<QString> DoubanSessionManager::extractProfileAvatar(const QString &html)
{
    // The page's og:image comes before an img whose class contains "userface", which is matched
    // with its attributes in either order.
    static const QStringList patterns{
        u"<meta\\s+property=[\"']og:image[\"']\\s+content=[\"']([^\"']+)[\"']"_s,
        u"<img[^>]+class=[\"'][^\"']*userface[^\"']*[\"'][^>]+src=[\"']([^\"']+)[\"']"_s,
        u"<img[^>]+src=[\"']([^\"']+)[\"'][^>]+class=[\"'][^\"']*userface[^\"']*[\"']"_s,
    };
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
    for (const QString &pattern : patterns) {
        const auto candidate = firstMatch(pattern, html, options);
        if (!candidate)
            continue;
        // Addresses in attributes may be escaped: "a.jpg?x=1&amp;y=2" becomes "a.jpg?x=1&y=2".
        const QString decoded = decodeHTMLEntities(*candidate);
        if (!decoded.isEmpty())
            return decoded;
    }
    return std::nullopt;
}
