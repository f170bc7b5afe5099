// The reading session in the application shell: its commands in the "青岚阁" menu
// while a session exists, quitting (the menu's "退出青岚阁" or closing the main
// window) that saves the time read before the application ends, and the session
// manager's requests, which save it without waiting long.

#include "ShellFixture.h"

#include "app/ApplicationNeighbours.h"
#include "app/CorvantaApp.h"
#include "app/MainWindow.h"
#include "app/PlaceholderPage.h"
#include "app/RootView.h"
#include "reading/ReadingQuitGuard.h"
#include "reading/ReadingStatusItemController.h"
#include "reading/ReadingWindowController.h"
#include "ui/StatusBanner.h"

#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

using namespace ShellFixture;
using namespace Qt::StringLiterals;

namespace {

const QString kReader = u"1000001"_s;

struct ShellWithBook {
    ShellWithBook() : h(harness(reader(kReader))), app(h->state.get(), h->defaults.get())
    {
        bookID = h->seedShelf(kReader, {{u"三体"_s, 1000}}).first();
        TestSupport::await(h->state->loadBooks());
        app.start();
    }

    QStringList menuTexts() const
    {
        QStringList texts;
        for (QAction *action : app.applicationMenu()->actions())
            texts.append(action->isSeparator() ? u"--"_s : action->text());
        return texts;
    }
    QAction *menuAction(const QString &name) const
    {
        return app.applicationMenu()->findChild<QAction *>(name);
    }
    int saves() const { return h->requests("PATCH", u"/api/userBook"_s); }
    // The shell set up as the application's, with `seconds` read in a running session.
    void readInTheApplication(double seconds)
    {
        app.endOnRequestsFromOutside();
        QTRY_VERIFY(app.mainWindow()->isVisible());
        h->state->startReading(h->state->books().first());
        h->clock.advance(seconds);
    }

    std::unique_ptr<AppFixture::Harness> h;
    CorvantaApp app;
    QString bookID;
};

} // namespace

class TestReadingQuit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        RootView::setSignedOutScreenFactory([](RootView *root) { return new SignedOutPlaceholder(root); });
        QStandardPaths::setTestModeEnabled(true);
        CorvantaApp::configureApplication();
    }

    void applicationHasTheReadingNeighbours()
    {
        auto log = std::make_shared<QStringList>();
        AppNeighbours neighbours =
            makeApplicationNeighbours(std::make_unique<AppFixture::FakeDoubanSession>(log, DoubanSessionState()));
        QVERIFY(dynamic_cast<ReadingStatusItemController *>(neighbours.readingStatusItem.get()));
        QVERIFY(dynamic_cast<ReadingWindowController *>(neighbours.readingWindow.get()));
    }

    void menuCarriesTheSessionCommands()
    {
        ShellWithBook s;
        QTRY_VERIFY(s.app.mainWindow()->isVisible());
        const QStringList without{u"关于青岚阁"_s, u"检查更新…"_s, u"--"_s, u"设置…"_s, u"--"_s, u"退出青岚阁"_s};
        QCOMPARE(s.menuTexts(), without);

        s.h->state->startReading(s.h->state->books().first());
        s.h->clock.advance(20);
        s.h->state->stopReading();
        Q_EMIT s.app.applicationMenu()->aboutToShow();
        QCOMPARE(s.menuTexts(), (QStringList{u"关于青岚阁"_s, u"检查更新…"_s, u"--"_s, u"设置…"_s, u"--"_s,
                                             u"继续阅读"_s, u"结束阅读并关闭"_s, u"--"_s, u"退出青岚阁"_s}));
        QAction *resume = s.menuAction(u"menuPauseResumeReading"_s);
        QAction *finish = s.menuAction(u"menuFinishReading"_s);
        QVERIFY(resume->isEnabled());
        QVERIFY(finish->isEnabled());

        resume->trigger();
        QVERIFY(s.h->state->readingSession()->isRunning());
        QCOMPARE(resume->text(), u"暂停阅读"_s);
        resume->trigger();
        QVERIFY(!s.h->state->readingSession()->isRunning());

        finish->trigger();
        QCOMPARE(finish->text(), u"正在保存…"_s);
        QVERIFY(!finish->isEnabled());
        QVERIFY(!resume->isEnabled());
        QTRY_VERIFY(!s.h->state->readingSession());
        QCOMPARE(s.h->backend.shelfEntry(kReader, s.bookID)->readingSeconds, 1020);
        QCOMPARE(s.menuTexts(), without);
    }

    void finishOffUnderOneSecond()
    {
        ShellWithBook s;
        s.h->state->startReading(s.h->state->books().first());
        s.h->clock.advance(0.5);
        Q_EMIT s.app.applicationMenu()->aboutToShow();
        QVERIFY(!s.menuAction(u"menuFinishReading"_s)->isEnabled());
        s.h->clock.advance(0.5);
        Q_EMIT s.app.applicationMenu()->aboutToShow();
        QVERIFY(s.menuAction(u"menuFinishReading"_s)->isEnabled());
    }

    // "退出青岚阁" and closing the main window while paused: the total reaches the
    // backend before the last window closes.
    void quittingSavesFirst_data()
    {
        QTest::addColumn<bool>("byClosing");
        QTest::newRow("退出青岚阁") << false;
        QTest::newRow("closing the main window") << true;
    }

    void quittingSavesFirst()
    {
        QFETCH(bool, byClosing);
        ShellWithBook s;
        QTRY_VERIFY(s.app.mainWindow()->isVisible());
        s.h->state->startReading(s.h->state->books().first());
        s.h->clock.advance(33);
        s.h->state->stopReading();

        QList<int> savesAtEnd;
        QObject watch; // the connection ends with this row
        connect(qApp, &QGuiApplication::lastWindowClosed, &watch, [&] { savesAtEnd.append(s.saves()); });
        s.h->backend.delayNext("PATCH", u"/api/userBook"_s, 150);
        const int exitCode = runApplication(
            [&] {
                if (byClosing)
                    QVERIFY(!s.app.mainWindow()->close()); // held until the time is saved
                else
                    s.app.quitAction()->trigger();
                QVERIFY(s.app.mainWindow()->isVisible());
                QVERIFY(s.app.quitGuard()->isWaiting());
            },
            5000);

        QCOMPARE(exitCode, 0);
        QCOMPARE(savesAtEnd, QList<int>{1});
        QVERIFY(!s.app.mainWindow()->isVisible());
        QVERIFY(!s.h->state->readingSession());
        QCOMPARE(s.h->backend.shelfEntry(kReader, s.bookID)->readingSeconds, 1033);
    }

    void failedSaveKeepsTheApplicationOpen()
    {
        ShellWithBook s;
        QTRY_VERIFY(s.app.mainWindow()->isVisible());
        s.h->state->startReading(s.h->state->books().first());
        s.h->clock.advance(33);
        s.h->state->stopReading();
        s.h->backend.failNext("PATCH", u"/api/userBook"_s, 500, u"保存失败"_s);
        QCOMPARE(runApplication([&] { s.app.quitAction()->trigger(); }, 1500), kStillRunning);

        QVERIFY(!s.app.quitGuard()->isWaiting());
        QVERIFY(s.app.mainWindow()->isVisible());
        ReadingQuitSheet *sheet = s.app.quitGuard()->sheet();
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->parentWidget(), s.app.mainWindow());
        QCOMPARE(sheet->errorBanner()->message(), u"保存失败"_s);
        QCOMPARE(sheet->errorBanner()->actionButton()->text(), u"重试保存"_s);
        QCOMPARE(s.h->state->readingSession()->accumulated, 33.0);

        // Closing the main window now asks for the save again rather than losing it.
        sheet->cancelButton()->click();
        s.h->backend.failNext("PATCH", u"/api/userBook"_s, 500, u"保存失败"_s);
        QCOMPARE(runApplication([&] { QVERIFY(!s.app.mainWindow()->close()); }, 1500), kStillRunning);
        QCOMPARE(s.saves(), 2);
        QVERIFY(s.app.mainWindow()->isVisible());
        QVERIFY(s.h->state->readingSession());
    }

    // The session manager's end comes as the application's quit: it saves the time once
    // and ends whatever the outcome, within the bound, though the windows would refuse.
    void theSessionManagersEndComesWithinTheBound_data()
    {
        QTest::addColumn<AppFixture::SaveAnswer>("answer");
        QTest::newRow("saved") << AppFixture::SaveAnswer::Saved;
        QTest::newRow("the save fails") << AppFixture::SaveAnswer::Fails;
        QTest::newRow("no answer") << AppFixture::SaveAnswer::None;
    }

    void theSessionManagersEndComesWithinTheBound()
    {
        QFETCH(AppFixture::SaveAnswer, answer);
        ShellWithBook s;
        s.readInTheApplication(33);
        AppFixture::answerNextReadingSave(s.h->backend, answer);

        const int limit = int(CorvantaApp::kOutsideEndSaveBound.count()) + 10000;
        QCOMPARE(runApplication([] { QCoreApplication::quit(); }, limit), 0);
        QCOMPARE(s.saves(), 1);
        const bool saved = answer == AppFixture::SaveAnswer::Saved;
        QCOMPARE(s.h->backend.shelfEntry(kReader, s.bookID)->readingSeconds, saved ? 1033 : 1000);
        QCOMPARE(s.h->state->readingSession().has_value(), !saved);
        QVERIFY(AppFixture::endUnansweredSaves(*s.h));
    }

    // The commit-data request (a logout that may still be cancelled, or a checkpoint)
    // saves the time, waiting at most the bound, and the application stays.
    void commitDataSavesAndStays_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("saved") << true;
        QTest::newRow("no answer") << false;
    }

    void commitDataSavesAndStays()
    {
        QFETCH(bool, answered);
        ShellWithBook s;
        s.readInTheApplication(33);
        AppFixture::answerNextReadingSave(s.h->backend,
                                          answered ? AppFixture::SaveAnswer::Saved : AppFixture::SaveAnswer::None);

        QElapsedTimer waited;
        waited.start();
        QTimer::singleShot(0, qApp, [&] {
            s.app.commitSessionData();
            // Still running: ends only at the row's limit.
            QTimer::singleShot(300, qApp, [] { QCoreApplication::exit(kStillRunning); });
        });
        QCOMPARE(QApplication::exec(), kStillRunning);
        if (answered) {
            QVERIFY(!s.h->state->readingSession());
            QCOMPARE(s.h->backend.shelfEntry(kReader, s.bookID)->readingSeconds, 1033);
        } else {
            QVERIFY(waited.elapsed() >= CorvantaApp::kOutsideEndSaveBound.count() * 9 / 10);
            QVERIFY(s.h->state->readingSession() && s.h->state->readingSession()->isSaving);
            QVERIFY(AppFixture::endUnansweredSaves(*s.h));
        }
        QCOMPARE(s.saves(), 1);
        QVERIFY(s.app.mainWindow()->isVisible());
        QVERIFY(!s.app.quitGuard()->sheet());
    }
};

QTEST_MAIN(TestReadingQuit)
#include "tst_readingquit.moc"
