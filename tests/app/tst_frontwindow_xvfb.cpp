// What another start of the application brings to the front: the main window, or the
// reading window while a session is read in it.

#include "ShellFixture.h"

#include "app/CorvantaApp.h"
#include "app/MainWindow.h"
#include "app/PlaceholderPage.h"
#include "app/RootView.h"
#include "reading/ReadingStatusItemController.h"
#include "reading/ReadingTray.h"
#include "reading/ReadingWindowController.h"

#include <QScreen>
#include <QStandardPaths>

using namespace ShellFixture;
using namespace Qt::StringLiterals;

class TestFrontWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        RootView::setSignedOutScreenFactory([](RootView *root) { return new SignedOutPlaceholder(root); });
        // Set before the first harness and application object, so standard paths already lead to
        // the test folders and not to the user's own.
        QStandardPaths::setTestModeEnabled(true);
        CorvantaApp::configureApplication();
    }

    // The main window has its place before its first frame: the middle of the screen's
    // free area, where it stays (not the screen's corner, under a desktop's top bar).
    void theFirstFrameIsDrawnWhereTheWindowStays()
    {
        auto h = harness(reader());
        CorvantaApp app(h->state.get(), h->defaults.get());
        app.start();
        MainWindow *window = app.mainWindow();
        QVERIFY(window);
        // Read right after start(), before this test waits for anything, so it is the place chosen
        // ahead of the first frame.
        const QRect placed = window->geometry();
        QTRY_VERIFY(window->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Leaves time for a late move, which the next comparison would then catch.
        QTest::qWait(100);
        QCOMPARE(window->geometry(), placed);
        const QRect room = window->screen()->availableGeometry();
        QVERIFY(room.contains(window->frameGeometry()));
        // Integer centres may be off by one pixel on each axis, which adds up to a distance of 2.
        QVERIFY2((window->geometry().center() - room.center()).manhattanLength() <= 2,
                 qPrintable(u"%1,%2"_s.arg(window->geometry().x()).arg(window->geometry().y())));
    }

    void theWindowInUseComesToTheFront()
    {
        // Filled when the factory below runs, and null until then. It only observes: the
        // unique_ptr handed out owns the controller. The lambda holds a reference to this
        // variable, so it is declared before the harness.
        ReadingWindowController *reading = nullptr;
        AppFixture::Harness::Options options;
        // A tray without a display part, so the test does not depend on the desktop having one.
        options.makeStatusItem = [] {
            return std::make_unique<ReadingStatusItemController>([] { return std::make_unique<HeadlessReadingTray>(); });
        };
        options.makeReadingWindow = [&reading] {
            auto controller = std::make_unique<ReadingWindowController>();
            reading = controller.get();
            return controller;
        };
        AppFixture::Harness h(std::move(options));
        const AuthUser user = ShellFixture::reader();
        // The account has to be in the settings before build() runs.
        h.defaults->setValue(AppState::kAuthUserKey, QJsonDocument(user.toJson()).toJson(QJsonDocument::Compact));
        h.defaults->setValue(AppState::kProviderUserIDKey, user.providerUserId);
        h.build();
        // Seeded before the books are loaded, so that books().first() further down has an entry to
        // return.
        h.seedShelf(user.providerUserId, {{u"三体"_s, 1000}});
        TestSupport::await(h.state->loadBooks());

        CorvantaApp app(h.state.get(), h.defaults.get());
        app.start();
        QTRY_VERIFY(app.mainWindow()->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(app.mainWindow()));

        // Another window of the desktop has the focus.
        QWidget other;
        other.setWindowTitle(u"other"_s);
        other.resize(300, 200);
        other.show();
        other.activateWindow();
        // Proves that the focus has really left the main window; without this the wait after
        // activateFrontWindow() could succeed with nothing done.
        QVERIFY(QTest::qWaitForWindowActive(&other));

        app.activateFrontWindow();
        QVERIFY(QTest::qWaitForWindowActive(app.mainWindow()));

        h.state->startReading(h.state->books().first());
        // The controller may exist before its window does, so the pointer is tested on each try.
        QTRY_VERIFY(reading->readingWindow() && reading->readingWindow()->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(reading->readingWindow()));
        other.raise();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));

        app.activateFrontWindow();
        QVERIFY(QTest::qWaitForWindowActive(reading->readingWindow()));
        QVERIFY(!app.mainWindow()->isVisible()); // the reading window stands in for it
        // Ends the session while everything it uses still exists: locals are destroyed in reverse
        // order, the application before the harness.
        h.state->stopReading();
    }
};

QTEST_MAIN(TestFrontWindow)
#include "tst_frontwindow_xvfb.moc"
