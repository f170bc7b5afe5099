// Finding a Douban book by ISBN and reading book pages through the fake Douban sites:
// the ISBN rule, the mobile search and its search-page fallback, the request headers,
// the session rules and the answer size cap.
#include "LookupTestSupport.h"
#include "backend/APIClient.h"
#include "core/Network.h"
#include "douban/DoubanBookClient.h"
#include "douban/DoubanRecords.h"

#include <QElapsedTimer>
#include <QTest>

using namespace Qt::StringLiterals;
using Kind = DoubanSessionError::Kind;
using StateKind = DoubanConnectionState::Kind;

// Qt Test carries column values through QVariant, so a type used with addColumn and QFETCH has to
// be known to the meta-type system. The macro belongs at global scope, outside the unnamed
// namespace below, and before the first use of the type.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(FakeResponse)

namespace {

const QString kMobileHost = u"m.douban.test"_s;
// The two hosts tell the steps of a lookup apart in the recorded requests: the mobile search goes
// to kMobileHost, while the search page and the subject page both go to kBookHost.
const QString kBookHost = u"book.douban.test"_s;
const QString kISBN = u"9787536692930"_s;
const QByteArray kUserAgent = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15";

// Builds the smallest page these tests accept as a book: a title span and an info block with one
// author. It holds no subject id, ISBN or rating, so a test that sees an id or ISBN in the parsed
// detail knows it came from the call's arguments.
QByteArray bookPage(const QString &title = u"三体"_s)
{
    return (u"<html><body><span property=\"v:itemreviewed\">"_s + title
            + u"</span><div id=\"info\"><span class=\"pl\">作者:</span> 刘慈欣<br/></div></body></html>"_s)
        .toUtf8();
}

// Puts the single book entry in the top-level items list with its id in target_id, which is one of
// the shapes covered by subjectIDFromSearch_data().
QByteArray mobileAnswer(const QString &subjectID)
{
    return jsonBytes(QJsonObject{
        {u"items"_s, QJsonArray{QJsonObject{{u"target_type"_s, u"book"_s}, {u"target_id"_s, subjectID}}}}});
}

QString messageOf(const std::exception_ptr &error)
{
    return TestSupport::messageOf(error);
}

} // namespace

// The first three tests call the static parsing helpers directly and need no server. The others
// register routes on the fixture's server, call lookupBook() or fetchBookDetail(), wait for the
// value or the failure, and then check what was requested and which state the session manager is
// left in. Those last two checks matter as much as the result, since a lookup may try another
// source after some failures and must stop after others.
class TestDoubanBookClient : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Qt Test runs a slot named x_data first and then runs x once per row it added, with init()
    // and cleanup() around each run. Renaming one of a pair without the other breaks that link.
    void normalizedISBN_data();
    void normalizedISBN();
    void subjectIDFromSearch_data();
    void subjectIDFromSearch();
    void subjectIDFromSearchPage_data();
    void subjectIDFromSearchPage();

    void lookupThroughMobileSearch();
    void fallsBackToSearchPage_data();
    void fallsBackToSearchPage();
    void expiredSessionEndsTheLookup_data();
    void expiredSessionEndsTheLookup();
    void nothingFound();
    void searchPageFailure_data();
    void searchPageFailure();
    void invalidISBNSendsNothing_data();
    void invalidISBNSendsNothing();
    void withoutSessionSendsNothing();

    void fetchBookDetail();
    void bookPageFailures_data();
    void bookPageFailures();
    void subjectIDMustBeDigits_data();
    void subjectIDMustBeDigits();
    void oversizedAnswerIsUnrecognisable();
    void cancellationIsNoFallback();

private:
    // Rebuilt by init() for each test row, so routes, recorded requests, cookies and the clock do
    // not leak from one row into the next.
    std::unique_ptr<LookupFixture> f;
    // Unlike the fixture, this is not renewed by init(). cancellationIsNoFallback() cancels it, so
    // another test that used it would share that same token.
    CancellationToken token;
};

void TestDoubanBookClient::init()
{
    f = std::make_unique<LookupFixture>();
    // A failed check in init() makes Qt Test skip the test body, so no test runs against a server
    // that did not start.
    QVERIFY(f->start());
}

void TestDoubanBookClient::cleanup()
{
    f.reset();
}

void TestDoubanBookClient::normalizedISBN_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<std::optional<QString>>("expected");
    // Gives the value the exact type of the column. Qt Test checks the type of streamed row data
    // against the column type, so a bare QString would not do for an optional column.
    const auto valid = [](const char16_t *text) { return std::optional<QString>(QString::fromUtf16(text)); };
    QTest::newRow("hyphens") << u"978-7-5366-9293-0"_s << valid(u"9787536692930");
    QTest::newRow("blanks and ideographic space") << u" 978 7536\u3000692930 "_s << valid(u"9787536692930");
    // The separators go and the x becomes a capital, leaving nine digits and X, which is ten
    // characters. Hyphens are dropped wherever they stand.
    QTest::newRow("ISBN-10 with lower-case x") << u"7-5366-9293-x"_s << valid(u"753669293X");
    QTest::newRow("ISBN prefix dropped") << u"ISBN 978-7536692930"_s << valid(u"9787536692930");
    // An X in third place is accepted, so the rule looks at the permitted characters and the
    // length, not at the position of X or at a check digit.
    QTest::newRow("X anywhere") << u"12X4567890"_s << valid(u"12X4567890");
    // Both the digits and the hyphen are full-width here. The result is plain ASCII, which is what
    // later goes into the request address.
    QTest::newRow("full-width digits") << u"９７８－７５３６６９２９３０"_s << valid(u"9787536692930");
    QTest::newRow("Arabic-Indic digits") << u"٩٧٨٧٥٣٦٦٩٢٩٣٠"_s << valid(u"9787536692930");
    // The last digit takes two UTF-16 units, so code that walks the string one QChar at a time
    // would miss it, keep twelve digits and reject the input.
    QTest::newRow("digits outside the BMP") << u"978753669293\U0001D7CE"_s << valid(u"9787536692930");
    QTest::newRow("Han numerals are no digits") << u"九七八七五三六六九二九三〇"_s << std::optional<QString>();
    // Counting the Han zero as a digit would give thirteen and a valid result. Dropping it leaves
    // twelve, which is neither ten nor thirteen, so the input is refused.
    QTest::newRow("Han zero among digits") << u"978753669293〇"_s << std::optional<QString>();
    QTest::newRow("superscript and circled digits") << u"978753669293²①"_s << std::optional<QString>();
    QTest::newRow("five digits") << u"12345"_s << std::optional<QString>();
    QTest::newRow("empty") << QString() << std::optional<QString>();
    // The x is kept like a digit, not dropped like the letters of the ISBN prefix, so thirteen
    // digits plus x make fourteen characters and the length test fails.
    QTest::newRow("fourteen with a stray x") << u"9787536692930x"_s << std::optional<QString>();
}

void TestDoubanBookClient::normalizedISBN()
{
    QFETCH(QString, input);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(DoubanBookClient::normalizedISBN(input), expected);
}

void TestDoubanBookClient::subjectIDFromSearch_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<QString>>("expected");
    // The list nested under subjects is read first. Its movie entry is skipped and the book gives
    // 2, although the top-level list comes earlier in the text and offers 1.
    QTest::newRow("subjects before items")
        << QByteArray(R"({"items":[{"target_type":"book","target_id":"1"}],
                          "subjects":{"items":[{"target_type":"movie","target_id":"9"},
                                               {"target_type":"book","target_id":"2"}]}})")
        << std::optional(u"2"_s);
    QTest::newRow("target id") << QByteArray(R"({"items":[{"target_type":"book","target":{"id":"123"}}]})")
                               << std::optional(u"123"_s);
    // An id that is present but empty still counts: the result is an optional holding an empty
    // string, not a missing value, and target.id with 5 is not consulted.
    QTest::newRow("empty target_id is an id")
        << QByteArray(R"({"items":[{"target_type":"book","target_id":"","target":{"id":"5"}}]})")
        << std::optional(QString(u""_s));
    // The search stops at the first book entry even if it has no id, so the 7 behind it is not
    // used. The lookup then treats this answer as having no match.
    QTest::newRow("first book without id ends the search")
        << QByteArray(R"({"items":[{"target_type":"book"},{"target_type":"book","target_id":"7"}]})")
        << std::optional<QString>();
    QTest::newRow("type is case-sensitive") << QByteArray(R"({"items":[{"target_type":"Book","target_id":"7"}]})")
                                            << std::optional<QString>();
    QTest::newRow("no lists") << QByteArray("{}") << std::optional<QString>();
}

void TestDoubanBookClient::subjectIDFromSearch()
{
    QFETCH(QByteArray, json);
    QFETCH(std::optional<QString>, expected);
    // The row passes through the real JSON reader first, so these cases cover the reading of the
    // response as well as the choice of the entry.
    const auto response = DoubanSearchResponse::fromJson(QJsonDocument::fromJson(json).object(), QString());
    QCOMPARE(DoubanBookClient::subjectIDFromSearch(response), expected);
}

void TestDoubanBookClient::subjectIDFromSearchPage_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<std::optional<QString>>("expected");
    // The id is found although another key stands between it and the template name and a blank
    // precedes its colon.
    QTest::newRow("embedded data") << u"<script>{\"tpl_name\": \"search_subject\", \"x\": 1, \"id\" : 1234}</script>"_s
                                   << std::optional(u"1234"_s);
    QTest::newRow("link") << u"<a href=\"https://book.douban.com/subject/5678/\">书</a>"_s
                          << std::optional(u"5678"_s);
    // The link comes first in the text, so a plain first-match scan would give 5678. The embedded
    // data has priority and gives 1234.
    QTest::newRow("embedded data wins over an earlier link")
        << u"<a href=\"/subject/5678/\"></a><script>{\"tpl_name\":\"search_subject\",\"id\":1234}</script>"_s
        << std::optional(u"1234"_s);
    // An id next to a different template name does not count, and with no subject link to fall
    // back on there is no result.
    QTest::newRow("other template, no link") << u"{\"tpl_name\":\"search_common\",\"id\":1}"_s
                                             << std::optional<QString>();
    // Here full-width digits are refused, while normalizedISBN() converts them. A subject id goes
    // into a page address and must already be ASCII digits.
    QTest::newRow("non-ASCII digits are no id") << u"<a href=\"/subject/１２/\"></a>"_s << std::optional<QString>();
}

void TestDoubanBookClient::subjectIDFromSearchPage()
{
    QFETCH(QString, html);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(DoubanBookClient::subjectIDFromSearchPage(html), expected);
}

void TestDoubanBookClient::lookupThroughMobileSearch()
{
    f->signIn();
    f->server().route("GET", u"/rexxar/api/v2/search"_s, FakeResponse::json(mobileAnswer(u"2567698"_s)));
    f->server().route("GET", u"/subject/2567698/"_s, FakeResponse::html(bookPage()));

    // The input mixes full-width digits with an ASCII hyphen, so the ASCII q value checked below
    // shows that the ISBN is normalised before the search is sent.
    const DoubanBookLookup found =
        TestSupport::await(DoubanBookClient::lookupBook(f->manager.get(), u"９７８-７５３６６９２９３０"_s));
    QCOMPARE(found.subjectID, u"2567698"_s);
    QCOMPARE(found.detail.id, u"2567698"_s);
    QCOMPARE(found.detail.title, u"三体"_s);
    QCOMPARE(found.detail.author, u"刘慈欣"_s);
    QCOMPARE(found.detail.isbn, kISBN); // the normalised ISBN as hint

    const auto requests = f->server().requests();
    // One search and one subject page: a hit in the mobile search means the search page on the
    // book host is not requested.
    QCOMPARE(requests.size(), 2);
    const RecordedRequest &search = requests.at(0);
    QCOMPARE(search.host, kMobileHost);
    // The whole target is compared, so the order of the parameters and the empty type and loc_id
    // are part of the expectation.
    QCOMPARE(search.target,
             QByteArray("/rexxar/api/v2/search?q=9787536692930&type=&loc_id=&start=0&count=10&sort=relevance"));
    // The Referer is the root of the host being asked, so it differs between this request and the
    // subject page request below.
    QCOMPARE(search.header("Referer"), QByteArray("http://m.douban.test/"));
    QCOMPARE(search.header("Accept"), QByteArray("text/html,application/json"));
    QCOMPARE(search.header("User-Agent"), kUserAgent);
    // The list comparison also fixes the order in which the cookies are sent.
    QCOMPARE(sentCookieNames(search), QStringList({u"dbcl2"_s, u"ck"_s}));
    const RecordedRequest &page = requests.at(1);
    QCOMPARE(page.host, kBookHost);
    QCOMPARE(page.target, QByteArray("/subject/2567698/"));
    QCOMPARE(page.header("Referer"), QByteArray("http://book.douban.test/"));
    QCOMPARE(f->manager->state().kind, StateKind::Connected);
}

// These mobile answers give no usable id but say nothing against the login, so the lookup goes on
// to the search page. Answers that do concern the login are in expiredSessionEndsTheLookup_data().
void TestDoubanBookClient::fallsBackToSearchPage_data()
{
    QTest::addColumn<FakeResponse>("mobile");
    QTest::newRow("status 500") << FakeResponse::json("{}", 500);
    QTest::newRow("status 404") << FakeResponse::empty(404);
    QTest::newRow("not JSON") << FakeResponse::html("<html>维护中</html>");
    // This parses as JSON, but items is an object where a list is expected.
    QTest::newRow("JSON of the wrong shape") << FakeResponse::json(R"({"items":{"target_type":"book"}})");
    QTest::newRow("no book entry")
        << FakeResponse::json(R"({"items":[{"target_type":"movie","target_id":"1"}]})");
    // The second entry has an id of 1, yet the test expects 1234 from the search page, because the
    // first book entry decides.
    QTest::newRow("first book entry without id")
        << FakeResponse::json(R"({"items":[{"target_type":"book"},{"target_type":"book","target_id":"1"}]})");
    QTest::newRow("connection dropped") << FakeResponse::closeConnection();
    // The padding alone is as long as the permitted answer, so the surrounding keys and braces
    // push the total over the cap.
    QTest::newRow("oversized answer")
        << FakeResponse::json("{\"items\":[],\"pad\":\"" + QByteArray(Network::RequestPolicy::douban().maxAnswerBytes, 'a') + "\"}");
}

void TestDoubanBookClient::fallsBackToSearchPage()
{
    QFETCH(FakeResponse, mobile);
    f->signIn();
    f->server().route("GET", u"/rexxar/api/v2/search"_s, mobile);
    f->server().route("GET", u"/search/*"_s,
                      FakeResponse::html("<script>window.__DATA__ = {\"tpl_name\":\"search_subject\",\"id\":1234};"
                                         "</script>"));
    f->server().route("GET", u"/subject/1234/"_s, FakeResponse::html(bookPage(u"球状闪电"_s)));

    const DoubanBookLookup found = TestSupport::await(DoubanBookClient::lookupBook(f->manager.get(), kISBN));
    QCOMPARE(found.subjectID, u"1234"_s);
    QCOMPARE(found.detail.title, u"球状闪电"_s);
    // Filtering by host leaves out the mobile search, so the two remaining requests are the search
    // page and then the subject page it pointed to.
    const auto pages = f->requestsTo(kBookHost);
    QCOMPARE(pages.size(), 2);
    QCOMPARE(pages.at(0).target, QByteArray("/search/9787536692930"));
    QCOMPARE(pages.at(0).header("Referer"), QByteArray("http://book.douban.test/"));
    QCOMPARE(sentCookieNames(pages.at(0)), QStringList({u"dbcl2"_s, u"ck"_s}));
    // A mobile search that fails for reasons other than the login must not cost the user the
    // session.
    QCOMPARE(f->manager->state().kind, StateKind::Connected);
}

void TestDoubanBookClient::expiredSessionEndsTheLookup_data()
{
    QTest::addColumn<FakeResponse>("mobile");
    QTest::newRow("401") << FakeResponse::empty(401);
    QTest::newRow("403") << FakeResponse::empty(403);
    QTest::newRow("sent to the accounts service")
        << FakeResponse::redirect("http://accounts.douban.test/passport/login?source=book");
}

// An expired login ends the lookup at once. Trying the search page would send the same dead
// session to another host, so the test checks that the book host received nothing.
void TestDoubanBookClient::expiredSessionEndsTheLookup()
{
    QFETCH(FakeResponse, mobile);
    f->signIn();
    f->server().route("GET", u"/rexxar/api/v2/search"_s, mobile);
    // The login page answers normally, so if the redirect is followed, the expiry has to be
    // recognised from where it led. Judged by status and content alone, it would pass for a
    // non-JSON answer and start the fallback.
    f->server().route("GET", u"/passport/login"_s, FakeResponse::html("<html>登录</html>"));
    const auto error = TestSupport::failureOf(DoubanBookClient::lookupBook(f->manager.get(), kISBN));
    QCOMPARE(sessionErrorKind(error), Kind::Expired);
    QCOMPARE(messageOf(error), u"登录已过期，请重新登录"_s);
    QVERIFY(f->requestsTo(kBookHost).isEmpty());
    QCOMPARE(f->manager->state().kind, StateKind::Expired);
}

// Both searches answer properly but contain no book. That is reported as an APIClientError and not
// as a session error, and the two requests show that no subject page was asked for.
void TestDoubanBookClient::nothingFound()
{
    f->signIn();
    f->server().route("GET", u"/rexxar/api/v2/search"_s, FakeResponse::json(R"({"items":[]})"));
    f->server().route("GET", u"/search/*"_s, FakeResponse::html("<html><p>没有找到</p></html>"));
    const auto error = TestSupport::failureOf(DoubanBookClient::lookupBook(f->manager.get(), kISBN));
    QVERIFY(TestSupport::holds<APIClientError>(error));
    QCOMPARE(messageOf(error), u"未找到该 ISBN 对应的图书"_s);
    QCOMPARE(f->server().requestCount(), 2);
}

// The search page is the last source, so its failure reaches the caller, whereas a failed mobile
// search is passed over.
void TestDoubanBookClient::searchPageFailure_data()
{
    QTest::addColumn<FakeResponse>("searchPage");
    QTest::addColumn<QString>("message");
    QTest::newRow("refused") << FakeResponse::html("<html>error</html>", 502) << u"请求失败"_s;
    // The bytes 0xFF and 0xFE cannot occur in UTF-8. The page also holds a link that would match
    // as subject 1, so the test shows that undecodable text is refused before it is searched.
    QTest::newRow("not UTF-8") << FakeResponse::bytes("<a href=\"/subject/1/\">\xff\xfe</a>", "text/html")
                               << u"服务器返回了无法识别的数据"_s;
    QTest::newRow("forbidden is expired") << FakeResponse::empty(403) << u"登录已过期，请重新登录"_s;
}

void TestDoubanBookClient::searchPageFailure()
{
    QFETCH(FakeResponse, searchPage);
    QFETCH(QString, message);
    f->signIn();
    // The mobile search fails in each row so that the lookup reaches the search page under test.
    f->server().route("GET", u"/rexxar/api/v2/search"_s, FakeResponse::empty(500));
    f->server().route("GET", u"/search/*"_s, searchPage);
    const auto error = TestSupport::failureOf(DoubanBookClient::lookupBook(f->manager.get(), kISBN));
    QCOMPARE(messageOf(error), message);
    // A refused answer carries the fixed text only: no status, address or body.
    QVERIFY(!messageOf(error).contains(u"502"_s));
}

void TestDoubanBookClient::invalidISBNSendsNothing_data()
{
    QTest::addColumn<QString>("isbn");
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("five digits, signed in") << u"12345"_s << true;
    // Signed out with an empty ISBN, the expected message is still the one about the ISBN. The
    // input is therefore checked before the session.
    QTest::newRow("empty, signed out") << QString() << false;
    QTest::newRow("Han numerals, signed in") << u"九七八七五三六六九二九三〇"_s << true;
}

void TestDoubanBookClient::invalidISBNSendsNothing()
{
    QFETCH(QString, isbn);
    QFETCH(bool, signedIn);
    if (signedIn)
        f->signIn();
    const auto error = TestSupport::failureOf(DoubanBookClient::lookupBook(f->manager.get(), isbn));
    QVERIFY(TestSupport::holds<APIClientError>(error));
    QCOMPARE(messageOf(error), u"请输入有效的 ISBN"_s);
    QCOMPARE(f->server().requestCount(), 0);
}

// Covers two ways of having no session: no cookies at all, and cookies whose time has passed.
void TestDoubanBookClient::withoutSessionSendsNothing()
{
    QCOMPARE(sessionErrorKind(TestSupport::failureOf(DoubanBookClient::lookupBook(f->manager.get(), kISBN))),
             Kind::NotConnected);
    QCOMPARE(sessionErrorKind(TestSupport::failureOf(
                 DoubanBookClient::fetchBookDetail(f->manager.get(), u"1"_s, std::nullopt))),
             Kind::NotConnected);
    QCOMPARE(f->server().requestCount(), 0);

    // Cookies whose login has run out: the session becomes expired, still nothing is sent.
    f->manager->accept({makeCookie("dbcl2", "\"1:x\"", u".douban.test"_s, f->douban.now.addSecs(60))});
    // The login cookie is valid for 60 seconds, and moving the fixture's clock on by 120 puts it
    // past its end without a real wait. The caller gets NotConnected, while the manager's state
    // becomes Expired, so the two must not be taken for the same thing.
    f->douban.now = f->douban.now.addSecs(120);
    QCOMPARE(sessionErrorKind(TestSupport::failureOf(
                 DoubanBookClient::fetchBookDetail(f->manager.get(), u"1"_s, std::nullopt))),
             Kind::NotConnected);
    QCOMPARE(f->manager->state().kind, StateKind::Expired);
    QCOMPARE(f->server().requestCount(), 0);
}

void TestDoubanBookClient::fetchBookDetail()
{
    // Adds a cookie that belongs to the book host alone. It must be sent after the two session
    // cookies, as the last check here shows.
    f->signIn({makeCookie("bid", "B", u"book.douban.test"_s)});
    f->server().route("GET", u"/subject/42/"_s, FakeResponse::html(bookPage(u"带卷"_s)));
    const BookDetail detail =
        TestSupport::await(DoubanBookClient::fetchBookDetail(f->manager.get(), u"42"_s, u"9780000000002"_s));
    // The page contains neither an id nor an ISBN, so both values come from the arguments: 42 as
    // the subject id and the given ISBN as a hint. The missing rating is read as a count of 0.
    QCOMPARE(detail.id, u"42"_s);
    QCOMPARE(detail.title, u"带卷"_s);
    QCOMPARE(detail.isbn, u"9780000000002"_s);
    QCOMPARE(detail.ratingCount, 0);
    const RecordedRequest request = f->server().lastRequest();
    QCOMPARE(request.host, kBookHost);
    QCOMPARE(request.header("Accept"), QByteArray("text/html,application/json"));
    QCOMPARE(request.header("Referer"), QByteArray("http://book.douban.test/"));
    QCOMPARE(request.header("User-Agent"), kUserAgent);
    QCOMPARE(sentCookieNames(request), QStringList({u"dbcl2"_s, u"ck"_s, u"bid"_s}));
}

// The state column separates failures of the page from failures of the login. In these rows just
// the 401 ends the session; a missing, undecodable or unparsable page leaves it connected.
void TestDoubanBookClient::bookPageFailures_data()
{
    QTest::addColumn<FakeResponse>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<StateKind>("state");
    QTest::newRow("not found") << FakeResponse::empty(404) << u"请求失败"_s << StateKind::Connected;
    QTest::newRow("unauthorised") << FakeResponse::empty(401) << u"登录已过期，请重新登录"_s << StateKind::Expired;
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a valid second byte, so decoding fails
    // before the title is looked for.
    QTest::newRow("not UTF-8") << FakeResponse::bytes("<span property=\"v:itemreviewed\">\xc3\x28</span>",
                                                      "text/html")
                               << u"服务器返回了无法识别的数据"_s << StateKind::Connected;
    // A page that parses but has no title span is not returned as a book with an empty title. An
    // empty body, in the next row, has a message of its own.
    QTest::newRow("no title") << FakeResponse::html("<html><body>验证码</body></html>")
                              << u"返回了无法识别的图书详情"_s << StateKind::Connected;
    QTest::newRow("empty page") << FakeResponse::html("") << u"无法解析网页内容"_s << StateKind::Connected;
}

void TestDoubanBookClient::bookPageFailures()
{
    QFETCH(FakeResponse, answer);
    QFETCH(QString, message);
    QFETCH(StateKind, state);
    f->signIn();
    f->server().route("GET", u"/subject/42/"_s, answer);
    const auto error =
        TestSupport::failureOf(DoubanBookClient::fetchBookDetail(f->manager.get(), u"42"_s, std::nullopt));
    QCOMPARE(messageOf(error), message);
    QCOMPARE(f->manager->state().kind, state);
}

// The id becomes part of the path. The first value would climb out of /subject/, the second would
// begin a query, and an empty one would leave a gap. The full-width row shows that being a digit
// in Unicode is not enough.
void TestDoubanBookClient::subjectIDMustBeDigits_data()
{
    QTest::addColumn<QString>("subjectID");
    QTest::newRow("path") << u"../../people/1"_s;
    QTest::newRow("query") << u"1?x=1"_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("full-width digits") << u"１２"_s;
}

void TestDoubanBookClient::subjectIDMustBeDigits()
{
    QFETCH(QString, subjectID);
    // With a session in place, the refusal can come from the id check and not from a missing
    // login.
    f->signIn();
    const auto error =
        TestSupport::failureOf(DoubanBookClient::fetchBookDetail(f->manager.get(), subjectID, std::nullopt));
    QVERIFY(TestSupport::holds<APIClientError>(error));
    QCOMPARE(f->server().requestCount(), 0);
}

void TestDoubanBookClient::oversizedAnswerIsUnrecognisable()
{
    f->signIn();
    // The title stands at the front, so a page cut off at the cap would still parse as a book. The
    // test thereby demands an error, not a shortened page. The body is 1024 bytes over the cap
    // even before the markup is counted.
    const QByteArray huge = "<html><body><span property=\"v:itemreviewed\">大</span><p>"
                            + QByteArray(Network::RequestPolicy::douban().maxAnswerBytes + 1024, 'x') + "</p></body></html>";
    f->server().route("GET", u"/subject/42/"_s, FakeResponse::html(huge));
    QElapsedTimer timer;
    timer.start();
    const auto error =
        TestSupport::failureOf(DoubanBookClient::fetchBookDetail(f->manager.get(), u"42"_s, std::nullopt));
    // Going over the cap is a session error of kind InvalidResponse, with a text that differs from
    // the one for answers that are not UTF-8.
    QCOMPARE(sessionErrorKind(error), Kind::InvalidResponse);
    QCOMPARE(messageOf(error), u"返回了无法识别的数据"_s);
    // The generous limit catches a request that hangs until some timeout after the cap is reached,
    // without making the test depend on the speed of the machine.
    QVERIFY2(timer.elapsed() < 10'000, "an oversized answer must fail promptly");
}

void TestDoubanBookClient::cancellationIsNoFallback()
{
    f->signIn();
    f->server().route("GET", u"/rexxar/api/v2/search"_s, FakeResponse::neverAnswer());
    // Cancelling when the server reports the request makes sure the search is already under way.
    // Together with a route that does not answer, this leaves the cancellation to end the request.
    connect(&f->server(), &FakeHttpServer::requestReceived, this, [this] { token.cancel(); });
    const auto error = TestSupport::failureOf(DoubanBookClient::lookupBook(f->manager.get(), kISBN, token));
    QVERIFY(TestSupport::holds<CancelledError>(error));
    // The failure must be recognisable as a cancellation, because other failed mobile searches,
    // such as a dropped connection, lead on to the search page.
    QVERIFY(isRequestCancellation(error));
    QCOMPARE(f->server().requestCount(), 1); // the search page is not tried
    QCOMPARE(f->manager->state().kind, StateKind::Connected);
}

// Runs the tests with a core application and no GUI, which still gives the network code its event
// loop. The moc output is included below because the Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_GUILESS_MAIN(TestDoubanBookClient)
#include "tst_doubanbookclient.moc"
