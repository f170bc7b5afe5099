#pragma once

#include "subscriptions/SubscriptionFeedItem.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>

#include <deque>
#include <functional>
#include <optional>
#include <thread>

// The feed file's one writer, on a thread of its own: it encodes a save's JSON, writes
// it through CheckedFile, and reports the outcome on the thread that owns it. A save
// asked for while another waits replaces the waiting one: the latest wins, and its
// outcome stands for both. The entries' JSON is kept by their revision, so a save
// that changes only read marks or answer times re-encodes only those.
class FeedFileWriter : public QObject {
    Q_OBJECT
public:
    struct Save {
        quint64 sequence = 0; // increasing; outcomes name it
        QString path;
        QList<SubscriptionFeedItem> items; // "items"
        quint64 itemsRevision = 0;         // the same revision always means the same items
        // Every other member of the file; run on the writer's thread.
        std::function<QJsonObject()> rest;
    };

    explicit FeedFileWriter(QObject *parent = nullptr);
    // Writes what is waiting, then stops; outcomes not yet delivered are dropped.
    ~FeedFileWriter() override;

    // Runs on the writer's thread before each write, with the file's path (tests: a
    // disk that holds a write). Set before the first save.
    void setBeforeWrite(std::function<void(const QString &)> hook);

    void save(Save save);
    // Waits until every save asked for is written, or until `deadline`, then delivers
    // the outcomes not yet delivered, before it returns. False when saves were still
    // waiting or being written at the deadline.
    bool flush(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // A save is waiting or being written.
    bool isBusy() const;

    // The bytes of a save, as written (tests, figures).
    static QByteArray encode(const QByteArray &itemsJson, const QJsonObject &rest);
    static QByteArray encodeItems(const QList<SubscriptionFeedItem> &items);

Q_SIGNALS:
    // The save `sequence` (and every earlier one it replaced) reached the disk, or not.
    void saved(quint64 sequence, bool ok);

private:
    struct Outcome {
        quint64 sequence;
        bool ok;
    };
    void run();
    void deliver();

    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    QWaitCondition m_idle;
    std::optional<Save> m_waiting;
    bool m_writing = false;
    bool m_stopping = false;
    std::deque<Outcome> m_outcomes;
    bool m_deliveryPosted = false;
    std::function<void(const QString &)> m_beforeWrite;
    // The writer thread's own: the encoded entries of one revision.
    quint64 m_cachedRevision = 0;
    QByteArray m_cachedItems;
    std::thread m_thread;
};
