// An author's Douban works through the fake mobile site: the personage record, the
// works collection and its cache, paging by the records Douban returned, and the
// mapping of work records.
#include "LookupTestSupport.h"
#include "douban/DoubanAuthorClient.h"

#include <QTest>

#include <numeric>

using namespace Qt::StringLiterals;
using Kind = DoubanSessionError::Kind;
using StateKind = DoubanConnectionState::Kind;

// Both types serve as columns of QTest data tables, which hold values by meta-type, so they are
// declared to Qt's meta-type system for addColumn and QFETCH.
Q_DECLARE_METATYPE(FakeResponse)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Routes are registered by path alone; the query the client appends ("?id=27000001") is checked
// separately in firstPage.
const QString kPersonagePath = u"/rexxar/api/v2/elessar/subject/27000001/"_s;
// 8800 is the collection id that the client finds in personage.json, so a request arrives here
// only after that record was read or the id was put into the cache by hand.
const QString kWorksPath = u"/rexxar/api/v2/elessar/work_collections/8800/works"_s;

QByteArray fixture(const QString &name)
{
    return TestSupport::fixture(u"douban/fixtures/"_s + name);
}

// `records` work records (the ones listed in `untitled` without a title) of a works
// answer that reports `total`.
QByteArray worksAnswer(int records, qint64 total, QList<int> untitled = {}, int firstID = 1)
{
    // `untitled` holds zero-based positions while ids count from `firstID`: with {3, 11} and
    // firstID 1, the records with ids 4 and 12 have no title.
    QJsonArray works;
    for (int i = 0; i < records; ++i) {
        QJsonObject subject{{u"id"_s, QString::number(firstID + i)}};
        // The key is left out instead of being set to an empty text, because the mapping drops a
        // record without a title but keeps one whose texts are empty.
        if (!untitled.contains(i))
            subject.insert(u"title"_s, u"书%1"_s.arg(firstID + i));
        works.append(QJsonObject{{u"subject"_s, subject}});
    }
    // `total` is independent of the number of records, so a row can claim 100 works and still
    // return none.
    return jsonBytes(QJsonObject{{u"total"_s, total}, {u"works"_s, works}});
}

// Keeps the order and gives an entry even to a work with an empty id, so one comparison checks
// number, order and identity of the works.
QStringList subjectIDs(const QList<AuthorWork> &works)
{
    QStringList ids;
    for (const auto &work : works)
        ids.append(work.subjectId);
    return ids;
}

} // namespace

// QtTest calls init and cleanup around each test function and each data row, so routes, cached
// collection ids and the session state start afresh every time and no test depends on another.
class TestAuthorWorks : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstPage();
    void profileFallbacks();
    void pagingFollowsTheRecordsReturned_data();
    void pagingFollowsTheRecordsReturned();
    void furtherPagesUseTheCache();
    void cacheRefreshedBeforeTheWorks();
    void idsMustBeDigits_data();
    void idsMustBeDigits();
    void expiredSession_data();
    void expiredSession();
    void unusablePersonage_data();
    void unusablePersonage();
    void undecodableWorks();
    void withoutSessionSendsNothing();
    void mapWork();
    void picture_data();
    void picture();

private:
    // Builds a new client per call, so whatever two calls share, such as the collection ids and
    // the session, has to live in the manager. The temporary lasts until the end of the full
    // expression, hence until the surrounding await or failureOf has returned.
    DoubanAuthorClient client() const { return DoubanAuthorClient(f->manager.get()); }

    std::unique_ptr<LookupFixture> f;
};

// A failing QVERIFY here makes QtTest skip the test function, so no test runs against a server
// that did not start.
void TestAuthorWorks::init()
{
    f = std::make_unique<LookupFixture>();
    QVERIFY(f->start());
}

// Runs even when a test returned early from a failed comparison, so the server and manager are
// torn down before the next init.
void TestAuthorWorks::cleanup()
{
    f.reset();
}

// Follows a complete first page: the personage record must be requested first, because the path of
// the works request contains the collection id found in it.
void TestAuthorWorks::firstPage()
{
    f->signIn();
    f->server().route("GET", kPersonagePath, FakeResponse::json(fixture(u"personage.json"_s)));
    f->server().route("GET", kWorksPath, FakeResponse::json(fixture(u"works.json"_s)));

    const AuthorWorksPage page = TestSupport::await(client().fetchAuthorWorks(u"27000001"_s, 0, 20));

    // The number of requests is compared before at(0) and at(1) are used, since a failing QCOMPARE
    // leaves the function ahead of an index out of range.
    const auto requests = f->server().requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).host, u"m.douban.test"_s);
    QCOMPARE(requests.at(0).target, QByteArray("/rexxar/api/v2/elessar/subject/27000001/?id=27000001"));
    QCOMPARE(requests.at(0).header("Referer"), QByteArray("http://m.douban.test/personage/27000001/"));
    QCOMPARE(requests.at(0).header("Accept"), QByteArray("application/json"));
    QCOMPARE(sentCookieNames(requests.at(0)), QStringList({u"dbcl2"_s, u"ck"_s}));
    // The collection title goes out as percent-encoded UTF-8: 图 is E5 9B BE and 书 is E4 B9 A6. The
    // collection id appears both in the path and in the query.
    QCOMPARE(requests.at(1).target,
             QByteArray("/rexxar/api/v2/elessar/work_collections/8800/works?id=8800&start=0&count=20&buyable=0"
                        "&playable=0&collection_title=%E5%9B%BE%E4%B9%A6&sortby=time"));
    // The Referer moves on from the personage page to its works page, so the two requests do not
    // share one header value.
    QCOMPARE(requests.at(1).header("Referer"), QByteArray("http://m.douban.test/personage/27000001/works"));
    QCOMPARE(sentCookieNames(requests.at(1)), QStringList({u"dbcl2"_s, u"ck"_s}));

    QCOMPARE(page.author.id, u"27000001"_s);
    QCOMPARE(page.author.name, u"刘慈欣"_s);
    QCOMPARE(page.author.url, u"https://www.douban.test/personage/27000001/"_s);
    QCOMPARE(page.author.cover, u"http://img.douban.test/personage/large.jpg"_s);
    QCOMPARE(page.author.intro, u"中国科幻作家。"_s);
    QCOMPARE(page.total, 41);
    QCOMPARE(page.start, 0);
    // Six records came back; three of them make no work.
    QCOMPARE(subjectIDs(page.works), QStringList({u"2567698"_s, u"1000001"_s, QString()}));
    // count is the number of records received, not of works kept. The next start is 0 + 6 = 6,
    // which is below the total of 41, so there is more to fetch.
    QCOMPARE(page.count, 6);
    QVERIFY(page.hasMore);
    // The id is stored under the personage id; fetchWorksPage relies on this entry to leave out
    // the personage request.
    QCOMPARE(f->manager->collectionIDs().value(u"27000001"_s), u"8800"_s);
}

// The record has no id, title, address or intro. The requested id then stands in for both id and
// name, the address is built from the mobile host, and the intro stays absent instead of becoming
// empty.
void TestAuthorWorks::profileFallbacks()
{
    f->signIn();
    // The cover has just a normal picture, which is taken when there is no large one. Collection
    // id 77 differs from the other tests, so the works route below is reached only with the id
    // from this record.
    f->server().route("GET", u"/rexxar/api/v2/elessar/subject/5/"_s,
                      FakeResponse::json(R"({"cover":{"normal":{"url":"n.jpg"}},
                                            "modules":[{"type":"work_collections","payload":{"id":"77"}}]})"));
    f->server().route("GET", u"/rexxar/api/v2/elessar/work_collections/77/works"_s,
                      FakeResponse::json(R"({"total":0,"works":[]})"));
    const AuthorWorksPage page = TestSupport::await(client().fetchAuthorWorks(u"5"_s, 0, 20));
    QCOMPARE(page.author.id, u"5"_s);
    QCOMPARE(page.author.name, u"5"_s);
    QCOMPARE(page.author.url, u"http://m.douban.test/personage/5/"_s);
    QCOMPARE(page.author.cover, u"n.jpg"_s);
    QCOMPARE(page.author.intro, std::nullopt);
    QVERIFY(page.works.isEmpty());
    QCOMPARE(page.count, 0);
    QVERIFY(!page.hasMore);
}

void TestAuthorWorks::pagingFollowsTheRecordsReturned_data()
{
    // The rows wrap numbers in qint64(...) because QTest requires each streamed value to have
    // exactly the type of its column; a plain int would not pass for a qint64.
    QTest::addColumn<qint64>("start");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("kept");
    QTest::addColumn<qint64>("nextStart");
    QTest::addColumn<bool>("hasMore");
    // Continuing after the 18 works kept would fetch records 18 and 19 again and
    // announce a page that does not exist.
    QTest::newRow("two records without title, last page")
        << qint64(0) << worksAnswer(20, 20, {3, 11}) << 18 << qint64(20) << false;
    QTest::newRow("two records without title, more to come")
        << qint64(0) << worksAnswer(20, 21, {3, 11}) << 18 << qint64(20) << true;
    // Ids start at 21 to look like a second page. Start 20 plus 20 records gives 40: with a total
    // of 40 that is the end, with 41 one record is left.
    QTest::newRow("start 20, total 40") << qint64(20) << worksAnswer(20, 40, {}, 21) << 20 << qint64(40) << false;
    QTest::newRow("start 20, total 41") << qint64(20) << worksAnswer(20, 41, {}, 21) << 20 << qint64(40) << true;
    // Filled with 0 to 19, so that every one of the 20 records lacks a title.
    QList<int> all(20);
    std::iota(all.begin(), all.end(), 0);
    // No work is kept, yet the next start moves to 20 and more is announced. Counting kept works
    // would leave the start at 0 and request the same page again.
    QTest::newRow("every record dropped") << qint64(0) << worksAnswer(20, 100, all) << 0 << qint64(20) << true;
    // An empty list ends the paging even though 40 is below 100; otherwise the start would stay at
    // 40 and a caller would ask for it endlessly.
    QTest::newRow("empty list whatever the total") << qint64(40) << worksAnswer(0, 100) << 0 << qint64(40) << false;
}

void TestAuthorWorks::pagingFollowsTheRecordsReturned()
{
    QFETCH(qint64, start);
    QFETCH(QByteArray, answer);
    QFETCH(int, kept);
    QFETCH(qint64, nextStart);
    QFETCH(bool, hasMore);
    f->signIn();
    // With the id cached, fetchWorksPage needs no personage record, which is not routed until the
    // second half of the test.
    f->manager->collectionIDs().insert(u"27000001"_s, u"8800"_s);
    f->server().route("GET", kWorksPath, FakeResponse::json(answer));

    const DoubanWorksPage further = TestSupport::await(client().fetchWorksPage(u"27000001"_s, start, 20));
    QCOMPARE(further.works.size(), kept);
    QCOMPARE(further.nextStart, nextStart);
    QCOMPARE(further.hasMore, hasMore);
    // The start goes out as given, without being rounded or turned into a page number.
    QCOMPARE(f->server().lastRequest().queryValue(u"start"_s), QString::number(start));

    // The first page follows the same rule: start + count is the next start.
    f->server().route("GET", kPersonagePath, FakeResponse::json(fixture(u"personage.json"_s)));
    const AuthorWorksPage first = TestSupport::await(client().fetchAuthorWorks(u"27000001"_s, start, 20));
    QCOMPARE(first.works.size(), kept);
    QCOMPARE(first.start + first.count, nextStart);
    QCOMPARE(first.hasMore, hasMore);
}

void TestAuthorWorks::furtherPagesUseTheCache()
{
    f->signIn();
    f->server().route("GET", kPersonagePath, FakeResponse::json(fixture(u"personage.json"_s)));
    f->server().route("GET", kWorksPath, FakeResponse::json(worksAnswer(20, 60)));
    // Run for its side effect of caching the collection id; the requests it made are cleared so
    // that the counts below start at zero.
    TestSupport::await(client().fetchAuthorWorks(u"27000001"_s, 0, 20));
    f->server().clearRequests();

    const DoubanWorksPage second = TestSupport::await(client().fetchWorksPage(u"27000001"_s, 20, 20));
    QCOMPARE(second.works.size(), 20);
    // One request is enough, as the cached id already gives the works path.
    QCOMPARE(f->server().requestCount(), 1);
    QCOMPARE(f->server().lastRequest().path, kWorksPath);
    QCOMPARE(sentCookieNames(f->server().lastRequest()), QStringList({u"dbcl2"_s, u"ck"_s}));

    // Signing out forgets the collection ids: the record is read again.
    f->manager->disconnect();
    QVERIFY(f->manager->collectionIDs().isEmpty());
    f->signIn();
    f->server().clearRequests();
    TestSupport::await(client().fetchWorksPage(u"27000001"_s, 20, 20));
    // With the cache empty, fetchWorksPage reads the personage record for the id and then asks for
    // the works, in that order.
    QCOMPARE(f->server().requestCount(), 2);
    QCOMPARE(f->server().requests().at(0).path, kPersonagePath);
    QCOMPARE(f->server().requests().at(1).path, kWorksPath);
}

void TestAuthorWorks::cacheRefreshedBeforeTheWorks()
{
    f->signIn();
    // A stale id: nothing is routed for collection 1, so using it would not reach the works route
    // below.
    f->manager->collectionIDs().insert(u"27000001"_s, u"1"_s);
    f->server().route("GET", kPersonagePath, FakeResponse::json(fixture(u"personage.json"_s)));
    // The works request fails on purpose. That the cache nevertheless ends up with 8800 shows it
    // is written as soon as the record is read, not after the works have arrived.
    f->server().route("GET", kWorksPath, FakeResponse::json("{}", 500));
    const auto error = TestSupport::failureOf(client().fetchAuthorWorks(u"27000001"_s, 0, 20));
    QCOMPARE(sessionErrorKind(error), Kind::RequestRejected);
    // The first page reads the record itself and refreshes the stale entry.
    QCOMPARE(f->manager->collectionIDs().value(u"27000001"_s), u"8800"_s);
}

void TestAuthorWorks::idsMustBeDigits_data()
{
    QTest::addColumn<QString>("personageID");
    // The ids end up in a request path: "1/../../user/2" would lead to another path and "1?id=2"
    // would bring its own query.
    QTest::newRow("path") << u"1/../../user/2"_s;
    QTest::newRow("query") << u"1?id=2"_s;
    QTest::newRow("blank") << u" "_s;
    QTest::newRow("empty") << QString();
    // QChar::isDigit accepts these characters too, so the check has to be for the ASCII digits 0
    // to 9.
    QTest::newRow("full-width digits") << u"２７"_s;
}

void TestAuthorWorks::idsMustBeDigits()
{
    QFETCH(QString, personageID);
    f->signIn();
    // Even a bad id has a cached collection here, so the refusal must come from checking the id
    // itself, not from a missing cache entry.
    f->manager->collectionIDs().insert(personageID, u"8800"_s);
    QCOMPARE(sessionErrorKind(TestSupport::failureOf(client().fetchAuthorWorks(personageID, 0, 20))),
             Kind::InvalidResponse);
    QCOMPARE(sessionErrorKind(TestSupport::failureOf(client().fetchWorksPage(personageID, 0, 20))),
             Kind::InvalidResponse);
    QCOMPARE(f->server().requestCount(), 0);
}

void TestAuthorWorks::expiredSession_data()
{
    QTest::addColumn<FakeResponse>("personage");
    QTest::addColumn<FakeResponse>("works");
    // A valid record, so in the rows that use it the expiry can come only from the works request.
    // In the 403 and 401 personage rows it is the works answer that is good.
    const auto record = FakeResponse::json(fixture(u"personage.json"_s));
    QTest::newRow("personage 403") << FakeResponse::empty(403) << FakeResponse::json(worksAnswer(1, 1));
    QTest::newRow("personage 401") << FakeResponse::empty(401) << FakeResponse::json(worksAnswer(1, 1));
    QTest::newRow("works 403") << record << FakeResponse::empty(403);
    QTest::newRow("works sent to sign in")
        << record << FakeResponse::redirect("http://accounts.douban.test/passport/login");
}

void TestAuthorWorks::expiredSession()
{
    QFETCH(FakeResponse, personage);
    QFETCH(FakeResponse, works);
    f->signIn();
    f->server().route("GET", kPersonagePath, personage);
    f->server().route("GET", kWorksPath, works);
    // Gives the redirect a page to land on. Followed or not, being sent to sign in has to count as
    // an expired session and not as an undecodable works answer.
    f->server().route("GET", u"/passport/login"_s, FakeResponse::html("<p>登录</p>"));
    const auto error = TestSupport::failureOf(client().fetchAuthorWorks(u"27000001"_s, 0, 20));
    QCOMPARE(sessionErrorKind(error), Kind::Expired);
    // The manager's state must change along with the error, so that later users of the session
    // learn of the expiry as well.
    QCOMPARE(f->manager->state().kind, StateKind::Expired);
}

void TestAuthorWorks::unusablePersonage_data()
{
    QTest::addColumn<QByteArray>("record");
    // The first works module decides. Its empty id is an error, and the usable 8800 in the second
    // module is not searched for.
    QTest::newRow("first works module with an empty id")
        << QByteArray(R"({"modules":[{"type":"work_collections","payload":{"id":""}},
                                     {"type":"work_collections","payload":{"id":"8800"}}]})");
    QTest::newRow("first works module without payload")
        << QByteArray(R"({"modules":[{"type":"work_collections"},
                                     {"type":"work_collections","payload":{"id":"8800"}}]})");
    // An id taken from the record becomes part of a path as well, so it must pass the same digits
    // rule as the ids given by a caller.
    QTest::newRow("collection id that is no number")
        << QByteArray(R"({"modules":[{"type":"work_collections","payload":{"id":"88/../00"}}]})");
    QTest::newRow("no works module") << QByteArray(R"({"modules":[{"type":"intro","payload":{"id":"8800"}}]})");
    QTest::newRow("no modules") << QByteArray(R"({"id":"27000001","title":"刘慈欣"})");
    // The module is fine here; a title that is a number makes the whole record undecodable,
    // whereas a missing title merely falls back to the id.
    QTest::newRow("title of the wrong type")
        << QByteArray(R"({"title":5,"modules":[{"type":"work_collections","payload":{"id":"8800"}}]})");
    QTest::newRow("not JSON") << QByteArray("<html>维护中</html>");
}

void TestAuthorWorks::unusablePersonage()
{
    QFETCH(QByteArray, record);
    f->signIn();
    f->server().route("GET", kPersonagePath, FakeResponse::json(record));
    QCOMPARE(sessionErrorKind(TestSupport::failureOf(client().fetchAuthorWorks(u"27000001"_s, 0, 20))),
             Kind::InvalidResponse);
    // The cache is still empty after the first failure, so this call also reads the record and
    // fails on it in the same way.
    QCOMPARE(sessionErrorKind(TestSupport::failureOf(client().fetchWorksPage(u"27000001"_s, 0, 20))),
             Kind::InvalidResponse);
    // A record that fails leaves no cache entry behind, and no works request is sent for it.
    QVERIFY(f->manager->collectionIDs().isEmpty());
    QCOMPARE(f->server().requestCount("GET", kWorksPath), 0);
}

void TestAuthorWorks::undecodableWorks()
{
    f->signIn();
    f->manager->collectionIDs().insert(u"27000001"_s, u"8800"_s);
    // Both keys are required and total must be a JSON number: the answers lack total, lack works,
    // and give total as text.
    for (const QByteArray &answer : {QByteArray(R"({"works":[]})"), QByteArray(R"({"total":3})"),
                                     QByteArray(R"({"total":"3","works":[]})")}) {
        f->server().route("GET", kWorksPath, FakeResponse::json(answer));
        QCOMPARE(sessionErrorKind(TestSupport::failureOf(client().fetchWorksPage(u"27000001"_s, 0, 20))),
                 Kind::InvalidResponse);
    }
}

void TestAuthorWorks::withoutSessionSendsNothing()
{
    // The cached id rules out a missing collection as the cause: it is the session that is
    // checked, before any request is made.
    f->manager->collectionIDs().insert(u"27000001"_s, u"8800"_s);
    QCOMPARE(sessionErrorKind(TestSupport::failureOf(client().fetchAuthorWorks(u"27000001"_s, 0, 20))),
             Kind::NotConnected);
    QCOMPARE(sessionErrorKind(TestSupport::failureOf(client().fetchWorksPage(u"27000001"_s, 0, 20))),
             Kind::NotConnected);
    QCOMPARE(f->server().requestCount(), 0);
}

// Maps the same six records as firstPage, but one by one, to show which are dropped: positions 2,
// 3 and 4. That leaves 0, 1 and 5, the three works firstPage finds.
void TestAuthorWorks::mapWork()
{
    const auto answer = DoubanWorksResponse::fromJson(QJsonDocument::fromJson(fixture(u"works.json"_s)).object(),
                                                      QString());
    QList<std::optional<AuthorWork>> mapped;
    for (const auto &record : answer.works)
        mapped.append(DoubanAuthorClient::mapWork(record));
    QCOMPARE(mapped.size(), 6);

    const AuthorWork &full = *mapped.at(0);
    QCOMPARE(full.subjectId, u"2567698"_s);
    QCOMPARE(full.isbn, std::nullopt);
    QCOMPARE(full.title, u"三体"_s);
    QCOMPARE(full.cover, u"http://img.douban.test/l/1.jpg"_s);
    QCOMPARE(full.author, u"刘慈欣"_s); // the first of two "作者" rows
    QCOMPARE(full.publisher, u"重庆出版社"_s);
    QCOMPARE(full.published, u"2008"_s);
    QCOMPARE(full.shortInfo, u"刘慈欣 / 2008 / 重庆出版社"_s);
    QCOMPARE(full.rating, 8.8);
    QCOMPARE(full.ratingCount, 12345);
    QCOMPARE(full.roles, QStringList{u"作者"_s});
    QCOMPARE(full.url, u"https://book.douban.test/subject/2567698/"_s);

    // Details missing from the record become nullopt, not an empty text or 0, and the roles an
    // empty list, so "unknown" stays distinct from a real value.
    const AuthorWork &bare = *mapped.at(1);
    QCOMPARE(bare.cover, u"http://img.douban.test/n/2.jpg"_s);
    QCOMPARE(bare.author, std::nullopt);
    QCOMPARE(bare.publisher, std::nullopt);
    QCOMPARE(bare.published, std::nullopt);
    QCOMPARE(bare.shortInfo, std::nullopt);
    QCOMPARE(bare.rating, std::nullopt);
    QCOMPARE(bare.ratingCount, std::nullopt);
    QVERIFY(bare.roles.isEmpty());
    QCOMPARE(bare.url, std::nullopt);

    QVERIFY(!mapped.at(2)); // no title
    QVERIFY(!mapped.at(3)); // no subject
    QVERIFY(!mapped.at(4)); // no id
    QVERIFY(mapped.at(5));  // empty texts are texts
}

void TestAuthorWorks::picture_data()
{
    QTest::addColumn<QByteArray>("cover");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("large") << QByteArray(R"({"large":{"url":"l"},"normal":{"url":"n"}})") << std::optional(u"l"_s);
    // The fallback depends on the address, not on the object: a large picture without one gives
    // way to the normal picture, so the result is "n".
    QTest::newRow("large without url") << QByteArray(R"({"large":{},"normal":{"url":"n"}})") << std::optional(u"n"_s);
    QTest::newRow("normal only") << QByteArray(R"({"normal":{"url":"n"}})") << std::optional(u"n"_s);
    // A null address counts as absent.
    QTest::newRow("neither") << QByteArray(R"({"large":{"url":null}})") << std::optional<QString>();
}

void TestAuthorWorks::picture()
{
    QFETCH(QByteArray, cover);
    QFETCH(std::optional<QString>, expected);
    const auto decoded = DoubanWorkSubject::Cover::fromJson(QJsonDocument::fromJson(cover).object(), QString());
    QCOMPARE(DoubanAuthorClient::picture(decoded), expected);
    // A subject without any cover gives no picture either, so callers need not test for it first.
    QCOMPARE(DoubanAuthorClient::picture(std::nullopt), std::nullopt);
}

// Runs with a QCoreApplication, which provides the event loop without needing a display. The moc
// file is included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAuthorWorks)
#include "tst_authorworks.moc"
