/*
 * Builds the set of Douban addresses and decides which hosts, addresses and ids are accepted. The
 * cookie domain sets the limit: the address check adds a scheme rule to the host check. The id
 * checks are separate functions, to be run before an id becomes part of a path.
 */
#include "douban/DoubanHosts.h"

#include "core/DoubanSites.h"

DoubanHosts DoubanHosts::production()
{
    const DoubanSites &sites = DoubanSites::installed();
    DoubanHosts hosts;
    hosts.bookSite = sites.bookSite;
    hosts.mobileSite = sites.mobileSite;
    hosts.mainSite = sites.mainSite;
    hosts.searchSite = sites.searchSite;
    hosts.accountsSite = sites.accountsSite;
    hosts.imageDomain = sites.imageDomain;
    hosts.cookieDomain = sites.cookieDomain;
    return hosts;
}

DoubanHosts DoubanHosts::testing(const QString &domain)
{
    DoubanHosts hosts;
    const auto site = [&](const char *label) {
        return QUrl(QStringLiteral("http://%1.%2/").arg(QLatin1String(label), domain));
    };
    hosts.bookSite = site("book");
    hosts.mobileSite = site("m");
    hosts.mainSite = site("www");
    hosts.searchSite = site("search");
    hosts.accountsSite = site("accounts");
    hosts.imageDomain = QStringLiteral("img.") + domain;
    hosts.cookieDomain = domain;
    // The test sites above are plain http, which isTrustedAddress() would otherwise refuse.
    hosts.allowsPlainHTTP = true;
    return hosts;
}

bool DoubanHosts::isDoubanHost(const QString &host) const
{
    // With an empty domain the suffix below would be just ".", which matches a host name ending in
    // a dot.
    if (host.isEmpty() || cookieDomain.isEmpty())
        return false;
    const QString lower = host.toLower();
    const QString domain = cookieDomain.toLower();
    // The added dot keeps to whole labels: for "douban.test", "m.douban.test" matches and
    // "notdouban.test" does not.
    return lower == domain || lower.endsWith(QLatin1Char('.') + domain);
}

bool DoubanHosts::isTrustedAddress(const QUrl &url) const
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    const bool schemeAllowed = scheme == QLatin1String("https") || (allowsPlainHTTP && scheme == QLatin1String("http"));
    return schemeAllowed && isDoubanHost(url.host());
}

QUrl DoubanHosts::address(const QUrl &site, const QString &path)
{
    QUrl url = site;
    url.setQuery(QString());
    url.setFragment(QString());
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

QString DoubanHosts::root(const QUrl &site)
{
    return address(site, QStringLiteral("/")).toString(QUrl::FullyEncoded);
}

bool isDoubanDigitsID(const QString &id)
{
    if (id.isEmpty())
        return false;
    // Compared as a range because QChar::isDigit() also accepts digits of other scripts.
    for (const QChar c : id)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

bool isDoubanPeopleID(const QString &id)
{
    // Both dot names would pass the character test below, yet in a path they mean the current or
    // parent level.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    for (const QChar c : id) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                           || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.')
                           || c == QLatin1Char('_') || c == QLatin1Char('-');
        if (!plain)
            return false;
    }
    return true;
}
