/*
 * Passes saves from callers to one background thread and brings their outcomes back through a
 * queued call. `save` fills a single slot and wakes `run`, which encodes and writes without
 * holding the lock, then records the outcome and posts `deliver` to emit it. The mutex guards the
 * slot, the flags, the outcomes and the hook; the cached JSON needs none, as only `run` touches
 * it.
 */
#include "subscriptions/FeedFileWriter.h"

#include "core/CheckedFile.h"
#include "subscriptions/FeedJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>

using namespace Qt::StringLiterals;

// The thread starts inside the initialiser list, so `m_thread` must stay the last member: `run`
// uses the others at once.
FeedFileWriter::FeedFileWriter(QObject *parent) : QObject(parent), m_thread([this] { run(); }) {}

FeedFileWriter::~FeedFileWriter()
{
    {
        const QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_wake.wakeAll();
    }
    // Joined with the lock released, because `run` needs it to finish.
    m_thread.join();
}

void FeedFileWriter::setBeforeWrite(std::function<void(const QString &)> hook)
{
    const QMutexLocker lock(&m_mutex);
    m_beforeWrite = std::move(hook);
}

void FeedFileWriter::save(Save save)
{
    const QMutexLocker lock(&m_mutex);
    m_waiting = std::move(save);
    m_wake.wakeAll();
}

bool FeedFileWriter::isBusy() const
{
    const QMutexLocker lock(&m_mutex);
    return m_waiting.has_value() || m_writing;
}

bool FeedFileWriter::flush(QDeadlineTimer deadline)
{
    bool idle = false;
    {
        QMutexLocker lock(&m_mutex);
        while ((m_waiting || m_writing) && !deadline.hasExpired())
            m_idle.wait(&m_mutex, deadline);
        idle = !m_waiting && !m_writing;
    }
    // `deliver` takes the mutex itself, so it is released first. Signals are emitted on the
    // calling thread.
    deliver();
    return idle;
}

QByteArray FeedFileWriter::encodeItems(const QList<SubscriptionFeedItem> &items)
{
    return QJsonDocument(QJsonObject{{"items"_L1, FeedJson::objectArray(items)}}).toJson(QJsonDocument::Compact);
}

QByteArray FeedFileWriter::encode(const QByteArray &itemsJson, const QJsonObject &rest)
{
    // `itemsJson` is the object {"items":[…]}; the other members join it.
    const QByteArray others = QJsonDocument(rest).toJson(QJsonDocument::Compact);
    // An empty object is the two bytes "{}"; joining it would leave a trailing comma before the
    // brace.
    if (others.size() <= 2)
        return itemsJson;
    QByteArray bytes;
    bytes.reserve(itemsJson.size() + others.size());
    // Drops the closing brace here and the opening one below: {"items":[]} and {"a":1} give
    // {"items":[],"a":1}. `rest` must not hold "items" itself, or the key appears twice.
    bytes.append(itemsJson.constData(), itemsJson.size() - 1);
    bytes.append(',');
    bytes.append(others.constData() + 1, others.size() - 1);
    return bytes;
}

void FeedFileWriter::run()
{
    for (;;) {
        Save save;
        std::function<void(const QString &)> beforeWrite;
        {
            QMutexLocker lock(&m_mutex);
            while (!m_waiting && !m_stopping)
                m_wake.wait(&m_mutex);
            // Stopping counts only once the slot is empty, so a waiting save is still written.
            if (!m_waiting)
                return;
            save = std::move(*m_waiting);
            m_waiting.reset();
            // Set under the same lock that empties the slot, so `flush` and `isBusy` never see a
            // false idle moment.
            m_writing = true;
            beforeWrite = m_beforeWrite;
        }
        if (beforeWrite)
            beforeWrite(save.path);
        // The null check covers the first save, whose revision may equal the initial 0.
        if (m_cachedItems.isNull() || save.itemsRevision != m_cachedRevision) {
            m_cachedItems = encodeItems(save.items);
            m_cachedRevision = save.itemsRevision;
        }
        const QByteArray bytes = encode(m_cachedItems, save.rest ? save.rest() : QJsonObject());
        const bool ok = bool(CheckedFile::write(save.path, bytes, CheckedFile::Access::Private));
        const quint64 sequence = save.sequence;
        // The save's lists go here, on this thread, not under the lock.
        save = Save();

        const QMutexLocker lock(&m_mutex);
        m_outcomes.push_back({sequence, ok});
        m_writing = false;
        m_idle.wakeAll();
        // One posted call delivers all outcomes gathered until it runs.
        if (!m_deliveryPosted) {
            m_deliveryPosted = true;
            QMetaObject::invokeMethod(this, &FeedFileWriter::deliver, Qt::QueuedConnection);
        }
    }
}

void FeedFileWriter::deliver()
{
    std::deque<Outcome> outcomes;
    {
        const QMutexLocker lock(&m_mutex);
        // Taken out under the lock and emitted after it, so a slot may call `save` without
        // deadlock.
        outcomes.swap(m_outcomes);
        m_deliveryPosted = false;
    }
    for (const Outcome &outcome : outcomes)
        Q_EMIT saved(outcome.sequence, outcome.ok);
}
