#pragma once

#include "core/Cancellation.h"
#include "recommendations/DoubanHomeClient.h"
#include "recommendations/DoubanHomeSnapshot.h"
#include "state/AppNeighbours.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The application-wide holder of the last home-page result. It shows the cached
// result at once, refreshes it when it is missing, incomplete or stale (or when asked
// to), keeps the old entries of a section that failed on a refresh, and writes only
// complete results to its cache file. GUI thread only.
class RecommendationsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
public:
    static constexpr qint64 kFreshSeconds = 3600;
    // A cache file beyond this is refused unread.
    static constexpr qint64 kMaxCacheBytes = 8 * 1024 * 1024;

    struct Options {
        DoubanHomeClient client{DoubanHosts::production()};
        // The folder of the cache file; empty: "Corvanta" in the user's cache folder.
        QString cacheDirectory;
        std::function<QDateTime()> clock; // empty: the system clock
    };

    explicit RecommendationsStore(QObject *parent = nullptr);
    explicit RecommendationsStore(Options options, QObject *parent = nullptr);
    ~RecommendationsStore() override;

    static QString defaultCacheDirectory();
    QString cacheFilePath() const;
    QUrl homeURL() const { return m_options.client.homeURL(); }

    const std::optional<DoubanHomeSnapshot> &snapshot() const { return m_snapshot; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    // Fresh: an issue-free snapshot fetched less than an hour ago, and not in the
    // future (a wrong clock must not stop refreshes for good).
    bool isFresh() const;

    // Refreshes unless `force` is false and the snapshot is fresh; returns at once
    // while a load runs. Never throws: the outcome shows in the published values. A
    // load whose `token` fires ends silently and drops a late result.
    QCoro::Task<> load(bool force, CancellationToken token = {});

Q_SIGNALS:
    void snapshotChanged();
    void isLoadingChanged();
    void errorMessageChanged();

private:
    void readCache();
    void writeCache(const DoubanHomeSnapshot &snapshot) const;
    void setLoading(bool loading);
    void setErrorMessage(std::optional<QString> message);
    QDateTime now() const;

    Options m_options;
    std::optional<DoubanHomeSnapshot> m_snapshot;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    CancellationToken m_lifetime;
};

// The store as AppState's neighbour: one instance for the life of the process.
class RecommendationsStoreNeighbour final : public RecommendationsStorePort {
public:
    RecommendationsStoreNeighbour() = default;
    explicit RecommendationsStoreNeighbour(RecommendationsStore::Options options) : m_store(std::move(options)) {}
    QObject *object() override { return &m_store; }
    RecommendationsStore *store() { return &m_store; }

private:
    RecommendationsStore m_store;
};
