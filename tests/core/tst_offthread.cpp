// Pure work on the thread pool, awaited from the GUI thread.
#include "GlobalPoolHeld.h"
#include "TestSupport.h"
#include "core/AppError.h"
#include "core/OffThread.h"

#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <optional>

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
};

QTEST_GUILESS_MAIN(TestOffThread)
#include "tst_offthread.moc"
