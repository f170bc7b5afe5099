// Read marks and the unread count behind the sidebar badge: this year's entries of
// subscribed authors, distinct ids, and the turn of the year in Shanghai.
#include "FeedStoreFixtures.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestSupport;
using namespace FeedFixtures;

namespace {

// Holds one store with its temporary folder and fake backend. The folder must outlive the store,
// and the remote is shared because the client factory handed to the store uses it as well.
struct Harness {
    QTemporaryDir dir;
    std::shared_ptr<FakeRemote> remote = std::make_shared<FakeRemote>();
    std::unique_ptr<SubscriptionFeedStore> store;

    explicit Harness(SubscriptionFeedStore::Clock clock)
    {
        SubscriptionFeedStore::Options options;
        options.directory = dir.filePath(u"subscriptions"_s);
        options.now = std::move(clock);
        options.keyProvider = keyOf(u"exa-key"_s);
        options.clientFactory = clientOf(remote);
        store = std::make_unique<SubscriptionFeedStore>(std::move(options));
    }
    // The store goes first, while the folder and the remote still exist; only then is the remote
    // drained. There are no fake answers here, hence the null.
    ~Harness()
    {
        store.reset();
        drain(nullptr, remote.get());
    }
    QString path() const { return feedPath(dir.filePath(u"subscriptions"_s)); }

    // The account's file holds `items` with `read` marked; the backend lists `subscribed`.
    void open(const QList<SubscriptionFeedItem> &items, const QList<SubscriptionFeedItem> &read,
              const QList<SubscribedAuthor> &subscribed)
    {
        QJsonArray readIDs;
        for (const auto &item : read)
            readIDs.append(item.id());
        // The file has to be in place before configure, which reads it for the account. An empty
        // updatedAt means no question counts as answered yet.
        writeBytes(path(), compact(QJsonObject{{"items", itemsJson(items)},
                                               {"readIDs", readIDs},
                                               {"updatedAt", QJsonObject()}}));
        store->configure(kBase, kUser);
        remote->server = subscribed;
        await(store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
    }
};

using Items = QList<SubscriptionFeedItem>;

} // namespace

class TestFeedReadMarks : public QObject {
    Q_OBJECT

private slots:
    // `listed` is the size of the list, `unread` the count of distinct unread ids among those
    // entries, so the two differ when an id repeats or is marked read.
    void unreadCount_data()
    {
        QTest::addColumn<Items>("items");
        QTest::addColumn<Items>("read");
        QTest::addColumn<QList<SubscribedAuthor>>("subscribed");
        QTest::addColumn<int>("listed");
        QTest::addColumn<int>("unread");

        const auto a = activity(kYuHua, 2025, u"a"_s);
        const auto b = activity(kYuHua, 2025, u"b"_s);
        const auto p = post(kLiu, 2025, u"p"_s);
        const QList<SubscribedAuthor> both{kYuHua, kLiu};
        QTest::newRow("all unread") << Items{a, b, p} << Items{} << both << 3 << 3;
        // Both copies of a stay in the list, giving 3, but share one id, so the count sees a and
        // p: 2.
        QTest::newRow("one id twice counts once") << Items{a, a, p} << Items{} << both << 3 << 2;
        QTest::newRow("read ones do not count") << Items{a, b, p} << Items{b} << both << 3 << 2;
        // Both 2024 entries drop out by year although their authors are subscribed, which leaves a
        // alone.
        QTest::newRow("last year is neither listed nor counted")
            << Items{a, activity(kYuHua, 2024, u"old"_s), post(kLiu, 2024, u"old"_s)} << Items{} << both << 1 << 1;
        SubscriptionFeedItem noYear = b;
        // Resetting the year on a copy of b leaves an entry that cannot equal the current year, so
        // it is treated like one from another year.
        noYear.structuredActivity->eventYear.reset();
        QTest::newRow("no year") << Items{a, noYear} << Items{} << both << 1 << 1;
        QTest::newRow("an author no longer subscribed") << Items{a, b, p} << Items{} << QList{kLiu} << 1 << 1;
        QTest::newRow("nobody subscribed") << Items{a, b, p} << Items{} << QList<SubscribedAuthor>{} << 0 << 0;
    }

    void unreadCount()
    {
        QFETCH(Items, items);
        QFETCH(Items, read);
        QFETCH(QList<SubscribedAuthor>, subscribed);
        QFETCH(int, listed);
        QFETCH(int, unread);
        // Declared before the harness so that it outlives the store that calls its function.
        const TestClock clock;
        Harness h(clock.function());
        h.open(items, read, subscribed);
        QCOMPARE(h.store->subscribedItems().size(), listed);
        QCOMPARE(h.store->unreadCount(), unread);
    }

    // A mark takes effect in two steps: markRead queues the save, and the read ids and the count
    // change once the write is done. flushSaves forces that write here.
    void markReadCountsDownAndSaves()
    {
        const TestClock clock;
        Harness h(clock.function());
        const auto a = activity(kYuHua, 2025, u"a"_s);
        const auto p = post(kLiu, 2025, u"p"_s);
        h.open({a, p}, {}, {kYuHua, kLiu});
        QSignalSpy count(h.store.get(), &SubscriptionFeedStore::unreadCountChanged);
        h.store->markRead({a});
        // The mark shows as taken once it is on disk, not before.
        QCOMPARE(h.store->unreadCount(), 2);
        QVERIFY(h.store->snapshot().readIDs.isEmpty());
        h.store->flushSaves();
        QCOMPARE(h.store->unreadCount(), 1);
        // The signal may arrive after the count has changed, so this waits in the event loop
        // instead of comparing at once.
        QTRY_COMPARE(count.count(), 1);
        QCOMPARE(readObject(h.path()).value("readIDs").toArray(), QJsonArray{a.id()});

        // Marking again, or nothing, still writes the file; the count does not signal.
        QFile::remove(h.path());
        h.store->markRead({});
        h.store->flushSaves();
        // The file was removed just before, so its presence proves a new write.
        QVERIFY(QFileInfo::exists(h.path()));
        // Leaves time for a late signal, which would raise the spy's count to 2.
        QTest::qWait(20);
        QCOMPARE(count.count(), 1);
        QCOMPARE(readObject(h.path()).value("readIDs").toArray(), QJsonArray{a.id()});
    }

    void changesOfTheAuthorsReachTheCount()
    {
        const TestClock clock;
        Harness h(clock.function());
        h.open({activity(kYuHua, 2025, u"a"_s), post(kLiu, 2025, u"p"_s)}, {}, {kYuHua});
        QCOMPARE(h.store->unreadCount(), 1);
        QSignalSpy count(h.store.get(), &SubscriptionFeedStore::unreadCountChanged);
        // The post by kLiu was in the file all along. Subscribing to its author lifts the count
        // from 1 to 2 without any new entry.
        await(h.store->toggle(AuthorReference{kLiu.id, kLiu.id, kLiu.name, {}, {}, {}, {}}));
        QCOMPARE(h.store->unreadCount(), 2);
        QTRY_COMPARE(count.count(), 1);
        // Another account starts with no authors until its list is fetched.
        h.store->configure(kBase, u"reader-2"_s);
        QCOMPARE(h.store->unreadCount(), 0);
        QTRY_COMPARE(count.count(), 2);
    }

    // configure is not called, so there is no account to save for: no id is kept and not even the
    // folder is created.
    void noAccountMarksNothing()
    {
        const TestClock clock;
        Harness h(clock.function());
        h.store->markRead({activity(kYuHua, 2025, u"a"_s)});
        QVERIFY(h.store->snapshot().readIDs.isEmpty());
        QVERIFY(!QDir(h.dir.filePath(u"subscriptions"_s)).exists());
    }

    // The count drops the old year's entries when the year turns in Shanghai, with
    // no change to the data.
    void theNewYearEmptiesTheCount()
    {
        // 15:59:57 UTC is 23:59:57 in Shanghai (UTC+8), three seconds before the new year.
        const QDateTime start = QDateTime::fromString(u"2025-12-31T15:59:57.000Z"_s, Qt::ISODateWithMs);
        QElapsedTimer elapsed;
        elapsed.start();
        // The lambda copies the started timer, and the copy keeps its starting point, so the
        // store's clock runs on in real time from `start`.
        Harness h([start, elapsed] { return start.addMSecs(elapsed.elapsed()); });
        h.open({activity(kYuHua, 2025, u"a"_s)}, {}, {kYuHua});
        QCOMPARE(h.store->unreadCount(), 1);
        QList<int> published; // the count at each signal
        connect(h.store.get(), &SubscriptionFeedStore::unreadCountChanged, this,
                [&h, &published] { published.append(h.store->unreadCount()); });
        // The turn is about three seconds away; 8000 ms leaves room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(published.contains(0), 8000);
        // Rules out a count that dropped too early: the clock must have reached midnight in
        // Shanghai.
        QVERIFY(start.addMSecs(elapsed.elapsed()) >= QDateTime::fromString(u"2025-12-31T16:00:00Z"_s, Qt::ISODate));
        QVERIFY(h.store->subscribedItems().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFeedReadMarks)
#include "tst_feedreadmarks.moc"
