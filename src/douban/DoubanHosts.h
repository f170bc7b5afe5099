#pragma once

#include <QString>
#include <QUrl>

// The Douban addresses the program talks to, as one injectable value. The defaults
// are Douban's own https sites; tests point every site at a fake server under test
// host names and allow plain http there.
struct DoubanHosts {
    QUrl bookSite;         // pages of books: "/subject/<id>/", "/search/<isbn>"
    QUrl mobileSite;       // the mobile site and its JSON API ("/rexxar/api/v2/...")
    QUrl mainSite;         // "/mine/", "/people/<id>/"
    QUrl searchSite;       // "/book/subject_search"
    QUrl accountsSite;     // the accounts service; an answer landing there means signed out
    QString imageDomain;   // the image host's domain
    QString cookieDomain;  // the domain every Douban cookie belongs to, without a leading "."
    bool allowsPlainHTTP = false; // true only for test configurations

    static DoubanHosts production();
    // http://book.<domain>/, http://m.<domain>/, ... with plain http allowed.
    static DoubanHosts testing(const QString &domain = QStringLiteral("douban.test"));

    // The host name equals the cookie domain or lies below it (case-insensitive).
    bool isDoubanHost(const QString &host) const;
    // An address that may carry the session: https (or http in a test configuration)
    // on a Douban host. Cookies and redirects are limited to these.
    bool isTrustedAddress(const QUrl &url) const;
    // `site` with `path` as its path (percent-encoded text is kept as given).
    static QUrl address(const QUrl &site, const QString &path);
    // `site`'s root address, ending in "/".
    static QString root(const QUrl &site);
};

// Ids that come from outside (people, subject, personage, collection ids) go into a
// path only when they are non-empty runs of ASCII digits.
bool isDoubanDigitsID(const QString &id);
// A people id may also be a name ("ahbei"): one plain path segment of ASCII letters,
// digits, ".", "_" and "-", never "." or "..".
bool isDoubanPeopleID(const QString &id);
