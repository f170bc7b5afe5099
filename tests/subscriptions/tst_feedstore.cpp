// The feed file of an account: its name, the strict read that never overwrites what
// it cannot read, the older layout with its one-time import, pruning and failed saves.
#include "FileSizeLimit.h"
#include "FeedStoreFixtures.h"
#include "TestSupport.h"
#include "core/OffThread.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>


#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace TestSupport;
using namespace FeedFixtures;

namespace {

// Stands in for the whole application around one store: a temporary folder, a clock, and fakes for
// the backend and the search. Everything the store uses is declared before `store`, so it is still
// there when the store ends. The callback set in open() writes to `errors` and captures `this`, so
// a Harness has to stay where it was built.
struct Harness {
    QTemporaryDir dir;
    TestClock clock;
    std::shared_ptr<FakeRemote> remote = std::make_shared<FakeRemote>();
    FakeAnswers answers;
    QStringList errors;
    // Run on the reading thread before each read of a feed file, on the writer thread
    // before each write.
    std::function<void(const QString &)> beforeRead;
    std::function<void(const QString &)> beforeWrite;
    std::unique_ptr<SubscriptionFeedStore> store;

    Harness() { open(); }

    // A new store on the same folder, as after a restart.
    void open()
    {
        // The hooks are copied into the options here. The constructor has already called open()
        // with empty hooks, so a test that sets beforeRead or beforeWrite must call open() again
        // before they take effect.
        SubscriptionFeedStore::Options options;
        options.directory = dir.filePath(u"subscriptions"_s);
        options.now = clock.function();
        options.searchOperation = answers.operation();
        options.keyProvider = keyOf(u"exa-key"_s);
        options.clientFactory = clientOf(remote);
        options.beforeRead = beforeRead;
        options.beforeWrite = beforeWrite;
        // The new store is built first, and the assignment then destroys the old one. Its last
        // saves are finished at that point, before a later configure() reads the file. `errors` is
        // not cleared, so texts from before a restart stay in the list.
        store = std::make_unique<SubscriptionFeedStore>(std::move(options));
        store->setOnError([this](const QString &text) { errors.append(text); });
    }
    ~Harness()
    {
        // The store ends before the fakes are drained, so by then it can start no new request on
        // them.
        store.reset();
        drain(&answers, remote.get());
    }
    // This is the file of the default account only. Tests that bind a second account call
    // feedPath() with that user themselves.
    QString path() const { return feedPath(dir.filePath(u"subscriptions"_s)); }
    // QVERIFY returns from this helper, not from the test that called it. A failed read is
    // recorded as a failure, but the test's next lines still run.
    void configure() { QVERIFY(configureAndRead(*store)); }
};

// Builds a file in the current layout with its three basic keys. A key in `extra` replaces one of
// the same name, so a row can spoil a single part: {{"readIDs", [1, 2]}} puts numbers where the
// empty array was and leaves the rest sound. A key cannot be taken out this way.
QJsonObject feedFile(const QList<SubscriptionFeedItem> &items = {}, const QJsonObject &extra = {})
{
    QJsonObject object{{"items", itemsJson(items)}, {"readIDs", QJsonArray()}, {"updatedAt", QJsonObject()}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// Used both to write an older file and to check what a save kept, so the two sides of a comparison
// go through the same toJson().
QJsonArray authorsArray(const QList<SubscribedAuthor> &authors)
{
    QJsonArray array;
    for (const auto &author : authors)
        array.append(author.toJson());
    return array;
}

} // namespace

// Each test builds its own Harness, so nothing carries over from one test or row to the next.
// Saves are written in the background, so a test that looks at the file after a mark first calls
// flushSaves() or makes the store wait in some other way. Tests that must show that nothing was
// written compare bytes, and some the modification time too.
class TestFeedStore : public QObject {
    Q_OBJECT

private slots:
    // The expected names are written out rather than computed with the same function. A change in
    // how the name is made would leave the store looking for a file that is not there, and these
    // rows would fail first. The server's text is used as it stands: one slash at its end gives a
    // different file.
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
        // An empty user gives an empty name, not the hash of an empty text. Signing out relies on
        // this, as configure() is then called with an empty user.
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
        // A missing file counts as an empty feed, not as a failed read, and binding the account
        // alone creates nothing on disk.
        QVERIFY(!QFileInfo::exists(h.path()));
        // The feed is empty here, so the mark is for an entry the store does not hold. It is saved
        // all the same: `items` stays empty and `readIDs` gets one id.
        h.store->markRead({activity(kYuHua, 2025, u"a"_s)});
        h.store->flushSaves();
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
        // The file is spoiled behind the store's back. A second read would end in the error text,
        // so the empty storageError() below shows that the same account bound again did not read
        // the file.
        writeBytes(h.path(), "broken");
        QSignalSpy changes(h.store.get(), &SubscriptionFeedStore::snapshotChanged);
        h.configure();
        QCOMPARE(changes.count(), 0);
        QVERIFY(h.store->storageError().isEmpty());
    }

    void unreadableFileIsNeverWritten_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The rows go from bytes that are no JSON at all to objects with one wrong value. One bad
        // entry or author is enough to refuse the whole file; it is not skipped, because the next
        // save would then drop it for good.
        const QByteArray sound = compact(feedFile({activity(kYuHua, 2025, u"a"_s)}));
        QTest::newRow("not JSON") << QByteArray("not json at all");
        QTest::newRow("truncated") << sound.left(sound.size() / 2);
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("empty file") << QByteArray();
        // feedFile() can replace a key but not leave one out, so this one is removed by hand. A
        // missing key is refused just like one of the wrong type.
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
        // The time is compared as well as the bytes, because a rewrite with the same content would
        // not show in the bytes.
        const QDateTime modified = QFileInfo(h.path()).lastModified();
        h.configure();

        QCOMPARE(h.store->storageError(), u"订阅记录读取失败。原文件已保留，本次不会覆盖。"_s);
        // One failed read gives exactly one report. The list is compared as a whole, so a second
        // report would fail here.
        QCOMPARE(h.errors, QStringList{SubscriptionFeedStore::readFailedText()});
        // After a failed read the store holds no path for the account, which is what the steps
        // below put to the test.
        QVERIFY(h.store->filePath().isEmpty());

        // Nothing of this account writes the file: marks, answers, the same scope again.
        h.store->markRead({activity(kYuHua, 2025, u"a"_s)});
        h.remote->server = {kYuHua};
        await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        h.store->search({kYuHua}, SubscriptionContentKind::Activity, true);
        // The search still goes out although the file could not be read. Its answer is then
        // dropped: neither a read mark nor an answer time is in the snapshot at the end.
        QTRY_COMPARE(h.answers.pendingCount(), 1);
        h.answers.answerAll({activity(kYuHua, 2025, u"b"_s)});
        QTRY_VERIFY(!h.store->isLoading());
        h.configure();
        // A wrong write would come from the background, so it gets a moment to show before the
        // file is compared.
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
        QVERIFY(configureAndRead(*h.store, kBase, u"someone-else"_s));
        QVERIFY(h.store->storageError().isEmpty());
        // A mark for no entries still causes a save, which is why the file exists afterwards.
        // Other tests use the same call to force a save without changing any mark.
        h.store->markRead({});
        h.store->flushSaves();
        QVERIFY(QFileInfo::exists(feedPath(h.dir.filePath(u"subscriptions"_s), kBase, u"someone-else"_s)));
    }

    // `rewritten` tells whether binding the account already saves the file without the older keys.
    // That happens when they hold nothing left to import. Null keys count as absent, so that file
    // needs no rewrite.
    void legacyLayouts_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<int>("waiting");  // authors waiting for the import
        QTest::addColumn<bool>("rewritten"); // by configure, without the older keys
        QTest::newRow("empty author list") << QJsonObject{{"authors", QJsonArray()}} << 0 << true;
        QTest::newRow("city alone") << QJsonObject{{"city", u"北京"_s}} << 0 << true;
        QTest::newRow("null keys are absent") << QJsonObject{{"authors", QJsonValue::Null}, {"city", QJsonValue::Null}}
                                              << 0 << false;
        // These authors exist only in this file until the import succeeds, so the file is left
        // byte for byte as it was.
        QTest::newRow("two authors wait") << QJsonObject{{"authors", authorsArray({kYuHua, kLiu})}} << 2 << false;
        // The migration mark outweighs the list: the author is not offered for import again, and
        // the leftover key is removed.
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
        h.store->flushSaves(); // the rewrite is a save like any other

        QVERIFY(h.store->storageError().isEmpty());
        QCOMPARE(h.store->legacyAuthors().size(), waiting);
        QCOMPARE(h.store->snapshot().items.size(), 1);
        QCOMPARE(readBytes(h.path()) != bytes, rewritten);
        if (rewritten) {
            const QJsonObject written = readObject(h.path());
            QVERIFY(!written.contains("authors"));
            QVERIFY(!written.contains("city"));
        }
        // The id comes from the bytes as they were first read, before any save changed them. The
        // row that is already migrated is checked by neither branch.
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
        // The id must be worked out from the original bytes. The first save changes the file, so
        // hashing it again after a restart would give another id. That is why the id is expected
        // inside the saved file below, next to the list that still waits.
        const QString migrationID = SubscriptionFeedStore::migrationIDFor(original);
        h.remote->failNext.insert(u"import"_s, u"服务器繁忙"_s);
        h.configure();
        await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        QCOMPARE(h.store->subscriptionError(), u"订阅同步失败：服务器繁忙"_s);

        h.store->markRead({activity(kYuHua, 2025, u"a"_s)});
        h.store->flushSaves();
        const QJsonObject saved = readObject(h.path());
        QCOMPARE(saved.value("readIDs").toArray().size(), 1);
        // A save made while the import is still open has to carry the author list along, or the
        // only copy of it would be gone.
        QCOMPARE(saved.value("authors").toArray(), authorsArray({kYuHua, kLiu}));
        QCOMPARE(saved.value("subscriptionMigrationID").toString(), migrationID);

        // A restart: the marks are there, the list still waits, under the same id.
        h.open();
        h.configure();
        QCOMPARE(h.store->snapshot().readIDs.size(), 1);
        QCOMPARE(h.store->legacyAuthors().size(), 2);
        QCOMPARE(h.store->snapshot().subscriptionMigrationID, migrationID);

        // The server starts out empty, so the two authors in the snapshot at the end come from the
        // imported list and not from subscriptions it already had.
        h.remote->server = {};
        await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        // Each import entry holds the id and the number of authors. There are two imports but one
        // fetch: after the failed import the run stopped, and the list was fetched only once an
        // import had gone through.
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

    // The backend took the import but the file could not record it: the list stays
    // in the file under the same id, and the next run imports again and completes.
    void anImportWhoseSaveFailsIsDoneAgain()
    {
        Harness h;
        const QByteArray original =
            compact(feedFile({activity(kYuHua, 2025, u"a"_s)}, {{"authors", authorsArray({kYuHua, kLiu})}}));
        writeBytes(h.path(), original);
        const QString migrationID = SubscriptionFeedStore::migrationIDFor(original);
        h.configure();
        {
            // The limit holds for this block only. The file with its entry and two authors is
            // longer than 64 bytes, so the save that should record the finished import cannot
            // succeed.
            const FileSizeLimit limit(64);
            await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        }
        // No fetch follows, because the run ends when the import cannot be recorded. The failure
        // shows in both texts: the storage error itself, and the subscription error that contains
        // it.
        QCOMPARE(h.remote->calls, QStringList{u"import:%1:2"_s.arg(migrationID)});
        QCOMPARE(h.store->storageError(), u"订阅记录保存失败，请稍后重试。"_s);
        QCOMPARE(h.store->subscriptionError(), u"订阅同步失败：订阅记录保存失败，请稍后重试。"_s);
        QCOMPARE(h.store->legacyAuthors().size(), 2);
        QCOMPARE(readBytes(h.path()), original);
        QVERIFY(h.store->snapshot().subscriptionsMigrated != true);

        // The backend already has both authors from the first import. The second one goes out
        // under the same id, and the author list ends up recorded as migrated, with the storage
        // error cleared.
        h.remote->server = {kYuHua, kLiu};
        await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        QCOMPARE(h.remote->calls, (QStringList{u"import:%1:2"_s.arg(migrationID), u"import:%1:2"_s.arg(migrationID),
                                               u"fetch"_s}));
        QVERIFY(h.store->legacyAuthors().isEmpty());
        QVERIFY(h.store->storageError().isEmpty());
        const QJsonObject completed = readObject(h.path());
        QVERIFY(!completed.contains("authors"));
        QCOMPARE(completed.value("subscriptionsMigrated").toBool(), true);
    }

    void pruningWaitsForTheNextSave()
    {
        Harness h;
        // Differs from the entry that is kept in its kind and its URL, so it stands for entries
        // dropped because they are interviews. "old" stands for those dropped because of where
        // they came from.
        SubscriptionFeedItem interview = activity(kYuHua, 2025, u"i"_s);
        interview.kind = SubscriptionContentKind::Interview;
        const QList<SubscriptionFeedItem> items{activity(kYuHua, 2025, u"keep"_s),
                                                activity(kYuHua, 2025, u"old"_s, u"douban:search:1"_s), interview};
        // Both times are the same number, so the key alone decides: the "exa:answer:" one stays
        // and the "tavily:" one goes.
        const QJsonObject times{{"exa:answer:2025:1001:all", 700000000.0}, {"tavily:1001", 700000000.0}};
        const QByteArray bytes = compact(feedFile(items, {{"updatedAt", times}}));
        writeBytes(h.path(), bytes);
        h.configure();

        QCOMPARE(h.store->snapshot().items.size(), 1);
        QCOMPARE(h.store->snapshot().items.first().url.toString(), u"https://events.example.com/keep"_s);
        QCOMPARE(h.store->snapshot().updatedAt.keys(), QList<QString>{u"exa:answer:2025:1001:all"_s});
        // Pruning at the read changes only the snapshot. The file keeps all three entries and both
        // times until something else causes a save, here the empty mark below.
        QCOMPARE(readBytes(h.path()), bytes);
        h.store->markRead({});
        h.store->flushSaves();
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
        // A file where the folder should be is no read error: there is simply no feed to read. The
        // trouble shows with the first save.
        QVERIFY(h.store->storageError().isEmpty());
        h.store->markRead({activity(kYuHua, 2025, u"a"_s)});
        h.store->flushSaves();
        QCOMPARE(h.store->storageError(), u"订阅记录保存失败，请稍后重试。"_s);
        QCOMPARE(h.errors, QStringList{SubscriptionFeedStore::saveFailedText()});
        // A mark enters the snapshot only after its save succeeded, so the failed one leaves no
        // trace in memory either.
        QVERIFY(h.store->snapshot().readIDs.isEmpty());

        // An answer is not kept either, and the run ends.
        h.remote->server = {kYuHua};
        await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        h.store->search({kYuHua}, SubscriptionContentKind::Activity, false);
        QTRY_COMPARE(h.answers.pendingCount(), 1);
        h.answers.answer(0, {activity(kYuHua, 2025, u"b"_s)});
        QTRY_VERIFY(!h.store->isLoading());
        // The answer and its time are dropped together. Keeping only the time would make the
        // search look answered while its entries are missing.
        QVERIFY(h.store->snapshot().items.isEmpty());
        QVERIFY(h.store->snapshot().updatedAt.isEmpty());
    }

    // A small file's bytes used to sit in a buffer until the rename, so a failure
    // there went unseen and left a cut file behind: every later start refused it.
    void aWriteCutShortKeepsTheOldFile()
    {
        Harness h;
        QList<SubscriptionFeedItem> items;
        for (int i = 0; i < 40; ++i)
            items.append(activity(kYuHua, 2025, u"entry-%1"_s.arg(i)));
        const QByteArray original =
            compact(feedFile(items, {{"readIDs", QJsonArray{items.first().id()}}}));
        // The file must be well over the limit of 4096 bytes below, so that the write is cut in
        // the middle, and small enough for the buffered case described above. If the JSON of an
        // entry changes and leaves this range, the test fails here and does not quietly test
        // something else.
        QVERIFY(original.size() > 8 * 1024 && original.size() <= 16 * 1024);
        writeBytes(h.path(), original);
        h.configure();
        const SubscriptionFeedStore::Snapshot before = h.store->snapshot();
        QCOMPARE(before.items.size(), 40);
        {
            const FileSizeLimit limit(4096);
            h.store->markRead({items.at(1), items.at(2)});
            h.store->flushSaves();
        }
        QCOMPARE(readBytes(h.path()), original);
        QCOMPARE(h.store->storageError(), u"订阅记录保存失败，请稍后重试。"_s);
        QCOMPARE(h.errors, QStringList{SubscriptionFeedStore::saveFailedText()});
        QCOMPARE(h.store->snapshot(), before);
        QCOMPARE(h.store->snapshot().readIDs, QSet<QString>{items.first().id()});
        // Hidden files are counted too, so a temporary file left behind by the cut write would
        // show. Only the feed file may be in the folder.
        QVERIFY(QDir(QFileInfo(h.path()).path()).entryList(QDir::Files | QDir::Hidden).size() == 1);

        // The next start still reads it; the next save goes through and clears the text.
        h.open();
        h.configure();
        QVERIFY(h.store->storageError().isEmpty());
        // Entry 0 was marked in the original file and entry 1 is marked now, which makes two ids
        // on disk. A third would mean that the failed mark of entry 2 had come back.
        h.store->markRead({items.at(1)});
        h.store->flushSaves();
        QVERIFY(h.store->storageError().isEmpty());
        QCOMPARE(readObject(h.path()).value("readIDs").toArray().size(), 2);
    }

    // Saves run in the background: a mark is published only once on disk; marks in a
    // row all arrive, whatever saves were folded together; an account change and the
    // store's end wait for what is under way.
    void backgroundSavesKeepEveryMark()
    {
        Harness h;
        const QList<SubscriptionFeedItem> items{activity(kYuHua, 2025, u"a"_s), activity(kYuHua, 2025, u"b"_s),
                                                activity(kYuHua, 2025, u"c"_s)};
        writeBytes(h.path(), compact(feedFile(items)));
        h.configure();
        // The marks follow each other without waiting. Each must build on the one before although
        // that one is not published yet, or the last save would hold a single id.
        for (const SubscriptionFeedItem &item : items)
            h.store->markRead({item});
        // No event loop has run since the marks, so no finished save can have been published,
        // however fast the writer was.
        QVERIFY(h.store->snapshot().readIDs.isEmpty());
        const QSet<QString> all{items.at(0).id(), items.at(1).id(), items.at(2).id()};
        QTRY_COMPARE(h.store->snapshot().readIDs, all);
        // The ids are collected in a set because their order in the file does not matter.
        QSet<QString> onDisk;
        for (const QJsonValue id : readObject(h.path()).value("readIDs").toArray())
            onDisk.insert(id.toString());
        QCOMPARE(onDisk, all);
    }

    void theLastMarksReachTheDiskBeforeAnotherAccount_data()
    {
        QTest::addColumn<bool>("restart"); // else another account
        QTest::newRow("another account") << false;
        QTest::newRow("the store ends") << true;
    }
    void theLastMarksReachTheDiskBeforeAnotherAccount()
    {
        QFETCH(bool, restart);
        Harness h;
        const SubscriptionFeedItem item = activity(kYuHua, 2025, u"a"_s);
        writeBytes(h.path(), compact(feedFile({item})));
        h.configure();
        h.store->markRead({item});
        if (restart)
            h.open();
        else
            h.store->configure(kBase, u"someone-else"_s);
        // There is no flushSaves() and no event loop before this line. The mark can be on disk
        // only because open() or configure() itself waited for the writer.
        QCOMPARE(readObject(h.path()).value("readIDs").toArray(), QJsonArray{item.id()});
    }

    // The application's quit writes the saves under way, but a write that hangs (a
    // stuck disk) holds it only for the bound; the store's end still waits for it.
    void aHeldWriteHoldsTheQuitOnlyForItsBound()
    {
        // Both semaphores are declared before the Harness, so they outlive it. The hook holds
        // references to them, and the store's end may still be waiting for a write that uses them.
        QSemaphore entered;
        QSemaphore released;
        Harness h;
        const SubscriptionFeedItem item = activity(kYuHua, 2025, u"a"_s);
        writeBytes(h.path(), compact(feedFile({item})));
        // Held for half a minute at most, so that a quit that waits for ever fails.
        h.beforeWrite = [&entered, &released](const QString &) {
            entered.release();
            released.tryAcquire(1, 30000);
        };
        h.open();
        h.configure();
        h.store->markRead({item});
        // Waits until the writer is inside the hook. Without this the quit might begin before any
        // write was under way, and there would be nothing to hold it.
        QVERIFY(entered.tryAcquire(1, 10000));

        // The warning is required, not just allowed: Qt Test fails a test whose expected message
        // never comes.
        QTest::ignoreMessage(QtWarningMsg, "feed file: a save is still being written as the application quits");
        QElapsedTimer quitting;
        quitting.start();
        // A quit() called before exec() would have no effect, so it is posted to run as the loop's
        // first work.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
        const qint64 waited = quitting.elapsed();
        // Released before the checks, as a failed check returns at once and the Harness would then
        // wait for a writer that is still held.
        released.release();
        const qint64 bound = SubscriptionFeedStore::kQuitFlushBound.count();
        // The lower limit shows that the quit did wait for the save, with a tenth of slack for the
        // clock. The upper one leaves a slow machine 15 seconds on top of the bound.
        QVERIFY2(waited >= bound * 9 / 10 && waited < bound + 15000, QByteArray::number(waited).constData());
        QVERIFY(h.store->snapshot().readIDs.isEmpty());

        h.store.reset();
        QCOMPARE(readObject(h.path()).value("readIDs").toArray(), QJsonArray{item.id()});
    }

    // The writer keeps the entries' JSON between saves of the same entries: what
    // reaches the disk must still be the feed, through marks, answers and failures.
    void theFileAlwaysHoldsThePublishedFeed()
    {
        Harness h;
        h.remote->server = {kYuHua};
        const SubscriptionFeedItem a = activity(kYuHua, 2025, u"a"_s);
        writeBytes(h.path(), compact(feedFile({a})));
        h.configure();
        await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        // Reads the file back and compares it with the snapshot as a whole. The authors are not in
        // the file once there is nothing to import, so they are taken from memory first, or the
        // two could never be equal.
        const auto onDiskIsPublished = [&h] {
            SubscriptionFeedStore::Snapshot disk = SubscriptionFeedStore::Snapshot::fromJson(readObject(h.path()));
            disk.authors = h.store->snapshot().authors;
            return disk == h.store->snapshot();
        };
        h.store->markRead({a});
        h.store->flushSaves();
        QVERIFY(onDiskIsPublished());

        h.store->search({kYuHua}, SubscriptionContentKind::Activity, true);
        QTRY_COMPARE(h.answers.pendingCount(), 1);
        const SubscriptionFeedItem b = activity(kYuHua, 2025, u"b"_s);
        // The answer repeats an entry the feed already has. It is merged, not added again, so
        // there are two entries afterwards and not three.
        h.answers.answer(0, {a, b});
        QTRY_VERIFY(!h.store->isLoading());
        QCOMPARE(h.store->snapshot().items.size(), 2);
        // No flushSaves() is needed here: when the loading ends, the answer is already on disk.
        QVERIFY(onDiskIsPublished());
        h.store->markRead({b});
        h.store->flushSaves();
        QVERIFY(onDiskIsPublished());
        QCOMPARE(h.store->unreadCount(), 0);

        // A failed save takes nothing back in later: its mark was never made.
        const SubscriptionFeedItem c = activity(kYuHua, 2025, u"c"_s);
        h.store->search({kYuHua}, SubscriptionContentKind::Activity, true);
        QTRY_COMPARE(h.answers.pendingCount(), 1);
        h.answers.answer(0, {a, b, c});
        QTRY_VERIFY(!h.store->isLoading());
        {
            const FileSizeLimit limit(1024);
            h.store->markRead({c});
            h.store->flushSaves();
        }
        QCOMPARE(h.store->storageError(), SubscriptionFeedStore::saveFailedText());
        QVERIFY(!h.store->snapshot().readIDs.contains(c.id()));
        QVERIFY(onDiskIsPublished());
        // This save adds no mark of its own. If the failed one had left `c` in anything the writer
        // keeps, it would reach the disk now. `c` stays the one unread entry, so the count is 1.
        h.store->markRead({});
        h.store->flushSaves();
        QVERIFY(h.store->storageError().isEmpty());
        QVERIFY(!h.store->snapshot().readIDs.contains(c.id()));
        QCOMPARE(h.store->unreadCount(), 1);
        QVERIFY(onDiskIsPublished());
    }

    void theFeedIsPrivate()
    {
        Harness h;
        // With this mask a file made with the usual 0666 would end up as 0644 and a folder as
        // 0755. The 0600 and 0700 below must therefore come from the store and not from the
        // environment of the test run. The mask belongs to the whole process and is put back
        // before the first check.
        const mode_t saved = ::umask(022);
        h.configure();
        h.store->markRead({activity(kYuHua, 2025, u"a"_s)});
        h.store->flushSaves();
        ::umask(saved);
        QVERIFY(QFileInfo::exists(h.path()));
        QCOMPARE(TestSupport::fileMode(h.path(), 07777), 0600u);
        QCOMPARE(TestSupport::fileMode(h.dir.filePath(u"subscriptions"_s), 07777), 0700u);
    }

    // A file far beyond any real feed is refused as unreadable and kept as it is.
    void anOversizedFileIsRefusedAndKept()
    {
        Harness h;
        writeBytes(h.path(), compact(feedFile()));
        constexpr qint64 size = 64LL * 1024 * 1024 + 1;
        {
            QFile file(h.path());
            QVERIFY(file.resize(size)); // sparse: no 64 MB on the disk
        }
        const QDateTime modified = QFileInfo(h.path()).lastModified();
        h.configure();
        QCOMPARE(h.store->storageError(), u"订阅记录读取失败。原文件已保留，本次不会覆盖。"_s);
        QVERIFY(h.store->filePath().isEmpty());
        h.store->markRead({activity(kYuHua, 2025, u"a"_s)});
        // Size and time are enough to show that the file was left alone, without reading 64 MB
        // back.
        QCOMPARE(QFileInfo(h.path()).size(), size);
        QCOMPARE(QFileInfo(h.path()).lastModified(), modified);
    }

    void signingOutEmptiesTheFeed()
    {
        Harness h;
        writeBytes(h.path(), compact(feedFile({activity(kYuHua, 2025, u"a"_s)})));
        h.configure();
        // Without a user there is no file to read, so the feed is empty as soon as the call
        // returns. The mark made afterwards reaches neither the snapshot nor the file of the
        // account just left.
        h.store->configure(kBase, QString());
        QVERIFY(h.store->snapshot().items.isEmpty());
        const QByteArray before = readBytes(h.path());
        h.store->markRead({activity(kYuHua, 2025, u"a"_s)});
        QVERIFY(h.store->snapshot().readIDs.isEmpty());
        QCOMPARE(readBytes(h.path()), before);
    }

    // The file is read and decoded on a worker thread; the GUI thread goes on (its
    // events run) while the read is held, the page's state says it is loading, and
    // the feed arrives once the read ends.
    void theFileIsReadOffTheGuiThread()
    {
        Harness h;
        const SubscriptionFeedItem entry = activity(kYuHua, 2025, u"a"_s);
        writeBytes(h.path(), compact(feedFile({entry})));
        ReadGate gate(h.path());
        h.beforeRead = gate.hook();
        h.open();
        QSignalSpy reading(h.store.get(), &SubscriptionFeedStore::isReadingFileChanged);
        // Plain configure() and not configureAndRead(), which waits for the read to end and would
        // be stuck as long as the gate is closed.
        h.store->configure(kBase, kUser);
        QVERIFY(gate.entered());
        QVERIFY(h.store->isReadingFile());
        QCOMPARE(reading.count(), 1);
        bool timerRan = false;
        // The timer can run only if this thread gets back to its event loop. It does so while the
        // read is still held, which the check of isReadingFile() after it confirms.
        QTimer::singleShot(0, [&timerRan] { timerRan = true; });
        QTRY_VERIFY(timerRan);
        QVERIFY(h.store->isReadingFile());
        QVERIFY(h.store->snapshot().items.isEmpty());

        gate.open();
        QTRY_VERIFY(!h.store->isReadingFile());
        QCOMPARE(reading.count(), 2);
        QVERIFY(gate.reader() != nullptr);
        QVERIFY(gate.reader() != QThread::currentThread());
        QCOMPARE(h.store->snapshot().items, QList<SubscriptionFeedItem>{entry});
        QVERIFY(h.store->storageError().isEmpty());
    }

    // Another account bound while the first one's file is still read: the late read
    // publishes nothing, and what was asked for the first account does not reach the
    // second one's feed.
    void aReadForAnAccountLeftMeanwhileIsDropped()
    {
        Harness h;
        const SubscriptionFeedItem first = activity(kYuHua, 2025, u"first"_s);
        const SubscriptionFeedItem second = activity(kLiu, 2025, u"second"_s);
        const QString otherPath = feedPath(h.dir.filePath(u"subscriptions"_s), kBase, u"reader-2"_s);
        const QByteArray firstBytes = compact(feedFile({first}));
        const QByteArray secondBytes = compact(feedFile({second}));
        writeBytes(h.path(), firstBytes);
        writeBytes(otherPath, secondBytes);
        // The gate holds only the first account's file. The second account's read gets through
        // meanwhile, so it must not queue behind the one that is held.
        ReadGate gate(h.path());
        h.beforeRead = gate.hook();
        h.open();
        h.store->configure(kBase, kUser);
        QVERIFY(gate.entered());
        h.store->markRead({first});

        QVERIFY(configureAndRead(*h.store, kBase, u"reader-2"_s));
        QCOMPARE(h.store->snapshot().items, QList<SubscriptionFeedItem>{second});
        // Set up after the second feed has arrived, so a change counted from here on could only
        // come from the late read or from the mark made for the first account.
        QSignalSpy changes(h.store.get(), &SubscriptionFeedStore::snapshotChanged);
        gate.open();
        backgroundPool()->waitForDone(10000);
        QTest::qWait(50); // the late read's outcome comes through the event loop

        QCOMPARE(changes.count(), 0);
        QVERIFY(!h.store->isReadingFile());
        QCOMPARE(h.store->snapshot().items, QList<SubscriptionFeedItem>{second});
        QVERIFY(h.store->snapshot().readIDs.isEmpty());
        QVERIFY(h.store->storageError().isEmpty());
        QCOMPARE(h.store->filePath(), otherPath);
        // If the early mark were still waiting somewhere, this would write it out. Both files are
        // then compared: the mark must be in neither.
        h.store->flushSaves();
        QCOMPARE(readBytes(h.path()), firstBytes);
        QCOMPARE(readBytes(otherPath), secondBytes);
    }

    // A read mark asked for while the file is read waits for it: it builds on the
    // feed read (nothing of the file is lost), and an unreadable file is still never
    // written, with its error text.
    void aReadMarkDuringTheReadWaitsForIt_data()
    {
        QTest::addColumn<bool>("sound");
        QTest::newRow("sound file") << true;
        QTest::newRow("unreadable file") << false;
    }

    void aReadMarkDuringTheReadWaitsForIt()
    {
        QFETCH(bool, sound);
        Harness h;
        const SubscriptionFeedItem kept = activity(kYuHua, 2025, u"kept"_s);
        const SubscriptionFeedItem marked = activity(kLiu, 2025, u"marked"_s);
        // The sound file already has a mark of its own. A mark applied to the empty feed from
        // before the read would lose it, together with both entries.
        const QByteArray bytes = sound ? compact(feedFile({kept, marked}, {{"readIDs", QJsonArray{kept.id()}}}))
                                       : QByteArray("{\"items\": [");
        writeBytes(h.path(), bytes);
        ReadGate gate(h.path());
        h.beforeRead = gate.hook();
        h.open();
        h.store->configure(kBase, kUser);
        QVERIFY(gate.entered());
        h.store->markRead({marked});
        QTest::qWait(20);
        QCOMPARE(readBytes(h.path()), bytes); // nothing written before the read
        gate.open();
        QTRY_VERIFY(!h.store->isReadingFile());
        h.store->flushSaves();

        if (sound) {
            // Both ids must be there: the one read from the file and the one asked for while the
            // read was held.
            QTRY_COMPARE(h.store->snapshot().readIDs, (QSet<QString>{kept.id(), marked.id()}));
            QCOMPARE(h.store->snapshot().items, (QList<SubscriptionFeedItem>{kept, marked}));
            const QJsonObject written = readObject(h.path());
            QCOMPARE(written.value("items").toArray().size(), 2);
            QCOMPARE(written.value("readIDs").toArray().size(), 2);
            QVERIFY(h.store->storageError().isEmpty());
        } else {
            QCOMPARE(h.store->storageError(), u"订阅记录读取失败。原文件已保留，本次不会覆盖。"_s);
            // The waiting mark adds no report of its own. The failed read is reported once, and
            // the mark is dropped.
            QCOMPARE(h.errors, QStringList{SubscriptionFeedStore::readFailedText()});
            QVERIFY(h.store->filePath().isEmpty());
            QVERIFY(h.store->snapshot().readIDs.isEmpty());
            QTest::qWait(20);
            QCOMPARE(readBytes(h.path()), bytes);
        }
    }
};

// Runs the tests with a QCoreApplication and no display. Its event loop is enough for the timers
// and for results that come from other threads.
QTEST_GUILESS_MAIN(TestFeedStore)
#include "tst_feedstore.moc"
