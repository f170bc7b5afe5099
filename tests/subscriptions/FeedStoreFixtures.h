#pragma once

// Small pieces for the feed store's tests: entries, feed files, a clock, a backend
// list whose calls wait at a gate, and questions answered by hand.
#include "core/AppError.h"
#include "core/AsyncLatch.h"
#include "core/Cancellation.h"
#include "backend/APIClient.h"
#include "subscriptions/AuthorSubscriptionRemote.h"
#include "subscriptions/SubscriptionFeedStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimeZone>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

namespace FeedFixtures {

using namespace Qt::StringLiterals;

inline const QString kBase = u"https://api.example.com"_s;
inline const QString kUser = u"reader-1"_s;
inline const SubscribedAuthor kYuHua{u"1001"_s, u"余华"_s};
inline const SubscribedAuthor kLiu{u"1002"_s, u"刘慈欣"_s};
inline const SubscribedAuthor kMoYan{u"1003"_s, u"莫言"_s};

// 2025-06-01 12:00 in Shanghai.
inline QDateTime midYear()
{
    return QDateTime(QDate(2025, 6, 1), QTime(4, 0), QTimeZone::utc());
}

// An event of `year` that names `author` in its title.
inline SubscriptionFeedItem activity(const SubscribedAuthor &author, int year, const QString &path,
                                  const QString &sourceID = {})
{
    SubscriptionFeedItem item;
    item.title = author.name + u"新书分享会"_s;
    item.summary = u"读者见面"_s;
    item.url = QUrl(u"https://events.example.com/"_s + path);
    item.kind = SubscriptionContentKind::Activity;
    item.sourceID = sourceID.isEmpty() ? ExaSearchQuery{author, year, SubscriptionContentKind::Activity}.id() : sourceID;
    item.sourceName = u"events.example.com"_s;
    item.eventDate = QString::number(year) + u"-03-07"_s;
    ActivityDetails details;
    details.relatedAuthors = {author.name};
    details.mode = u"offline"_s;
    details.attendance = u"confirmed"_s;
    details.evidence = u"原文"_s;
    details.eventYear = year;
    item.structuredActivity = details;
    return item;
}

// A personal post of `year` by `author`.
inline SubscriptionFeedItem post(const SubscribedAuthor &author, int year, const QString &path)
{
    SubscriptionFeedItem item;
    item.title = u"新帖"_s;
    item.summary = u"近况"_s;
    item.url = QUrl(u"https://weibo.com/"_s + path);
    item.kind = SubscriptionContentKind::Personal;
    item.sourceID = ExaSearchQuery{author, year, SubscriptionContentKind::Personal}.id();
    item.sourceName = u"weibo.com"_s;
    item.publishedAt = QDateTime(QDate(year, 4, 2), QTime(0, 0), QTimeZone::utc());
    item.personalUpdate = PersonalUpdateDetails{author.id, author.name, author.name,
                                                QUrl(u"https://weibo.com/u"_s + author.id), u"微博"_s, u"原文"_s, year};
    return item;
}

inline QJsonArray itemsJson(const QList<SubscriptionFeedItem> &items)
{
    QJsonArray array;
    for (const SubscriptionFeedItem &item : items)
        array.append(item.toJson());
    return array;
}

inline QString feedPath(const QString &directory, const QString &base = kBase, const QString &user = kUser)
{
    return QDir(directory).filePath(SubscriptionFeedStore::fileNameFor(base, user));
}

// Binds the store to the account and waits until its feed file was read (the read
// runs on a worker thread); false when it never landed.
inline bool configureAndRead(SubscriptionFeedStore &store, const QString &base = kBase, const QString &user = kUser)
{
    store.configure(base, user);
    return QTest::qWaitFor([&store] { return !store.isReadingFile(); }, 10000);
}

// Holds the reads of one feed file on the reading thread until opened (also when the
// test ends early, so that no pool thread stays blocked).
class ReadGate {
public:
    explicit ReadGate(QString path) : m_path(std::move(path)) {}
    ~ReadGate() { open(); }

    std::function<void(const QString &)> hook()
    {
        return [this](const QString &path) {
            m_reader = QThread::currentThread();
            if (path != m_path)
                return;
            m_entered.release();
            m_gate.acquire();
        };
    }
    // The held read has begun.
    bool entered() { return m_entered.tryAcquire(1, 10000); }
    void open()
    {
        if (!m_opened.exchange(true))
            m_gate.release();
    }
    QThread *reader() const { return m_reader; }

private:
    QString m_path;
    QSemaphore m_entered;
    QSemaphore m_gate;
    std::atomic<bool> m_opened = false;
    std::atomic<QThread *> m_reader = nullptr;
};

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the test's feed file");
}

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QJsonObject readObject(const QString &path)
{
    return QJsonDocument::fromJson(readBytes(path)).object();
}

inline QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A clock the test moves.
struct TestClock {
    std::shared_ptr<QDateTime> current = std::make_shared<QDateTime>(midYear());
    SubscriptionFeedStore::Clock function() const
    {
        return [current = current] { return *current; };
    }
    void set(const QDateTime &time) const { *current = time; }
};

// The backend's subscription list in memory. With `gated`, every call waits until
// release() (or until its token fires, which fails it as a cancellation).
class FakeRemote : public QObject, public AuthorSubscriptionRemote {
public:
    QList<SubscribedAuthor> server;
    QStringList calls; // "fetch", "subscribe:<id>", "remove:<id>", "import:<id>:<count>"
    bool gated = false;
    QHash<QString, QString> failNext; // call kind ("fetch", "subscribe", ...) -> error text

    void release()
    {
        std::deque<AsyncLatch> waiting;
        waiting.swap(m_gates);
        for (AsyncLatch &gate : waiting)
            gate.open();
    }
    int waiting() const { return int(m_gates.size()); }

    QCoro::Task<QList<SubscribedAuthor>> fetchAuthorSubscriptions(CancellationToken token) override
    {
        co_await pass(u"fetch"_s, u"fetch"_s, token);
        QList<SubscribedAuthor> list = server; // `co_return server` would move the member out
        co_return list;
    }
    QCoro::Task<SubscribedAuthor> subscribeAuthor(AuthorReference author, CancellationToken token) override
    {
        const QString id = author.personageID.value_or(QString());
        co_await pass(u"subscribe"_s, u"subscribe:"_s + id, token);
        const SubscribedAuthor stored{id, author.name};
        server.removeIf([&id](const SubscribedAuthor &a) { return a.id == id; });
        server.append(stored);
        co_return stored;
    }
    QCoro::Task<> unsubscribeAuthor(QString id, CancellationToken token) override
    {
        co_await pass(u"remove"_s, u"remove:"_s + id, token);
        server.removeIf([&id](const SubscribedAuthor &a) { return a.id == id; });
    }
    QCoro::Task<> importAuthorSubscriptions(QList<SubscribedAuthor> authors, QString migrationID,
                                            CancellationToken token) override
    {
        co_await pass(u"import"_s, u"import:"_s + migrationID + u':' + QString::number(authors.size()), token);
        for (const SubscribedAuthor &author : authors)
            server.append(author);
    }

private:
    QCoro::Task<> pass(QString kind, QString call, CancellationToken token)
    {
        calls.append(call);
        if (gated) {
            AsyncLatch gate;
            m_gates.push_back(gate);
            token.onCancel(this, [gate]() mutable { gate.open(); });
            co_await gate.wait();
        }
        token.throwIfCancelled();
        if (failNext.contains(kind))
            throw APIClientError::server(failNext.take(kind));
    }

    std::deque<AsyncLatch> m_gates;
};

// The store's backend client: `remote`, whatever the scope.
inline SubscriptionFeedStore::ClientFactory clientOf(std::shared_ptr<FakeRemote> remote)
{
    return [remote = std::move(remote)](const QString &, const QString &) {
        return std::static_pointer_cast<AuthorSubscriptionRemote>(remote);
    };
}

// Questions answered by the test: each call waits until answer() or fail() names it.
class FakeAnswers {
public:
    struct Pending {
        ExaSearchQuery query;
        AsyncLatch gate;
        std::shared_ptr<TaskOutcome<QList<SubscriptionFeedItem>>> outcome;
    };

    std::vector<ExaSearchQuery> asked;
    std::vector<QString> keys;

    SubscriptionFeedStore::SearchOperation operation()
    {
        return [this](ExaSearchQuery query, QString key) { return run(this, std::move(query), std::move(key)); };
    }

    int pendingCount() const { return int(m_pending.size()); }
    // Ends the pending question at `index` (in the order asked).
    void answer(int index, QList<SubscriptionFeedItem> entries)
    {
        finish(index, TaskOutcome<QList<SubscriptionFeedItem>>::success(std::move(entries)));
    }
    template<typename Error>
    void fail(int index, const Error &error)
    {
        finish(index, TaskOutcome<QList<SubscriptionFeedItem>>::failure(std::make_exception_ptr(error)));
    }
    void answerAll(const QList<SubscriptionFeedItem> &entries = {})
    {
        while (!m_pending.empty())
            answer(0, entries);
    }

private:
    void finish(int index, TaskOutcome<QList<SubscriptionFeedItem>> outcome)
    {
        Pending pending = m_pending.at(index);
        m_pending.erase(m_pending.begin() + index);
        *pending.outcome = std::move(outcome);
        pending.gate.open();
    }

    static QCoro::Task<QList<SubscriptionFeedItem>> run(FakeAnswers *self, ExaSearchQuery query, QString key)
    {
        self->asked.push_back(query);
        self->keys.push_back(key);
        Pending pending{query, AsyncLatch(), std::make_shared<TaskOutcome<QList<SubscriptionFeedItem>>>(
                                                 TaskOutcome<QList<SubscriptionFeedItem>>::success({}))};
        self->m_pending.push_back(pending);
        co_await pending.gate.wait();
        co_return pending.outcome->take();
    }

    std::vector<Pending> m_pending;
};

// Ends every question and backend call still waiting, so that no coroutine outlives
// the test (the sanitizer run counts a suspended one as a leak).
inline void drain(FakeAnswers *answers, FakeRemote *remote)
{
    for (int round = 0; round < 20; ++round) {
        if (answers)
            answers->answerAll();
        if (remote)
            remote->release();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

inline QCoro::Task<std::optional<QString>> fixedKey(QString key)
{
    co_return key;
}

inline SubscriptionFeedStore::KeyProvider keyOf(const QString &key)
{
    return [key] { return fixedKey(key); };
}

} // namespace FeedFixtures
