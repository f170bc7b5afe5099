#pragma once

#include <QString>
#include <QUrl>

// Where Douban lives, as installed: the one configuration that both the session side
// (the cookie-authenticated reads) and the sign-in side (the accounts service) start
// from. Tests give each side its own stand-in hosts.
struct DoubanSites {
    QUrl bookSite;        // https://book.<domain>/
    QUrl mobileSite;      // https://m.<domain>/
    QUrl mainSite;        // https://www.<domain>/
    QUrl searchSite;      // https://search.<domain>/
    QUrl accountsSite;    // https://accounts.<domain>/
    QString cookieDomain; // <domain>: every Douban cookie belongs to it
    QString imageDomain;  // where Douban's pictures are served from

    static const DoubanSites &installed();
    // Every site https below `domain`.
    static DoubanSites below(const QString &domain, const QString &imageDomain);
};
