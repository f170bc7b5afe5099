// The recommendations store against a fake Douban book site and a cache folder of the
// test's own: when it refreshes, how a partial read merges, what reaches the file.
#include "FakeHttpServer.h"
#include "FileSizeLimit.h"
#include "HomePageFixtures.h"
#include "TestSupport.h"
#include "core/ReferenceDate.h"
#include "recommendations/RecommendationsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace HomePageFixtures;

namespace {

// The clock the store sees unless a test moves m_now. Results read from the server are stamped
// with the real time instead, so the two must not be mixed: see createsCacheFolder().
const QDateTime kNow(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);

// The URL is derived from the id, so id 900 gives the path /subject/900/. Activities and articles
// built here get that same book form.
DoubanHomeItem item(const QString &id, const QString &title)
{
    DoubanHomeItem item;
    item.id = id;
    item.title = title;
    item.url = QUrl(u"https://book.douban.test/subject/"_s + id + u"/"_s);
    return item;
}

// Five old books by default, while the page routed in init() has three: the number of books alone
// tells a test whether it sees the cache or a fresh read. A non-empty issues list marks the
// snapshot as incomplete.
DoubanHomeSnapshot cachedSnapshot(const QDateTime &fetchedAt, int books = 5, QStringList issues = {})
{
    DoubanHomeSnapshot snapshot;
    for (int i = 0; i < books; ++i)
        snapshot.books << item(QString::number(900 + i), u"旧书%1"_s.arg(i));
    snapshot.activities << item(u"1"_s, u"旧活动"_s);
    snapshot.articles << item(u"2"_s, u"旧资讯"_s);
    snapshot.issues = std::move(issues);
    snapshot.fetchedAt = fetchedAt;
    return snapshot;
}

} // namespace

class TestRecommendationsStore : public QObject {
    Q_OBJECT

private slots:
    void init();
    void freshness_data();
    void freshness();
    void partialReadKeepsOldSection();
    void partialReadWithoutSnapshot();
    void allSectionsFailing();
    void timeOutIsShown();
    void twoLoadsOneRequest();
    void cancelIsSilent();
    void corruptCache_data();
    void corruptCache();
    void createsCacheFolder();
    void cacheSizeCap_data();
    void cacheSizeCap();
    void failedWriteKeepsTheOldCache();

private:
    // The store reads its cache file while it is constructed, so a test must call writeCache()
    // before this. The clock is a lambda over m_now rather than a copied value, so a test can move
    // the time of a store that already exists.
    std::unique_ptr<RecommendationsStore> makeStore(const QString &directory = QString())
    {
        RecommendationsStore::Options options{DoubanHomeClient(DoubanHosts::testing()),
                                              directory.isEmpty() ? m_dir->path() : directory,
                                              [this] { return m_now; }};
        // The fake server acts as the HTTP proxy, so requests for the test host names reach it
        // without those names having to resolve. The server must already listen, as its port is
        // taken here.
        options.client.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, m_server->port()));
        options.client.setTimeout(std::chrono::milliseconds(5000));
        return std::make_unique<RecommendationsStore>(std::move(options));
    }
    QString cacheFile() const { return m_dir->filePath(u"douban-home-v1.json"_s); }
    // QVERIFY returns from this helper alone: a failed open marks the test as failed, but the
    // caller runs on. The file is closed on return, so a store made next reads all the bytes.
    void writeCache(const QByteArray &bytes)
    {
        QFile file(cacheFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A missing file and an empty one both give an empty array; tests that care about the
    // difference ask QFile::exists().
    QByteArray readCache() const
    {
        QFile file(cacheFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    QDateTime m_now = kNow;
};

// Qt Test runs this before each test function and again for each data row, so request counts,
// cache files and a moved clock do not carry over.
void TestRecommendationsStore::init()
{
    m_server = std::make_unique<FakeHttpServer>();
    QVERIFY(m_server->listen());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_now = kNow;
    // Three books and two activities by default. A test that routes the same path again replaces
    // this answer.
    m_server->route("GET", u"/"_s, FakeResponse::html(fullPage(3, 2, 1).toUtf8()));
}

// ageMinutes is subtracted from kNow, so a negative age puts the fetch time ahead of the clock:
// -120 means two hours later than kNow. The plain rows place the refresh limit between 10 and 61
// minutes.
void TestRecommendationsStore::freshness_data()
{
    QTest::addColumn<bool>("cached");
    QTest::addColumn<int>("ageMinutes");
    QTest::addColumn<QStringList>("issues");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("fetches");

    QTest::newRow("no cache") << false << 0 << QStringList() << false << true;
    QTest::newRow("10 minutes") << true << 10 << QStringList() << false << false;
    QTest::newRow("10 minutes, forced") << true << 10 << QStringList() << true << true;
    QTest::newRow("61 minutes") << true << 61 << QStringList() << false << true;
    // Young enough to be fresh, but an incomplete snapshot is read again whatever its age.
    QTest::newRow("10 minutes with an issue") << true << 10 << QStringList{u"读书活动"_s} << false << true;
    // A clock that was wrong when the file was written must not stop refreshes.
    QTest::newRow("fetched in the future") << true << -120 << QStringList() << false << true;
}

void TestRecommendationsStore::freshness()
{
    QFETCH(bool, cached);
    QFETCH(int, ageMinutes);
    QFETCH(QStringList, issues);
    QFETCH(bool, force);
    QFETCH(bool, fetches);
    if (cached)
        writeCache(cachedSnapshot(kNow.addSecs(-60 * ageMinutes), 5, issues).encode());

    auto store = makeStore();
    // Checked before load(): the cached snapshot is there from construction on.
    QCOMPARE(store->snapshot().has_value(), cached);
    TestSupport::await(store->load(force));

    QCOMPARE(m_server->requestCount(), fetches ? 1 : 0);
    QVERIFY(!store->isLoading());
    QCOMPARE(store->errorMessage(), std::nullopt);
    // Three books can only come from the server's page and five only from the cache.
    QCOMPARE(store->snapshot()->books.size(), fetches ? 3 : 5);
}

// The served page has activities and articles but no new-books section, so the old books must be
// carried over and their section named as an issue.
void TestRecommendationsStore::partialReadKeepsOldSection()
{
    const QByteArray old = cachedSnapshot(kNow.addSecs(-600)).encode();
    writeCache(old);
    m_server->route("GET", u"/"_s,
                    FakeResponse::html(page(container(u"books-activities"_s,
                                                      {activity(u"https://www.douban.test/event/5/"_s, u"新活动"_s)})
                                            + container(u"book_information"_s, {article(u"/review/6/"_s, u"新资讯"_s)}))
                                           .toUtf8()));
    auto store = makeStore();
    QSignalSpy changed(store.get(), &RecommendationsStore::snapshotChanged);
    TestSupport::await(store->load(true));

    // The merged result arrives as one change, not one for each section.
    QCOMPARE(changed.size(), 1);
    const DoubanHomeSnapshot &shown = *store->snapshot();
    // Only the books are compared, so the different fetch time of this second snapshot does not
    // matter.
    QCOMPARE(shown.books, cachedSnapshot(kNow).books);
    QCOMPARE(shown.activities.first().title, u"新活动"_s);
    QCOMPARE(shown.articles.first().title, u"新资讯"_s);
    QCOMPARE(shown.issues, QStringList{u"新书速递"_s});
    QVERIFY(qAbs(shown.fetchedAt.secsTo(QDateTime::currentDateTimeUtc())) < 60); // this read's time
    QCOMPARE(readCache(), old); // a merged result is never written

    // The merged snapshot was fetched seconds ago, yet its issue makes an unforced load send a
    // second request.
    TestSupport::await(store->load(false)); // incomplete: never fresh
    QCOMPARE(m_server->requestCount(), 2);
}

// With no older snapshot to fill the gaps, missing sections stay empty and are listed as issues.
void TestRecommendationsStore::partialReadWithoutSnapshot()
{
    m_server->route("GET", u"/"_s,
                    FakeResponse::html(page(container(u"book_information"_s, {article(u"/review/6/"_s, u"讯"_s)})).toUtf8()));
    auto store = makeStore();
    TestSupport::await(store->load(false));

    QVERIFY(store->snapshot()->books.isEmpty());
    QVERIFY(store->snapshot()->activities.isEmpty());
    QCOMPARE(store->snapshot()->issues, (QStringList{u"新书速递"_s, u"读书活动"_s}));
    // A partial result is kept out of the file even when there is no complete one to protect.
    QVERIFY(!QFile::exists(cacheFile()));
}

// The server answers normally, but the page holds none of the sections. That counts as a failed
// read: a message is set, while the snapshot and the file stay as they were.
void TestRecommendationsStore::allSectionsFailing()
{
    const QByteArray old = cachedSnapshot(kNow.addSecs(-7200)).encode();
    // 7200 seconds is past the refresh limit, so the unforced load below does go out.
    writeCache(old);
    m_server->route("GET", u"/"_s, FakeResponse::html("<html><body>验证</body></html>"));
    auto store = makeStore();
    const DoubanHomeSnapshot before = *store->snapshot();
    QSignalSpy loading(store.get(), &RecommendationsStore::isLoadingChanged);
    TestSupport::await(store->load(false));

    QCOMPARE(store->errorMessage(), std::optional(u"暂时无法读取豆瓣推荐，请稍后刷新，或打开豆瓣首页查看。"_s));
    QCOMPARE(*store->snapshot(), before);
    QCOMPARE(readCache(), old);
    // One signal when the load starts and one when it ends, on the failure path too.
    QCOMPARE(loading.size(), 2);
    QVERIFY(!store->isLoading());

    // The next load starts by clearing the message.
    m_server->route("GET", u"/"_s, FakeResponse::html(fullPage().toUtf8()));
    TestSupport::await(store->load(true));
    QCOMPARE(store->errorMessage(), std::nullopt);
}

void TestRecommendationsStore::timeOutIsShown()
{
    m_server->route("GET", u"/"_s, FakeResponse::neverAnswer());
    // Built by hand because makeStore() fixes the timeout at 5000 ms, which would make this test
    // wait that long.
    RecommendationsStore::Options options{DoubanHomeClient(DoubanHosts::testing()), m_dir->path(), {}};
    options.client.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, m_server->port()));
    options.client.setTimeout(std::chrono::milliseconds(300));
    RecommendationsStore store(std::move(options));
    TestSupport::await(store.load(false));

    // The wording is left open; what counts is that the user gets some text and the loading state
    // ends.
    QVERIFY(store.errorMessage().has_value());
    QVERIFY(!store.errorMessage()->isEmpty());
    QVERIFY(!store.isLoading());
}

void TestRecommendationsStore::twoLoadsOneRequest()
{
    // The delay keeps the first load in flight while the second is tried.
    m_server->route("GET", u"/"_s, FakeResponse::html(fullPage().toUtf8()).withDelay(300));
    auto store = makeStore();
    // A QCoro task starts running when it is called, so the store is already loading on the next
    // line without an event loop turn.
    QCoro::Task<> first = store->load(true);
    QVERIFY(store->isLoading());
    TestSupport::await(store->load(true)); // returns at once: a load runs
    // Still loading after the second await, which shows that it returned early rather than waiting
    // for the first load.
    QVERIFY(store->isLoading());
    TestSupport::await(std::move(first));

    QCOMPARE(m_server->requestCount(), 1);
    QVERIFY(store->snapshot().has_value());
    QVERIFY(!store->isLoading());
}

// The token is cancelled at 100 ms, well before the server's answer at 400 ms. A cancelled load
// ends without a message, a snapshot change or a write.
void TestRecommendationsStore::cancelIsSilent()
{
    const QByteArray old = cachedSnapshot(kNow.addSecs(-7200)).encode();
    writeCache(old);
    m_server->route("GET", u"/"_s, FakeResponse::html(fullPage().toUtf8()).withDelay(400));
    auto store = makeStore();
    const DoubanHomeSnapshot before = *store->snapshot();
    QSignalSpy changed(store.get(), &RecommendationsStore::snapshotChanged);
    CancellationToken token;
    // The lambda holds its own copy of the token, so this relies on copies sharing one cancelled
    // state.
    QTimer::singleShot(100, [token] { token.cancel(); });
    TestSupport::await(store->load(false, token));

    QVERIFY(!store->isLoading());
    QCOMPARE(store->errorMessage(), std::nullopt);
    QTest::qWait(600); // the answer the server still sends lands nowhere
    QCOMPARE(changed.size(), 0);
    QCOMPARE(*store->snapshot(), before);
    QCOMPARE(readCache(), old);
}

// Apart from the cut-off text, each row takes a valid snapshot and spoils one field, so a
// rejection can be traced to that field.
void TestRecommendationsStore::corruptCache_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QJsonObject good = cachedSnapshot(kNow).toJson();
    // Qt's JSON containers are values: the changed book has to be put back into the array, and the
    // array into the object. The other four books stay valid, so one bad item is enough to discard
    // the whole file.
    const auto withBook = [&](const QString &key, const QJsonValue &value) {
        QJsonObject object = good;
        QJsonArray books = object.value(u"books"_s).toArray();
        QJsonObject first = books.first().toObject();
        first.insert(key, value);
        books.replace(0, first);
        object.insert(u"books"_s, books);
        return QJsonDocument(object).toJson();
    };
    QJsonObject missingDate = good;
    missingDate.remove(u"fetchedAt"_s);

    QTest::newRow("not JSON") << QByteArray("{\"books\": [");
    QTest::newRow("script url") << withBook(u"url"_s, u"javascript:alert(1)"_s);
    QTest::newRow("file url") << withBook(u"url"_s, u"file:///etc/passwd"_s);
    QTest::newRow("book id with letters") << withBook(u"id"_s, u"12a"_s);
    QTest::newRow("book id climbing up") << withBook(u"id"_s, u"../1"_s);
    QTest::newRow("title a number") << withBook(u"title"_s, 5);
    QTest::newRow("missing fetchedAt") << QJsonDocument(missingDate).toJson();
}

// No load is started here: the constructor alone drops the file, and does so without a message.
void TestRecommendationsStore::corruptCache()
{
    QFETCH(QByteArray, bytes);
    writeCache(bytes);
    auto store = makeStore();
    QVERIFY(!store->snapshot());
    QCOMPARE(store->errorMessage(), std::nullopt);
}

void TestRecommendationsStore::createsCacheFolder()
{
    const QString folder = m_dir->filePath(u"caches/Corvanta"_s);
    {
        auto store = makeStore(folder);
        // Under umask 022 default modes would come out as 0644 and 0755, so the stricter modes
        // checked below must be set by the store and cannot be owed to the caller's umask. The old
        // value is put back right after the load.
        const mode_t umask = ::umask(022);
        TestSupport::await(store->load(false));
        ::umask(umask);
        QVERIFY(QFile::exists(folder + u"/douban-home-v1.json"_s));
        // The reader's own data: nobody else may read the file or list the folders.
        QCOMPARE(TestSupport::fileMode(folder + u"/douban-home-v1.json"_s), 0600u);
        QCOMPARE(TestSupport::fileMode(folder), 0700u);
        // The parent folder was missing as well, so it too must be created with the private mode.
        QCOMPARE(TestSupport::fileMode(m_dir->filePath(u"caches"_s)), 0700u);
    }
    // The next start shows the written result without a read.
    auto again = makeStore(folder);
    QCOMPARE(again->snapshot()->books.size(), 3);
    QCOMPARE(again->snapshot()->activities.size(), 2);
    // The file carries the real fetch time. Against kNow it would seem to come from the future and
    // be read again, so the clock is moved to the present first.
    m_now = QDateTime::currentDateTimeUtc();
    TestSupport::await(again->load(false));
    // The one request is the first store's.
    QCOMPARE(m_server->requestCount(), 1);
}

// The cap is inclusive: a file of exactly kMaxCacheBytes is read.
void TestRecommendationsStore::cacheSizeCap_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("read");
    QTest::newRow("at the cap") << RecommendationsStore::kMaxCacheBytes << true;
    QTest::newRow("one byte beyond") << RecommendationsStore::kMaxCacheBytes + 1 << false;
}

// A valid snapshot padded with blanks (still valid JSON) to the size under test: a
// file beyond the cap is refused unread, without a message, and left as it is.
void TestRecommendationsStore::cacheSizeCap()
{
    QFETCH(qint64, size);
    QFETCH(bool, read);
    QByteArray bytes = cachedSnapshot(kNow.addSecs(-600)).encode();
    // Trailing blanks change the size but not the content, so the two rows differ in nothing but
    // length.
    bytes.append(QByteArray(size - bytes.size(), ' '));
    writeCache(bytes);

    auto store = makeStore();
    QCOMPARE(store->snapshot().has_value(), read);
    QCOMPARE(store->errorMessage(), std::nullopt);
    QCOMPARE(QFileInfo(cacheFile()).size(), size);
    QCOMPARE(m_server->requestCount(), 0);
}

// The disk fills up while a complete result is written: the file keeps the older
// complete result whole, and the new one is shown all the same.
void TestRecommendationsStore::failedWriteKeepsTheOldCache()
{
    // Two hours old, so the unforced load fetches and tries to write.
    const QByteArray old = cachedSnapshot(kNow.addSecs(-2 * 3600)).encode();
    writeCache(old);
    auto store = makeStore();
    {
        // The inner block ends the limit's life with the load, before the checks run.
        const FileSizeLimit full(16);
        TestSupport::await(store->load(false));
    }
    QCOMPARE(store->snapshot()->books.size(), 3);
    QCOMPARE(readCache(), old);
    // Hidden files are listed too, so a temporary file left behind by the failed write would show
    // up here.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"douban-home-v1.json"_s});
}

// Runs on a QCoreApplication, since nothing here needs a display.
QTEST_GUILESS_MAIN(TestRecommendationsStore)
#include "tst_recommendationsstore.moc"
