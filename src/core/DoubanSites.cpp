/*
 * Derives the site addresses from one domain; the image domain is stored as given.
 */
#include "core/DoubanSites.h"

DoubanSites DoubanSites::below(const QString &domain, const QString &imageDomain)
{
    const auto site = [&](const char *label) {
        return QUrl(QStringLiteral("https://%1.%2/").arg(QLatin1String(label), domain));
    };
    DoubanSites sites;
    sites.bookSite = site("book");
    sites.mobileSite = site("m");
    sites.mainSite = site("www");
    sites.searchSite = site("search");
    sites.accountsSite = site("accounts");
    sites.cookieDomain = domain;
    sites.imageDomain = imageDomain;
    return sites;
}

const DoubanSites &DoubanSites::installed()
{
    // Built on the first call; later calls return the same object.
    static const DoubanSites sites =
        below(QStringLiteral(CORVANTA_DOUBAN_DOMAIN), QStringLiteral(CORVANTA_DOUBAN_IMAGE_DOMAIN));
    return sites;
}
