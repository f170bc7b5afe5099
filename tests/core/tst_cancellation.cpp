/*
 * Checks that ending a request on purpose is told apart from its failing. Requests to a local fake
 * server are ended by a token, a direct abort, a time-out or a dead port, and each outcome is then
 * classified. A cancellation arrives as a thrown CancelledError, while a time-out or refused
 * connection comes back as a reply carrying an error. A small loader object applies the same rules
 * when it is destroyed in the middle of a request.
 */
#include "FakeHttpServer.h"
#include "TestSupport.h"
#include "core/AppError.h"
#include "core/Async.h"
#include "core/Cancellation.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace TestSupport;

namespace {

// Follows the documented pattern for coroutines in QObjects that may go away.
class Loader : public QObject {
public:
    // The flag belongs to the caller and must outlive the coroutine, not just the loader.
    explicit Loader(QNetworkAccessManager *nam, QUrl url, bool *landed)
        : m_nam(nam), m_url(std::move(url)), m_landed(landed) {}
    // Ends a pending request before the members go; the coroutine then sees a false guard.
    ~Loader() override { m_lifetime.cancel(); }

    QCoro::Task<> load()
    {
        const Liveness live(this, m_lifetime);
        bool *landed = m_landed;
        try {
            // The manager and the address are read before the suspension, while the loader still
            // exists.
            auto reply = co_await awaitReply(m_nam->get(QNetworkRequest(m_url)), m_lifetime);
            // Throws if the loader is gone or its token has fired, which skips the write to
            // m_body.
            live.ensure();
            m_body = reply->readAll();
            *landed = true;
        } catch (const AppError &error) {
            // The guard is asked first, so an error of any kind that arrives after the loader went
            // away also ends here, before m_error is written.
            if (!live || isRequestCancellation(error))
                co_return; // cancelled with the object: nothing of it may be touched here
            m_error = error.message();
        }
    }

private:
    QNetworkAccessManager *m_nam;
    QUrl m_url;
    bool *m_landed;
    CancellationToken m_lifetime;
    QByteArray m_body;
    QString m_error;
};

} // namespace

class TestCancellation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test, so one that drops the server does not affect the next. The slow route
    // never answers, which leaves only a cancel, an abort or a time-out to end a request to it.
    void init()
    {
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        m_server->route("GET", QStringLiteral("/slow"), FakeResponse::neverAnswer());
        m_server->route("GET", QStringLiteral("/ok"), FakeResponse::text("hello"));
    }

    void aFinishedReplyIsReturned()
    {
        auto reply = await(awaitReply(m_nam.get(QNetworkRequest(m_server->url(QStringLiteral("/ok"))))));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("hello"));
    }

    void callerCancelIsSilent()
    {
        CancellationToken token;
        QTimer::singleShot(50, [token] { token.cancel(); });
        const auto failure = failureOf(awaitReply(m_nam.get(QNetworkRequest(m_server->url(QStringLiteral("/slow")))), token));
        QVERIFY(holds<CancelledError>(failure));
        QVERIFY(isRequestCancellation(failure));
    }

    void alreadyCancelledTokenThrowsAtOnce()
    {
        CancellationToken token;
        token.cancel();
        QVERIFY_THROWS_EXCEPTION(CancelledError, token.throwIfCancelled());
        // This route would answer, so the failure can only come from the token.
        const auto failure = failureOf(awaitReply(m_nam.get(QNetworkRequest(m_server->url(QStringLiteral("/ok")))), token));
        QVERIFY(isRequestCancellation(failure));
    }

    void aTimeOutIsReportedAndIsNoCancellation()
    {
        QNetworkRequest request(m_server->url(QStringLiteral("/slow")));
        // Qt ends the transfer with the same error code as an abort by the caller. The code alone
        // cannot tell the two apart, hence the checks on NetworkError below.
        request.setTransferTimeout(150);
        auto reply = await(awaitReply(m_nam.get(request)));
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        const NetworkError error = NetworkError::fromReply(*reply);
        QVERIFY(error.timedOut());
        QVERIFY(!error.abortedByCaller());
        QVERIFY(!isRequestCancellation(error));
        QVERIFY(error.message().contains(QStringLiteral("超时")));
    }

    void aCallersAbortReadsAsCancellation()
    {
        QNetworkReply *reply = m_nam.get(QNetworkRequest(m_server->url(QStringLiteral("/slow"))));
        // With the reply as context, the timer's call is dropped should the reply be destroyed
        // first.
        QTimer::singleShot(30, reply, [reply] { CancellationToken::abortByCaller(reply); });
        const auto failure = failureOf(awaitReply(reply));
        QVERIFY(holds<CancelledError>(failure));

        // Nobody awaits this one: the abort has to leave its mark on the reply itself for
        // fromReply to find.
        QNetworkReply *plain = m_nam.get(QNetworkRequest(m_server->url(QStringLiteral("/slow"))));
        CancellationToken::abortByCaller(plain);
        QVERIFY(isRequestCancellation(NetworkError::fromReply(*plain)));
        plain->deleteLater();
    }

    void connectionRefusedIsATransportFailure()
    {
        // Taken first, because the address comes from the server that the next line destroys.
        const QUrl dead = m_server->url(QStringLiteral("/ok"));
        m_server.reset(); // nobody listens on that port any more
        auto reply = await(awaitReply(m_nam.get(QNetworkRequest(dead))));
        const NetworkError error = NetworkError::fromReply(*reply);
        QVERIFY(!error.timedOut());
        QVERIFY(!isRequestCancellation(error));
        QVERIFY(!error.message().isEmpty());
    }

    void destroyingTheOwnerStopsItsCoroutine()
    {
        bool landed = false;
        auto *loader = new Loader(&m_nam, m_server->url(QStringLiteral("/slow")), &landed);
        loader->load();
        // Gives the request time to get under way, so that the delete meets a coroutine suspended
        // in its await.
        QTest::qWait(50);
        delete loader; // aborts the reply; the coroutine must not touch the loader
        QTest::qWait(50);
        QVERIFY(!landed);

        // The same flag does get set when the loader lives, so the false above is not just a
        // coroutine that never lands.
        auto *second = new Loader(&m_nam, m_server->url(QStringLiteral("/ok")), &landed);
        await(second->load());
        QVERIFY(landed);
        delete second;
    }

    void cancelHandlersRunOnce()
    {
        CancellationToken token;
        int calls = 0;
        QObject context;
        token.onCancel(&context, [&calls] { ++calls; });
        token.cancel();
        token.cancel();
        QCOMPARE(calls, 1);
        // The second cancel added nothing to the count of 1; a handler registered on a fired token
        // brings it to 2 without a further cancel.
        token.onCancel(&context, [&calls] { ++calls; }); // fired already: runs at once
        QCOMPARE(calls, 2);
    }

private:
    std::unique_ptr<FakeHttpServer> m_server;
    QNetworkAccessManager m_nam;
};

QTEST_MAIN(TestCancellation)
#include "tst_cancellation.moc"
