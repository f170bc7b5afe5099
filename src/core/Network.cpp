#include "core/Network.h"

#include <QCoreApplication>
#include <QNetworkDiskCache>
#include <QStandardPaths>

namespace Network {

QNetworkAccessManager *shared()
{
    static QNetworkAccessManager *manager = [] {
        auto *nam = new QNetworkAccessManager(QCoreApplication::instance());
        nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        auto *cache = new QNetworkDiskCache(nam);
        cache->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                                 + QStringLiteral("/http"));
        cache->setMaximumCacheSize(200LL * 1024 * 1024);
        nam->setCache(cache);
        return nam;
    }();
    return manager;
}

QNetworkDiskCache *diskCache()
{
    return qobject_cast<QNetworkDiskCache *>(shared()->cache());
}

} // namespace Network
