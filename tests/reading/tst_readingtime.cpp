// The time read: its text, and the guards that keep it from running backwards or
// overflowing on its way to the backend.

#include "../state/AppStateFixture.h"

#include "reading/ReadingStatusRows.h"
#include "reading/ReadingTimeFormatter.h"

#include <cmath>
#include <limits>

using namespace AppFixture;
using namespace Qt::StringLiterals;

namespace {

const QString kUser = u"reader-1"_s;

QString sentTotal(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object().value("readingSeconds"_L1).toString();
}

} // namespace

class TestReadingTime : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formatter_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << u"00:00:00"_s;
        QTest::newRow("59.9 truncated") << 59.9 << u"00:00:59"_s;
        QTest::newRow("one hour") << 3600.0 << u"01:00:00"_s;
        QTest::newRow("3661") << 3661.0 << u"01:01:01"_s;
        QTest::newRow("hundred hours, unwrapped") << 360000.0 << u"100:00:00"_s;
        QTest::newRow("just under zero") << -0.5 << u"00:00:00"_s;
        QTest::newRow("negative") << -3661.0 << u"00:00:00"_s;
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << u"00:00:00"_s;
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << u"00:00:00"_s;
        // Clamped to the largest 64-bit count, 9223372036854775807 s.
        QTest::newRow("1e300") << 1e300 << u"2562047788015215:30:07"_s;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << u"2562047788015215:30:07"_s;
        QTest::newRow("2^63 exactly") << 9223372036854775808.0 << u"2562047788015215:30:07"_s;
    }

    void formatter()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(ReadingTimeFormatter::string(seconds), text);
    }

    // The clock steps back while a session runs: the open interval counts as nothing,
    // so what the clock and the tray show never drops below the time already read,
    // and finishing saves no less.
    void clockSteppingBackAddsNothing()
    {
        Harness h;
        const QString bookID = h.seedShelf(kUser, {{u"三体"_s, 1000}}).first();
        h.build();
        h.signIn(kUser);
        TestSupport::await(h.state->loadBooks());

        h.state->startReading(h.state->books().first());
        h.clock.advance(40);
        h.state->stopReading();
        h.state->resumeReading();
        h.clock.advance(-3600); // the system clock is set back an hour
        const ReadingSession &session = *h.state->readingSession();
        QCOMPARE(session.elapsedSeconds(h.clock.current), 40.0);
        QCOMPARE(ReadingStatusRows::of(session, h.clock.current).time, u"00:00:40"_s);

        TestSupport::await(h.state->finishReading());
        QVERIFY(!h.state->readingSession());
        QCOMPARE(sentTotal(h.lastRequest("PATCH", u"/api/userBook"_s)), u"1040"_s);
    }

    // The base total near the 64-bit limit: the saved total saturates at the limit
    // instead of wrapping round to a negative number.
    void totalNearTheLimitSavesTheMaximum_data()
    {
        QTest::addColumn<qint64>("base");
        QTest::addColumn<double>("read");
        QTest::addColumn<QString>("sent");
        constexpr qint64 max = std::numeric_limits<qint64>::max();
        QTest::newRow("base at the limit") << max << 5.0 << QString::number(max);
        QTest::newRow("base just under it") << max - 2 << 5.0 << QString::number(max);
        QTest::newRow("lands exactly on it") << max - 5 << 5.4 << QString::number(max);
        QTest::newRow("room left") << max - 10 << 5.0 << QString::number(max - 5);
    }

    void totalNearTheLimitSavesTheMaximum()
    {
        QFETCH(qint64, base);
        QFETCH(double, read);
        QFETCH(QString, sent);

        Harness h;
        h.seedShelf(kUser, {{u"三体"_s, base}});
        h.build();
        h.signIn(kUser);
        TestSupport::await(h.state->loadBooks());
        QCOMPARE(h.state->books().first().readingSeconds, base);

        h.state->startReading(h.state->books().first());
        h.clock.advance(read);
        TestSupport::await(h.state->finishReading());
        QCOMPARE(sentTotal(h.lastRequest("PATCH", u"/api/userBook"_s)), sent);
        QVERIFY(!h.state->readingSession());
    }
};

QTEST_GUILESS_MAIN(TestReadingTime)
#include "tst_readingtime.moc"
