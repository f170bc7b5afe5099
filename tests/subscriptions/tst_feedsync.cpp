// The subscribed authors: one backend run at a time, results only for the account
// they began under, the one-time import first; and one run of the real client on the
// fake backend.
#include "FakeBackend.h"
#include "FeedStoreFixtures.h"
#include "feed/FeedSeeder.h"
#include "state/AccountScope.h"
#include "subscriptions/SubscriptionFeedStoreNeighbour.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestSupport;
using namespace FeedFixtures;

namespace {

// With ownID given, the reference's own id differs from its personageID, which always holds the
// subscribed author's id. referenceTo(kYuHua, "author-9") gives id "author-9" and personageID
// kYuHua.id, so a test can tell which of the two the store uses as its key.
AuthorReference referenceTo(const SubscribedAuthor &author, const QString &ownID = {})
{
    AuthorReference reference;
    reference.id = ownID.isEmpty() ? author.id : ownID;
    reference.personageID = author.id;
    reference.name = author.name;
    return reference;
}

// One store with its fakes: a temporary directory, a test clock, a remote and held search answers.
// The store is declared last because its options and its error callback refer to the members above
// it, so those must exist before it and outlive it.
struct Harness {
    QTemporaryDir dir;
    TestClock clock;
    std::shared_ptr<FakeRemote> remote = std::make_shared<FakeRemote>();
    FakeAnswers answers;
    QStringList errors;
    std::unique_ptr<SubscriptionFeedStore> store;

    // Without a factory the store talks to the shared fake remote through clientOf; the tests of
    // the real client pass their own factory, and remote then stays unused.
    explicit Harness(SubscriptionFeedStore::ClientFactory factory = {})
    {
        SubscriptionFeedStore::Options options;
        options.directory = dir.filePath(u"subscriptions"_s);
        options.now = clock.function();
        options.searchOperation = answers.operation();
        options.keyProvider = keyOf(u"exa-key"_s);
        options.clientFactory = factory ? std::move(factory) : clientOf(remote);
        store = std::make_unique<SubscriptionFeedStore>(std::move(options));
        // The callback captures this, so a Harness has to stay where it was built. Errors are
        // appended in order and without merging, which lets a test see a message that was reported
        // twice.
        store->setOnError([this](const QString &text) { errors.append(text); });
    }
    ~Harness()
    {
        // The store goes first, while everything its callbacks refer to is still alive; only then
        // are the held answers and remote calls drained.
        store.reset();
        drain(&answers, remote.get());
    }
    QString path() const { return feedPath(dir.filePath(u"subscriptions"_s)); }
};

// Starts a task and keeps it running; finished() tells whether it has ended.
struct Running {
    // The flag is shared with the watching coroutine, which may still be suspended when the
    // Running object is destroyed. A plain bool member would then be written after its end.
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
    static QCoro::Task<> watch(QCoro::Task<> task, std::shared_ptr<bool> done)
    {
        // watch is static and takes both arguments by value, so the task and the flag live in the
        // coroutine's own frame and no this pointer is kept. The flag is set only once the awaited
        // task has returned.
        co_await std::move(task);
        *done = true;
    }
    explicit Running(QCoro::Task<> task) { settle(watch(std::move(task), done)); }
    bool finished() const { return *done; }
};

// The banner side of the application state: what reaches it.
class BannerScope final : public AccountScope {
public:
    QStringList shown;
    QString apiBaseURL() const override { return kBase; }
    QString userID() const override { return kUser; }
    RequestContext requestContext() const override { return {kBase, kUser, {}}; }
    APIClient makeClient(bool) override { return APIClient::make(kBase, kUser, nullptr); }
    void showAPIError(const QString &text) override { shown.append(text); }
};

} // namespace

// Every test builds its own store on its own temporary directory, so no list, error or file
// carries over. Where timing matters, setting gated on the fake remote holds a call open until
// release(), and the test acts in between.
class TestFeedSync : public QObject {
    Q_OBJECT

private slots:
    // A refresh asked for during a subscribe does not queue a fetch of its own: it waits for the
    // running call and ends with it. The author carries a separate own id here to show that the
    // list is keyed by personageID.
    void refreshJoinsARunningSubscribe()
    {
        Harness h;
        QVERIFY(configureAndRead(*h.store));
        h.remote->gated = true;
        const Running subscribing(h.store->toggle(referenceTo(kYuHua, u"author-9"_s)));
        QVERIFY(h.store->isSyncingSubscriptions());
        QCOMPARE(h.store->updatingAuthorID(), kYuHua.id);

        const Running refreshing(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        // The wait gives a wrongly started second call time to show up; without it the two checks
        // below could pass merely because they ran too early.
        QTest::qWait(20);
        QVERIFY(!refreshing.finished());
        QCOMPARE(h.remote->calls, QStringList{u"subscribe:1001"_s});

        h.remote->release();
        QTRY_VERIFY(subscribing.finished() && refreshing.finished());
        // Still one call after both tasks have ended, so the refresh did not fetch afterwards
        // either.
        QCOMPARE(h.remote->calls, QStringList{u"subscribe:1001"_s});
        QCOMPARE(h.store->snapshot().authors, QList<SubscribedAuthor>{kYuHua});
        QVERIFY(h.store->isSubscribed(kYuHua.id));
        QVERIFY(!h.store->isSubscribed(u"author-9"_s));
        QVERIFY(!h.store->isSyncingSubscriptions());
        QVERIFY(h.store->updatingAuthorID().isEmpty());
    }

    // Unlike a refresh, a toggle made during another run is not joined or kept for later. It
    // returns at once, and the author it named is neither sent to the remote nor added to the
    // list.
    void aSecondToggleIsDropped()
    {
        Harness h;
        QVERIFY(configureAndRead(*h.store));
        h.remote->gated = true;
        const Running first(h.store->toggle(referenceTo(kYuHua)));
        const Running second(h.store->toggle(referenceTo(kLiu)));
        // Checked before release(), so the second task cannot have ended by waiting for the first.
        QVERIFY(second.finished());
        QCOMPARE(h.store->updatingAuthorID(), kYuHua.id);
        h.remote->release();
        QTRY_VERIFY(first.finished());
        QCOMPARE(h.remote->calls, QStringList{u"subscribe:1001"_s});
        QCOMPARE(h.store->snapshot().authors, QList<SubscribedAuthor>{kYuHua});

        // Once idle, toggling removes; an id not in the list leaves it as it is.
        h.remote->gated = false;
        await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Remove{u"9999"_s}));
        QCOMPARE(h.store->snapshot().authors, QList<SubscribedAuthor>{kYuHua});
        await(h.store->toggle(referenceTo(kYuHua)));
        QVERIFY(h.store->snapshot().authors.isEmpty());
        // Only the last call is compared, which leaves open whether removing the unknown id 9999
        // reached the remote. Toggling an author already in the list has to send a remove, not
        // another subscribe.
        QCOMPARE(h.remote->calls.last(), u"remove:1001"_s);
    }

    // The subscribe is held at the remote, the account changes, and only then does the call
    // return. Its author must not appear in the list of reader-2, and no error may be shown for
    // it.
    void accountSwitchMidFlightLandsNothing()
    {
        Harness h;
        QVERIFY(configureAndRead(*h.store));
        h.remote->gated = true;
        const Running subscribing(h.store->toggle(referenceTo(kYuHua)));
        h.store->configure(kBase, u"reader-2"_s);
        // The busy state belongs to the account: configure clears it at once, although the old
        // call is still held.
        QVERIFY(!h.store->isSyncingSubscriptions());
        QVERIFY(h.store->updatingAuthorID().isEmpty());
        h.remote->release();
        // The abandoned task still has to run to its end; the checks below mean something only
        // after its result has come back and been dropped.
        QTRY_VERIFY(subscribing.finished());
        QVERIFY(h.store->snapshot().authors.isEmpty());
        QVERIFY(h.store->subscriptionError().isEmpty());
        QVERIFY(h.errors.isEmpty());

        // The new account's own run is not blocked by the old one.
        h.remote->gated = false;
        // Assigning the whole list replaces anything the earlier subscribe may have left on the
        // fake server, so a list of exactly kLiu can only come from the new account's fetch.
        h.remote->server = {kLiu};
        await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        QCOMPARE(h.store->snapshot().authors, QList<SubscribedAuthor>{kLiu});
    }

    // The row's value does two jobs: it is the key under which the fake remote fails, and it
    // chooses the store call that runs into that failure.
    void failuresArePublishedOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fetch") << u"fetch"_s;
        QTest::newRow("subscribe") << u"subscribe"_s;
    }

    void failuresArePublishedOnce()
    {
        QFETCH(QString, kind);
        Harness h;
        h.store->configure(kBase, kUser);
        h.remote->server = {kLiu};
        // This first refresh must succeed, so that there is a list for the later failure to leave
        // untouched. The failure is set up only after it, or it would be used up here.
        await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        h.remote->failNext.insert(kind, u"服务器开小差了"_s);
        if (kind == u"fetch")
            await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        else
            await(h.store->toggle(referenceTo(kYuHua)));
        // The store puts its own prefix before the remote's message. The same text must be
        // readable from subscriptionError() and reach the error callback exactly once.
        QCOMPARE(h.store->subscriptionError(), u"订阅同步失败：服务器开小差了"_s);
        QCOMPARE(h.errors, QStringList{u"订阅同步失败：服务器开小差了"_s});
        QCOMPARE(h.store->snapshot().authors, QList<SubscribedAuthor>{kLiu});
        QVERIFY(!h.store->isSyncingSubscriptions());
    }

    void reorderStopsTheSearchTheSameListDoesNot_data()
    {
        QTest::addColumn<QList<SubscribedAuthor>>("refreshed");
        QTest::addColumn<bool>("stillSearching");
        QTest::newRow("same list") << QList<SubscribedAuthor>{kYuHua, kLiu} << true;
        QTest::newRow("another order") << QList<SubscribedAuthor>{kLiu, kYuHua} << false;
        // Both ids and their order are unchanged here; the new name alone makes it a different
        // list and stops the search.
        QTest::newRow("a renamed author") << QList<SubscribedAuthor>{kYuHua, {kLiu.id, u"大刘"_s}} << false;
    }

    void reorderStopsTheSearchTheSameListDoesNot()
    {
        QFETCH(QList<SubscribedAuthor>, refreshed);
        QFETCH(bool, stillSearching);
        Harness h;
        h.store->configure(kBase, kUser);
        h.remote->server = {kYuHua, kLiu};
        await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        h.store->search({kYuHua, kLiu}, SubscriptionContentKind::Activity, false);
        // The refresh has to arrive while a search request is really open, so the test waits for
        // the pending answer before changing the server's list.
        QTRY_COMPARE(h.answers.pendingCount(), 1);
        h.remote->server = refreshed;
        await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        // Read directly after the refresh and before any search answer is given, so a false value
        // can only mean that the refresh stopped the search.
        QCOMPARE(h.store->isLoading(), stillSearching);
        QCOMPARE(h.store->snapshot().authors, refreshed);
        // The comma expression answers whatever is pending on each poll and then tests
        // isLoading(). Answering once might not be enough, as a search may ask again after an
        // answer.
        QTRY_VERIFY((h.answers.answerAll(), !h.store->isLoading()));
    }

    // The address has no scheme, so the real factory yields no usable client. Configuring reports
    // that once, yet the store keeps working locally: read marks are still saved under this
    // address and user.
    void unusableAddressKeepsTheFile()
    {
        Harness h{[](const QString &base, const QString &user) {
            return APIAuthorSubscriptionRemote::make(base, user);
        }};
        QVERIFY(configureAndRead(*h.store, u"api.example.com/v1"_s, kUser));
        QCOMPARE(h.store->subscriptionError(), u"API 地址无效，请在设置中检查"_s);
        QCOMPARE(h.errors, QStringList{u"API 地址无效，请在设置中检查"_s});
        // No client: a refresh does nothing, and the feed file of the scope is used.
        await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        QVERIFY(!h.store->isSyncingSubscriptions());
        h.store->markRead({activity(kYuHua, 2025, u"a"_s)});
        h.store->flushSaves();
        // The file is looked for without any wait, so flushSaves() must have written it by the
        // time it returns.
        QVERIFY(QFileInfo::exists(feedPath(h.dir.filePath(u"subscriptions"_s), u"api.example.com/v1"_s, kUser)));
    }

    // Three store calls lead to four requests, because the authors found in the old file are
    // imported before the first call's own request. The order is import (POST), subscribe (POST),
    // refresh (GET) and remove (DELETE).
    void theBackendClientOnTheFakeBackend()
    {
        FakeBackend backend;
        QVERIFY(backend.listen());
        backend.addSubscription(kUser, kLiu.id, kLiu.name);
        Harness h{[](const QString &base, const QString &user) {
            return APIAuthorSubscriptionRemote::make(base, user);
        }};
        const QString path = feedPath(h.dir.filePath(u"subscriptions"_s), backend.baseUrl().toString(), kUser);
        // A feed file that still holds its own author list. The bytes are kept in a variable
        // because the migration id is computed from them, and the checks below must use the very
        // same bytes.
        const QByteArray legacy = compact(QJsonObject{{"items", QJsonArray()},
                                                      {"readIDs", QJsonArray()},
                                                      {"updatedAt", QJsonObject()},
                                                      {"authors", QJsonArray{kMoYan.toJson()}}});
        // Written before configure, so the file is already there whenever the store reads this
        // account's feed.
        writeBytes(path, legacy);
        h.store->configure(backend.baseUrl().toString(), kUser);

        await(h.store->toggle(referenceTo(kYuHua)));
        await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        // kLiu was on the backend from the start and is in the list after the refresh, so this
        // toggle removes it.
        await(h.store->toggle(referenceTo(kLiu)));
        QVERIFY(h.errors.isEmpty());

        const QList<RecordedRequest> requests = backend.server().requests();
        QCOMPARE(requests.size(), 4);
        for (const RecordedRequest &request : requests) {
            QCOMPARE(request.path, u"/api/userAuthorSubscription"_s);
            QCOMPARE(request.header("x-user-id"), kUser.toUtf8());
        }
        const QJsonObject import = QJsonDocument::fromJson(requests.at(0).body).object();
        QCOMPARE(requests.at(0).method, QByteArray("POST"));
        QCOMPARE(import.value("migrationId").toString(), SubscriptionFeedStore::migrationIDFor(legacy));
        QCOMPARE(import.value("authors").toArray(),
                 (QJsonArray{QJsonObject{{"source", "douban"}, {"externalId", kMoYan.id}, {"name", kMoYan.name}}}));
        const QJsonObject subscribe = QJsonDocument::fromJson(requests.at(1).body).object();
        QCOMPARE(requests.at(1).method, QByteArray("POST"));
        QCOMPARE(subscribe.value("externalId").toString(), kYuHua.id);
        QCOMPARE(subscribe.value("source").toString(), u"douban"_s);
        QCOMPARE(subscribe.value("name").toString(), kYuHua.name);
        QCOMPARE(requests.at(2).method, QByteArray("GET"));
        QVERIFY(requests.at(2).body.isEmpty());
        // The removal names its author in the query, where the subscribe put the same source and
        // externalId in a JSON body.
        QCOMPARE(requests.at(3).method, QByteArray("DELETE"));
        QCOMPARE(requests.at(3).queryValue(u"source"_s), u"douban"_s);
        QCOMPARE(requests.at(3).queryValue(u"externalId"_s), kLiu.id);

        // One import although three calls followed, so it is not repeated once it has succeeded.
        QCOMPARE(backend.importedMigrations(kUser), QStringList{SubscriptionFeedStore::migrationIDFor(legacy)});
        // The backend began with kLiu; the import added kMoYan and the subscribe kYuHua, which
        // makes three, and the removal of kLiu leaves two.
        QCOMPARE(h.store->snapshot().authors.size(), 2);
        QVERIFY(!h.store->isSubscribed(kLiu.id));
        QVERIFY(h.store->isSubscribed(kYuHua.id) && h.store->isSubscribed(kMoYan.id));
        // After the import the file no longer holds the author list, so there is nothing left in
        // it to import again.
        QVERIFY(!readObject(path).contains("authors"));
    }

    void aMalformedBackendAuthorLeavesTheList()
    {
        FakeBackend backend;
        QVERIFY(backend.listen());
        backend.addSubscription(kUser, kLiu.id, kLiu.name);
        Harness h{[](const QString &base, const QString &user) {
            return APIAuthorSubscriptionRemote::make(base, user);
        }};
        h.store->configure(backend.baseUrl().toString(), kUser);
        await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        QCOMPARE(h.store->snapshot().authors, QList<SubscribedAuthor>{kLiu});

        // The reply itself reports success with code 200, but its only entry has nothing but an
        // id. It is set up after the good refresh, so the list to be kept is already there.
        backend.interceptNext("GET", u"/api/userAuthorSubscription"_s,
                              FakeResponse::json(R"({"code":200,"msg":"ok","data":[{"id":"1001"}]})"));
        await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        // Only the start of the message is fixed, as the parser's details may follow it.
        QVERIFY2(h.store->subscriptionError().startsWith(u"订阅同步失败：数据解析失败"_s),
                 qPrintable(h.store->subscriptionError()));
        QCOMPARE(h.errors.size(), 1);
        QCOMPARE(h.store->snapshot().authors, QList<SubscribedAuthor>{kLiu});
    }

    void theSeededFeedAsksNothing()
    {
        FakeBackend backend;
        QVERIFY(backend.listen());
        QTemporaryDir dir;
        // No clock is passed to the store below, so the feed is seeded at the real current time
        // for its dates to count as recent.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const FeedSeeder::SeededFeed seeded =
            FeedSeeder::seed(backend, kUser, dir.filePath(u"subscriptions"_s), now);
        SubscriptionFeedStore::Options options;
        options.directory = dir.filePath(u"subscriptions"_s);
        options.keyProvider = keyOf(u"exa-key"_s);
        SubscriptionFeedStore store(std::move(options));
        store.configure(backend.baseUrl().toString(), kUser);
        await(store.synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));

        QCOMPARE(store.snapshot().authors, seeded.subscribed);
        QCOMPARE(store.subscribedItems().size(), seeded.items.size());
        // Subtracting the two sizes is right only if each read id belongs to a seeded item. The
        // cast gives QCOMPARE two values of the same type.
        QCOMPARE(store.unreadCount(), int(seeded.items.size() - seeded.readIDs.size()));
        store.search(seeded.subscribed, SubscriptionContentKind::Personal, false);
        store.search(seeded.subscribed, SubscriptionContentKind::Activity, false);
        // Checked straight after both searches: for seeded authors neither kind may start loading.
        QVERIFY(!store.isLoading());
        QVERIFY(store.storageError().isEmpty() && store.subscriptionError().isEmpty());
    }

    void theNeighbourReportsToTheAttachedAccount()
    {
        QTemporaryDir dir;
        SubscriptionFeedStore::Options options;
        options.directory = dir.path();
        SubscriptionFeedStoreNeighbour neighbour(std::move(options));
        QCOMPARE(neighbour.object(), static_cast<QObject *>(neighbour.store()));
        // Held by a unique_ptr so that the test can destroy it while the neighbour is still
        // attached; attach is given only a plain pointer.
        auto scope = std::make_unique<BannerScope>();
        neighbour.attach(scope.get());
        neighbour.configure(u"no-scheme.example.com"_s, kUser);
        QCOMPARE(scope->shown, QStringList{u"API 地址无效，请在设置中检查"_s});
        neighbour.synchronizeSubscriptions(); // no client: nothing to do, nothing shown
        QVERIFY(!neighbour.store()->isSyncingSubscriptions());

        // A banner that went away receives nothing.
        scope.reset();
        neighbour.configure(u"still-no-scheme.example.com"_s, kUser);
        // The error is still recorded in the store itself; only its way to the banner has ended
        // with the scope.
        QCOMPARE(neighbour.store()->subscriptionError(), u"API 地址无效，请在设置中检查"_s);
    }
};

// The tests need an event loop but no windows. The moc include after this line is needed because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestFeedSync)
#include "tst_feedsync.moc"
