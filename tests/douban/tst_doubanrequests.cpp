// Cookie-authenticated Douban reads: request headers, the expiry rules, the rejection
// diagnostic, and where the session's Cookie header may go.
#include "DoubanTestSupport.h"
#include "TestSupport.h"
#include "core/DoubanSites.h"
#include "douban/DoubanRecords.h"

#include <QTest>
#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;
using Kind = DoubanSessionError::Kind;
using StateKind = DoubanConnectionState::Kind;

// Qt Test stores row values by their meta type, which is how a whole FakeResponse can be a column
// in answers_data() and jsonAnswers_data().
Q_DECLARE_METATYPE(DoubanSessionError::Kind)
Q_DECLARE_METATYPE(DoubanConnectionState::Kind)
Q_DECLARE_METATYPE(FakeResponse)

namespace {
// Each value is a word that occurs nowhere else in a message, so rejectionDiagnostic() can search
// for it. The quotes and the colon in dbcl2 must reach the server unchanged, which
// requestHeaders() compares byte for byte.
const QString kCookie = u"dbcl2=\"123:SECRETVALUE\"; ck=TOKENVALUE; bid=BIDVALUE"_s;
}

// Each test function, and each row of a data-driven one, gets its own fake server and session
// manager from init(). The tests set routes on the server, read through the manager, then check
// the result, the recorded requests and the states that were reported.
class TestDoubanRequests : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void requestHeaders();
    void answers_data();
    void answers();
    void jsonAnswers_data();
    void jsonAnswers();
    void rejectionDiagnostic();
    void diagnosticWithoutCookies();
    void snippetOfLongBody();
    void transportFailureAndCancellation();
    void redirects_data();
    void redirects();
    void productionSchemeRules();
    void productionHostsAreTheInstalledSites();
    void cookieHeaderNeverLeavesDouban();
    void firstMatch_data();
    void firstMatch();

private:
    // Declared before the manager, so that if both are still alive at the end the manager is
    // destroyed first.
    std::unique_ptr<DoubanFixture> f;
    std::unique_ptr<DoubanSessionManager> manager;
    // The states passed to the callback, in order. Its size shows whether a state was reported at
    // all or more than once, which manager->state() cannot show.
    QList<DoubanConnectionState> notified;
};

// Runs again before every row, so an expired state or a recorded request does not carry over to
// the next one.
void TestDoubanRequests::init()
{
    f = std::make_unique<DoubanFixture>();
    QVERIFY(f->start());
    // With false no saved session is loaded, so the manager starts out Disconnected; the tests
    // hand their cookies to each request instead.
    manager = std::make_unique<DoubanSessionManager>(false, f->options());
    notified.clear();
    manager->setOnStateChange([this](const DoubanConnectionState &state) { notified.append(state); });
}

void TestDoubanRequests::cleanup()
{
    // Goes in the reverse order of init(): the manager was built from the fixture's options and is
    // taken down before it.
    manager.reset();
    f.reset();
}

void TestDoubanRequests::requestHeaders()
{
    f->server.route("GET", u"/subject/1/"_s, FakeResponse::html("<p>ok</p>"));
    // The arguments are the address, the Cookie header, the Referer and whether a 403 counts as an
    // expired session.
    const auto page = TestSupport::await(manager->requestHTML(QUrl(u"http://book.douban.test/subject/1/"_s), kCookie,
                                                              u"http://book.douban.test/"_s, false));
    QCOMPARE(page.html, u"<p>ok</p>"_s);
    QCOMPARE(page.responseURL, QUrl(u"http://book.douban.test/subject/1/"_s));
    const RecordedRequest request = f->server.lastRequest();
    QCOMPARE(request.host, u"book.douban.test"_s);
    QCOMPARE(request.header("Cookie"), kCookie.toUtf8());
    QCOMPARE(request.header("Referer"), QByteArray("http://book.douban.test/"));
    QCOMPARE(request.header("Accept"), QByteArray("text/html,application/xhtml+xml"));
    QCOMPARE(request.header("User-Agent"),
             QByteArray("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15"));

    f->server.route("GET", u"/rexxar/api/v2/user/1"_s, FakeResponse::json(R"({"id":"1"})"));
    // Passing no cookie text must leave the header out altogether rather than send an empty one,
    // which hasHeader() checks below.
    const auto user = TestSupport::await(manager->requestJSON<DoubanUserResponse>(
        QUrl(u"http://m.douban.test/rexxar/api/v2/user/1"_s), std::nullopt, u"r"_s, false));
    QCOMPARE(user.resolvedID(), u"1"_s);
    QCOMPARE(f->server.lastRequest().header("Accept"), QByteArray("application/json"));
    QVERIFY(!f->server.lastRequest().hasHeader("Cookie"));
    // Reads that succeed report no state.
    QVERIFY(notified.isEmpty());
}

void TestDoubanRequests::answers_data()
{
    QTest::addColumn<FakeResponse>("response");
    QTest::addColumn<bool>("forbiddenExpires");
    QTest::addColumn<QString>("expected"); // "html:<text>" or "error:<kind>"
    QTest::addColumn<bool>("marksExpired");

    QTest::newRow("401") << FakeResponse::empty(401) << false << u"error:expired"_s << true;
    // The flag makes no difference to a 401, which expires the session in both rows.
    QTest::newRow("401 with flag") << FakeResponse::empty(401) << true << u"error:expired"_s << true;
    QTest::newRow("403 with flag") << FakeResponse::html("no", 403) << true << u"error:expired"_s << true;
    // A 403 is the one status that depends on the flag: without it the request is merely rejected
    // and the session stays as it was.
    QTest::newRow("403 without flag") << FakeResponse::html("no", 403) << false << u"error:rejected"_s << false;
    // The flag is set here and in the 500 row to show that it does not turn other error statuses
    // into an expiry.
    QTest::newRow("404") << FakeResponse::empty(404) << true << u"error:rejected"_s << false;
    QTest::newRow("500") << FakeResponse::html("boom", 500) << true << u"error:rejected"_s << false;
    // The login page answers 200, so the status looks like success; ending up on the accounts host
    // is what expires the session.
    QTest::newRow("redirect to accounts then 200")
        << FakeResponse::redirect("http://accounts.douban.test/passport/login") << false << u"error:expired"_s << true;
    // The accounts host decides before the status does, otherwise this 404 would be reported as a
    // rejection.
    QTest::newRow("redirect to accounts then 404")
        << FakeResponse::redirect("http://accounts.douban.test/missing") << false << u"error:expired"_s << true;
    // The lone byte E9 is not valid UTF-8, so the expected é can only come from reading the page
    // as Latin-1.
    QTest::newRow("latin-1 page") << FakeResponse::bytes("caf\xe9", "text/html") << false << u"html:café"_s << false;
    // An empty body is a valid HTML page, unlike in jsonAnswers_data(), where it is an invalid
    // response.
    QTest::newRow("empty page") << FakeResponse::empty(200) << false << u"html:"_s << false;
    QTest::newRow("204 page") << FakeResponse::empty(204) << false << u"html:"_s << false;
}

void TestDoubanRequests::answers()
{
    QFETCH(FakeResponse, response);
    QFETCH(bool, forbiddenExpires);
    QFETCH(QString, expected);
    QFETCH(bool, marksExpired);

    f->server.route("GET", u"/page"_s, response);
    // Gives the accounts redirect a page to land on with status 200; without this route that row
    // would test the same thing as the 404 one.
    f->server.route("GET", u"/passport/login"_s, FakeResponse::html("login"));
    std::optional<DoubanPage> page;
    // The task writes its result to a variable outside because failureOf() hands back only the
    // error. After a failure page is still empty, so it is read only in the branch that has
    // checked the error.
    const auto error = TestSupport::failureOf([&]() -> QCoro::Task<> {
        page = co_await manager->requestHTML(QUrl(u"http://book.douban.test/page"_s), kCookie, u"r"_s,
                                             forbiddenExpires);
    }());
    if (expected.startsWith(u"html:"_s)) {
        QVERIFY2(!error, qPrintable(TestSupport::messageOf(error)));
        // mid(5) drops "html:", which leaves an empty text for the empty and the 204 page.
        QCOMPARE(page->html, expected.mid(5));
    } else if (expected == u"error:expired") {
        QCOMPARE(sessionErrorKind(error), Kind::Expired);
        QCOMPARE(TestSupport::messageOf(error), u"登录已过期，请重新登录"_s);
    } else {
        QCOMPARE(sessionErrorKind(error), Kind::RequestRejected);
    }
    QCOMPARE(manager->state().kind, marksExpired ? StateKind::Expired : StateKind::Disconnected);
    // An expiry is reported exactly once, and a rejection or a success not at all.
    QCOMPARE(notified.size(), marksExpired ? 1 : 0);
}

void TestDoubanRequests::jsonAnswers_data()
{
    QTest::addColumn<FakeResponse>("response");
    QTest::addColumn<QString>("expected"); // "id:<resolved id>" or "error:<kind>"
    QTest::addColumn<bool>("marksExpired");

    QTest::newRow("decodes") << FakeResponse::json(R"({"id":42})") << u"id:42"_s << false;
    // The record decoder's strictness reaches the caller as InvalidResponse: one wrong type in
    // name spoils an answer whose id is fine.
    QTest::newRow("wrong type is invalid") << FakeResponse::json(R"({"id":"1","name":5})") << u"error:invalid"_s
                                           << false;
    // The status is 200, so only the parsing can find the fault with this answer.
    QTest::newRow("not JSON is invalid") << FakeResponse::html("<html>") << u"error:invalid"_s << false;
    QTest::newRow("empty body is invalid") << FakeResponse::empty(200) << u"error:invalid"_s << false;
    QTest::newRow("redirect to accounts") << FakeResponse::redirect("http://accounts.douban.test/passport/login")
                                          << u"error:expired"_s << true;
    QTest::newRow("403 without flag") << FakeResponse::json("{}", 403) << u"error:rejected"_s << false;
}

void TestDoubanRequests::jsonAnswers()
{
    QFETCH(FakeResponse, response);
    QFETCH(QString, expected);
    QFETCH(bool, marksExpired);

    f->server.route("GET", u"/rexxar/api/v2/user/42"_s, response);
    // The login page answers with valid JSON, so the expected expiry cannot be a side effect of a
    // parsing error.
    f->server.route("GET", u"/passport/login"_s, FakeResponse::json("{}"));
    std::optional<DoubanUserResponse> user;
    const auto error = TestSupport::failureOf([&]() -> QCoro::Task<> {
        user = co_await manager->requestJSON<DoubanUserResponse>(
            QUrl(u"http://m.douban.test/rexxar/api/v2/user/42"_s), kCookie, u"r"_s, false);
    }());
    if (expected.startsWith(u"id:"_s)) {
        QVERIFY2(!error, qPrintable(TestSupport::messageOf(error)));
        // mid(3) drops "id:"; the number 42 in the answer is compared as the text that
        // resolvedID() makes of it.
        QCOMPARE(user->resolvedID(), expected.mid(3));
    } else if (expected == u"error:invalid") {
        QCOMPARE(sessionErrorKind(error), Kind::InvalidResponse);
        QCOMPARE(TestSupport::messageOf(error), u"返回了无法识别的数据"_s);
    } else if (expected == u"error:expired") {
        QCOMPARE(sessionErrorKind(error), Kind::Expired);
    } else {
        QCOMPARE(sessionErrorKind(error), Kind::RequestRejected);
    }
    QCOMPARE(manager->state().kind, marksExpired ? StateKind::Expired : StateKind::Disconnected);
}

// Sends a request through a redirect to a 403 so that the requested and the final address differ,
// then checks the message line by line.
void TestDoubanRequests::rejectionDiagnostic()
{
    f->server.route("GET", u"/start"_s, FakeResponse::redirect("/forbidden"));
    f->server.route("GET", u"/forbidden"_s, FakeResponse::html("<html>\n  <body>  拒绝\n访问 </body>\n</html>", 403));
    // The query repeats the ck cookie's value on purpose, since an address can carry it as well as
    // the Cookie header.
    const QUrl url(u"http://m.douban.test/start?ck=TOKENVALUE&q=x"_s);
    const auto error = TestSupport::failureOf(manager->requestHTML(url, kCookie, u"http://m.douban.test/"_s, false));
    QCOMPARE(sessionErrorKind(error), Kind::RequestRejected);
    const QString message = TestSupport::messageOf(error);
    const QStringList lines = message.split(u'\n');
    // The body contains line breaks of its own, so seven lines also means that they were folded
    // before the message was put together.
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines.at(0), u"请求被拒绝"_s);
    QCOMPARE(lines.at(1), u"状态码：403"_s);
    // Only the value of ck is masked; q stays readable.
    QCOMPARE(lines.at(2), u"请求：http://m.douban.test/start?ck=***&q=x"_s);
    QCOMPARE(lines.at(3), u"最终地址：http://m.douban.test/forbidden"_s);
    QCOMPARE(lines.at(4), u"Referer：http://m.douban.test/"_s);
    QCOMPARE(lines.at(5), u"Cookie：dbcl2, ck, bid"_s);
    // Each run of spaces and line breaks in the body becomes one space, while the markup is kept.
    QCOMPARE(lines.at(6), u"响应：<html> <body> 拒绝 访问 </body> </html>"_s);
    // Names only: no cookie value anywhere in what the reader sees.
    for (const auto *secret : {"SECRETVALUE", "TOKENVALUE", "BIDVALUE"})
        QVERIFY2(!message.contains(QLatin1String(secret)), secret);
    QCOMPARE(manager->state().kind, StateKind::Disconnected);
}

// The flag is true, yet a 418 still gives a rejection with its diagnostic.
void TestDoubanRequests::diagnosticWithoutCookies()
{
    f->server.route("GET", u"/x"_s, FakeResponse::empty(418));
    const auto error = TestSupport::failureOf(
        manager->requestHTML(QUrl(u"http://www.douban.test/x"_s), std::nullopt, u"r"_s, true));
    const QStringList lines = TestSupport::messageOf(error).split(u'\n');
    // value() gives an empty text for an index out of range, so a message that is too short fails
    // the comparison instead of stopping the run.
    QCOMPARE(lines.value(1), u"状态码：418"_s);
    QCOMPARE(lines.value(5), u"Cookie：无"_s);
    QCOMPARE(lines.value(6), u"响应："_s);
}

void TestDoubanRequests::snippetOfLongBody()
{
    QByteArray body;
    // Folded, a round with a one-digit number takes 18 characters: five for the opening tag, a
    // space, three for 第0行, a space, the emoji, six for the closing tag and the space from the
    // line break. The 200 rounds are therefore far longer than the limit checked below.
    for (int i = 0; i < 200; ++i)
        body += "<div>\n\t第" + QByteArray::number(i) + "行 👩‍👩‍👧</div>\n";
    f->server.route("GET", u"/x"_s, FakeResponse::html(body, 500));
    const auto error = TestSupport::failureOf(
        manager->requestHTML(QUrl(u"http://www.douban.test/x"_s), kCookie, u"r"_s, false));
    const auto diagnostic = diagnosticOf(error);
    QVERIFY(diagnostic);
    const QString snippet = diagnostic->bodySnippet;
    // Line breaks and tabs must be gone, and no two spaces may stand side by side.
    QVERIFY(!snippet.contains(u'\n') && !snippet.contains(u'\t') && !snippet.contains(u"  "_s));
    QVERIFY(snippet.startsWith(u"<div> 第0行"_s));
    // 220 user-perceived characters; each family emoji is one of them.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, snippet);
    int graphemes = 0;
    // The finder starts at zero and each call moves past one grapheme until it returns -1, so the
    // number of calls that succeed is the length as a reader sees it. A QString size would differ,
    // as one family emoji takes eight UTF-16 units.
    while (finder.toNextBoundary() >= 0)
        ++graphemes;
    QCOMPARE(graphemes, 220);
    // White space at both ends is dropped, and the run of a line break and a space in the middle
    // becomes a single space.
    QCOMPARE(DoubanRequestDiagnostic::snippet("  short\r\n text "), u"short text"_s);
}

void TestDoubanRequests::transportFailureAndCancellation()
{
    // A connection closed without an answer has no status to judge, so it comes out as a
    // NetworkError, distinct from a cancellation.
    f->server.route("GET", u"/drop"_s, FakeResponse::closeConnection());
    auto error = TestSupport::failureOf(
        manager->requestHTML(QUrl(u"http://book.douban.test/drop"_s), kCookie, u"r"_s, true));
    QVERIFY(TestSupport::holds<NetworkError>(error));
    QVERIFY(!isRequestCancellation(error));

    f->server.route("GET", u"/hang"_s, FakeResponse::neverAnswer());
    CancellationToken token;
    // The request hangs until the timer fires. The lambda holds its own copy of the token, so
    // cancelling that copy must reach the one given to the request.
    QTimer::singleShot(50, [token] { token.cancel(); });
    error = TestSupport::failureOf(
        manager->requestHTML(QUrl(u"http://book.douban.test/hang"_s), kCookie, u"r"_s, true, token));
    QVERIFY(isRequestCancellation(error));
    // The 403 flag is true in both reads, yet neither a lost connection nor a cancellation says
    // anything about the session, so its state stays.
    QCOMPARE(manager->state().kind, StateKind::Disconnected);
    QVERIFY(notified.isEmpty());
}

void TestDoubanRequests::redirects_data()
{
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<QString>("followedHost"); // empty: the redirect must not be followed

    QTest::newRow("sibling Douban host") << QByteArray("http://www.douban.test/landing") << u"www.douban.test"_s;
    QTest::newRow("same host, relative") << QByteArray("/landing") << u"book.douban.test"_s;
    // The bare domain has no label in front, so a rule that asks for a dot before the domain has
    // to accept this host separately.
    QTest::newRow("cookie domain itself") << QByteArray("http://douban.test/landing") << u"douban.test"_s;
    QTest::newRow("foreign host") << QByteArray("http://evil.test/landing") << QString();
    QTest::newRow("Douban name as a label of a foreign host")
        << QByteArray("http://book.douban.test.evil.test/landing") << QString();
    // The host ends in the text douban.test, so comparing endings without the dot would wrongly
    // let it pass.
    QTest::newRow("suffix without a dot") << QByteArray("http://evildouban.test/landing") << QString();
    // The host alone would be accepted; the scheme is what stops this redirect.
    QTest::newRow("other scheme") << QByteArray("ftp://www.douban.test/landing") << QString();
}

void TestDoubanRequests::redirects()
{
    QFETCH(QByteArray, location);
    QFETCH(QString, followedHost);

    f->server.route("GET", u"/start"_s, FakeResponse::redirect(location));
    f->server.route("GET", u"/landing"_s, FakeResponse::html("landed"));
    std::optional<DoubanPage> page;
    const auto error = TestSupport::failureOf([&]() -> QCoro::Task<> {
        page = co_await manager->requestHTML(QUrl(u"http://book.douban.test/start"_s), kCookie, u"r"_s, false);
    }());

    if (!followedHost.isEmpty()) {
        QVERIFY2(!error, qPrintable(TestSupport::messageOf(error)));
        QCOMPARE(page->html, u"landed"_s);
        QCOMPARE(page->responseURL.host(), followedHost);
        // For the relative redirect both /start and /landing went to the same host, so the last
        // request is the one that shows what the redirect carried.
        const auto landed = f->requestsTo(followedHost).constLast();
        QCOMPARE(landed.path, u"/landing"_s);
        QCOMPARE(landed.header("Cookie"), kCookie.toUtf8());
    } else {
        // Not followed: the refused redirect is reported, nothing reached its target.
        QCOMPARE(sessionErrorKind(error), Kind::RequestRejected);
        // The status is that of the redirect itself, as no further answer was fetched.
        QVERIFY(TestSupport::messageOf(error).contains(u"状态码：302"_s));
        // The single request is the one to /start, which also rules out a request to the target
        // without the cookie.
        QCOMPARE(f->server.requestCount(), 1);
    }
}

void TestDoubanRequests::productionSchemeRules()
{
    // Outside a test configuration the session travels over https only.
    f = std::make_unique<DoubanFixture>();
    // Set before options() is called for the new manager, which takes the place of the one made in
    // init().
    f->hosts.allowsPlainHTTP = false;
    QVERIFY(f->start());
    manager = std::make_unique<DoubanSessionManager>(false, f->options());

    f->server.route("GET", u"/plain"_s, FakeResponse::html("ok"));
    f->server.route("GET", u"/start"_s, FakeResponse::redirect("http://www.douban.test/plain"));
    const auto page =
        TestSupport::await(manager->requestHTML(QUrl(u"http://book.douban.test/plain"_s), kCookie, u"r"_s, false));
    QCOMPARE(page.html, u"ok"_s);
    // The plain page is still read; only the Cookie header is held back.
    QVERIFY(!f->server.lastRequest().hasHeader("Cookie"));

    const auto error = TestSupport::failureOf(
        manager->requestHTML(QUrl(u"http://book.douban.test/start"_s), kCookie, u"r"_s, false));
    QCOMPARE(sessionErrorKind(error), Kind::RequestRejected);
    // A first request over plain http goes out without the session, but a redirect to plain http
    // is not followed at all, even to a Douban host.
    QCOMPARE(f->requestsTo(u"www.douban.test"_s).size(), 0);
}

void TestDoubanRequests::productionHostsAreTheInstalledSites()
{
    // One configuration for the session and the sign-in sides.
    const DoubanSites &sites = DoubanSites::installed();
    const DoubanHosts hosts = DoubanHosts::production();
    QCOMPARE(hosts.cookieDomain, sites.cookieDomain);
    QCOMPARE(hosts.imageDomain, sites.imageDomain);
    QCOMPARE(hosts.accountsSite, sites.accountsSite);
    // Each site must pass the same trust check that the session uses, so a site set to a host
    // outside the cookie domain would fail here.
    for (const QUrl &site : {hosts.bookSite, hosts.mobileSite, hosts.mainSite, hosts.searchSite, hosts.accountsSite}) {
        QCOMPARE(site.scheme(), u"https"_s);
        QVERIFY2(hosts.isTrustedAddress(site), qPrintable(site.toString()));
    }
    QVERIFY(!hosts.allowsPlainHTTP);
}

void TestDoubanRequests::cookieHeaderNeverLeavesDouban()
{
    // A read of a page off Douban (an author link, say) goes without the session.
    f->server.route("GET", u"/page"_s, FakeResponse::html("ok"));
    // The second address starts with the Douban domain and the third ends with its letters, but
    // neither is a host below it. The route goes by path, so the same server answers all three.
    for (const auto &address : {u"http://example.test/page"_s, u"http://douban.test.example.test/page"_s,
                                u"http://notdouban.test/page"_s}) {
        TestSupport::await(manager->requestHTML(QUrl(address), kCookie, u"r"_s, false));
        QVERIFY2(!f->server.lastRequest().hasHeader("Cookie"), qPrintable(address));
    }
    // A Douban host written in capitals is still Douban.
    TestSupport::await(manager->requestHTML(QUrl(u"http://BOOK.Douban.TEST/page"_s), kCookie, u"r"_s, false));
    QCOMPARE(f->server.lastRequest().header("Cookie"), kCookie.toUtf8());
}

void TestDoubanRequests::firstMatch_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("options");
    QTest::addColumn<QString>("expected"); // "<none>" for none

    // The options travel as int because that is the column's type; firstMatch() turns them back
    // into PatternOptions.
    const int ci = int(QRegularExpression::CaseInsensitiveOption);
    const int dotAll = int(QRegularExpression::DotMatchesEverythingOption);
    // The text holds two matches and the first one counts: 42, not 7.
    QTest::newRow("group 1") << u"id=(\\d+)"_s << u"a id=42 id=7"_s << 0 << u"42"_s;
    // The result is the text of group 1, so a pattern without a group gives nothing even though it
    // matches.
    QTest::newRow("no group") << u"id=\\d+"_s << u"id=42"_s << 0 << u"<none>"_s;
    // A group that was skipped gives no value, while the next row's group matched an empty text
    // and gives that text.
    QTest::newRow("group did not take part") << u"(x)?id"_s << u"id"_s << 0 << u"<none>"_s;
    QTest::newRow("empty group took part") << u"a()b"_s << u"ab"_s << 0 << QString();
    // A pattern that does not compile gives no value, the same as a pattern without a match.
    QTest::newRow("invalid pattern") << u"(unclosed"_s << u"(unclosed"_s << 0 << u"<none>"_s;
    QTest::newRow("no match") << u"(z)"_s << u"abc"_s << 0 << u"<none>"_s;
    QTest::newRow("case-insensitive") << u"<H1>(.*?)</h1>"_s << u"<h1>名</H1>"_s << ci << u"名"_s;
    QTest::newRow("dot stops at line break") << u"<p>(.*)</p>"_s << u"<p>a\nb</p>"_s << 0 << u"<none>"_s;
    QTest::newRow("dot matches line break") << u"<p>(.*)</p>"_s << u"<p>a\nb</p>"_s << dotAll << u"a\nb"_s;
    // No option is passed, and by default \s does not reach as far as U+3000, so the row holds
    // only if firstMatch() turns on Unicode matching itself.
    QTest::newRow("ideographic space is white space") << u"a\\s(b)"_s << u"a\u3000b"_s << 0 << u"b"_s;
}

void TestDoubanRequests::firstMatch()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(int, options);
    QFETCH(QString, expected);
    const auto match =
        DoubanSessionManager::firstMatch(pattern, text, QRegularExpression::PatternOptions(options));
    QCOMPARE(match.value_or(u"<none>"_s), expected);
}

QTEST_GUILESS_MAIN(TestDoubanRequests)
#include "tst_doubanrequests.moc"
