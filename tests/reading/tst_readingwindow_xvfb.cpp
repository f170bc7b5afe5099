// The reading window taking the main window's place, under Xvfb: geometry,
// activation, the close rule, capture of the main window, the space bar, and the
// pictures of the reading screen (running with a cover, and after a failed save),
// kept for `scripts/dev screenshot` when CORVANTA_SCREENSHOT_DIR is set.

#include "ScreenPictures.h"
#include "../app/ShellFixture.h"

#include "reading/ReadingModeView.h"
#include "reading/ReadingStatusItemController.h"
#include "reading/ReadingTray.h"
#include "reading/ReadingWindowController.h"
#include "ui/AppTheme.h"
#include "ui/ImageLoader.h"
#include "ui/RemoteImage.h"
#include "ui/StatusBanner.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

using namespace AppFixture;
using namespace Qt::StringLiterals;
using namespace ScreenPictures;

namespace {

const QString kUser = u"reader-1"_s;

QByteArray coverPicture()
{
    QImage image(420, 600, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, 600);
    gradient.setColorAt(0, QColor(0x2E, 0x4A, 0x62));
    gradient.setColorAt(1, QColor(0x13, 0x1E, 0x2A));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QColor(0xE8, 0xD8, 0xA8));
    QFont font = painter.font();
    font.setPixelSize(64);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect().adjusted(0, 120, 0, 0), Qt::AlignHCenter | Qt::AlignTop, u"三体"_s);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A stand-in main window: a plain top-level window with a field that can take focus.
std::unique_ptr<QWidget> makeMainWindow(QRect geometry = QRect(60, 40, 1000, 700))
{
    auto window = std::make_unique<QWidget>();
    window->setObjectName(u"mainWindow"_s);
    auto *layout = new QVBoxLayout(window.get());
    layout->addWidget(new QLineEdit(window.get()));
    window->setGeometry(geometry);
    return window;
}

// A signed-in reader with one book, and an AppState with the real reading window and
// the real tray item on a headless tray.
struct WindowFixture {
    explicit WindowFixture(QString cover = {}) : h(options(this))
    {
        QJsonObject book{{u"title"_s, u"三体"_s}, {u"author"_s, u"刘慈欣"_s}};
        if (!cover.isEmpty())
            book.insert(u"cover"_s, cover);
        bookID = h.backend.addCatalogueBook(book);
        h.backend.putOnShelf(kUser, bookID, false, 1000);
        h.build();
        h.signIn(kUser);
        TestSupport::await(h.state->loadBooks());
    }
    ~WindowFixture()
    {
        // The window goes with AppState; the main window after it.
        h.state.reset();
        QCoreApplication::processEvents();
    }

    static Harness::Options options(WindowFixture *self)
    {
        Harness::Options result;
        result.makeStatusItem = [self] {
            auto item =
                std::make_unique<ReadingStatusItemController>([] { return std::make_unique<HeadlessReadingTray>(); });
            self->statusItem = item.get();
            return item;
        };
        result.makeReadingWindow = [self] {
            auto controller = std::make_unique<ReadingWindowController>();
            self->controller = controller.get();
            return controller;
        };
        return result;
    }

    void showMain()
    {
        main = makeMainWindow();
        main->show();
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main.get()));
    }

    void start() { h.state->startReading(h.state->books().first()); }
    ReadingWindow *window() const { return controller->readingWindow(); }
    ReadingModeView *view() const { return window()->view(); }
    int saves() const { return h.requests("PATCH", u"/api/userBook"_s); }

    ReadingWindowController *controller = nullptr;
    ReadingStatusItemController *statusItem = nullptr;
    std::unique_ptr<QWidget> main;
    QString bookID;
    Harness h;
};

using ShellFixture::kStillRunning;
using ShellFixture::runApplication;

void applyAppearance(bool dark)
{
    QApplication::setPalette(AppTheme::palette(dark));
}

} // namespace

class TestReadingWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_images = std::make_unique<FakeHttpServer>();
        QVERIFY(m_images->listen());
        m_images->route("GET", u"/covers/santi.png"_s, FakeResponse::bytes(coverPicture(), "image/png"));
    }

    void cleanupTestCase()
    {
        ImageLoader::shared()->waitForWorkers();
        QCoreApplication::processEvents();
        m_images.reset();
    }

    void cleanup() { applyAppearance(false); }

    // Start: the reading window opens over the main window, which goes away; finish
    // saves, and the main window comes back in front.
    void startAndFinish()
    {
        WindowFixture f;
        f.showMain();
        f.start();

        QVERIFY(f.window());
        QCOMPARE(f.controller->mainWindow(), f.main.get());
        QVERIFY(!f.main->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        QCOMPARE(f.window()->geometry(), f.main->geometry());
        QCOMPARE(f.window()->minimumSize(), QSize(920, 620));
        QVERIFY(f.window()->windowTitle().isEmpty());
        QVERIFY(!f.window()->windowFlags().testFlag(Qt::WindowCloseButtonHint));

        f.h.clock.advance(75);
        QPointer<ReadingWindow> window = f.window();
        TestSupport::await(f.h.state->finishReading());
        QVERIFY(!f.h.state->readingSession());
        QCOMPARE(f.h.backend.shelfEntry(kUser, f.bookID)->readingSeconds, 1075);
        QCOMPARE(f.h.requests("GET", u"/api/book"_s), 2);
        QVERIFY(f.main->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
        QVERIFY(!f.controller->readingWindow());
        QVERIFY(!f.controller->mainWindow());
        QTRY_VERIFY(!window); // deleted
    }

    // Close is refused while running and while saving, accepted while paused; the
    // application never sees its last window close, and a resume shows the same window.
    void closeRule()
    {
        WindowFixture f;
        f.showMain();
        QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
        f.start();
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        f.h.clock.advance(10);

        QVERIFY(!f.window()->close());
        QVERIFY(f.window()->isVisible());

        f.h.backend.interceptNext("PATCH", u"/api/userBook"_s,
                                  FakeResponse::json(R"({"code":500,"msg":"保存失败"})", 500).withDelay(400));
        auto saving = f.h.state->finishReading();
        QVERIFY(f.h.state->readingSession()->isSaving);
        QVERIFY(!f.window()->close());
        QVERIFY(!f.window()->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        TestSupport::await(std::move(saving));
        QVERIFY(f.h.state->readingSession()->errorMessage);
        // Paused after the failed save: the window may close now.
        QVERIFY(f.window()->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(f.window()->isVisible()); // the flag change did not hide it

        QPointer<ReadingWindow> first = f.window();
        QCOMPARE(runApplication([&] { QVERIFY(f.window()->close()); }, 300), kStillRunning);
        QCOMPARE(lastClosed.count(), 0);
        QVERIFY(f.main->isVisible());
        QVERIFY(first); // kept while the session lasts
        QVERIFY(!first->isVisible());
        QVERIFY(f.h.state->readingSession());

        f.h.state->resumeReading();
        QCOMPARE(f.window(), first.data());
        QVERIFY(first->isVisible());
        QVERIFY(!f.main->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(first));
        QVERIFY(!f.window()->close());
    }

    void closeAfterPausingBringsTheMainWindowBack()
    {
        WindowFixture f;
        f.showMain();
        QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
        f.start();
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        f.h.clock.advance(5);
        f.h.state->stopReading();
        QVERIFY(f.window()->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QCOMPARE(runApplication([&] { QVERIFY(f.window()->close()); }, 300), kStillRunning);
        QCOMPARE(lastClosed.count(), 0);
        QVERIFY(f.main->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
    }

    // A sheet opened from a sheet (a group's books, then a book's inspector) stands for
    // the main window too: the main window goes, and the reading window takes its place.
    void captureThroughDialogs_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("one sheet") << 1;
        QTest::newRow("a sheet on a sheet") << 2;
        QTest::newRow("three levels") << 3;
    }

    void captureThroughDialogs()
    {
        QFETCH(int, depth);
        WindowFixture f;
        f.showMain();
        // Each sheet belongs to the one below it: the main window takes them all along.
        QWidget *parent = f.main.get();
        for (int level = 0; level < depth; ++level) {
            auto *sheet = new QDialog(parent);
            sheet->setWindowModality(Qt::WindowModal);
            sheet->resize(300 + 40 * level, 200);
            sheet->show();
            sheet->activateWindow();
            QTRY_COMPARE(QApplication::activeWindow(), sheet);
            parent = sheet;
        }

        f.start();
        QCOMPARE(f.controller->mainWindow(), f.main.get());
        QVERIFY(!f.main->isVisible());
        QCOMPARE(f.window()->geometry(), f.main->geometry());
        f.h.clock.advance(3);
        TestSupport::await(f.h.state->finishReading());
        QVERIFY(f.main->isVisible());
    }

    // The main window comes back where it stood and at its size. One that was never
    // placed by the program is placed explicitly now: a window manager would otherwise
    // place it anew, as on its first appearance.
    void theMainWindowComesBackWhereItWas()
    {
        WindowFixture f;
        f.main = std::make_unique<QWidget>();
        f.main->resize(1010, 690);
        f.main->show();
        f.main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
        QVERIFY(!f.main->testAttribute(Qt::WA_Moved));
        const QRect before = f.main->geometry();

        f.start();
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        // The reader moves and resizes the reading window meanwhile.
        f.window()->setGeometry(before.translated(80, 50).adjusted(0, 0, 40, 30));
        f.h.clock.advance(12);
        TestSupport::await(f.h.state->finishReading());
        QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
        QCOMPARE(f.main->geometry(), before);
        QVERIFY(f.main->testAttribute(Qt::WA_Moved));
    }

    void captureWithoutAnActiveWindow()
    {
        WindowFixture f;
        auto other = makeMainWindow(QRect(100, 80, 980, 640));
        other->setAttribute(Qt::WA_ShowWithoutActivating);
        other->show();
        QVERIFY(QTest::qWaitForWindowExposed(other.get()));
        if (QApplication::activeWindow())
            QSKIP("the window manager activated the window");
        f.start();
        QCOMPARE(f.controller->mainWindow(), other.get());
        QVERIFY(!other->isVisible());
        QCOMPARE(f.window()->geometry(), other->geometry());
        f.h.state->logout();
        QVERIFY(other->isVisible());
    }

    void nothingToCapture()
    {
        WindowFixture f;
        f.start();
        QVERIFY(!f.controller->mainWindow());
        QCOMPARE(f.window()->size(), QSize(1180, 760));
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        f.h.clock.advance(2);
        TestSupport::await(f.h.state->finishReading());
        QVERIFY(!f.controller->readingWindow());
        // A sign-out without a session only finishes again: nothing changes.
        f.h.state->logout();
        QVERIFY(!f.controller->readingWindow());
    }

    // A new session after finish() makes a new window and captures the main window anew.
    void newSessionNewWindow()
    {
        WindowFixture f;
        f.showMain();
        f.start();
        QPointer<ReadingWindow> first = f.window();
        f.h.clock.advance(2);
        TestSupport::await(f.h.state->finishReading());
        QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
        f.start();
        QVERIFY(f.window() != first.data() || !first);
        QCOMPARE(f.controller->mainWindow(), f.main.get());
        QVERIFY(!f.main->isVisible());
    }

    // Space pauses and continues with the focus anywhere in the window, and never
    // presses "结束".
    void spaceToggles_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("the window") << u"window"_s;
        QTest::newRow("the finish button") << u"finish"_s;
        QTest::newRow("the pause button") << u"pause"_s;
        QTest::newRow("the retry button") << u"retry"_s;
    }

    void spaceToggles()
    {
        QFETCH(QString, focus);
        WindowFixture f;
        f.showMain();
        f.start();
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        f.h.clock.advance(30);
        if (focus == "retry"_L1) {
            // The retry button shows only after a failed save, with the session paused.
            f.h.backend.failNext("PATCH", u"/api/userBook"_s, 500, u"保存失败"_s);
            TestSupport::await(f.h.state->finishReading());
            QVERIFY(f.view()->errorBanner()->isVisible());
        }
        const int savesBefore = f.saves();
        QWidget *target = f.window();
        if (focus == "finish"_L1)
            target = f.view()->finishButton();
        if (focus == "pause"_L1)
            target = f.view()->pauseButton();
        if (focus == "retry"_L1)
            target = f.view()->errorBanner()->actionButton();
        target->setFocus(Qt::OtherFocusReason);
        const auto receiver = [&]() -> QWidget * {
            return QApplication::focusWidget() ? QApplication::focusWidget() : f.window();
        };

        const bool running = f.h.state->readingSession()->isRunning();
        QTest::keyClick(receiver(), Qt::Key_Space);
        QCOMPARE(f.h.state->readingSession()->isRunning(), !running);
        QTest::keyClick(receiver(), Qt::Key_Space);
        QCOMPARE(f.h.state->readingSession()->isRunning(), running);
        QTest::qWait(50);
        QCOMPARE(f.saves(), savesBefore);
        QVERIFY(!f.h.state->readingSession()->isSaving);
    }

    // What the reader sees, from the real screen: the cover, the clock and the
    // controls; after a failed save the error line with "重试保存".
    void pictures_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void pictures()
    {
        QFETCH(bool, dark);
        applyAppearance(dark);
        WindowFixture f(m_images->url(u"/covers/santi.png"_s).toString());
        f.main = makeMainWindow(QRect(0, 0, 1180, 760));
        f.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
        f.start();
        QVERIFY(QTest::qWaitForWindowExposed(f.window()));
        QTRY_VERIFY(f.view()->cover()->findChild<QWidget *>(u"readingCoverImage"_s));
        f.h.clock.advance(3723);
        QVERIFY(QMetaObject::invokeMethod(f.view()->timer(), "timeout", Qt::DirectConnection));
        QTest::qWait(300);

        const QRect area(f.window()->mapToGlobal(QPoint(0, 0)), f.window()->size());
        QImage shot = screen().copy(area);
        // The background is the theme's, and the cover's dark blue is on screen.
        QCOMPARE(shot.pixelColor(8, 8).rgb(), AppTheme::background().rgb());
        const QRect cover(f.view()->cover()->mapTo(f.window(), QPoint(0, 0)), f.view()->cover()->size());
        const QColor middle = shot.pixelColor(cover.center().x(), cover.bottom() - 20);
        QVERIFY2(middle.blue() > middle.red(), qPrintable(middle.name()));
        QVERIFY(saveShot(shot, dark ? u"reading-dark.png"_s : u"reading-light.png"_s));

        f.h.backend.failNext("PATCH", u"/api/userBook"_s, 500, u"保存失败：服务器暂时不可用"_s);
        TestSupport::await(f.h.state->finishReading());
        QVERIFY(f.view()->errorBanner()->isVisible());
        QTest::qWait(300);
        shot = screen().copy(area);
        const QRect error(f.view()->errorBanner()->mapTo(f.window(), QPoint(0, 0)), f.view()->errorBanner()->size());
        QVERIFY(error.intersects(QRect(QPoint(0, 0), area.size())));
        QVERIFY(saveShot(shot, dark ? u"reading-error-dark.png"_s : u"reading-error-light.png"_s));
    }

private:
    std::unique_ptr<FakeHttpServer> m_images;

    // A primary click on the tray item brings the reading window back to the front.
    void aClickOnTheTrayItemShowsTheReadingWindow()
    {
        WindowFixture f;
        f.showMain();
        f.start();
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        QWidget other;
        other.setGeometry(f.window()->geometry());
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));

        static_cast<HeadlessReadingTray *>(f.statusItem->tray())->activate();
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        QVERIFY(!f.main->isVisible());
        QCOMPARE(f.saves(), 0);
    }
};

QTEST_MAIN(TestReadingWindow)
#include "tst_readingwindow_xvfb.moc"
