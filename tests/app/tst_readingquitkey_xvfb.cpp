// Ctrl+Q from the reading window, which has no menu of its own: the application's
// quit, which saves the running session first and, when the save fails, stays open
// with the error and its retry (an end asked from outside does not; the shell here is
// set up as the application's). A real key press under Xvfb.

#include "ShellFixture.h"

#include "app/CorvantaApp.h"
#include "app/MainWindow.h"
#include "app/PlaceholderPage.h"
#include "app/RootView.h"
#include "reading/ReadingQuitGuard.h"
#include "reading/ReadingWindowController.h"
#include "ui/StatusBanner.h"

#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <functional>

using namespace ShellFixture;
using namespace Qt::StringLiterals;

namespace {

// The same id names the stored account, the seeded shelf and the backend entry read at the end;
// they have to agree for the save to be found.
const QString kReader = u"1000001"_s;

} // namespace

class TestReadingQuitKey : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        RootView::setSignedOutScreenFactory([](RootView *root) { return new SignedOutPlaceholder(root); });
        QStandardPaths::setTestModeEnabled(true);
        CorvantaApp::configureApplication();
    }

    void controlQInTheReadingWindowSavesAndQuits_data()
    {
        QTest::addColumn<bool>("saveFails");
        QTest::newRow("saved") << false;
        QTest::newRow("the save fails") << true;
    }

    void controlQInTheReadingWindowSavesAndQuits()
    {
        QFETCH(bool, saveFails);
        // Ownership leaves with the returned unique_ptr; the test keeps only this raw pointer. It
        // stays null until the factory runs, hence the null check before its first use.
        ReadingWindowController *controller = nullptr;
        AppFixture::Harness::Options options;
        options.makeReadingWindow = [&controller] {
            auto made = std::make_unique<ReadingWindowController>();
            controller = made.get();
            return made;
        };
        AppFixture::Harness h(options);
        const AuthUser user = ShellFixture::reader(kReader);
        // Written before build(), since no sign-in call follows: the state has to find the account
        // in the defaults.
        h.defaults->setValue(AppState::kAuthUserKey, QJsonDocument(user.toJson()).toJson(QJsonDocument::Compact));
        h.defaults->setValue(AppState::kProviderUserIDKey, user.providerUserId);
        h.build();
        const QString book = h.seedShelf(kReader, {{u"三体"_s, 1000}}).first();
        TestSupport::await(h.state->loadBooks());
        CorvantaApp app(h.state.get(), h.defaults.get());
        app.start();
        app.endOnRequestsFromOutside();
        QTRY_VERIFY(app.mainWindow()->isVisible());

        h.state->startReading(h.state->books().first());
        // Nine seconds on the harness clock, on top of the 1000 seeded for the book: a successful
        // save leaves 1009 on the backend, a failed one keeps 9.0 in the session.
        h.clock.advance(9);
        QVERIFY(controller && controller->readingWindow());
        QVERIFY(QTest::qWaitForWindowActive(controller->readingWindow()));
        QVERIFY(h.state->readingSession()->isRunning());

        // Armed only once the session runs, so that the single failure falls on the save made by
        // the quit.
        if (saveFails)
            h.backend.failNext("PATCH", u"/api/userBook"_s, 503, u"服务不可用"_s);
        // The key press is passed as a callback, to be sent while the application runs. The saving
        // case has the longer limit because it should end by itself; the failing case should still
        // be running when its limit is up.
        const int exitCode = runApplication(
            [&] { QTest::keyClick(controller->readingWindow()->windowHandle(), Qt::Key_Q, Qt::ControlModifier); },
            saveFails ? 1500 : 5000);
        // One save in both cases: a success is not sent twice, and a failure is not repeated
        // unasked.
        QCOMPARE(h.requests("PATCH", u"/api/userBook"_s), 1);
        if (!saveFails) {
            QCOMPARE(exitCode, 0);
            QVERIFY(!h.state->readingSession());
            QCOMPARE(h.backend.shelfEntry(kReader, book)->readingSeconds, 1009);
            return;
        }
        QCOMPARE(exitCode, kStillRunning);
        // The session and its unsaved seconds survive the failure; dropping either would lose the
        // reading time.
        QVERIFY(h.state->readingSession());
        QCOMPARE(h.state->readingSession()->accumulated, 9.0);
        QVERIFY(controller->readingWindow()->isVisible());
        ReadingQuitSheet *sheet = app.quitGuard()->sheet();
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->errorBanner()->message(), u"服务不可用"_s);
        QCOMPARE(sheet->errorBanner()->actionButton()->text(), u"重试保存"_s);
    }
};

QTEST_MAIN(TestReadingQuitKey)
#include "tst_readingquitkey_xvfb.moc"
