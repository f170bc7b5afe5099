// Pure work on the thread pool, awaited from the GUI thread.
#include "TestSupport.h"
#include "core/AppError.h"
#include "core/OffThread.h"

#include <QTest>
#include <QThread>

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
};

QTEST_GUILESS_MAIN(TestOffThread)
#include "tst_offthread.moc"
