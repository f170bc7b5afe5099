// Identifying the signed-in Douban user through fake Douban sites, the text helpers
// it uses, and the hand-over of a sign-in's cookies into the session.
#include "DoubanTestSupport.h"
#include "TestSupport.h"
#include "douban/DoubanWebCookieStore.h"
#include "web/WebProfile.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

using namespace Qt::StringLiterals;
using Kind = DoubanSessionError::Kind;
using StateKind = DoubanConnectionState::Kind;

// Drives the session manager against a local fake server and checks who it takes the signed-in
// user to be, which requests it sends to find out, and what a finished or broken sign-in leaves
// behind. Identification goes through up to three sources: the JSON record for the id inside
// "dbcl2", then "/mine/", then the people page that "/mine/" points to. The tests set a route for
// each source they need and afterwards count the requests. The hand-over tests compare three
// places that must agree: the manager's cookies, the keychain item and the web profile. Fixture
// and manager are new for every test, but the web profile is shared and has to be emptied between
// tests.
Q_DECLARE_METATYPE(FakeResponse)
Q_DECLARE_METATYPE(DoubanAuthProfile)

namespace {

// The 123 here is the id in the default "dbcl2" of loginRecords(); the two have to change
// together, or the JSON route is never hit.
const QString kUserPath = u"/rexxar/api/v2/user/123"_s;

QList<StoredDoubanCookie> loginRecords(const QString &dbcl2 = u"\"123:abc\""_s)
{
    return {makeRecord(u"bid"_s, u"b"_s), makeRecord(u"dbcl2"_s, dbcl2), makeRecord(u"ck"_s, u"t+k/="_s),
            makeRecord(u"mobile"_s, u"m"_s, std::nullopt, u"m.douban.test"_s)};
}

DoubanAuthProfile profile(const QString &id, const QString &url, const QString &name, const QString &avatar)
{
    return {id, url, name, avatar};
}

// Lists the web cookies as name=value@domain for a failure message, so that a failed wait shows
// what the profile really held.
QByteArray describeWeb(DoubanWebCookieStore *store)
{
    QByteArrayList parts;
    for (const auto &cookie : store->cookies())
        parts.append(cookie.name() + '=' + cookie.value() + '@' + cookie.domain().toUtf8());
    return parts.join(' ');
}

// Compares name and value but not the domain, so tests that must tell two cookies apart give them
// different values.
bool webHas(DoubanWebCookieStore *store, const QByteArray &name, const QByteArray &value)
{
    // The list is kept in a local because begin() and end() must come from the same container.
    const auto cookies = store->cookies();
    return std::any_of(cookies.begin(), cookies.end(), [&](const QNetworkCookie &c) {
        return c.name() == name && c.value() == value;
    });
}

} // namespace

// Each test function, and each row of a table, gets its own init() and cleanup(), so routes,
// request counts and session state start afresh. The waker alone lasts for the whole run.
class TestDoubanIdentity : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it creates the application object, which is the last moment at
    // which this attribute takes effect; Qt WebEngine needs it.
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

private slots:
    // Runs once before the first test. If waking fails, QtTest runs none of the test functions.
    void initTestCase() { QVERIFY(waker.wake()); }
    void cleanupTestCase() { waker.reset(); }
    void init();
    void cleanup();

    void decodeHTMLEntities_data();
    void decodeHTMLEntities();
    void profileName_data();
    void profileName();
    void profileAvatar_data();
    void profileAvatar();
    void peopleIDFromLogin_data();
    void peopleIDFromLogin();

    void jsonUserRecord_data();
    void jsonUserRecord();
    void mineThenPeoplePage();
    void mineLandsOnPeoplePage();
    void mineForbiddenExpires();
    void noPeopleIDAnywhere();
    void strangerOnMinePageIsIgnored();
    void jsonAnswerForAnotherUserIsDropped();
    void namedPeopleIDsAreAccepted_data();
    void namedPeopleIDsAreAccepted();
    void idsThatAreNoPlainSegmentAreNotSent_data();
    void idsThatAreNoPlainSegmentAreNotSent();

    void resolveLoginMakesTheSession();
    void resolveLoginWithoutLiveLogin();
    void cancelledHandOverTakesBackItsCookies();
    void handOverStoringNothingTakesBackItsCookies();

private:
    QCoro::Task<DoubanAuthProfile> identify(QList<StoredDoubanCookie> records)
    {
        return manager->resolveCurrentUserProfile(std::move(records));
    }
    void routeMine(const QByteArray &html);

    WebProfileWaker waker;
    std::unique_ptr<DoubanFixture> f;
    // Declared after the fixture whose options it was built from, so it is destroyed first;
    // cleanup() keeps the same order by hand.
    std::unique_ptr<DoubanSessionManager> manager;
};

void TestDoubanIdentity::init()
{
    f = std::make_unique<DoubanFixture>();
    QVERIFY(f->start());
    manager = std::make_unique<DoubanSessionManager>(false, f->options());
}

void TestDoubanIdentity::cleanup()
{
    // The manager is missing if the server did not start, because init() returns at its failed
    // check. Waiting for the keychain work comes first, since a save still under way could
    // otherwise land after the removal below and leave an item behind.
    if (manager)
        TestSupport::await(manager->keychainSettled());
    TestSupport::await(f->keychain->remove());
    manager.reset();
    // The profile is shared by the whole process and outlives the manager, so its cookies would
    // otherwise leak into the next test.
    WebProfile::shared()->cookieStore()->deleteAllCookies();
    f.reset();
}

void TestDoubanIdentity::routeMine(const QByteArray &html)
{
    f->server.route("GET", u"/mine/"_s, FakeResponse::html(html));
}

void TestDoubanIdentity::decodeHTMLEntities_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("six entities") << u"&amp;&quot;&#34;&#39;&lt;&gt;"_s << u"&\"\"'<>"_s;
    // The ampersand is decoded before the other entities: "&amp;lt;" first becomes "&lt;" and then
    // "<". Decoding it last would give "&lt;" here.
    QTest::newRow("escaped less-than decodes twice") << u"&amp;lt;"_s << u"<"_s;
    // Each replacement passes over the text once, so the "&amp;" it produces is not decoded again.
    QTest::newRow("escaped ampersand once") << u"&amp;amp;"_s << u"&amp;"_s;
    QTest::newRow("others stay") << u"&nbsp;&#x27;&copy;"_s << u"&nbsp;&#x27;&copy;"_s;
}

void TestDoubanIdentity::decodeHTMLEntities()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(DoubanSessionManager::decodeHTMLEntities(text), expected);
}

void TestDoubanIdentity::profileName_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected"); // "<none>" for none

    // Cleaning removes inner tags, the site's suffix and the surrounding white space, and the tag
    // name may be in either case.
    QTest::newRow("heading, cleaned") << u"<H1 class=x>\n  <span>阿北</span>的豆瓣主页 </h1>"_s << u"阿北"_s;
    QTest::newRow("empty heading falls to og:title")
        << u"<h1><img src=a></h1><meta property=\"og:title\" content=\"读书人\">"_s << u"读书人"_s;
    QTest::newRow("og:title content first") << u"<meta content='书虫&amp;猫' property='og:title'>"_s << u"书虫&猫"_s;
    // A heading that is only the site's name does not count as a name, so the search moves on to
    // the title, where "的小站" is cut off.
    QTest::newRow("title element last") << u"<h1>豆瓣</h1><title>\n小王的小站\n</title>"_s << u"小王"_s;
    // The suffix is cut before the check for names that say nothing: "我的豆瓣" becomes "我", which is
    // accepted.
    QTest::newRow("cleaning comes first") << u"<h1>我的豆瓣</h1>"_s << u"我"_s;
    // The heading equals the id that the test passes in, and the title is only the site's name, so
    // no candidate is left.
    QTest::newRow("people id is no name") << u"<h1>123</h1><title>豆瓣</title>"_s << u"<none>"_s;
    QTest::newRow("nothing") << u"<p>no name</p>"_s << u"<none>"_s;
}

void TestDoubanIdentity::profileName()
{
    QFETCH(QString, html);
    QFETCH(QString, expected);
    QCOMPARE(DoubanSessionManager::extractProfileName(html, u"123"_s).value_or(u"<none>"_s), expected);
}

void TestDoubanIdentity::profileAvatar_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");
    QTest::newRow("og:image") << u"<meta property=\"og:image\" content=\"http://img/a.jpg?x=1&amp;y=2\">"_s
                              << u"http://img/a.jpg?x=1&y=2"_s;
    // Class and src may come in either order and with either kind of quote, and a relative address
    // is returned as it stands.
    QTest::newRow("userface class first") << u"<img class=\"pic userface\" alt=x src=\"u.jpg\">"_s << u"u.jpg"_s;
    QTest::newRow("userface src first") << u"<IMG src='v.jpg' class='userface'>"_s << u"v.jpg"_s;
    QTest::newRow("not untrimmed away") << u"<img class=userface src=\" w.jpg\">"_s << u"<none>"_s;
    QTest::newRow("none") << u"<img src=\"x.jpg\">"_s << u"<none>"_s;
}

void TestDoubanIdentity::profileAvatar()
{
    QFETCH(QString, html);
    QFETCH(QString, expected);
    // (The class test needs quotes; an unquoted class does not count.)
    QCOMPARE(DoubanSessionManager::extractProfileAvatar(html).value_or(u"<none>"_s), expected);
}

// An id is the run of digits at the start that ends at a colon, with at most one quote before it.
// "456:x:y" gives 456 because the first colon ends it, while "123" without a colon gives none.
void TestDoubanIdentity::peopleIDFromLogin_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("quoted") << u"\"123:abc\""_s << u"123"_s;
    QTest::newRow("plain") << u"456:x:y"_s << u"456"_s;
    QTest::newRow("no colon") << u"123"_s << u"<none>"_s;
    QTest::newRow("letters first") << u"a123:x"_s << u"<none>"_s;
    QTest::newRow("two quotes") << u"\"\"1:x"_s << u"<none>"_s;
}

void TestDoubanIdentity::peopleIDFromLogin()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(DoubanSessionManager::peopleIDFromLogin(value).value_or(u"<none>"_s), expected);
}

void TestDoubanIdentity::jsonUserRecord_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<DoubanAuthProfile>("expected");

    const QString people = u"http://www.douban.test/people/123/"_s;
    // A numeric id is turned into text, the large avatar wins over the plain one, and the name is
    // cleaned in the same way as a page heading.
    QTest::newRow("integer id, all fields")
        << QByteArray(R"({"id":123,"name":"阿北的豆瓣主页","url":"https://u/","avatar":"a","large_avatar":"L"})")
        << profile(u"123"_s, u"https://u/"_s, u"阿北"_s, u"L"_s);
    // An answer without an id is accepted as the user asked for, and the profile address is then
    // built from that id. Of the two pictures, avatar_url comes before icon.
    QTest::newRow("no id nor uid, no url")
        << QByteArray(R"({"screen_name":"小王","avatar_url":"au","icon":"i"})")
        << profile(u"123"_s, people, u"小王"_s, u"au"_s);
    // A name that is present but empty ends the search for one, so screen_name is not consulted
    // and the id stands in as the name.
    QTest::newRow("empty name is replaced, uri used")
        << QByteArray(R"({"uid":"123","name":"","screen_name":"ignored","uri":"douban://user/123"})")
        << profile(u"123"_s, u"douban://user/123"_s, u"123"_s, QString());
    // Once the tags are gone the title is only the site's name, so the id is used here too.
    QTest::newRow("name that says nothing") << QByteArray(R"({"title":"<b>豆瓣</b>","icon":"i"})")
                                            << profile(u"123"_s, people, u"123"_s, u"i"_s);
}

void TestDoubanIdentity::jsonUserRecord()
{
    QFETCH(QByteArray, json);
    QFETCH(DoubanAuthProfile, expected);
    f->server.route("GET", kUserPath, FakeResponse::json(json));
    QCOMPARE(TestSupport::await(identify(loginRecords())), expected);

    // A usable JSON record settles the matter with one request; no page is read.
    QCOMPARE(f->server.requestCount(), 1);
    const RecordedRequest request = f->server.lastRequest();
    QCOMPARE(request.host, u"m.douban.test"_s);
    QCOMPARE(request.rawPath, kUserPath.toUtf8());
    // In the query "+", "/" and "=" of the "ck" value are percent-encoded, since a bare "+" may be
    // read as a space. The Cookie header below carries the same value raw.
    QCOMPARE(request.target, QByteArray("/rexxar/api/v2/user/123?ck=t%2Bk%2F%3D"));
    QCOMPARE(request.header("Referer"), QByteArray("http://m.douban.test/people/123/"));
    // The request goes to the mobile host, so the record bound to that host is included, after the
    // others as in the list.
    QCOMPARE(request.header("Cookie"), QByteArray("bid=b; dbcl2=\"123:abc\"; ck=t+k/=; mobile=m"));
}

void TestDoubanIdentity::mineThenPeoplePage()
{
    f->server.route("GET", kUserPath, FakeResponse::json(R"({"id":"123","name":5})")); // undecodable: dropped
    routeMine(R"(<a href="http://www.douban.test/people/123/">我</a>)");
    f->server.route("GET", u"/people/123/"_s,
                    FakeResponse::html(R"(<h1>阿北</h1><img class="userface" src="http://img.douban.test/u.jpg">)"));
    const auto result = TestSupport::await(identify(loginRecords()));
    QCOMPARE(result, profile(u"123"_s, u"http://www.douban.test/people/123/"_s, u"阿北"_s,
                             u"http://img.douban.test/u.jpg"_s));

    const auto requests = f->server.requests();
    // The three requests are the dropped JSON try, "/mine/" and the people page it links to, in
    // that order.
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(1).path, u"/mine/"_s);
    QCOMPARE(requests.at(1).header("Referer"), QByteArray("http://www.douban.test/"));
    // The "mobile" record is absent because it belongs to m.douban.test only: the header is built
    // anew for each host and not carried over from the JSON request.
    QCOMPARE(requests.at(1).header("Cookie"), QByteArray("bid=b; dbcl2=\"123:abc\"; ck=t+k/="));
    QCOMPARE(requests.at(2).path, u"/people/123/"_s);
    QCOMPARE(requests.at(2).header("Referer"), QByteArray("http://www.douban.test/mine/"));
    QCOMPARE(requests.at(2).header("Cookie"), requests.at(1).header("Cookie"));
}

void TestDoubanIdentity::mineLandsOnPeoplePage()
{
    // No id in "dbcl2": the JSON step is skipped, the final address gives the id.
    f->server.route("GET", u"/mine/"_s, FakeResponse::redirect("/people/77/"));
    f->server.route("GET", u"/people/77/"_s, FakeResponse::html("<title>七七</title>"));
    // "nodigits" has no number before a colon, so the login gives no id to ask the JSON address
    // about.
    const auto result = TestSupport::await(identify(loginRecords(u"nodigits"_s)));
    QCOMPARE(result, profile(u"77"_s, u"http://www.douban.test/people/77/"_s, u"七七"_s, QString()));
    QCOMPARE(f->server.requestCount(), 2); // "/mine/" and its redirect, no second page read
    QCOMPARE(f->server.requestCount("GET", kUserPath), 0);
}

void TestDoubanIdentity::mineForbiddenExpires()
{
    f->server.route("GET", kUserPath, FakeResponse::empty(401)); // marks expired, then dropped
    f->server.route("GET", u"/mine/"_s, FakeResponse::html("no", 403));
    const auto error = TestSupport::failureOf(identify(loginRecords()));
    // A failure of the JSON step is swallowed, so the error seen here comes from "/mine/": a 403
    // there is reported as an expired session and not as a missing profile.
    QCOMPARE(sessionErrorKind(error), Kind::Expired);
    QCOMPARE(manager->state().kind, StateKind::Expired);
}

void TestDoubanIdentity::noPeopleIDAnywhere()
{
    routeMine("<p>nothing here</p>");
    // The login value has no id and the page has no people link, so both sources of an id are
    // exhausted.
    const auto error = TestSupport::failureOf(identify({makeRecord(u"dbcl2"_s, u"x"_s)}));
    QCOMPARE(sessionErrorKind(error), Kind::MissingProfile);
    QCOMPARE(TestSupport::messageOf(error), u"无法从登录态中识别当前用户"_s);
    // An empty cookie list ends with the same kind of error.
    QCOMPARE(sessionErrorKind(TestSupport::failureOf(identify({}))), Kind::MissingProfile);
}

void TestDoubanIdentity::strangerOnMinePageIsIgnored()
{
    f->server.route("GET", kUserPath, FakeResponse::empty(500));
    // The id in the login outranks a link on the page: 999 is not 123, so the manager reads
    // /people/123/ instead. Both pages have routes, so a wrong choice would show up as the wrong
    // name.
    routeMine(R"(<a href="http://www.douban.test/people/999/">someone else</a>)");
    f->server.route("GET", u"/people/123/"_s, FakeResponse::html("<h1>本人</h1>"));
    f->server.route("GET", u"/people/999/"_s, FakeResponse::html("<h1>陌生人</h1>"));
    const auto result = TestSupport::await(identify(loginRecords()));
    QCOMPARE(result.providerUserId, u"123"_s);
    QCOMPARE(result.name, u"本人"_s);
    QCOMPARE(f->server.requestCount("GET", u"/people/999/"_s), 0);

    // Landing on a stranger's people page does not make it ours either.
    f->server.route("GET", u"/mine/"_s, FakeResponse::redirect("/people/1234/"));
    // 1234 begins with 123, so this also shows that ids are compared whole and not by prefix.
    f->server.route("GET", u"/people/1234/"_s, FakeResponse::html("<h1>陌生人</h1>"));
    const auto landed = TestSupport::await(identify(loginRecords()));
    QCOMPARE(landed.providerUserId, u"123"_s);
    QCOMPARE(landed.name, u"本人"_s);
}

void TestDoubanIdentity::jsonAnswerForAnotherUserIsDropped()
{
    // The server answers properly but for id 999, while the login says 123. The answer is dropped
    // and identification goes on with the pages as if the request had failed.
    f->server.route("GET", kUserPath, FakeResponse::json(R"({"id":999,"name":"陌生人"})"));
    // The link is relative this time, yet the profile address in the result is absolute.
    routeMine(R"(<a href="/people/123/">x</a>)");
    f->server.route("GET", u"/people/123/"_s, FakeResponse::html("<h1>本人</h1>"));
    const auto result = TestSupport::await(identify(loginRecords()));
    QCOMPARE(result, profile(u"123"_s, u"http://www.douban.test/people/123/"_s, u"本人"_s, QString()));
}

void TestDoubanIdentity::namedPeopleIDsAreAccepted_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("letters") << u"ahbei"_s;
    // Covers upper and lower case, a digit and the three punctuation marks in one id, so narrowing
    // the accepted set breaks this row.
    QTest::newRow("letters, digits, dot, underscore, hyphen") << u"Read.er_2-x"_s;
}

void TestDoubanIdentity::namedPeopleIDsAreAccepted()
{
    // Without an id in "dbcl2", "/mine/" leads to a people page named by a word.
    QFETCH(QString, id);
    f->server.route("GET", u"/mine/"_s, FakeResponse::redirect("/people/" + id.toUtf8() + "/"));
    // The page is reached through the redirect, and its address alone gives the id, since the
    // login has none.
    f->server.route("GET", u"/people/"_s + id + u"/"_s, FakeResponse::html("<h1>阿北</h1>"));
    const auto result = TestSupport::await(identify(loginRecords(u"nodigits"_s)));
    QCOMPARE(result, profile(id, u"http://www.douban.test/people/"_s + id + u"/"_s, u"阿北"_s, QString()));
    QCOMPARE(f->server.requestCount("GET", kUserPath), 0);
}

void TestDoubanIdentity::idsThatAreNoPlainSegmentAreNotSent_data()
{
    QTest::addColumn<QByteArray>("link");
    // Decoded, this segment is "../../mine", which would lead out of /people/ if it were put into
    // a path.
    QTest::newRow("encoded climb") << QByteArray("/people/..%2F..%2Fmine/");
    QTest::newRow("dot dot") << QByteArray("/people/../");
    QTest::newRow("percent") << QByteArray("/people/a%20b/");
    // The percent codes are UTF-8 for "阿北": letters, but not ASCII ones, so they are refused as an
    // id.
    QTest::newRow("non-ASCII letters") << QByteArray("/people/%E9%98%BF%E5%8C%97/");
}

void TestDoubanIdentity::idsThatAreNoPlainSegmentAreNotSent()
{
    QFETCH(QByteArray, link);
    routeMine("<a href=\"http://www.douban.test" + link + "\">x</a>");
    const auto error = TestSupport::failureOf(identify(loginRecords(u"nodigits"_s)));
    // The page does have a people link, so the error is an invalid response and not a missing
    // profile.
    QCOMPARE(sessionErrorKind(error), Kind::InvalidResponse);
    QCOMPARE(f->server.requestCount(), 1); // "/mine/" only

    // The same check guards an id handed in directly. The call fails before any request goes out,
    // so the count stays at one.
    const auto direct = TestSupport::failureOf(manager->fetchCurrentUserProfile(u"12/../34"_s, loginRecords()));
    QCOMPARE(sessionErrorKind(direct), Kind::InvalidResponse);
    QCOMPARE(f->server.requestCount(), 1);
}

void TestDoubanIdentity::resolveLoginMakesTheSession()
{
    f->server.route("GET", kUserPath, FakeResponse::json(R"({"id":"123","name":"阿北"})"));
    // Gives the id cache something to lose; without this entry the emptiness check below would
    // prove nothing.
    manager->collectionIDs().insert(u"p"_s, u"c"_s);
    QList<DoubanConnectionState> states;
    manager->setOnStateChange([&](const DoubanConnectionState &s) { states.append(s); });
    // The web profile judges expiry by the real clock.
    f->now = QDateTime::currentDateTimeUtc();
    // Cut to whole seconds, so no milliseconds can get lost between the cookie and the exact
    // comparisons below.
    const QDateTime expiry = QDateTime::fromSecsSinceEpoch(f->now.addDays(30).toSecsSinceEpoch(), Qt::UTC);
    // Four cookies, of which two may survive. "other" belongs to a foreign domain, and "caps"
    // passes the sign-in filter, which ignores case, but not the store filter, which does not.
    const QList<QNetworkCookie> cookies{
        makeCookie("other", "o", u".example.test"_s),
        makeCookie("dbcl2", "\"123:abc\"", u".douban.test"_s, expiry),
        makeCookie("ck", "tok"),
        makeCookie("caps", "c", u".DOUBAN.TEST"_s),
    };
    const auto result = TestSupport::await(manager->resolveLogin(cookies));
    QCOMPARE(result.providerUserId, u"123"_s);
    QCOMPARE(result.name, u"阿北"_s);
    // The whole list is compared, so the sign-in must report exactly one change of state, and it
    // must carry the expiry of "dbcl2".
    QCOMPARE(states, (QList{DoubanConnectionState::connected(expiry)}));
    QVERIFY(manager->collectionIDs().isEmpty());

    // Douban's cookies (of the store's own domain test) are the session and the saved item.
    QStringList names;
    for (const auto &record : manager->cookies())
        names.append(record.name);
    QCOMPARE(names, (QStringList{u"dbcl2"_s, u"ck"_s}));
    // Saving goes on after resolveLogin() has returned, so the item is read only once the keychain
    // work has settled.
    TestSupport::await(manager->keychainSettled());
    const auto saved = TestSupport::await(f->keychain->loadData());
    QCOMPARE(StoredDoubanCookie::decodeList(saved.data), manager->cookies());
    QCOMPARE(manager->cookies().constFirst().expiresAt, expiry);

    // The web views are signed in too; the foreign cookie never went there.
    auto *web = manager->webCookies();
    // The web profile takes cookies asynchronously, so this waits for them. The check for the
    // foreign cookie comes afterwards, when the others have arrived.
    QTRY_VERIFY(webHas(web, "dbcl2", "\"123:abc\"") && webHas(web, "ck", "tok"));
    QVERIFY(!webHas(web, "other", "o"));
}

void TestDoubanIdentity::resolveLoginWithoutLiveLogin()
{
    // Neither login counts: the first expires exactly now, which is already too late, and the
    // second is live but belongs to another domain.
    const QList<QNetworkCookie> cookies{makeCookie("dbcl2", "\"123:abc\"", u".douban.test"_s, f->now),
                                        makeCookie("dbcl2", "\"123:abc\"", u".example.test"_s)};
    const auto error = TestSupport::failureOf(manager->resolveLogin(cookies));
    QCOMPARE(sessionErrorKind(error), Kind::NotConnected);
    QCOMPARE(TestSupport::messageOf(error), u"请先登录"_s);
    // The refusal comes before any request, and neither cookies nor state have changed.
    QCOMPARE(f->server.requestCount(), 0);
    QVERIFY(manager->cookies().isEmpty());
    QCOMPARE(manager->state().kind, StateKind::Disconnected);
}

void TestDoubanIdentity::cancelledHandOverTakesBackItsCookies()
{
    // Account A is signed in; B's sign-in is cancelled while its cookies are copied.
    f->server.route("GET", kUserPath, FakeResponse::json(R"({"id":"123"})"));
    manager->accept({makeCookie("dbcl2", "\"1:A\""), makeCookie("ck", "a")});
    auto *web = manager->webCookies();
    // Puts account A into the web profile as well and waits for it, so that there is something to
    // give back after the cancelled sign-in.
    manager->restoreIntoWebKit(manager->cookies());
    QTRY_VERIFY(webHas(web, "dbcl2", "\"1:A\""));

    CancellationToken token;
    // Cancels at the moment B's login cookie reaches the web profile, in the middle of the
    // copying. The lambda holds a copy of the token, so this relies on copies sharing one
    // cancelled state with the token passed to resolveLogin().
    connect(web, &DoubanWebCookieStore::cookieAdded, this, [token](const QNetworkCookie &cookie) {
        if (cookie.value() == "\"123:B\"")
            token.cancel();
    });
    // "dbcl2" and "ck" have counterparts in A that can overwrite them, but "extra" has none, so it
    // disappears only if B's cookies are really removed.
    const QList<QNetworkCookie> cookies{makeCookie("dbcl2", "\"123:B\""), makeCookie("ck", "b"),
                                        makeCookie("extra", "e")};
    const auto error = TestSupport::failureOf(manager->resolveLogin(cookies, token));
    QVERIFY(isRequestCancellation(error));

    // The application still holds A, and so does the in-app browser; nothing of B stays.
    QCOMPARE(manager->cookies().constFirst().value, u"\"1:A\""_s);
    QCOMPARE(manager->state().kind, StateKind::Connected);
    // Both conditions are awaited together, because removing B's cookie and putting A's back are
    // asynchronous and either may be seen first.
    QTRY_VERIFY2(webHas(web, "dbcl2", "\"1:A\"") && !webHas(web, "dbcl2", "\"123:B\""), describeWeb(web));
    QVERIFY(!webHas(web, "extra", "e"));
    // The saved item must still be A's too; otherwise the next start would load the account whose
    // sign-in was cancelled.
    TestSupport::await(manager->keychainSettled());
    const auto saved = StoredDoubanCookie::decodeList(TestSupport::await(f->keychain->loadData()).data);
    QCOMPARE(saved.constFirst().value, u"\"1:A\""_s);
}

void TestDoubanIdentity::handOverStoringNothingTakesBackItsCookies()
{
    // "dbcl2" passes the sign-in filter but not the store's: nothing could be stored,
    // so the sign-in has not happened and the web profile gets nothing.
    f->server.route("GET", kUserPath, FakeResponse::json(R"({"id":"123"})"));
    auto *web = manager->webCookies();
    // The spy is set up before the sign-in starts, so an early signal is not missed.
    QSignalSpy added(web, &DoubanWebCookieStore::cookieAdded);
    const auto error = TestSupport::failureOf(
        manager->resolveLogin({makeCookie("dbcl2", "\"123:C\"", u".Douban.Test"_s)}));
    QCOMPARE(sessionErrorKind(error), Kind::NotConnected);
    QCOMPARE(manager->state().kind, StateKind::Disconnected);
    // Waiting for an added cookie first gives the next check its meaning: the cookie did arrive in
    // the web profile, so its absence means it was taken back and not that it is still on its way.
    QTRY_VERIFY(!added.isEmpty());
    QTRY_VERIFY(!webHas(web, "dbcl2", "\"123:C\""));
}

// The web profile needs a full application object, so this uses QTEST_MAIN and not the guiless
// form.
QTEST_MAIN(TestDoubanIdentity)
#include "tst_doubanidentity.moc"
