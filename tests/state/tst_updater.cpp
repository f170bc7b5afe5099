/*
 * Exercises the update check at two levels: parseUpdateFeed on raw bytes against a fixed current
 * version, and UpdaterManager over HTTP against a local server. The parser throws AppError for a
 * feed it cannot use, while the manager turns a failed check into a result with Outcome::Failed
 * and a text. A check is started either with checkForUpdates(), which answers through the
 * checkFinished signal, or with check(), which is awaited for its result.
 */
#include "FakeHttpServer.h"
#include "TestSupport.h"
#include "state/UpdaterManager.h"
#include "core/AppError.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;
using Outcome = UpdateCheckResult::Outcome;

class TestUpdater : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void feed_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("page");
        // Marks rows where the parser must throw and there is no outcome to compare; feed()
        // recognises them by the negative value.
        const int failed = -1;
        QTest::newRow("newer") << QByteArray("{\"version\":\"1.3.0\",\"url\":\"https://corvanta.app/r/1.3\"}")
                               << int(Outcome::NewVersion) << u"https://corvanta.app/r/1.3"_s;
        // Versions compare number by number: against 1.2.3 the last part is 10 > 3, so this is
        // newer, although as text "1.2.10" sorts before "1.2.3".
        QTest::newRow("v prefix") << QByteArray("{\"version\":\"v1.2.10\"}") << int(Outcome::NewVersion) << QString();
        QTest::newRow("same") << QByteArray("{\"version\":\"1.2.3\"}") << int(Outcome::UpToDate) << QString();
        QTest::newRow("older") << QByteArray("{\"version\":\"1.1\"}") << int(Outcome::UpToDate) << QString();
        // A page that is not https costs only the link: the new version is still reported, with an
        // empty page.
        QTest::newRow("http page refused") << QByteArray("{\"version\":\"2.0\",\"url\":\"http://corvanta.app/\"}")
                                           << int(Outcome::NewVersion) << QString();
        QTest::newRow("script page refused") << QByteArray("{\"version\":\"2.0\",\"url\":\"javascript:alert(1)\"}")
                                             << int(Outcome::NewVersion) << QString();
        QTest::newRow("no version") << QByteArray("{\"url\":\"https://x\"}") << failed << QString();
        QTest::newRow("not JSON") << QByteArray("<html>") << failed << QString();
    }

    void feed()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, outcome);
        QFETCH(QString, page);
        const QVersionNumber current(1, 2, 3);
        if (outcome < 0) {
            QVERIFY_THROWS_EXCEPTION(AppError, parseUpdateFeed(json, current));
            return;
        }
        const UpdateCheckResult result = parseUpdateFeed(json, current);
        QCOMPARE(int(result.outcome), outcome);
        QCOMPARE(result.releasePage, QUrl(page));
    }

    void withoutAFeedNoCheckCanStart()
    {
        UpdaterManager manager(QUrl(), QVersionNumber(1), &m_nam);
        QVERIFY(!manager.canCheckForUpdates());
        QSignalSpy finished(&manager, &UpdaterManager::checkFinished);
        manager.checkForUpdates();
        // Runs the event loop for a moment, so that a signal sent late would be counted before the
        // check for 0.
        QTest::qWait(20);
        QCOMPARE(finished.count(), 0);
    }

    void aCheckReportsTheNewestVersionAndIsOffWhileRunning()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        // The answer is held back for 50 ms, which keeps the check running while the flag is read
        // as off.
        server.route("GET", u"/feed.json"_s,
                     FakeResponse::json("{\"version\":\"9.0\",\"url\":\"https://corvanta.app/9\"}").withDelay(50));
        UpdaterManager manager(server.url(u"/feed.json"_s), QVersionNumber(1), &m_nam);
        QVERIFY(manager.canCheckForUpdates());
        QSignalSpy can(&manager, &UpdaterManager::canCheckForUpdatesChanged);
        QSignalSpy finished(&manager, &UpdaterManager::checkFinished);
        manager.checkForUpdates();
        QVERIFY(!manager.canCheckForUpdates());
        QVERIFY(finished.wait(5000));
        QVERIFY(manager.canCheckForUpdates());
        // Two changes: off when the check starts and on again when it ends.
        QCOMPARE(can.count(), 2);
        const auto result = finished.first().first().value<UpdateCheckResult>();
        QCOMPARE(result.outcome, Outcome::NewVersion);
        QCOMPARE(result.newestVersion, u"9.0"_s);
        QCOMPARE(server.requestCount(), 1);
    }

    void aDeadFeedIsAFailureWithAText()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("GET", u"/feed.json"_s, FakeResponse::text("no", 500));
        UpdaterManager manager(server.url(u"/feed.json"_s), QVersionNumber(1), &m_nam);
        // The 500 answer comes back as a result and not as an exception, and the flag is on again
        // afterwards so the user can retry.
        const UpdateCheckResult result = await(manager.check());
        QCOMPARE(result.outcome, Outcome::Failed);
        QVERIFY(result.error.startsWith(u"检查更新失败"_s));
        QVERIFY(manager.canCheckForUpdates());
    }

    void anOversizedFeedIsCutOffWhileArriving()
    {
        // A feed of valid JSON that goes on and on, with no length announced.
        constexpr qint64 kLimit = 1024 * 1024;
        // The server offers 64 MiB and the test accepts less than 8 MiB written. The gap above the
        // 1 MiB limit leaves room for data already in socket buffers when the client stops
        // reading.
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("GET", u"/feed.json"_s,
                     FakeResponse::json("{\"version\":\"9.0\",\"notes\":\"").withAnnouncedLength(-2).withFiller(64 * kLimit));
        UpdaterManager manager(server.url(u"/feed.json"_s), QVersionNumber(1), &m_nam);
        const UpdateCheckResult result = await(manager.check());
        QCOMPARE(result.outcome, Outcome::Failed);
        QCOMPARE(result.error, u"检查更新失败：更新信息无法识别"_s);
        // Stopped near the limit, not after the whole answer was buffered.
        QVERIFY2(server.fillerBytesWritten() < 8 * kLimit, qPrintable(QString::number(server.fillerBytesWritten())));
    }

private:
    // Passed by pointer to the managers, which are local to their tests, so as a member it
    // outlives them.
    QNetworkAccessManager m_nam;
};

QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"
