// One question on the wire, against a fake Exa endpoint on 127.0.0.1: what is sent,
// which replies are refused, and how a stall differs from a caller's cancel.
#include "ExaFixtures.h"
#include "FakeHttpServer.h"
#include "TestSupport.h"
#include "subscriptions/ExaError.h"
#include "subscriptions/SubscriptionFeedClient.h"

#include <QJsonDocument>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace TestSupport;
using namespace ExaFixtures;

namespace {

const SubscribedAuthor kYuHua{u"1234"_s, u"余华"_s};

// Built anew on every call. The first test compares the sent query with the prompt of a second
// instance, so two equal questions must give the same prompt text.
ExaSearchQuery question()
{
    return ExaSearchQuery{kYuHua, 2025, SubscriptionContentKind::Activity};
}

// One event together with a citation of its page, which the first test expects to parse into
// exactly one entry. Other tests serve it where success would be the wrong outcome, so a failure
// there cannot come from a bad body.
QByteArray soundAnswer()
{
    return reply(QJsonObject{{"activities", QJsonArray{eventJson()}}}, QJsonArray{citation(kEventPage)});
}

} // namespace

// Each test gets its own server, but the endpoint is a static setting of the client that all tests
// share. init() and cleanup() therefore have to set and reset it around every test.
class TestFeedTransport : public QObject {
    Q_OBJECT

    FakeHttpServer *m_server = nullptr;

private slots:
    void init()
    {
        m_server = new FakeHttpServer(this);
        // Checked before url() is used; when init() fails, Qt Test does not run the test function
        // that follows.
        QVERIFY(m_server->listen());
        QVERIFY(SubscriptionFeedClient::setEndpointForTesting(m_server->url(u"/answer"_s)));
    }

    void cleanup()
    {
        // Reset before the server is deleted, because the static setting outlives this fixture and
        // would otherwise still name a closed port.
        SubscriptionFeedClient::setEndpointForTesting({});
        delete m_server;
        m_server = nullptr;
    }

    void sendsTheQuestionAndReadsTheAnswer()
    {
        m_server->route("POST", u"/answer"_s, FakeResponse::json(soundAnswer()));
        // The key is passed with blanks on both sides while the header check below expects the
        // bare "exa-key-1", so the trimming has to happen inside the client.
        const auto entries = await(SubscriptionFeedClient::fetch(question(), u"  exa-key-1 "_s));

        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().title, u"余华新书分享会"_s);
        QCOMPARE(m_server->requestCount(), 1);
        const RecordedRequest &sent = m_server->lastRequest();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path, u"/answer"_s);
        QCOMPARE(sent.header("x-api-key"), QByteArray("exa-key-1"));
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
        QCOMPARE(body.value("query").toString(), question().prompt());
        // The default of true makes a missing or non-boolean member fail as well; only a real
        // false in the body passes.
        QCOMPARE(body.value("stream").toBool(true), false);
        QVERIFY(body.value("outputSchema").isObject());
    }

    // The status column is what the ExaError carries, not what the server sent: an invalid
    // response reports 0 even when the reply came with 500.
    void refusedReplies_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<int>("errorCase");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");

        const auto http = int(ExaError::Case::Http);
        const auto invalid = int(ExaError::Case::InvalidResponse);
        // The 301 itself is the result. Following it would reach a sound answer at /elsewhere and
        // turn the expected failure into a success.
        QTest::newRow("redirect not followed")
            << FakeResponse::redirect("/elsewhere", 301) << http << 301
            << u"Exa 请求失败（HTTP 301）：服务返回了非预期状态"_s;
        // This row and the next differ by one byte and fix the limit: 4,999,999 bytes still have
        // their 500 reported, while 5,000,000 are refused as invalid before the status is looked
        // at.
        QTest::newRow("4,999,999 bytes with 500 reach the status check")
            << FakeResponse::text(QByteArray(4'999'999, 'x'), 500) << http << 500
            << u"Exa 请求失败（HTTP 500）：Exa 服务端错误，请稍后重试"_s;
        QTest::newRow("5,000,000 bytes with 500 are refused before it")
            << FakeResponse::text(QByteArray(5'000'000, 'x'), 500) << invalid << 0
            << ExaError::invalidResponse().message();
        // Without an announced length the limit can only be enforced by counting the bytes that
        // arrive. The status is 200 here, so nothing but the size leads to the refusal.
        QTest::newRow("5,000,000 bytes without a length")
            << FakeResponse::text(QByteArray(5'000'000, 'x'), 200).withAnnouncedLength(-2) << invalid << 0
            << ExaError::invalidResponse().message();
        // The status decides the message and the HTML is never reported as an invalid response;
        // 502 shares its wording with 500.
        QTest::newRow("non-JSON error body")
            << FakeResponse::html("<html><body>Bad gateway</body></html>", 502) << http << 502
            << u"Exa 请求失败（HTTP 502）：Exa 服务端错误，请稍后重试"_s;
    }

    void refusedReplies()
    {
        QFETCH(FakeResponse, response);
        QFETCH(int, errorCase);
        QFETCH(int, status);
        QFETCH(QString, message);
        m_server->route("POST", u"/answer"_s, response);
        // Matches any method, since a client following a redirect may change POST to GET. The
        // request count at the end then catches a redirect that was followed.
        m_server->route("*", u"/elsewhere"_s, FakeResponse::json(soundAnswer()));

        const std::exception_ptr failure = failureOf(SubscriptionFeedClient::fetch(question(), u"exa-key-1"_s));
        // Checked first because the catch below takes only ExaError; another exception type would
        // escape from the test function when rethrown.
        QVERIFY(holds<ExaError>(failure));
        try {
            std::rethrow_exception(failure);
        } catch (const ExaError &error) {
            QCOMPARE(int(error.errorCase()), errorCase);
            QCOMPARE(error.status(), status);
            QCOMPARE(error.message(), message);
        }
        QCOMPARE(m_server->requestCount("*", u"/elsewhere"_s), 0);
    }

    // The server accepts the question and stays silent, so the 300 ms limit passed to fetch() is
    // what ends the wait.
    void aStallIsATransportFailure()
    {
        m_server->route("POST", u"/answer"_s, FakeResponse::neverAnswer());
        const std::exception_ptr failure = failureOf(
            SubscriptionFeedClient::fetch(question(), u"exa-key-1"_s, {}, std::chrono::milliseconds(300)));
        QVERIFY(holds<ExaError>(failure));
        // Callers can treat a cancellation as silent, so a timeout must not be mistaken for one or
        // the user would never learn of it.
        QVERIFY(!isRequestCancellation(failure));
        QVERIFY2(messageOf(failure).startsWith(u"Exa 网络请求失败（-1001）："_s), qPrintable(messageOf(failure)));
        // The message can end up on screen or in a log, so it must not carry the key.
        QVERIFY(!messageOf(failure).contains(u"exa-key-1"_s));
    }

    void aStallAfterTheHeadersIsATransportFailureToo()
    {
        // Only 10 of the 4000 announced bytes arrive before the stall. The time limit must
        // therefore also cover the body, not just the wait for the headers.
        m_server->route("POST", u"/answer"_s,
                        FakeResponse::json("{\"answer\":").withAnnouncedLength(4000).thenStall());
        const std::exception_ptr failure = failureOf(
            SubscriptionFeedClient::fetch(question(), u"exa-key-1"_s, {}, std::chrono::milliseconds(300)));
        QVERIFY2(messageOf(failure).startsWith(u"Exa 网络请求失败（-1001）："_s), qPrintable(messageOf(failure)));
    }

    void aCallersCancelIsSilent()
    {
        m_server->route("POST", u"/answer"_s, FakeResponse::neverAnswer());
        const CancellationToken token;
        // The lambda holds a copy of the token, so copies must share one cancelled state for this
        // to reach the running fetch. The timer fires after 100 ms while failureOf() waits for the
        // result.
        QTimer::singleShot(100, [token] { token.cancel(); });
        const std::exception_ptr failure =
            failureOf(SubscriptionFeedClient::fetch(question(), u"exa-key-1"_s, token));
        QVERIFY(holds<CancelledError>(failure));
        QVERIFY(!holds<ExaError>(failure));
    }

    void aBlankKeySendsNothing()
    {
        // A sound answer is ready, so a question that went out would succeed. The missing-key
        // error and the count of 0 together show that a key of only blanks stops the fetch before
        // the network.
        m_server->route("POST", u"/answer"_s, FakeResponse::json(soundAnswer()));
        const std::exception_ptr failure = failureOf(SubscriptionFeedClient::fetch(question(), u" \t"_s));
        QCOMPARE(messageOf(failure), ExaError::missingKey().message());
        QCOMPARE(m_server->requestCount(), 0);
    }

    void cookiesAreNeitherKeptNorSent()
    {
        // Path=/ covers /answer, so a client that kept cookies would have to send this one back
        // with its second question.
        m_server->route("POST", u"/answer"_s,
                        FakeResponse::json(soundAnswer()).withHeader("Set-Cookie", "session=abc; Path=/"));
        // Awaited before the next fetch starts, so the cookie has already arrived when the second
        // request is built.
        await(SubscriptionFeedClient::fetch(question(), u"exa-key-1"_s));
        await(SubscriptionFeedClient::fetch(question(), u"exa-key-1"_s));
        QCOMPARE(m_server->requestCount(), 2);
        QVERIFY(!m_server->lastRequest().hasHeader("cookie"));
    }
};

// No widgets or windows are used, so an application object without a GUI is enough to run the
// event loop.
QTEST_GUILESS_MAIN(TestFeedTransport)
#include "tst_feedtransport.moc"
