// Seconds since 2001 as the stored JSON files keep dates.
#include "core/ReferenceDate.h"

#include <QTest>
#include <QTimeZone>

#include <limits>

class TestReferenceDate : public QObject {
    Q_OBJECT

private slots:
    void bothWays()
    {
        const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        QCOMPARE(referenceSeconds(reference), 0.0);
        QCOMPARE(referenceSeconds(reference.addMSecs(1500)), 1.5);
        QCOMPARE(referenceSeconds(reference.addSecs(-60)), -60.0);
        // 2024-05-01 08:00:00 UTC, as a saved item from the first version of the program holds it.
        QCOMPARE(fromReferenceSeconds(736243200.0), QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC));
        QCOMPARE(fromReferenceSeconds(0.25), reference.addMSecs(250));
        // The zone of the date does not count, only the instant.
        const QDateTime shanghai(QDate(2024, 5, 1), QTime(0, 0), QTimeZone(8 * 3600));
        QCOMPARE(referenceSeconds(shanghai), 736185600.0);
    }

    void numbersThatAreNoDates_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("far future") << 1e300;
        QTest::newRow("far past") << -4e12;
    }

    void numbersThatAreNoDates()
    {
        QFETCH(double, seconds);
        QVERIFY(!fromReferenceSeconds(seconds));
    }
};

QTEST_GUILESS_MAIN(TestReferenceDate)
#include "tst_referencedate.moc"
