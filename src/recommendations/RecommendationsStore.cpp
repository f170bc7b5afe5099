/*
 * Holds the current snapshot, taken from the cache file at construction and afterwards replaced by
 * load. A load passes its guard, reads the page, fills failed sections from the snapshot before
 * it, publishes the result and writes it to disk if it is complete. The loading flag covers the
 * whole run and goes down last, so listeners get the new snapshot or the error while it is still
 * up.
 */
#include "recommendations/RecommendationsStore.h"

#include "core/CheckedFile.h"
#include "core/LocalFile.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {
const QString kCacheFileName = u"douban-home-v1.json"_s;
} // namespace

RecommendationsStore::RecommendationsStore(QObject *parent) : RecommendationsStore(Options{}, parent) {}

RecommendationsStore::RecommendationsStore(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    // The folder must be settled before readCache, which builds its path from it.
    if (m_options.cacheDirectory.isEmpty())
        m_options.cacheDirectory = defaultCacheDirectory();
    readCache();
}

RecommendationsStore::~RecommendationsStore()
{
    // Ends a load still waiting in fetch. That coroutine outlives the store for a while and finds
    // out through its guarded pointer.
    m_lifetime.cancel();
}

QString RecommendationsStore::defaultCacheDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).filePath(u"Corvanta"_s);
}

QString RecommendationsStore::cacheFilePath() const
{
    return QDir(m_options.cacheDirectory).filePath(kCacheFileName);
}

QDateTime RecommendationsStore::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
}

bool RecommendationsStore::isFresh() const
{
    if (!m_snapshot || !m_snapshot->issues.isEmpty())
        return false;
    // A snapshot 3,599,999 ms old is still fresh, one of 3,600,000 ms is not. A negative age means
    // a fetch time ahead of the clock.
    const qint64 ageMs = m_snapshot->fetchedAt.msecsTo(now());
    return ageMs >= 0 && ageMs < kFreshSeconds * 1000;
}

void RecommendationsStore::readCache()
{
    // A damaged, edited or oversized file is no cache; nobody needs to hear about it.
    // An oversized one is never read into memory and stays as it is.
    const LocalFile::ReadResult read = LocalFile::readRegularFile(cacheFilePath(), kMaxCacheBytes);
    if (read.ok())
        m_snapshot = DoubanHomeSnapshot::decode(read.bytes);
}

void RecommendationsStore::writeCache(const DoubanHomeSnapshot &snapshot) const
{
    // A failed write leaves the older complete result in the file; the new one is
    // shown all the same.
    if (const CheckedFile::WriteResult written = CheckedFile::write(cacheFilePath(), snapshot.encode()); !written)
        qWarning("The recommendations cache was not written: %s", qPrintable(written.error));
}

void RecommendationsStore::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void RecommendationsStore::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

QCoro::Task<> RecommendationsStore::load(bool force, CancellationToken token)
{
    // A running load turns away forced calls too, so two loads never overlap and race for
    // m_snapshot.
    if (m_isLoading || (!force && isFresh()))
        co_return;
    setLoading(true);
    setErrorMessage(std::nullopt);

    // The store can be destroyed while the fetch is suspended. Whatever the fetch needs is
    // therefore local to the coroutine: the linked token, a copy of the client and a guarded
    // pointer to the store.
    const LinkedCancellation cancellation{token, m_lifetime};
    const QPointer<RecommendationsStore> self(this);
    const DoubanHomeClient client = m_options.client;
    std::optional<DoubanHomeSnapshot> fetched;
    std::optional<QString> failure;
    try {
        fetched = co_await client.fetch(cancellation.token());
    } catch (const AppError &error) {
        if (!isRequestCancellation(error))
            failure = error.message();
    }
    // This test has to stay ahead of the first use of a member after the wait.
    if (!self)
        co_return;
    // A cancelled load ends without a word and drops a result that came in late.
    if (cancellation.token().isCancelled()) {
        setLoading(false);
        co_return;
    }
    // The earlier snapshot stays in place, so a failed refresh still leaves something to show. A
    // request cancelled without the token firing leaves `failure` empty and ends silently.
    if (!fetched) {
        if (failure)
            setErrorMessage(failure);
        setLoading(false);
        co_return;
    }

    DoubanHomeSnapshot merged = std::move(*fetched);
    // If the books failed, the old books are put back but the issue stays listed. The merged
    // result therefore counts as not fresh, the next unforced load tries again, and the cache file
    // is not touched.
    if (m_snapshot) {
        for (const QString &issue : merged.issues) {
            if (issue == DoubanHomeSnapshot::kBooksTitle)
                merged.books = m_snapshot->books;
            else if (issue == DoubanHomeSnapshot::kActivitiesTitle)
                merged.activities = m_snapshot->activities;
            else if (issue == DoubanHomeSnapshot::kArticlesTitle)
                merged.articles = m_snapshot->articles;
        }
    }
    m_snapshot = merged;
    Q_EMIT snapshotChanged();
    if (merged.issues.isEmpty())
        writeCache(merged);
    setLoading(false);
}
