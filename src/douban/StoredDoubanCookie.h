#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// One saved Douban cookie. Its JSON form (the keychain item is an array of these)
// has exactly the seven field names as keys; dates are seconds since
// 2001-01-01 00:00:00 UTC, with fraction.
struct StoredDoubanCookie {
    QString name;
    QString value;
    QString domain; // as the cookie carries it, a leading "." included
    QString path;
    std::optional<QDateTime> expiresAt; // none for a cookie without expiry
    bool isSecure = false;
    bool isHTTPOnly = false;

    // Live: no expiry, or one later than `now`.
    bool isLive(const QDateTime &now) const;
    // Host: equal to the domain (one leading "." dropped) or below it; path: a plain
    // text prefix. Scheme, port and the secure flag play no part.
    bool matches(const QUrl &url) const;
    // The cookie for the web profile; none when it cannot be made.
    std::optional<QNetworkCookie> httpCookie() const;
    static StoredDoubanCookie fromHTTPCookie(const QNetworkCookie &cookie);

    QJsonObject toJson() const;
    // Throws DecodingError: the six texts and flags are required, "expiresAt" may be
    // missing or null.
    static StoredDoubanCookie fromJson(const QJsonValue &value, const QString &path);

    // The keychain item's data: a compact JSON array.
    static QByteArray encodeList(const QList<StoredDoubanCookie> &cookies);
    // Throws DecodingError when the data is not such an array.
    static QList<StoredDoubanCookie> decodeList(const QByteArray &data);

    friend bool operator==(const StoredDoubanCookie &, const StoredDoubanCookie &) = default;
};

namespace DoubanCookies {

// Sign-in filter: the domain lowercased and stripped of dots at both ends equals the
// cookie domain or ends with "." + it.
bool passesSignInFilter(const QString &cookieDomainOfCookie, const QString &doubanCookieDomain);
// Store filter: a plain, case-sensitive suffix test on the domain as written.
bool passesStoreFilter(const QString &cookieDomainOfCookie, const QString &doubanCookieDomain);

QList<StoredDoubanCookie> live(const QList<StoredDoubanCookie> &cookies, const QDateTime &now);
// True when a live record is named exactly "dbcl2".
bool hasLiveLogin(const QList<StoredDoubanCookie> &cookies, const QDateTime &now);
// The expiry of the first record named "dbcl2"; none without one or without expiry.
std::optional<QDateTime> loginExpiry(const QList<StoredDoubanCookie> &cookies);
// "a=1; b=2" in list order, values as stored.
QString header(const QList<StoredDoubanCookie> &cookies);
// The names in a Cookie header, in order; never a value.
QStringList cookieNames(const std::optional<QString> &header);

} // namespace DoubanCookies
