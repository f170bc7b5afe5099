/*
 * Checks three coroutine helpers: tokens linked to several sources, a sleep that a token can end
 * early, and a guard that tells a coroutine whether its owner is still there. The sleep tests
 * either wait for the result or start a detached coroutine that writes into a shared record, which
 * they read before and after the event loop turns. The guard tests ask the guard directly, or hold
 * a worker's coroutine at a latch, take away the owner or fire its token, and then open the latch.
 */
#include "TestSupport.h"
#include "core/AppError.h"
#include "core/Async.h"
#include "core/AsyncLatch.h"
#include "core/Cancellation.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace TestSupport;
using namespace std::chrono_literals;

namespace {

// Sleeps under a token and records where it stands, for the tests to look at while
// the coroutine is suspended.
struct Sleeper {
    // Written after error, so a test that sees true here can rely on error being final.
    bool resumed = false;
    // Null when the sleep ran its full length, otherwise what it threw.
    std::exception_ptr error;
};

// The coroutine outlives the call that starts it. Taking the shared_ptr by value keeps a copy in
// the coroutine frame, so the record lives until both the test and the coroutine have let go of
// it.
QCoro::Task<> sleepInto(std::chrono::milliseconds interval, CancellationToken token, std::shared_ptr<Sleeper> sleeper)
{
    // The failure arrives as a value here, so a cancelled sleep still reaches the two writes
    // below.
    const TaskOutcome<> outcome = co_await capture(sleepFor(interval, std::move(token)));
    sleeper->error = outcome.error();
    sleeper->resumed = true;
}

// An owner whose coroutine goes on after an await only while the guard says so; it
// writes through `steps` after each await it survives.
class Worker : public QObject {
public:
    explicit Worker(int *steps) : m_steps(steps) {}
    // Fires while the members still exist, so a coroutine resumed from here on finds its guard
    // false.
    ~Worker() override { m_lifetime.cancel(); }

    // The copy handed out shares its state with the member: cancelling it stops the worker's
    // coroutine.
    CancellationToken lifetime() const { return m_lifetime; }

    QCoro::Task<> run(AsyncLatch gate)
    {
        // Set up before the first suspension, while the owner is sure to exist.
        const Liveness live(this, m_lifetime);
        // Kept in the coroutine frame, so that the pointer need not be read through this after the
        // await.
        int *steps = m_steps;
        co_await gate.wait();
        // The guard lives in the frame and can be asked even when the worker is gone; no member
        // may be used before it has answered.
        if (!live)
            co_return;
        ++*steps;
        m_touched = true;
    }

private:
    int *m_steps;
    bool m_touched = false;
    CancellationToken m_lifetime;
};

} // namespace

class TestAsync : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- linked tokens ----------------------------------------------------------

    void linkedTokenFiresWithEitherSource_data()
    {
        QTest::addColumn<int>("firing");
        QTest::newRow("first source") << 0;
        QTest::newRow("second source") << 1;
    }

    // With firing 0 the caller is cancelled and the owner must stay live; with 1 the roles are
    // swapped.
    void linkedTokenFiresWithEitherSource()
    {
        QFETCH(int, firing);
        const CancellationToken caller;
        const CancellationToken owner;
        const LinkedCancellation linked({caller, owner});
        QVERIFY(!linked.token().isCancelled());
        (firing == 0 ? caller : owner).cancel();
        QVERIFY(linked.token().isCancelled());
        // The link runs one way: the other source stays live.
        QVERIFY(!(firing == 0 ? owner : caller).isCancelled());
    }

    // The fired token stands second, behind a live one, so neither its place in the list nor a
    // cancel before the linking may hide it.
    void aFiredSourceFiresTheLinkedTokenAtOnce()
    {
        const CancellationToken fired;
        fired.cancel();
        const LinkedCancellation linked({CancellationToken(), fired});
        QVERIFY(linked.token().isCancelled());
    }

    void cancellingTheLinkedTokenLeavesItsSources()
    {
        const CancellationToken caller;
        const CancellationToken owner;
        const LinkedCancellation linked({caller, owner});
        linked.token().cancel();
        QVERIFY(!caller.isCancelled());
        QVERIFY(!owner.isCancelled());
    }

    void theLinksEndWithTheLinkedCancellation()
    {
        const CancellationToken owner; // long-lived, like an object's lifetime token
        // Keeps the token beyond the block, so that it can be looked at after its
        // LinkedCancellation is destroyed.
        std::optional<CancellationToken> kept;
        {
            const LinkedCancellation linked({owner});
            kept = linked.token();
        }
        owner.cancel();
        QVERIFY(!kept->isCancelled());
    }

    // ---- cancellable sleep --------------------------------------------------------

    void sleepEndsAfterItsInterval()
    {
        QElapsedTimer clock;
        clock.start();
        await(sleepFor(40ms));
        // Only the lower bound is checked, since a busy machine may wake the sleeper late.
        QVERIFY(clock.elapsed() >= 40);
    }

    void cancellingEndsTheSleepWithCancelledError()
    {
        const CancellationToken token;
        QTimer::singleShot(20, [token] { token.cancel(); });
        // Longer than await() waits: only the token can end it in time.
        const std::exception_ptr failure = failureOf(sleepFor(10min, token));
        QVERIFY(holds<CancelledError>(failure));
        QVERIFY(isRequestCancellation(failure));
    }

    void aFiredTokenFailsTheSleepWithoutWaiting()
    {
        const CancellationToken token;
        token.cancel();
        auto sleeper = std::make_shared<Sleeper>();
        // The task starts inside the call. With a fired token it also runs to its end there, so
        // the checks below need no turn of the event loop.
        sleepInto(60s, token, sleeper);
        QVERIFY(sleeper->resumed);
        QVERIFY(holds<CancelledError>(sleeper->error));
    }

    void theSleeperResumesFromTheEventLoopNotInsideCancel()
    {
        const CancellationToken token;
        auto sleeper = std::make_shared<Sleeper>();
        sleepInto(60s, token, sleeper);
        token.cancel();
        QVERIFY(!sleeper->resumed); // the canceller has returned before the sleeper runs on
        QTRY_VERIFY(sleeper->resumed);
        QVERIFY(holds<CancelledError>(sleeper->error));
    }

    void aCancelAfterTheSleepEndedChangesNothing()
    {
        const CancellationToken token;
        auto sleeper = std::make_shared<Sleeper>();
        sleepInto(10ms, token, sleeper);
        QTRY_VERIFY(sleeper->resumed);
        QVERIFY(!sleeper->error);
        // The 10 ms sleep has ended with a null error; a second resumption would show up as a
        // CancelledError in the record.
        token.cancel();
        QTest::qWait(20); // nothing resumes a second time
        QVERIFY(!sleeper->error);
    }

    // ---- liveness guard -------------------------------------------------------------

    void theGuardFollowsOwnerAndToken_data()
    {
        QTest::addColumn<bool>("deleteOwner");
        QTest::addColumn<bool>("cancelToken");
        QTest::addColumn<bool>("live");
        QTest::newRow("both there") << false << false << true;
        QTest::newRow("owner gone") << true << false << false;
        QTest::newRow("token fired") << false << true << false;
        QTest::newRow("both") << true << true << false;
    }

    // The guard is live only if neither thing happened, and its three forms, isLive, the bool
    // conversion and ensure, must agree in each row.
    void theGuardFollowsOwnerAndToken()
    {
        QFETCH(bool, deleteOwner);
        QFETCH(bool, cancelToken);
        QFETCH(bool, live);
        auto owner = std::make_unique<QObject>();
        const CancellationToken token;
        const Liveness guard(owner.get(), token);
        if (deleteOwner)
            owner.reset();
        if (cancelToken)
            token.cancel();
        QCOMPARE(guard.isLive(), live);
        QCOMPARE(bool(guard), live);
        if (live)
            guard.ensure();
        else
            QVERIFY_THROWS_EXCEPTION(CancelledError, guard.ensure());
    }

    void aCoroutineDoesNotRunOnForADestroyedOwner()
    {
        int steps = 0;
        AsyncLatch gate;
        auto *worker = new Worker(&steps);
        worker->run(gate);
        delete worker; // fires the lifetime token first, then the object goes
        gate.open();
        QTest::qWait(20);
        QCOMPARE(steps, 0);

        // The counterpart with a living owner: the same coroutine counts to 1, which shows that
        // the 0 above comes from the guard and not from a latch that resumes nobody.
        Worker kept(&steps);
        AsyncLatch second;
        kept.run(second);
        second.open();
        QTRY_COMPARE(steps, 1);
    }

    void aFiredLifetimeStopsTheCoroutineWhileTheOwnerStillExists()
    {
        // The destructor's cancel resumes awaits while the object still looks alive.
        int steps = 0;
        AsyncLatch gate;
        Worker worker(&steps);
        worker.run(gate);
        // The worker is still whole here, so a guard that watched only the object would let the
        // coroutine count to 1.
        worker.lifetime().cancel();
        gate.open();
        QTest::qWait(20);
        QCOMPARE(steps, 0);
    }
};

QTEST_MAIN(TestAsync)
#include "tst_async.moc"
