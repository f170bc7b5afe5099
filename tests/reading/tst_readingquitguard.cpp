// Quitting never loses reading time: the guard between a quit and the end of the
// application, and the bounded save before an end that must come, over a real
// AppState and the fake backend.

#include "../state/AppStateFixture.h"

#include "core/Async.h"
#include "reading/ReadingQuitGuard.h"
#include "ui/StatusBanner.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using namespace AppFixture;
using namespace Qt::StringLiterals;

namespace {

const QString kUser = u"reader-1"_s;

struct QuitFixture {
    QuitFixture()
    {
        bookID = h.seedShelf(kUser, {{u"三体"_s, 1000}}).first();
        h.build();
        h.signIn(kUser);
        TestSupport::await(h.state->loadBooks());
        host.resize(800, 600);
        host.show();
        // What the application's quit does, recorded with what was saved by then.
        guard = std::make_unique<ReadingQuitGuard>(h.state.get(), [this] {
            quitSawSaves.append(saves());
            quitSawSession.append(h.state->readingSession().has_value());
        }, &host);
    }

    void start() { h.state->startReading(h.state->books().first()); }
    int saves() const { return h.requests("PATCH", u"/api/userBook"_s); }
    QString sentTotal() const
    {
        return QJsonDocument::fromJson(h.lastRequest("PATCH", u"/api/userBook"_s).body)
            .object()
            .value("readingSeconds"_L1)
            .toString();
    }

    Harness h;
    QString bookID;
    QWidget host;
    std::unique_ptr<ReadingQuitGuard> guard;
    QList<int> quitSawSaves;
    QList<bool> quitSawSession;
};

} // namespace

class TestReadingQuitGuard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Nothing to save: the quit goes through at once, and an end that must come waits
    // for nothing. A running session under one second is paused first by the quit, so
    // its window lets itself close.
    void quitsAtOnceWithoutUnsavedTime_data()
    {
        QTest::addColumn<double>("read"); // < 0: no session
        QTest::newRow("no session") << -1.0;
        QTest::newRow("half a second") << 0.5;
    }

    void quitsAtOnceWithoutUnsavedTime()
    {
        QFETCH(double, read);
        QuitFixture f;
        if (read >= 0) {
            f.start();
            f.h.clock.advance(read);
        }
        QVERIFY(!f.guard->holdsUnsavedTime());
        BoundedReadingSave save(f.h.state.get(), std::chrono::seconds(30));
        QSignalSpy finished(&save, &BoundedReadingSave::finished);
        save.start();
        QVERIFY(save.isFinished());
        QCOMPARE(finished.count(), 1);

        f.guard->requestQuit();
        QCOMPARE(f.quitSawSaves, QList<int>{0});
        QVERIFY(!f.guard->sheet());
        if (read >= 0)
            QVERIFY(!f.h.state->readingSession()->isRunning());
    }

    // Paused (its window closed, the main window in front) or running: the total is
    // sent first and the quit comes once the session has ended.
    void savesBeforeQuitting_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::newRow("paused") << true;
        QTest::newRow("running") << false;
    }

    void savesBeforeQuitting()
    {
        QFETCH(bool, paused);
        QuitFixture f;
        f.start();
        f.h.clock.advance(42.7);
        if (paused)
            f.h.state->stopReading();
        f.h.clock.advance(5); // counts only while running
        QVERIFY(f.guard->holdsUnsavedTime());

        f.h.backend.delayNext("PATCH", u"/api/userBook"_s, 200);
        f.guard->requestQuit();
        QVERIFY(f.guard->isWaiting());
        QVERIFY(f.guard->sheet() && f.guard->sheet()->isVisible());
        QCOMPARE(f.guard->sheet()->progressLine()->text(), u"正在保存阅读时间，完成后退出…"_s);
        QVERIFY(!f.guard->sheet()->errorBanner()->isVisible());
        f.guard->requestQuit(); // a second request joins the first
        f.guard->sheet()->reject(); // Escape while saving does nothing
        QVERIFY(f.guard->sheet()->isVisible());
        QVERIFY(f.quitSawSaves.isEmpty());

        QTRY_COMPARE(f.quitSawSaves, QList<int>{1});
        QCOMPARE(f.quitSawSession, QList<bool>{false});
        QCOMPARE(f.sentTotal(), paused ? u"1042"_s : u"1047"_s);
        QCOMPARE(f.h.backend.shelfEntry(kUser, f.bookID)->readingSeconds, paused ? 1042 : 1047);
    }

    // A failed save keeps the application open with the error and "重试保存"; the
    // retry sends the same total and quits once it is saved. "取消" stays open.
    void failedSaveKeepsItOpen()
    {
        QuitFixture f;
        f.start();
        f.h.clock.advance(61);
        f.h.state->stopReading();
        f.h.backend.failNext("PATCH", u"/api/userBook"_s, 500, u"保存失败"_s);
        f.guard->requestQuit();
        QTRY_VERIFY(!f.guard->isWaiting());
        QTest::qWait(30);
        QVERIFY(f.quitSawSaves.isEmpty());
        QVERIFY(f.h.state->readingSession());
        QCOMPARE(f.h.state->readingSession()->errorMessage, u"保存失败"_s);
        ReadingQuitSheet *sheet = f.guard->sheet();
        QVERIFY(sheet->isVisible());
        QVERIFY(!sheet->progressLine()->isVisible());
        QCOMPARE(sheet->errorBanner()->message(), u"保存失败"_s);
        QCOMPARE(sheet->errorBanner()->actionButton()->text(), u"重试保存"_s);
        QCOMPARE(sheet->cancelButton()->text(), u"取消"_s);

        f.h.clock.advance(100); // paused: nothing more
        sheet->errorBanner()->actionButton()->click();
        QTRY_COMPARE(f.quitSawSaves, QList<int>{2});
        QCOMPARE(f.sentTotal(), u"1061"_s);
        QVERIFY(!f.h.state->readingSession());
    }

    void cancelAfterAFailureStaysOpen()
    {
        QuitFixture f;
        f.start();
        f.h.clock.advance(61);
        qputenv("CORVANTA_API_BASE_URL", QByteArray());
        f.guard->requestQuit();
        QTRY_VERIFY(!f.guard->isWaiting());
        qunsetenv("CORVANTA_API_BASE_URL");
        QCOMPARE(f.guard->sheet()->errorBanner()->message(), u"API 地址无效，请在设置中检查"_s);
        f.guard->sheet()->cancelButton()->click();
        QVERIFY(!f.guard->sheet()->isVisible());
        QTest::qWait(30);
        QVERIFY(f.quitSawSaves.isEmpty());
        QVERIFY(f.h.state->readingSession());
        QCOMPARE(f.h.state->readingSession()->accumulated, 61.0);
    }

    // The wait ends with the save's outcome, saved or not, or at the bound; a save
    // already running is joined, not sent twice. Nothing is shown.
    void boundedSaveEndsWithTheOutcomeOrTheBound_data()
    {
        QTest::addColumn<SaveAnswer>("answer");
        QTest::addColumn<bool>("alreadySaving");
        QTest::newRow("saved") << SaveAnswer::Saved << false;
        QTest::newRow("the save fails") << SaveAnswer::Fails << false;
        QTest::newRow("no answer") << SaveAnswer::None << false;
        QTest::newRow("joins the save under way") << SaveAnswer::Saved << true;
        QTest::newRow("joins one without an answer") << SaveAnswer::None << true;
    }

    void boundedSaveEndsWithTheOutcomeOrTheBound()
    {
        QFETCH(SaveAnswer, answer);
        QFETCH(bool, alreadySaving);
        QuitFixture f;
        f.start();
        f.h.clock.advance(61);
        answerNextReadingSave(f.h.backend, answer);
        if (alreadySaving) {
            settle(f.h.state->finishReading());
            QVERIFY(f.h.state->readingSession()->isSaving);
        }

        constexpr std::chrono::milliseconds bound(600);
        BoundedReadingSave save(f.h.state.get(), bound);
        QSignalSpy finished(&save, &BoundedReadingSave::finished);
        QElapsedTimer waited;
        waited.start();
        save.start();
        QVERIFY(!save.isFinished());
        QVERIFY(f.h.state->readingSession()->isSaving);
        QVERIFY(finished.wait(10000));
        const qint64 elapsed = waited.elapsed();
        QTest::qWait(50);
        QCOMPARE(finished.count(), 1);
        QVERIFY(save.isFinished());
        QCOMPARE(f.saves(), 1);
        QVERIFY(!f.guard->sheet());
        if (answer == SaveAnswer::Saved) {
            QVERIFY(!f.h.state->readingSession());
            QCOMPARE(f.h.backend.shelfEntry(kUser, f.bookID)->readingSeconds, 1061);
        } else if (answer == SaveAnswer::Fails) {
            QVERIFY(!f.h.state->readingSession()->isSaving);
            QCOMPARE(f.h.state->readingSession()->errorMessage, u"服务不可用"_s);
        } else {
            QVERIFY(elapsed >= bound.count() * 9 / 10);
            QVERIFY(f.h.state->readingSession()->isSaving); // the save goes on
            QVERIFY(endUnansweredSaves(f.h));
        }
    }

    // After a failed save the time is tried once more.
    void boundedSaveTriesAgainAfterAFailure()
    {
        QuitFixture f;
        f.start();
        f.h.clock.advance(61);
        answerNextReadingSave(f.h.backend, SaveAnswer::Fails);
        settle(f.h.state->finishReading());
        QTRY_VERIFY(!f.h.state->readingSession()->isSaving);

        BoundedReadingSave save(f.h.state.get(), std::chrono::seconds(30));
        QSignalSpy finished(&save, &BoundedReadingSave::finished);
        save.start();
        QVERIFY(finished.wait(10000));
        QCOMPARE(f.saves(), 2);
        QVERIFY(!f.h.state->readingSession());
        QCOMPARE(f.h.backend.shelfEntry(kUser, f.bookID)->readingSeconds, 1061);
    }
};

QTEST_MAIN(TestReadingQuitGuard)
#include "tst_readingquitguard.moc"
