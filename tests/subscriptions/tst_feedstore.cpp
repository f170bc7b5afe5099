// The feed file of an account: its name, the strict read that never overwrites what
// it cannot read, the older layout with its one-time import, pruning and failed saves.
#include "FeedStoreFixtures.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestSupport;
using namespace FeedFixtures;

namespace {

struct Harness {
    QTemporaryDir dir;
    TestClock clock;
    std::shared_ptr<FakeRemote> remote = std::make_shared<FakeRemote>();
    FakeAnswers answers;
    QStringList errors;
    std::unique_ptr<SubscriptionFeedStore> store;

    Harness() { open(); }

    // A new store on the same folder, as after a restart.
    void open()
    {
        SubscriptionFeedStore::Options options;
        options.directory = dir.filePath(u"subscriptions"_s);
        options.now = clock.function();
        options.searchOperation = answers.operation();
        options.keyProvider = keyOf(u"exa-key"_s);
        options.clientFactory = clientOf(remote);
        store = std::make_unique<SubscriptionFeedStore>(std::move(options));
        store->setOnError([this](const QString &text) { errors.append(text); });
    }
    ~Harness()
    {
        store.reset();
        drain(&answers, remote.get());
    }
    QString path() const { return feedPath(dir.filePath(u"subscriptions"_s)); }
    void configure() { store->configure(kBase, kUser); }
};

QJsonObject feedFile(const QList<SubscriptionFeedItem> &items = {}, const QJsonObject &extra = {})
{
    QJsonObject object{{"items", itemsJson(items)}, {"readIDs", QJsonArray()}, {"updatedAt", QJsonObject()}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QJsonArray authorsArray(const QList<SubscribedAuthor> &authors)
{
    QJsonArray array;
    for (const auto &author : authors)
        array.append(author.toJson());
    return array;
}

} // namespace

class TestFeedStore : public QObject {
    Q_OBJECT

private slots:
    void fileName_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("name");
        QTest::newRow("server and user")
            << u"https://api.example.com"_s << u"u1"_s
            << u"3e404c1b6f49be6adf15bf628e708e27bbc7f610711ef5150afebc4107f143af.json"_s;
        QTest::newRow("trailing slash is another server")
            << u"https://api.example.com/"_s << u"u1"_s
            << u"66a4c28561c74e9a02d65cf2b5c4aaef036f80084c96da5ef9e505083602c35a.json"_s;
        QTest::newRow("user id in UTF-8")
            << u"http://127.0.0.1:8080"_s << u"余"_s
            << u"c813c23bb830df06875ffe7ab090e295a56b1c4a6b42a9699d2876731760930a.json"_s;
        QTest::newRow("no user, no file") << u"https://api.example.com"_s << QString() << QString();
    }

    void fileName()
    {
        QFETCH(QString, base);
        QFETCH(QString, user);
        QFETCH(QString, name);
        QCOMPARE(SubscriptionFeedStore::fileNameFor(base, user), name);
    }

    void migrationIDIsTheHashInUuidForm()
    {
        // sha256("abc") = ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad
        QCOMPARE(SubscriptionFeedStore::migrationIDFor("abc"), u"ba7816bf-8f01-cfea-4141-40de5dae2223"_s);
    }

    void firstSaveCreatesFolderAndFile()
    {
        Harness h;
        h.configure();
        QVERIFY(h.store->storageError().isEmpty());
        QVERIFY(!QFileInfo::exists(h.path()));
        h.store->markRead({activity(kYuHua, 2025, u"a"_s)});
        const QJsonObject written = readObject(h.path());
        QCOMPARE(written.value("readIDs").toArray().size(), 1);
        QVERIFY(written.value("items").isArray());
        QVERIFY(written.value("updatedAt").isObject());
        QVERIFY(!written.contains("authors"));
    }

    void sameScopeTwiceReadsNothingAgain()
    {
        Harness h;
        writeBytes(h.path(), compact(feedFile({activity(kYuHua, 2025, u"a"_s)})));
        h.configure();
        QCOMPARE(h.store->snapshot().items.size(), 1);
        writeBytes(h.path(), "broken");
        QSignalSpy changes(h.store.get(), &SubscriptionFeedStore::snapshotChanged);
        h.configure();
        QCOMPARE(changes.count(), 0);
        QVERIFY(h.store->storageError().isEmpty());
    }

    void unreadableFileIsNeverWritten_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray sound = compact(feedFile({activity(kYuHua, 2025, u"a"_s)}));
        QTest::newRow("not JSON") << QByteArray("not json at all");
        QTest::newRow("truncated") << sound.left(sound.size() / 2);
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("empty file") << QByteArray();
        QJsonObject missing = feedFile();
        missing.remove("readIDs");
        QTest::newRow("no readIDs") << compact(missing);
        QTest::newRow("readIDs of numbers") << compact(feedFile({}, {{"readIDs", QJsonArray{1, 2}}}));
        QTest::newRow("updatedAt as text") << compact(feedFile({}, {{"updatedAt", "yesterday"}}));
        QTest::newRow("an answer time as text")
            << compact(feedFile({}, {{"updatedAt", QJsonObject{{"exa:answer:2025:1:all", "x"}}}}));
        QJsonObject badItem = activity(kYuHua, 2025, u"a"_s).toJson();
        badItem.insert("kind", u"广告"_s);
        QTest::newRow("an entry of no kind") << compact(feedFile({}, {{"items", QJsonArray{badItem}}}));
        QTest::newRow("an author without name")
            << compact(feedFile({}, {{"authors", QJsonArray{QJsonObject{{"id", "1"}}}}}));
        QTest::newRow("city as a number") << compact(feedFile({}, {{"city", 12}}));
        QTest::newRow("migration mark as text") << compact(feedFile({}, {{"subscriptionsMigrated", "yes"}}));
    }

    void unreadableFileIsNeverWritten()
    {
        QFETCH(QByteArray, bytes);
        Harness h;
        writeBytes(h.path(), bytes);
        const QDateTime modified = QFileInfo(h.path()).lastModified();
        h.configure();

        QCOMPARE(h.store->storageError(), u"订阅记录读取失败。原文件已保留，本次不会覆盖。"_s);
        QCOMPARE(h.errors, QStringList{SubscriptionFeedStore::readFailedText()});
        QVERIFY(h.store->filePath().isEmpty());

        // Nothing of this account writes the file: marks, answers, the same scope again.
        h.store->markRead({activity(kYuHua, 2025, u"a"_s)});
        h.remote->server = {kYuHua};
        await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        h.store->search({kYuHua}, SubscriptionContentKind::Activity, true);
        QTRY_COMPARE(h.answers.pendingCount(), 1);
        h.answers.answerAll({activity(kYuHua, 2025, u"b"_s)});
        QTRY_VERIFY(!h.store->isLoading());
        h.configure();
        QTest::qWait(20);
        QCOMPARE(readBytes(h.path()), bytes);
        QCOMPARE(QFileInfo(h.path()).lastModified(), modified);
        QVERIFY(h.store->snapshot().readIDs.isEmpty());
        QVERIFY(h.store->snapshot().updatedAt.isEmpty());
    }

    void anotherAccountReadsItsOwnFileAgain()
    {
        Harness h;
        writeBytes(h.path(), "broken");
        h.configure();
        QVERIFY(!h.store->storageError().isEmpty());
        h.store->configure(kBase, u"someone-else"_s);
        QVERIFY(h.store->storageError().isEmpty());
        h.store->markRead({});
        QVERIFY(QFileInfo::exists(feedPath(h.dir.filePath(u"subscriptions"_s), kBase, u"someone-else"_s)));
    }

    void legacyLayouts_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<int>("waiting");  // authors waiting for the import
        QTest::addColumn<bool>("rewritten"); // by configure, without the older keys
        QTest::newRow("empty author list") << QJsonObject{{"authors", QJsonArray()}} << 0 << true;
        QTest::newRow("city alone") << QJsonObject{{"city", u"北京"_s}} << 0 << true;
        QTest::newRow("null keys are absent") << QJsonObject{{"authors", QJsonValue::Null}, {"city", QJsonValue::Null}}
                                              << 0 << false;
        QTest::newRow("two authors wait") << QJsonObject{{"authors", authorsArray({kYuHua, kLiu})}} << 2 << false;
        QTest::newRow("already migrated")
            << QJsonObject{{"authors", authorsArray({kYuHua})}, {"subscriptionsMigrated", true}} << 0 << true;
    }

    void legacyLayouts()
    {
        QFETCH(QJsonObject, extra);
        QFETCH(int, waiting);
        QFETCH(bool, rewritten);
        Harness h;
        const QByteArray bytes = compact(feedFile({activity(kYuHua, 2025, u"a"_s)}, extra));
        writeBytes(h.path(), bytes);
        h.configure();

        QVERIFY(h.store->storageError().isEmpty());
        QCOMPARE(h.store->legacyAuthors().size(), waiting);
        QCOMPARE(h.store->snapshot().items.size(), 1);
        QCOMPARE(readBytes(h.path()) != bytes, rewritten);
        if (rewritten) {
            const QJsonObject written = readObject(h.path());
            QVERIFY(!written.contains("authors"));
            QVERIFY(!written.contains("city"));
        }
        if (waiting > 0)
            QCOMPARE(h.store->snapshot().subscriptionMigrationID, SubscriptionFeedStore::migrationIDFor(bytes));
        else if (!extra.contains("subscriptionsMigrated"))
            QVERIFY(!h.store->snapshot().subscriptionMigrationID);
    }

    // A failing import must not cost the read marks and answers of every start in
    // between, and every attempt must carry the same id.
    void nothingIsLostWhileTheImportWaits()
    {
        Harness h;
        const QByteArray original = compact(feedFile({activity(kYuHua, 2025, u"a"_s)},
                                                     {{"authors", authorsArray({kYuHua, kLiu})}, {"city", "北京"}}));
        writeBytes(h.path(), original);
        const QString migrationID = SubscriptionFeedStore::migrationIDFor(original);
        h.remote->failNext.insert(u"import"_s, u"服务器繁忙"_s);
        h.configure();
        await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        QCOMPARE(h.store->subscriptionError(), u"订阅同步失败：服务器繁忙"_s);

        h.store->markRead({activity(kYuHua, 2025, u"a"_s)});
        const QJsonObject saved = readObject(h.path());
        QCOMPARE(saved.value("readIDs").toArray().size(), 1);
        QCOMPARE(saved.value("authors").toArray(), authorsArray({kYuHua, kLiu}));
        QCOMPARE(saved.value("subscriptionMigrationID").toString(), migrationID);

        // A restart: the marks are there, the list still waits, under the same id.
        h.open();
        h.configure();
        QCOMPARE(h.store->snapshot().readIDs.size(), 1);
        QCOMPARE(h.store->legacyAuthors().size(), 2);
        QCOMPARE(h.store->snapshot().subscriptionMigrationID, migrationID);

        h.remote->server = {};
        await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        QCOMPARE(h.remote->calls, QStringList({u"import:%1:2"_s.arg(migrationID), u"import:%1:2"_s.arg(migrationID),
                                               u"fetch"_s}));
        QVERIFY(h.store->legacyAuthors().isEmpty());
        const QJsonObject completed = readObject(h.path());
        QVERIFY(!completed.contains("authors"));
        QCOMPARE(completed.value("subscriptionsMigrated").toBool(), true);
        QCOMPARE(completed.value("subscriptionMigrationID").toString(), migrationID);
        QCOMPARE(completed.value("readIDs").toArray().size(), 1);
        QCOMPARE(h.store->snapshot().authors, (QList<SubscribedAuthor>{kYuHua, kLiu}));
    }

    void pruningWaitsForTheNextSave()
    {
        Harness h;
        SubscriptionFeedItem interview = activity(kYuHua, 2025, u"i"_s);
        interview.kind = SubscriptionContentKind::Interview;
        const QList<SubscriptionFeedItem> items{activity(kYuHua, 2025, u"keep"_s),
                                                activity(kYuHua, 2025, u"old"_s, u"douban:search:1"_s), interview};
        const QJsonObject times{{"exa:answer:2025:1001:all", 700000000.0}, {"tavily:1001", 700000000.0}};
        const QByteArray bytes = compact(feedFile(items, {{"updatedAt", times}}));
        writeBytes(h.path(), bytes);
        h.configure();

        QCOMPARE(h.store->snapshot().items.size(), 1);
        QCOMPARE(h.store->snapshot().items.first().url.toString(), u"https://events.example.com/keep"_s);
        QCOMPARE(h.store->snapshot().updatedAt.keys(), QList<QString>{u"exa:answer:2025:1001:all"_s});
        QCOMPARE(readBytes(h.path()), bytes);
        h.store->markRead({});
        QCOMPARE(readObject(h.path()).value("items").toArray().size(), 1);
        QCOMPARE(readObject(h.path()).value("updatedAt").toObject().keys(), QStringList{u"exa:answer:2025:1001:all"_s});
    }

    void failedSaveKeepsTheOldSnapshot()
    {
        Harness h;
        // The feed folder's place is taken by a file, so no save can succeed (a
        // read-only folder would not stop a test that runs as root).
        writeBytes(h.dir.filePath(u"subscriptions"_s), "in the way");
        h.configure();
        QVERIFY(h.store->storageError().isEmpty());
        h.store->markRead({activity(kYuHua, 2025, u"a"_s)});
        QCOMPARE(h.store->storageError(), u"订阅记录保存失败，请稍后重试。"_s);
        QCOMPARE(h.errors, QStringList{SubscriptionFeedStore::saveFailedText()});
        QVERIFY(h.store->snapshot().readIDs.isEmpty());

        // An answer is not kept either, and the run ends.
        h.remote->server = {kYuHua};
        await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        h.store->search({kYuHua}, SubscriptionContentKind::Activity, false);
        QTRY_COMPARE(h.answers.pendingCount(), 1);
        h.answers.answer(0, {activity(kYuHua, 2025, u"b"_s)});
        QTRY_VERIFY(!h.store->isLoading());
        QVERIFY(h.store->snapshot().items.isEmpty());
        QVERIFY(h.store->snapshot().updatedAt.isEmpty());
    }

    void signingOutEmptiesTheFeed()
    {
        Harness h;
        writeBytes(h.path(), compact(feedFile({activity(kYuHua, 2025, u"a"_s)})));
        h.configure();
        h.store->configure(kBase, QString());
        QVERIFY(h.store->snapshot().items.isEmpty());
        const QByteArray before = readBytes(h.path());
        h.store->markRead({activity(kYuHua, 2025, u"a"_s)});
        QVERIFY(h.store->snapshot().readIDs.isEmpty());
        QCOMPARE(readBytes(h.path()), before);
    }
};

QTEST_GUILESS_MAIN(TestFeedStore)
#include "tst_feedstore.moc"
