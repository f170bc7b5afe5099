#include "core/TrimmedDiskCache.h"

#include "core/OffThread.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <vector>

namespace {

// QNetworkDiskCache's own names: its files end in ".d", and an answer is written into
// "prepared/" before it is renamed into place.
constexpr QLatin1StringView kCacheSuffix(".d");
constexpr QLatin1StringView kPreparedFolder("prepared/");
constexpr qint64 kLeftoverAgeSeconds = 24 * 60 * 60;

struct CachedFile {
    QString path;
    QDateTime modified;
    qint64 size = 0;
};

} // namespace

TrimmedDiskCache::TrimResult TrimmedDiskCache::trim(const QString &directory, qint64 cap)
{
    TrimResult result;
    if (directory.isEmpty())
        return result;
    const QString prepared = QDir::cleanPath(directory) + u'/' + kPreparedFolder;
    const QDateTime leftoverBefore = QDateTime::currentDateTimeUtc().addSecs(-kLeftoverAgeSeconds);

    std::vector<CachedFile> files;
    QDirIterator it(directory, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        if (!path.endsWith(kCacheSuffix))
            continue;
        const QFileInfo info = it.fileInfo();
        const QDateTime modified = info.lastModified();
        if (path.startsWith(prepared)) {
            if (modified.isValid() && modified < leftoverBefore && QFile::remove(path))
                ++result.removed;
            continue;
        }
        files.push_back({path, modified, info.size()});
        result.size += info.size();
    }
    if (result.size <= cap)
        return result;

    std::sort(files.begin(), files.end(),
              [](const CachedFile &a, const CachedFile &b) { return a.modified < b.modified; });
    const qint64 goal = cap / 10 * 9;
    for (const CachedFile &file : files) {
        if (result.size <= goal)
            break;
        // Stored again since the walk: the newest answer of its address, kept.
        const QFileInfo now(file.path);
        if (!now.exists()) {
            result.size -= file.size;
            continue;
        }
        if (now.lastModified() != file.modified || now.size() != file.size)
            continue;
        if (QFile::remove(file.path)) {
            result.size -= file.size;
            ++result.removed;
        }
    }
    return result;
}

void TrimmedDiskCache::insert(QIODevice *device)
{
    const qint64 bytes = device ? device->size() : 0;
    QNetworkDiskCache::insert(device);
    m_size += bytes;
    m_stored += bytes;
    if (m_size > maximumCacheSize() || m_stored - m_storedAtTrim >= maximumCacheSize() / 10)
        startTrim();
}

void TrimmedDiskCache::clear()
{
    ++m_generation;
    QNetworkDiskCache::clear();
    m_size = 0;
}

qint64 TrimmedDiskCache::expire()
{
    if (maximumCacheSize() <= 0)
        return QNetworkDiskCache::expire();
    return m_size;
}

void TrimmedDiskCache::startTrim()
{
    if (m_trimming || cacheDirectory().isEmpty())
        return;
    m_trimming = true;
    m_storedAtTrim = m_stored;
    const quint64 generation = m_generation;
    // The watcher goes with the cache: a trim that ends after it reports to no one.
    auto *watcher = new QFutureWatcher<TrimResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        const TrimResult result = watcher->result();
        watcher->deleteLater();
        m_trimming = false;
        // What was stored while the folder was walked may or may not have been seen;
        // counting it again errs on the side of the next trim.
        if (generation == m_generation)
            m_size = result.size + (m_stored - m_storedAtTrim);
        Q_EMIT trimmed(result.size, result.removed);
        if (m_size > maximumCacheSize() && result.removed > 0)
            startTrim();
    });
    watcher->setFuture(QtConcurrent::run(backgroundPool(), &TrimmedDiskCache::trim, cacheDirectory(), maximumCacheSize()));
}
