// Douban author search through the fake search and book sites: the page's embedded
// data, the choice of hits, the personage ids and which links may be read.
#include "LookupTestSupport.h"
#include "core/Network.h"
#include "douban/DoubanAuthorClient.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Kind = DoubanSessionError::Kind;
using StateKind = DoubanConnectionState::Kind;

// The rows of personageFromTheAuthorPage_data hold whole responses, which QTest stores and fetches
// as meta-typed values.
Q_DECLARE_METATYPE(FakeResponse)

namespace {

const QString kSearchHost = u"search.douban.test"_s;
const QString kBookHost = u"book.douban.test"_s;
const QString kSearchPath = u"/book/subject_search"_s;

// Builds a search page around the given items. A second assignment follows the data, so a reader
// has to find where the first object ends and cannot take the rest of the script.
QByteArray pageWith(const QJsonArray &items)
{
    return "<html><script>window.__DATA__ = " + jsonBytes(QJsonObject{{u"items"_s, items}})
           + ";\nwindow.__USER__ = {};</script></html>";
}

// The id is a QJsonValue because hits may carry it as a number or as a string; startAndCount uses
// both for the same author.
QJsonObject authorItem(const QJsonValue &id, const QString &title, const QString &url)
{
    return QJsonObject{{u"id"_s, id}, {u"tpl_name"_s, u"search_common"_s}, {u"title"_s, title}, {u"url"_s, url}};
}

// A hit for a book: it differs from an author hit in template name and link, yields no result, and
// still takes up a position in the list.
QJsonObject bookItem(int id)
{
    return QJsonObject{{u"id"_s, id},
                       {u"tpl_name"_s, u"search_subject"_s},
                       {u"title"_s, u"书"_s},
                       {u"url"_s, u"http://book.douban.test/subject/%1/"_s.arg(id)}};
}

// The id of a result is its personage id where one was found and otherwise the id of the search
// hit, so this list shows which of the two each hit ended with.
QStringList ids(const QList<DoubanAuthorSearchResult> &results)
{
    QStringList list;
    for (const auto &result : results)
        list.append(result.id());
    return list;
}

} // namespace

// Most tests sign in, route a search page and possibly author pages on the fake server, run a
// search, then check both the results and the requests that were sent. Counting requests matters
// as much as the results, since it shows which author pages were read. Tests with a matching _data
// function run once per row, with init and cleanup around each row, so no cookies, routes or
// recorded requests carry over.
class TestAuthorSearch : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fixturePage();
    void blankKeywordSendsNothing();
    void withoutSessionSendsNothing();
    void startAndCount_data();
    void startAndCount();
    void personageFromTheAuthorPage_data();
    void personageFromTheAuthorPage();
    void onlyDoubanLinksAreRead_data();
    void onlyDoubanLinksAreRead();
    void authorPageCookiesAreItsOwn();
    void expiredAuthorPageKeepsTheHit();
    void embeddedData_data();
    void embeddedData();
    void unreadablePage_data();
    void unreadablePage();
    void refusedSearchPage();
    void introduction_data();
    void introduction();

private:
    // For searches expected to succeed; tests of failing searches call the client themselves and
    // pass the task to TestSupport::failureOf.
    QList<DoubanAuthorSearchResult> search(const QString &keyword, qint64 start = 0, qint64 count = 20);

    std::unique_ptr<LookupFixture> f;
};

void TestAuthorSearch::init()
{
    f = std::make_unique<LookupFixture>();
    // A failed check here makes QTest skip the test function, so the tests can use the manager
    // without checking it.
    QVERIFY(f->start());
}

void TestAuthorSearch::cleanup()
{
    // The manager is the fixture's last member and so is destroyed first, while the network and
    // the clock it was given still exist.
    f.reset();
}

QList<DoubanAuthorSearchResult> TestAuthorSearch::search(const QString &keyword, qint64 start, qint64 count)
{
    // The client is a temporary that lives to the end of this full expression, so it is still
    // there while await runs the search. Keep both in one statement.
    return TestSupport::await(DoubanAuthorClient(f->manager.get()).searchAuthors(keyword, start, count));
}

void TestAuthorSearch::fixturePage()
{
    f->signIn();
    f->server().route("GET", kSearchPath, FakeResponse::html(TestSupport::fixture(u"douban/fixtures/author_search.html"_s)));
    // The link in this page turns author 4568261 into personage 27000001, the first id expected
    // below.
    f->server().route("GET", u"/author/4568261/"_s,
                      FakeResponse::html("<a href=\"https://www.douban.test/personage/27000001/\">作者主页</a>"));
    // Makes one author page fail, to show that the search as a whole still succeeds.
    f->server().route("GET", u"/author/300/"_s, FakeResponse::empty(403));

    // The blanks around the keyword must be trimmed, while the inner space and the plus signs must
    // survive as %20 and %2B; a bare plus in a query can be read as a space.
    const auto results = search(u"  C++ 刘慈欣\n"_s);

    // The search page is requested before any author page, so it is the first request recorded.
    const RecordedRequest request = f->server().requests().at(0);
    QCOMPARE(request.host, kSearchHost);
    QCOMPARE(request.target,
             QByteArray("/book/subject_search?search_text=C%2B%2B%20%E5%88%98%E6%85%88%E6%AC%A3&cat=1001"));
    QCOMPARE(request.header("Referer"), QByteArray("http://book.douban.test"));
    QCOMPARE(sentCookieNames(request), QStringList({u"dbcl2"_s, u"ck"_s}));

    // Book hits, a repeated id, a blank title, another template, a link without
    // "/author/" and hits without id are passed over.
    QCOMPARE(ids(results), QStringList({u"27000001"_s, u"27000200"_s, u"300"_s, u"400"_s}));
    const AuthorReference &first = results.at(0).author;
    QCOMPARE(first.personageID, u"27000001"_s);
    QCOMPARE(first.name, u"刘慈欣"_s);
    QCOMPARE(first.avatarURL, u"http://img.douban.test/author/l.jpg"_s);
    QCOMPARE(first.profileURL, u"http://book.douban.test/author/4568261/"_s);
    QCOMPARE(first.intro, u"中国科幻作家"_s);
    QCOMPARE(first.worksCount, std::nullopt);
    QCOMPARE(results.at(0).subtitle, u"中国科幻作家"_s);
    QCOMPARE(results.at(0).typeName, u"作者"_s);
    // The link that names the personage (in any letter case) needs no page.
    QCOMPARE(results.at(1).author.personageID, u"27000200"_s);
    // A failed author page still returns the hit, under the page's own id.
    QCOMPARE(results.at(2).author.personageID, std::nullopt);
    // The introduction comes from the search hit, so it is there although the author page was
    // refused.
    QCOMPARE(results.at(2).author.intro, u"译者"_s);
    QCOMPARE(results.at(3).author.personageID, std::nullopt);

    QStringList pages;
    for (const auto &sent : f->requestsTo(kBookHost))
        pages.append(QString::fromLatin1(sent.target));
    // Only the first and third hits needed a page. The fourth has no personage id either, yet
    // nothing was requested for it.
    QCOMPARE(pages, QStringList({u"/author/4568261/"_s, u"/author/300/"_s}));
    // One search page and two author pages.
    QCOMPARE(f->server().requestCount(), 3);
    QCOMPARE(f->requestsTo(kBookHost).at(0).header("Referer"), QByteArray("http://book.douban.test"));
    // The 403 from author page 300 must not cost the session, unlike the 401 in
    // expiredAuthorPageKeepsTheHit.
    QCOMPARE(f->manager->state().kind, StateKind::Connected);
}

void TestAuthorSearch::blankKeywordSendsNothing()
{
    // A session whose login has run out: a blank search must not even look at it.
    f->manager->accept({makeCookie("dbcl2", "\"1:x\"", u".douban.test"_s, f->douban.now.addSecs(60))});
    // The manager's clock reads this field, so moving it 120 seconds on takes the login past its
    // 60 seconds without any waiting.
    f->douban.now = f->douban.now.addSecs(120);
    // U+3000, the ideographic space, has to count as blank too.
    QVERIFY(search(u" \n\t\u3000"_s).isEmpty());
    QCOMPARE(f->server().requestCount(), 0);
    // Still Connected although the login cookie is past its expiry: the search returned before the
    // session was examined.
    QCOMPARE(f->manager->state().kind, StateKind::Connected);
}

// No signIn here, so the search must fail with an exception before anything goes out, and not
// return an empty list.
void TestAuthorSearch::withoutSessionSendsNothing()
{
    const auto error = TestSupport::failureOf(DoubanAuthorClient(f->manager.get()).searchAuthors(u"刘慈欣"_s, 0, 20));
    QCOMPARE(sessionErrorKind(error), Kind::NotConnected);
    QCOMPARE(TestSupport::messageOf(error), u"请先登录"_s);
    QCOMPARE(f->server().requestCount(), 0);
}

// The positions refer to the six items routed in startAndCount: 0 and 1 are books, 2 is author 1,
// 3 is author 2, 4 is author 1 again and 5 is author 3. The start counts positions in that whole
// list, while the count limits the author hits taken from it.
void TestAuthorSearch::startAndCount_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("authorPages");
    QTest::newRow("all") << qint64(0) << qint64(20) << QStringList{u"1"_s, u"2"_s, u"3"_s} << 3;
    // Position 2 is the first author, so skipping the two books gives the same result as starting
    // at 0.
    QTest::newRow("start counts every item") << qint64(2) << qint64(20) << QStringList{u"1"_s, u"2"_s, u"3"_s} << 3;
    // Item 2 is before the start, so the later item with the same id is taken.
    QTest::newRow("start inside the hits") << qint64(3) << qint64(20) << QStringList{u"2"_s, u"1"_s, u"3"_s} << 3;
    // A negative start behaves like 0.
    QTest::newRow("negative start") << qint64(-4) << qint64(20) << QStringList{u"1"_s, u"2"_s, u"3"_s} << 3;
    // Nine is beyond the six items, which gives an empty result and no error.
    QTest::newRow("start past the end") << qint64(9) << qint64(20) << QStringList{} << 0;
    // The limit applies before author pages are read: with two hits taken, the page of author 3 is
    // never requested.
    QTest::newRow("count limits the pages read") << qint64(0) << qint64(2) << QStringList{u"1"_s, u"2"_s} << 2;
    QTest::newRow("count 0") << qint64(0) << qint64(0) << QStringList{} << 0;
    // A negative count behaves like 0 and does not mean "no limit".
    QTest::newRow("negative count") << qint64(0) << qint64(-1) << QStringList{} << 0;
}

void TestAuthorSearch::startAndCount()
{
    QFETCH(qint64, start);
    QFETCH(qint64, count);
    QFETCH(QStringList, expected);
    QFETCH(int, authorPages);
    f->signIn();
    // Author 1 appears twice, once with a numeric id and once with a string id. Both count as the
    // same author, so only the first one at or after the start is returned.
    f->server().route("GET", kSearchPath,
                      FakeResponse::html(pageWith(
                          {bookItem(10), bookItem(11), authorItem(1, u"甲"_s, u"http://book.douban.test/author/1/"_s),
                           authorItem(2, u"乙"_s, u"http://book.douban.test/author/2/"_s),
                           authorItem(u"1"_s, u"甲again"_s, u"http://book.douban.test/author/1/"_s),
                           authorItem(3, u"丙"_s, u"http://book.douban.test/author/3/"_s)})));
    // Without a personage link in the page, each hit keeps its own id, which makes the expected
    // lists easy to match to the items.
    f->server().route("GET", u"/author/*"_s, FakeResponse::html("<p>没有人物链接</p>"));
    QCOMPARE(ids(search(u"甲"_s, start, count)), expected);
    QCOMPARE(f->requestsTo(kBookHost).size(), authorPages);
    // The search page is requested once in every row, even where the start or the count leaves
    // nothing to return.
    QCOMPARE(f->requestsTo(kSearchHost).size(), 1);
}

void TestAuthorSearch::personageFromTheAuthorPage_data()
{
    QTest::addColumn<FakeResponse>("authorPage");
    QTest::addColumn<QString>("expectedID");
    // Single quotes and no slash after the number, unlike the link in fixturePage; both forms must
    // be found.
    QTest::newRow("in the page") << FakeResponse::html("<a href='https://www.douban.test/personage/27000009'>主页</a>")
                                 << u"27000009"_s;
    // After the redirect the address itself names the personage; the page served there contains no
    // link.
    QTest::newRow("in the final address")
        << FakeResponse::redirect("http://www.douban.test/personage/27000008/") << u"27000008"_s;
    // The path looks right but the host is not a Douban one, so the hit falls back to its own id,
    // 9.
    QTest::newRow("another domain's personage is none")
        << FakeResponse::html("<a href='https://www.example.test/personage/27000007/'>x</a>") << u"9"_s;
    // An HTTP error and a dropped connection are treated alike: the hit is kept under its own id
    // and the search does not fail.
    QTest::newRow("page refused") << FakeResponse::empty(500) << u"9"_s;
    QTest::newRow("connection dropped") << FakeResponse::closeConnection() << u"9"_s;
}

void TestAuthorSearch::personageFromTheAuthorPage()
{
    QFETCH(FakeResponse, authorPage);
    QFETCH(QString, expectedID);
    f->signIn();
    f->server().route("GET", kSearchPath,
                      FakeResponse::html(pageWith({authorItem(9, u"甲"_s, u"http://book.douban.test/author/9/"_s)})));
    f->server().route("GET", u"/author/9/"_s, authorPage);
    // Answers the target of the redirect row. Its text holds no id, so 27000008 can come only from
    // the final address.
    f->server().route("GET", u"/personage/*"_s, FakeResponse::html("<p>人物</p>"));
    const auto results = search(u"甲"_s);
    QCOMPARE(ids(results), QStringList{expectedID});
    // Id 9 is the hit's own, so seeing it must go together with an empty personage id.
    QCOMPARE(results.at(0).author.personageID.has_value(), expectedID != u"9"_s);
}

// A link that may not be read costs only the page, not the hit: the result is returned in every
// row, and the column says whether a second request is expected.
void TestAuthorSearch::onlyDoubanLinksAreRead_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("read");
    QTest::newRow("Douban book site") << u"http://book.douban.test/author/1/"_s << true;
    QTest::newRow("upper-case Douban host") << u"http://BOOK.DOUBAN.TEST/author/1/"_s << true;
    QTest::newRow("foreign host") << u"http://evil.test/author/1/"_s << false;
    // The Douban name must end the host, not just occur in it; this host belongs to evil.test.
    QTest::newRow("look-alike host") << u"http://douban.test.evil.test/author/1/"_s << false;
    // Ends in the same letters as the Douban domain, but without a dot before them it is a
    // different domain.
    QTest::newRow("suffix without dot") << u"http://notdouban.test/author/1/"_s << false;
    QTest::newRow("other scheme") << u"ftp://book.douban.test/author/1/"_s << false;
    QTest::newRow("relative link") << u"/author/1/"_s << false;
    // What stands before the @ is user info, so the host of this address is evil.test.
    QTest::newRow("user info trick") << u"http://book.douban.test@evil.test/author/1/"_s << false;
}

void TestAuthorSearch::onlyDoubanLinksAreRead()
{
    QFETCH(QString, link);
    QFETCH(bool, read);
    f->signIn();
    f->server().route("GET", kSearchPath, FakeResponse::html(pageWith({authorItem(1, u"甲"_s, link)})));
    // Routed in every row, so that a link followed by mistake would get an answer.
    f->server().route("GET", u"/author/1/"_s, FakeResponse::html("<p>作者</p>"));
    const auto results = search(u"甲"_s);
    QCOMPARE(ids(results), QStringList{u"1"_s});
    const auto requests = f->server().requests();
    QCOMPARE(requests.size(), read ? 2 : 1);
    // For notdouban.test the suffix alone would hold, so there the number of requests decides.
    for (const auto &request : requests)
        QVERIFY2(request.host.endsWith(u"douban.test"_s, Qt::CaseInsensitive) && !request.host.contains(u"evil"_s),
                 qPrintable(request.host));
}

// Domains without a leading dot name a single host. The "deep" cookie is valid for the whole
// domain, but its path limits it to the author page, so the search request must not carry it.
void TestAuthorSearch::authorPageCookiesAreItsOwn()
{
    // Cookies of one Douban host stay with that host.
    f->signIn({makeCookie("sid", "S", u"search.douban.test"_s), makeCookie("bk", "B", u"book.douban.test"_s),
               makeCookie("deep", "D", u".douban.test"_s, {}, u"/author/1/"_s)});
    f->server().route("GET", kSearchPath,
                      FakeResponse::html(pageWith({authorItem(1, u"甲"_s, u"http://book.douban.test/author/1/"_s)})));
    f->server().route("GET", u"/author/1/"_s, FakeResponse::html("<p>作者</p>"));
    search(u"甲"_s);
    QCOMPARE(sentCookieNames(f->requestsTo(kSearchHost).at(0)), QStringList({u"dbcl2"_s, u"ck"_s, u"sid"_s}));
    QCOMPARE(sentCookieNames(f->requestsTo(kBookHost).at(0)),
             QStringList({u"dbcl2"_s, u"ck"_s, u"bk"_s, u"deep"_s}));
}

// A 401 from an author page does end the session, but the hits already read from the search page
// are returned under their own ids. Whether the second author page is still requested after that
// is left open here.
void TestAuthorSearch::expiredAuthorPageKeepsTheHit()
{
    f->signIn();
    f->server().route("GET", kSearchPath,
                      FakeResponse::html(pageWith({authorItem(1, u"甲"_s, u"http://book.douban.test/author/1/"_s),
                                                     authorItem(2, u"乙"_s, u"http://book.douban.test/author/2/"_s)})));
    f->server().route("GET", u"/author/1/"_s, FakeResponse::empty(401));
    f->server().route("GET", u"/author/2/"_s, FakeResponse::html("<p>作者</p>"));
    QCOMPARE(ids(search(u"甲"_s)), QStringList({u"1"_s, u"2"_s}));
    QCOMPARE(f->manager->state().kind, StateKind::Expired);
}

void TestAuthorSearch::embeddedData_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QStringList>("names");

    // The link names the personage: no author page is read.
    const auto hit = [](const QString &title) {
        // The personage address sits in the query of the link, which is enough to yield id 5
        // without a request.
        const QString link = u"http://book.douban.test/author/1/?p=douban.test/personage/5/"_s;
        return jsonBytes(QJsonObject{{u"items"_s, QJsonArray{authorItem(1, title, link)}}});
    };
    QTest::newRow("a title holding };") << "<script>window.__DATA__ = " + hit(u"余华 {作品};"_s) + ";</script>"
                                        << QStringList{u"余华 {作品};"_s};
    // The items are empty, so an empty result is right here; cutting the data at the first "};"
    // would leave broken JSON and an error.
    QTest::newRow("a key holding };") << QByteArray(R"(<script>window.__DATA__ = {"items":[],"};":true};</script>)")
                                      << QStringList{};
    // In the JSON the title's quotation marks and its final backslash are escaped, so the scan has
    // to step over each pair to see where the string really closes.
    QTest::newRow("escaped quotation marks and backslashes")
        << "<script>window.__DATA__ = " + hit(u"他说\"};\"\\"_s) + ";</script>" << QStringList{u"他说\"};\"\\"_s};
    QTest::newRow("more script after the data")
        << "<script>window.__DATA__ = " + hit(u"甲"_s)
               + ";var more = {\"text\": \"};\"};\nwindow.__USER__ = {};</script><script>var x = 1;</script>"
        << QStringList{u"甲"_s};
    // With no semicolon to look for, only the matching of brackets shows where the data ends.
    QTest::newRow("more script after data without a semicolon")
        << "<script>window.__DATA__ = " + hit(u"甲"_s) + "\nwindow.__USER__ = {\"a\": [1]};</script>"
        << QStringList{u"甲"_s};
    // The first assignment has no object on its right side and is passed over. The second counts,
    // although a line break separates the brace from the equals sign, and the third, with no
    // items, must not replace it.
    QTest::newRow("the first assignment of an object counts")
        << "<script>window.__DATA__ = window.__DATA__ || null;\nwindow.__DATA__ =\n" + hit(u"乙"_s)
               + ";\nwindow.__DATA__ = {\"items\": []};</script>"
        << QStringList{u"乙"_s};
}

void TestAuthorSearch::embeddedData()
{
    QFETCH(QByteArray, page);
    QFETCH(QStringList, names);
    f->signIn();
    f->server().route("GET", kSearchPath, FakeResponse::html(page));
    QStringList found;
    for (const DoubanAuthorSearchResult &result : search(u"甲"_s))
        found.append(result.author.name);
    QCOMPARE(found, names);
    // Just the search page: the hits name their personage in the link, and the row without hits
    // has no author to look up.
    QCOMPARE(f->server().requestCount(), 1);
}

// All rows must end in the same InvalidResponse error. An empty list would wrongly tell the caller
// that the search found nothing.
void TestAuthorSearch::unreadablePage_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::newRow("no data assignment") << QByteArray("<html><p>搜索结果</p></html>");
    // The brackets balance, so it is the parsing as JSON that has to reject this one.
    QTest::newRow("data is not JSON") << QByteArray("<script>window.__DATA__ = {items: [1,2]};</script>");
    // Missing items are an error, whereas an empty items array is a valid answer without hits.
    QTest::newRow("data without items") << QByteArray("<script>window.__DATA__ = {\"count\": 0};</script>");
    // The last quotation mark opens a string that runs to the end of the page, so the closing
    // brace is part of the text.
    QTest::newRow("data that never closes")
        << QByteArray("<script>window.__DATA__ = {\"items\": [], \"text\": \"};</script>");
    QTest::newRow("a bracket of the wrong kind") << QByteArray("<script>window.__DATA__ = {\"items\": [}]};</script>");
    // A title that is a number makes the whole page unreadable; the item is not simply skipped.
    QTest::newRow("items of the wrong type")
        << QByteArray("<script>window.__DATA__ = {\"items\": [{\"title\": 5}]};</script>");
    // The data itself is valid and empty. The padding alone equals the limit, so with the script
    // in front the answer is over it, and size is the only reason to fail.
    QTest::newRow("oversized page")
        << QByteArray("<script>window.__DATA__ = {\"items\": []};</script>" + QByteArray(Network::RequestPolicy::douban().maxAnswerBytes, ' '));
}

void TestAuthorSearch::unreadablePage()
{
    QFETCH(QByteArray, page);
    f->signIn();
    f->server().route("GET", kSearchPath, FakeResponse::html(page));
    const auto error = TestSupport::failureOf(DoubanAuthorClient(f->manager.get()).searchAuthors(u"甲"_s, 0, 20));
    QCOMPARE(sessionErrorKind(error), Kind::InvalidResponse);
    QCOMPARE(TestSupport::messageOf(error), u"返回了无法识别的数据"_s);
}

void TestAuthorSearch::refusedSearchPage()
{
    // 403 is a refusal here, not a lost session.
    f->signIn();
    // The same status on an author page is tolerated, but without the search page there is nothing
    // to return, so here it becomes an error.
    f->server().route("GET", kSearchPath, FakeResponse::html("<p>禁止访问</p>", 403));
    const auto error = TestSupport::failureOf(DoubanAuthorClient(f->manager.get()).searchAuthors(u"甲"_s, 0, 20));
    QCOMPARE(sessionErrorKind(error), Kind::RequestRejected);
    // The kind is compared first because a failed comparison ends the test; for other exceptions
    // diagnosticOf returns nothing to dereference.
    QCOMPARE(diagnosticOf(error)->statusCode, 403);
    QCOMPARE(f->manager->state().kind, StateKind::Connected);
}

void TestAuthorSearch::introduction_data()
{
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<std::optional<QString>>("intro");
    QTest::newRow("abstract_2 preferred")
        << QJsonObject{{u"abstract"_s, u"甲"_s}, {u"abstract_2"_s, u"乙"_s}} << std::optional(u"乙"_s);
    // An empty string counts as present and does not fall back to "abstract"; only a missing or
    // null value does.
    QTest::newRow("empty abstract_2 is kept")
        << QJsonObject{{u"abstract"_s, u"甲"_s}, {u"abstract_2"_s, u""_s}} << std::optional(QString(u""_s));
    QTest::newRow("abstract only") << QJsonObject{{u"abstract"_s, u"甲"_s}} << std::optional(u"甲"_s);
    QTest::newRow("null abstract_2") << QJsonObject{{u"abstract"_s, u"甲"_s}, {u"abstract_2"_s, QJsonValue()}}
                                     << std::optional(u"甲"_s);
    // With neither field the introduction is absent, which is not the same as empty.
    QTest::newRow("neither") << QJsonObject{} << std::optional<QString>();
}

void TestAuthorSearch::introduction()
{
    QFETCH(QJsonObject, extra);
    QFETCH(std::optional<QString>, intro);
    f->signIn();
    // The link names personage 5, so no author page is needed and the search hit is the only
    // source of the introduction.
    QJsonObject item = authorItem(1, u"甲"_s, u"http://book.douban.test/author/1/?p=douban.test/personage/5/"_s);
    // Adds the row's fields to the plain hit; insert would replace a field of the same name.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        item.insert(it.key(), it.value());
    f->server().route("GET", kSearchPath, FakeResponse::html(pageWith({item})));
    const auto results = search(u"甲"_s);
    QCOMPARE(results.size(), 1);
    // Comparing optionals keeps "no introduction" apart from an empty one, which the second and
    // last rows depend on.
    QCOMPARE(results.at(0).author.intro, intro);
    QCOMPARE(results.at(0).subtitle, intro);
    // With a personage known, the author's id is 5 and not the hit's own 1.
    QCOMPARE(results.at(0).author.id, u"5"_s);
    QCOMPARE(f->server().requestCount(), 1);
}

QTEST_GUILESS_MAIN(TestAuthorSearch)
#include "tst_authorsearch.moc"
