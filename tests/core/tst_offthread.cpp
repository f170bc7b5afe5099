// Pure work on the thread pool, awaited from the GUI thread.
#include "GlobalPoolHeld.h"
#include "TestSupport.h"
#include "core/AppError.h"
#include "core/OffThread.h"

#include <QMutex>
#include <QSemaphore>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <optional>
#include <vector>

using namespace TestSupport;

class TestOffThread : public QObject {
    Q_OBJECT

private slots:
    void valueComesBackFromAnotherThread()
    {
        QThread *const gui = QThread::currentThread();
        const auto [ran, result] = await(offThread([] { return std::pair(QThread::currentThread(), 6 * 7); }));
        QVERIFY(ran != gui);
        QCOMPARE(result, 42);
        QCOMPARE(QThread::currentThread(), gui);
    }

    // Our own errors are no QException: they must still reach the awaiting code whole.
    void exceptionComesBackWithItsType()
    {
        const std::exception_ptr error = failureOf(offThread([]() -> int { throw AppError(QStringLiteral("坏了")); }));
        QVERIFY(holds<AppError>(error));
        QCOMPARE(messageOf(error), QStringLiteral("坏了"));
    }

    // The work keeps off Qt's global pool: it ends while every thread there is held,
    // and a paint waiting there for its fills' parts never waits behind it.
    void workEndsWhileTheGlobalPoolIsHeld()
    {
        std::optional<QThread *> ran;
        auto runner = [&]() -> QCoro::Task<> { ran = co_await offThread([] { return QThread::currentThread(); }); };
        bool held = false;
        bool endedWhileHeld = false;
        std::optional<QCoro::Task<>> running;
        {
            const GlobalPoolHeld hold;
            held = hold.holds();
            running.emplace(runner());
            endedWhileHeld = QTest::qWaitFor([&] { return ran.has_value(); }, 10'000);
        }
        // It has ended in any case before `ran` goes.
        QVERIFY(QTest::qWaitFor([&] { return ran.has_value(); }, 10'000));
        QVERIFY(held);
        QVERIFY(endedWhileHeld);
        QVERIFY(!QThreadPool::globalInstance()->contains(*ran));
    }

    // Work split across a pool and waited for, called from a thread of that same pool
    // and nested three deep: every part runs once, whatever the pool's size. A pool
    // of one thread is what a one-processor machine has.
    void partsRunOnceFromInsideTheirOwnPool_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("fromThePool");
        for (const int threads : {1, 2, 4}) {
            QTest::addRow("%d thread(s), called from the GUI thread", threads) << threads << false;
            QTest::addRow("%d thread(s), called from a thread of the pool", threads) << threads << true;
        }
    }

    void partsRunOnceFromInsideTheirOwnPool()
    {
        QFETCH(int, threads);
        QFETCH(bool, fromThePool);
        QThreadPool pool;
        pool.setMaxThreadCount(threads);
        constexpr int kOuter = 6, kMiddle = 5, kInner = 40;
        std::vector<std::atomic<int>> runs(kOuter * kMiddle * kInner);
        const auto work = [&] {
            inParallel(kOuter, [&](qsizetype outer) {
                inParallel(kMiddle, [&](qsizetype middle) {
                    inParallel(kInner, [&](qsizetype inner) {
                        ++runs[size_t((outer * kMiddle + middle) * kInner + inner)];
                    }, &pool);
                }, &pool);
            }, &pool);
        };
        std::atomic<bool> finished = false;
        if (fromThePool) {
            pool.start([&] {
                work();
                finished = true;
            });
        } else {
            work();
            finished = true;
        }
        QVERIFY2(QTest::qWaitFor([&] { return finished.load(); }, 20'000), "the parts never ended");
        pool.waitForDone();
        for (const std::atomic<int> &count : runs)
            QCOMPARE(count.load(), 1);
    }

    // The caller waits for no helper still queued: with every thread of the pool held,
    // it runs all parts itself and returns.
    void theCallerRunsThePartsWhileThePoolIsHeld()
    {
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        QSemaphore release;
        QSemaphore holding;
        pool.start([&] {
            holding.release();
            release.acquire();
        });
        holding.acquire();
        QMutex mutex;
        QSet<QThread *> ran;
        inParallel(50, [&](qsizetype) {
            const QMutexLocker lock(&mutex);
            ran.insert(QThread::currentThread());
        }, &pool);
        QCOMPARE(ran, QSet<QThread *>{QThread::currentThread()});
        release.release();
        pool.waitForDone();
    }

    // A part's exception reaches the caller once every part has ended, so nothing the
    // parts share is gone while one still runs.
    void aPartsExceptionReachesTheCaller()
    {
        QThreadPool pool;
        pool.setMaxThreadCount(3);
        std::atomic<int> ended = 0;
        std::exception_ptr error;
        try {
            inParallel(64, [&](qsizetype part) {
                QThread::usleep(200);
                ++ended;
                if (part == 5)
                    throw AppError(QStringLiteral("第五份出错"));
            }, &pool);
        } catch (...) {
            error = std::current_exception();
        }
        QCOMPARE(ended.load(), 64);
        QVERIFY(holds<AppError>(error));
        QCOMPARE(messageOf(error), QStringLiteral("第五份出错"));
        pool.waitForDone();
    }
};

QTEST_GUILESS_MAIN(TestOffThread)
#include "tst_offthread.moc"
