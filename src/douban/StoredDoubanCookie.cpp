/*
 * Turns cookies into storable records and back, and answers questions about their life, reach and
 * sign-in state. A network cookie becomes a record through fromHTTPCookie, and encodeList and
 * decodeList carry a list of records to bytes and back by way of toJson and fromJson. From a
 * record, httpCookie makes a network cookie again, while header joins a whole list into request
 * text. No state is kept between calls, and the current time comes in as an argument, so the same
 * input gives the same answer.
 */
#include "douban/StoredDoubanCookie.h"

#include "core/AppError.h"
#include "core/JsonReader.h"
#include "core/ReferenceDate.h"

#include <QJsonArray>
#include <QJsonDocument>


using namespace Qt::StringLiterals;

// The comparison is strict: a cookie that expires exactly at now is no longer live.
bool StoredDoubanCookie::isLive(const QDateTime &now) const
{
    return !expiresAt || *expiresAt > now;
}

bool StoredDoubanCookie::matches(const QUrl &url) const
{
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    QString cookieDomain = domain.toLower();
    if (cookieDomain.startsWith(QLatin1Char('.')))
        cookieDomain.remove(0, 1);
    const bool hostMatches = host == cookieDomain || host.endsWith(QLatin1Char('.') + cookieDomain);
    // A URL may carry no path at all; it then counts as the root, so that a cookie for "/" still
    // matches it.
    QString urlPath = url.path(QUrl::FullyDecoded);
    if (urlPath.isEmpty())
        urlPath = u"/"_s;
    const QString cookiePath = path.isEmpty() ? u"/"_s : path;
    return hostMatches && urlPath.startsWith(cookiePath);
}

std::optional<QNetworkCookie> StoredDoubanCookie::httpCookie() const
{
    // In a cookie text "=" ends the name and ";" ends the pair, so a name holding either could not
    // be read back as the same name. An empty name or domain gives none as well.
    if (name.isEmpty() || domain.isEmpty() || name.contains(QLatin1Char(';')) || name.contains(QLatin1Char('=')))
        return std::nullopt;
    QNetworkCookie cookie(name.toUtf8(), value.toUtf8());
    cookie.setDomain(domain);
    cookie.setPath(path.isEmpty() ? u"/"_s : path);
    // Without this call the cookie stays a session cookie, which fromHTTPCookie turns back into a
    // record without expiry.
    if (expiresAt)
        cookie.setExpirationDate(*expiresAt);
    cookie.setSecure(isSecure);
    cookie.setHttpOnly(isHTTPOnly);
    return cookie;
}

StoredDoubanCookie StoredDoubanCookie::fromHTTPCookie(const QNetworkCookie &cookie)
{
    StoredDoubanCookie record;
    record.name = QString::fromUtf8(cookie.name());
    record.value = QString::fromUtf8(cookie.value());
    record.domain = cookie.domain();
    record.path = cookie.path();
    // The expiry is kept in UTC, so it doesn't depend on the time zone of the machine.
    if (!cookie.isSessionCookie() && cookie.expirationDate().isValid())
        record.expiresAt = cookie.expirationDate().toUTC();
    record.isSecure = cookie.isSecure();
    record.isHTTPOnly = cookie.isHttpOnly();
    return record;
}

QJsonObject StoredDoubanCookie::toJson() const
{
    QJsonObject object{
        {u"name"_s, name},          {u"value"_s, value},         {u"domain"_s, domain},
        {u"path"_s, path},          {u"isSecure"_s, isSecure},   {u"isHTTPOnly"_s, isHTTPOnly},
    };
    // The key is left out, not written as null, for a session cookie.
    if (expiresAt)
        object.insert(u"expiresAt"_s, referenceSeconds(*expiresAt));
    return object;
}

StoredDoubanCookie StoredDoubanCookie::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    return {.name = json.text("name"_L1), .value = json.text("value"_L1), .domain = json.text("domain"_L1),
            .path = json.text("path"_L1), .expiresAt = json.optionalReferenceDate("expiresAt"_L1),
            .isSecure = json.flag("isSecure"_L1), .isHTTPOnly = json.flag("isHTTPOnly"_L1)};
}

QByteArray StoredDoubanCookie::encodeList(const QList<StoredDoubanCookie> &cookies)
{
    QJsonArray array;
    for (const auto &cookie : cookies)
        array.append(cookie.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<StoredDoubanCookie> StoredDoubanCookie::decodeList(const QByteArray &data)
{
    // Bytes that parse but hold an object at the top are refused here, before any record is read.
    const QJsonDocument document = Json::parseDocument(data);
    if (!document.isArray())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), u"应为列表"_s);
    return Json::decodeList<StoredDoubanCookie>(document.array(), QString());
}

namespace DoubanCookies {

bool passesSignInFilter(const QString &cookieDomainOfCookie, const QString &doubanCookieDomain)
{
    QString domain = cookieDomainOfCookie.toLower();
    // Loops, not single tests, so that several dots in a row go too: "..Example.com." becomes
    // "example.com".
    while (domain.startsWith(QLatin1Char('.')))
        domain.remove(0, 1);
    while (domain.endsWith(QLatin1Char('.')))
        domain.chop(1);
    const QString douban = doubanCookieDomain.toLower();
    return !douban.isEmpty() && (domain == douban || domain.endsWith(QLatin1Char('.') + douban));
}

bool passesStoreFilter(const QString &cookieDomainOfCookie, const QString &doubanCookieDomain)
{
    // Every text ends with the empty text, so without the first test an empty filter domain would
    // let every cookie pass.
    return !doubanCookieDomain.isEmpty() && cookieDomainOfCookie.endsWith(doubanCookieDomain, Qt::CaseSensitive);
}

QList<StoredDoubanCookie> live(const QList<StoredDoubanCookie> &cookies, const QDateTime &now)
{
    QList<StoredDoubanCookie> result;
    for (const auto &cookie : cookies)
        if (cookie.isLive(now))
            result.append(cookie);
    return result;
}

bool hasLiveLogin(const QList<StoredDoubanCookie> &cookies, const QDateTime &now)
{
    // Looks at all records, so an expired one doesn't hide a live one of the same name later in
    // the list.
    return std::any_of(cookies.begin(), cookies.end(), [&](const StoredDoubanCookie &cookie) {
        return cookie.name == QLatin1String("dbcl2") && cookie.isLive(now);
    });
}

std::optional<QDateTime> loginExpiry(const QList<StoredDoubanCookie> &cookies)
{
    // The first match decides even when it has no expiry; later records of that name are not
    // consulted.
    for (const auto &cookie : cookies)
        if (cookie.name == QLatin1String("dbcl2"))
            return cookie.expiresAt;
    return std::nullopt;
}

// Joins whatever it is given: expiry and URL are not tested here, so the list has to be narrowed
// first, for instance with live and matches.
QString header(const QList<StoredDoubanCookie> &cookies)
{
    QStringList pieces;
    pieces.reserve(cookies.size());
    for (const auto &cookie : cookies)
        pieces.append(cookie.name + QLatin1Char('=') + cookie.value);
    return pieces.join(u"; "_s);
}

QStringList cookieNames(const std::optional<QString> &header)
{
    if (!header)
        return {};
    QStringList names;
    const QStringList pieces = header->split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        // Only the first "=" ends the name, as a value may contain more: "a=b=c; d" gives "a" and
        // "d". Trimming takes off the space that follows each ";".
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        const QString name = (equals < 0 ? piece : piece.left(equals)).trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

} // namespace DoubanCookies
