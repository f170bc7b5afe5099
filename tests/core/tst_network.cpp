/*
 * Checks what a request policy's size cap and time-out do to answers from a local fake server.
 * Each test sets a route, sends a request through one helper that waits until the reply has
 * finished, and then asks whether the answer was too large or the transport failed. The two
 * verdicts are kept apart, and an error status that arrives complete counts as neither.
 */
#include "FakeHttpServer.h"
#include "TestSupport.h"
#include "core/AppError.h"
#include "core/Cancellation.h"
#include "core/Network.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

// The table's large answers are sized from this value, so they move with it.
constexpr qint64 kCap = 256 * 1024;

// The default time-out is long, so that in the cap tests the cap and not the clock ends the
// request.
Network::RequestPolicy smallCap(std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    Network::RequestPolicy policy = Network::RequestPolicy::backend();
    policy.maxAnswerBytes = kCap;
    policy.timeout = timeout;
    return policy;
}

} // namespace

// Needed so that whole responses can be columns of the test tables.
Q_DECLARE_METATYPE(FakeResponse)

class TestNetwork : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeHttpServer> m_server;
    QNetworkAccessManager m_manager;

    // The most the reply ever took from the connection, by its progress reports.
    qint64 m_mostReceived = 0;

    ReplyPtr fetch(const QString &path, const Network::RequestPolicy &policy)
    {
        // Reset for each request, as the member would otherwise keep the peak of an earlier one.
        m_mostReceived = 0;
        QNetworkReply *reply = Network::send(&m_manager, Network::makeRequest(m_server->url(path), policy));
        // Connected before the wait below runs the event loop, so the progress reports are seen
        // from the start.
        connect(reply, &QNetworkReply::downloadProgress, this,
                [this](qint64 received, qint64) { m_mostReceived = std::max(m_mostReceived, received); });
        return await(awaitReply(reply));
    }

private Q_SLOTS:
    void init()
    {
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
    }

    void cleanup() { m_server.reset(); }

    // ---- the answer cap ----

    void capHoldsWhileReceiving_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<bool>("tooLarge");
        // A large answer is streamed as the client reads it; the client stops reading.
        QTest::newRow("no length announced, 256 times the cap")
            << FakeResponse::bytes({}, "application/octet-stream").withAnnouncedLength(-2).withFiller(256 * kCap)
            << true;
        // The filler is 256 times 256 KB, which is 64 MB, far more than socket buffers could
        // swallow unnoticed.
        QTest::newRow("length announced, 256 times the cap")
            << FakeResponse::bytes({}, "application/octet-stream").withFiller(256 * kCap) << true;
        // Announced beyond the cap and then silent: cut off at the headers.
        QTest::newRow("announced beyond the cap, nothing sent")
            << FakeResponse::bytes({}, "application/octet-stream").withAnnouncedLength(kCap + 1).thenStall() << true;
        // The cap is inclusive: kCap bytes pass, while the row above is refused for announcing one
        // more.
        QTest::newRow("exactly the cap") << FakeResponse::bytes(QByteArray(kCap, 'a'), "application/octet-stream")
                                         << false;
    }

    void capHoldsWhileReceiving()
    {
        QFETCH(FakeResponse, response);
        QFETCH(bool, tooLarge);
        m_server->route("GET", u"/big"_s, response);
        const ReplyPtr reply = fetch(u"/big"_s, smallCap());
        QCOMPARE(Network::answerTooLarge(*reply), tooLarge);
        if (tooLarge) {
            // A cut-off looks like any other abort by its error code; only answerTooLarge tells
            // the reason.
            QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
            // Cut off at the cap: the reply never held more, and the rest stayed unsent
            // (beyond what the sockets buffer).
            QVERIFY2(m_mostReceived <= kCap + 256 * 1024, qPrintable(QString::number(m_mostReceived)));
            // The bound is 16 MB of the 64 MB on offer. It leaves room for buffering, yet a server
            // that had sent everything would miss it clearly.
            QVERIFY2(m_server->fillerBytesWritten() < 64 * kCap, qPrintable(QString::number(m_server->fillerBytesWritten())));
            // The part received before the cut is not handed out, so a caller cannot take it for a
            // whole answer.
            QVERIFY(Network::takeBody(*reply).isEmpty());
        } else {
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(Network::takeBody(*reply), QByteArray(kCap, 'a'));
        }
    }

    // ---- transport failures after the status line ----

    void transportFailures_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<bool>("failed");
        // Seven bytes come where 100 were announced, so the status is 200 but the body is
        // incomplete.
        QTest::newRow("200, body cut short") << FakeResponse::json("{\"data\"").withAnnouncedLength(100) << true;
        // The connection stays open here, so only the time-out can end the wait.
        QTest::newRow("200, silent after the headers")
            << FakeResponse::json("{\"data\"").withAnnouncedLength(100).thenStall() << true;
        QTest::newRow("dropped before any answer") << FakeResponse::closeConnection() << true;
        QTest::newRow("200, complete") << FakeResponse::json("{\"data\":1}") << false;
        QTest::newRow("200, empty") << FakeResponse::empty(200) << false;
        QTest::newRow("404, complete") << FakeResponse::json("{\"msg\":\"x\"}", 404) << false;
        QTest::newRow("500, complete") << FakeResponse::empty(500) << false;
        // Qt reports this status with a proxy error code and not a content one, yet the answer
        // came whole and must not count as a transport failure.
        QTest::newRow("407, complete") << FakeResponse::empty(407) << false;
    }

    void transportFailures()
    {
        QFETCH(FakeResponse, response);
        QFETCH(bool, failed);
        m_server->route("*", u"/answer"_s, response);
        // Short, because the silent row has to wait it out in full.
        const ReplyPtr reply = fetch(u"/answer"_s, smallCap(std::chrono::milliseconds(300)));
        QCOMPARE(Network::failedInTransport(*reply), failed);
        // The 100 bytes announced are far below the cap, so a broken transfer must not be reported
        // as an oversized one.
        QVERIFY(!Network::answerTooLarge(*reply));
    }

    void aTimeOutAfterTheHeadersIsATimeOut()
    {
        m_server->route("GET", u"/stall"_s, FakeResponse::json("{").withAnnouncedLength(100).thenStall());
        const ReplyPtr reply = fetch(u"/stall"_s, smallCap(std::chrono::milliseconds(200)));
        // The status line did arrive, which shows that a 200 alone does not mean the answer is
        // complete.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY(Network::failedInTransport(*reply));
        const NetworkError error = NetworkError::fromReply(*reply);
        QVERIFY(error.timedOut());
        // The time-out ends the reply like an abort, but callers that stay silent on a
        // cancellation must still report this one.
        QVERIFY(!isRequestCancellation(error));
    }
};

QTEST_MAIN(TestNetwork)
#include "tst_network.moc"
