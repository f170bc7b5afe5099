// Ctrl+Q from the reading window, which has no menu of its own: the application's
// quit, which saves the running session first. A real key press under Xvfb.

#include "ShellFixture.h"

#include "app/CorvantaApp.h"
#include "app/MainWindow.h"
#include "app/PlaceholderPage.h"
#include "app/RootView.h"
#include "reading/ReadingWindowController.h"

#include <QStandardPaths>
#include <QTimer>

#include <functional>

using namespace ShellFixture;
using namespace Qt::StringLiterals;

namespace {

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

    void controlQInTheReadingWindowSavesAndQuits()
    {
        ReadingWindowController *controller = nullptr;
        AppFixture::Harness::Options options;
        options.makeReadingWindow = [&controller] {
            auto made = std::make_unique<ReadingWindowController>();
            controller = made.get();
            return made;
        };
        AppFixture::Harness h(options);
        const AuthUser user = ShellFixture::reader(kReader);
        h.defaults->setValue(AppState::kAuthUserKey, QJsonDocument(user.toJson()).toJson(QJsonDocument::Compact));
        h.defaults->setValue(AppState::kProviderUserIDKey, user.providerUserId);
        h.build();
        const QString book = h.seedShelf(kReader, {{u"三体"_s, 1000}}).first();
        TestSupport::await(h.state->loadBooks());
        CorvantaApp app(h.state.get(), h.defaults.get());
        app.start();
        QTRY_VERIFY(app.mainWindow()->isVisible());

        h.state->startReading(h.state->books().first());
        h.clock.advance(9);
        QVERIFY(controller && controller->readingWindow());
        QVERIFY(QTest::qWaitForWindowActive(controller->readingWindow()));
        QVERIFY(h.state->readingSession()->isRunning());

        const int exitCode = runApplication(
            [&] { QTest::keyClick(controller->readingWindow()->windowHandle(), Qt::Key_Q, Qt::ControlModifier); },
            5000);
        QCOMPARE(exitCode, 0);
        QVERIFY(!h.state->readingSession());
        QCOMPARE(h.requests("PATCH", u"/api/userBook"_s), 1);
        QCOMPARE(h.backend.shelfEntry(kReader, book)->readingSeconds, 1009);
    }
};

QTEST_MAIN(TestReadingQuitKey)
#include "tst_readingquitkey_xvfb.moc"
