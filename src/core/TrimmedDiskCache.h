#pragma once

#include <QNetworkDiskCache>
#include <QString>

// The shared HTTP disk cache, trimmed off the GUI thread. QNetworkDiskCache trims by
// walking its whole folder on the thread that stores, on the first store of every run
// and whenever it passes its cap: with thousands of cached pictures that is a stall of
// tens to hundreds of milliseconds. Here storing never walks. The size is counted as
// answers are stored, and a task on the pool walks the folder and removes the oldest
// files down to nine tenths of the cap: at start (startTrim()), and once a tenth of the
// cap was stored since the last trim or the count passes the cap. Emptying the cache
// (clear()) still happens at once, as the reader asks for it.
class TrimmedDiskCache : public QNetworkDiskCache {
    Q_OBJECT
public:
    struct TrimResult {
        qint64 size = 0; // bytes of cached answers left
        int removed = 0; // files removed
    };

    using QNetworkDiskCache::QNetworkDiskCache;

    void insert(QIODevice *device) override;
    void clear() override;

    // Starts a trim on the pool unless one runs; trimmed() reports its end.
    void startTrim();
    bool isTrimming() const { return m_trimming; }

    // Walks `directory` and, when its cached answers take more than `cap` bytes,
    // removes the oldest (by modification time) until they take at most nine tenths of
    // it. Files being written, in the "prepared" folder, are left alone unless a day
    // old (left over from a run that ended mid-write); a file changed since the walk
    // (stored again meanwhile) is kept. Any thread.
    static TrimResult trim(const QString &directory, qint64 cap);

Q_SIGNALS:
    void trimmed(qint64 size, int removed);

protected:
    // The counted size, without walking; a cap of zero (clear()) empties the folder.
    qint64 expire() override;

private:
    qint64 m_size = 0;          // counted: the last trim's size and what was stored since
    qint64 m_stored = 0;        // bytes stored in this run
    qint64 m_storedAtTrim = 0;  // m_stored when the last trim began
    bool m_trimming = false;
    quint64 m_generation = 0;   // a clear() makes a running trim's size out of date
};
