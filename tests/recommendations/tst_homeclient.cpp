// The anonymous home-page read through a fake Douban book site: what is sent, which
// answers count, and how time-outs and cancellations end.
#include "FakeHttpServer.h"
#include "HomePageFixtures.h"
#include "TestSupport.h"
#include "core/Network.h"
#include "recommendations/DoubanHomeClient.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QTest>

using namespace Qt::StringLiterals;

// QTest keeps the values of a data row as variants, so the type must be known to the meta-type
// system before it can be a column.
Q_DECLARE_METATYPE(FakeResponse)

namespace {

const QString kBookHost = u"book.douban.test"_s;

} // namespace

// Each test sets routes on a local server, fetches through it as an HTTP proxy, and checks the
// snapshot or the failure. Because the proxy receives the full address, the .test hosts need no
// name lookup, and one server plays all of them. Routes name a method and a path but no host, so a
// test that cares about the host has to look at the recorded request.
class TestHomeClient : public QObject {
    Q_OBJECT

private slots:
    void init();
    void requestIsAnonymous();
    void answers_data();
    void answers();
    void redirectOffAndBack();
    void invalidUtf8IsUnavailable();
    void timeOutIsShownNotCancelled();
    void cancellation();

private:
    // Needs init() to have run, since it reads the port of the running server. In calls such as
    // await(client().fetch()) the temporary client lives until the whole expression ends, so it
    // outlasts the wait.
    DoubanHomeClient client() const
    {
        DoubanHomeClient client(DoubanHosts::testing());
        client.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, m_server->port()));
        return client;
    }

    std::unique_ptr<FakeHttpServer> m_server;
};

void TestHomeClient::init()
{
    // QTest calls init() before each test function and each data row, so routes and recorded
    // requests never carry over. If listening fails, the test itself is not run.
    m_server = std::make_unique<FakeHttpServer>();
    QVERIFY(m_server->listen());
}

void TestHomeClient::requestIsAnonymous()
{
    // The shared manager holds a session cookie for the book site: it must not travel.
    Network::shared()->cookieJar()->setCookiesFromUrl({QNetworkCookie("dbcl2", "secret-session")},
                                                      QUrl(u"http://book.douban.test/"_s));
    // The answer tries to set a cookie of its own. That is why the page is fetched twice: a stored
    // bid cookie would show up in the second request.
    m_server->route("GET", u"/"_s,
                    FakeResponse::html(HomePageFixtures::fullPage().toUtf8()).withHeader("Set-Cookie", "bid=abc; Path=/"));

    const DoubanHomeSnapshot first = TestSupport::await(client().fetch());
    QCOMPARE(first.books.size(), 2);
    TestSupport::await(client().fetch());

    QCOMPARE(m_server->requestCount(), 2);
    for (const RecordedRequest &request : m_server->requests()) {
        QCOMPARE(request.host, kBookHost);
        QCOMPARE(request.path, u"/"_s);
        QCOMPARE(request.header("User-Agent"),
                 QByteArray("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15"));
        QCOMPARE(request.header("Referer"), QByteArray("http://book.douban.test/"));
        QVERIFY2(!request.hasHeader("Cookie"), request.rawHeaders.constData());
        QVERIFY(!request.hasHeader("Authorization"));
    }
}

void TestHomeClient::answers_data()
{
    QTest::addColumn<FakeResponse>("response");
    QTest::addColumn<bool>("succeeds");

    // The error rows carry this complete page as their body, so they can fail only for their
    // status and not for missing sections.
    const QByteArray page = HomePageFixtures::fullPage().toUtf8();
    QTest::newRow("200") << FakeResponse::html(page) << true;
    QTest::newRow("304") << FakeResponse::empty(304) << false;
    QTest::newRow("301 without Location") << FakeResponse::html(page, 301) << false;
    QTest::newRow("404") << FakeResponse::html(page, 404) << false;
    QTest::newRow("503") << FakeResponse::html(page, 503) << false;
    QTest::newRow("redirect off the book host")
        << FakeResponse::redirect("http://www.douban.test/elsewhere") << false;
    // Refused by the network layer, yet told in the reader's words.
    QTest::newRow("redirect loop") << FakeResponse::redirect("http://book.douban.test/") << false;
    QTest::newRow("page without sections") << FakeResponse::html("<html><body>登录</body></html>") << false;
}

void TestHomeClient::answers()
{
    QFETCH(FakeResponse, response);
    QFETCH(bool, succeeds);
    m_server->route("GET", u"/"_s, response);
    // The page behind the redirect is complete as well, so that row fails because the read ended
    // on another host, not because of the content there.
    m_server->route("GET", u"/elsewhere"_s, FakeResponse::html(HomePageFixtures::fullPage().toUtf8()));

    const std::exception_ptr failure = TestSupport::failureOf(client().fetch());
    if (succeeds) {
        QVERIFY2(!failure, qPrintable(TestSupport::messageOf(failure)));
        return;
    }
    QVERIFY2(TestSupport::holds<DoubanHomeError>(failure), qPrintable(TestSupport::messageOf(failure)));
    // Every failing row must give this same text, whatever the cause was.
    QCOMPARE(TestSupport::messageOf(failure), u"暂时无法读取豆瓣推荐，请稍后刷新，或打开豆瓣首页查看。"_s);
}

void TestHomeClient::redirectOffAndBack()
{
    // The path is / both times, so the query tells the first visit from the return. The chain is /
    // on the book host, /hop on the other host, then /?back=1 on the book host: three requests.
    // Leaving the host on the way is accepted as long as the last answer comes from it.
    m_server->route("GET", u"/"_s, [](const RecordedRequest &request) {
        if (request.queryValue(u"back"_s) == u"1"_s)
            return FakeResponse::html(HomePageFixtures::fullPage(3).toUtf8());
        return FakeResponse::redirect("http://www.douban.test/hop");
    });
    m_server->route("GET", u"/hop"_s, FakeResponse::redirect("http://book.douban.test/?back=1"));

    const DoubanHomeSnapshot snapshot = TestSupport::await(client().fetch());
    // Three books, where fullPage() gives two by default, show that the page read is the one at
    // the end of the chain.
    QCOMPARE(snapshot.books.size(), 3);
    QCOMPARE(m_server->requestCount(), 3);
}

void TestHomeClient::invalidUtf8IsUnavailable()
{
    QByteArray page = HomePageFixtures::fullPage().toUtf8();
    // In UTF-8 the character 书 is E4 B9 A6. Here FF stands where the third byte belongs, and FF
    // occurs in no valid UTF-8 text. The rest of the page stays complete, so the bad bytes alone
    // must cause the failure.
    page.replace(QByteArray("书0"), QByteArray("\xe4\xb9\xff\xfe"));
    m_server->route("GET", u"/"_s, FakeResponse::bytes(page, "text/html; charset=utf-8"));

    const std::exception_ptr failure = TestSupport::failureOf(client().fetch());
    QVERIFY(TestSupport::holds<DoubanHomeError>(failure));
}

void TestHomeClient::timeOutIsShownNotCancelled()
{
    m_server->route("GET", u"/"_s, FakeResponse::neverAnswer());
    DoubanHomeClient slow = client();
    // The limit has to be set before fetch(), hence the named client instead of a temporary one.
    slow.setTimeout(std::chrono::milliseconds(300));

    const std::exception_ptr failure = TestSupport::failureOf(slow.fetch());
    // A time-out stays a NetworkError and is not turned into the DoubanHomeError that bad answers
    // give. It must not count as a cancellation either, or the user would be shown nothing.
    QVERIFY(TestSupport::holds<NetworkError>(failure));
    QVERIFY(!isRequestCancellation(failure));
    try {
        // An exception_ptr can only be looked into by throwing it again. The check above has
        // already returned for any other type, so this catch is enough.
        std::rethrow_exception(failure);
    } catch (const NetworkError &error) {
        QVERIFY(error.timedOut());
        QVERIFY(!error.message().isEmpty());
    }
}

void TestHomeClient::cancellation()
{
    m_server->route("GET", u"/"_s, FakeResponse::neverAnswer());
    CancellationToken token;
    // The lambda holds a copy of the token, so the test relies on copies sharing one state. The
    // timer fires from the event loop while failureOf() waits, about 100 ms into a request that
    // gets no answer.
    QTimer::singleShot(100, [token] { token.cancel(); });

    const std::exception_ptr failure = TestSupport::failureOf(client().fetch(token));
    QVERIFY(failure);
    QVERIFY(isRequestCancellation(failure));
}

// Network replies and timers need an application object with an event loop, but no GUI.
QTEST_GUILESS_MAIN(TestHomeClient)
#include "tst_homeclient.moc"
