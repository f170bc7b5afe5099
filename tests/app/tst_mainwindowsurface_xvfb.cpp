// The main window is drawn in software, signed in or out: its native window is a
// raster surface, so nothing is composed through OpenGL. A signed-in window, shown and
// painted, has not even loaded the OpenGL driver. Signing out shows the real signed-out
// page, a Qt WebEngine view, in the same raster window, and signing in again leaves no
// web view behind. Under Xvfb, whose OpenGL is Mesa's software rasteriser.

#include "ScreenPictures.h"
#include "ShellFixture.h"

#include "app/MainWindow.h"
#include "app/RootView.h"
#include "signin/LoginView.h"

#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QWebEngineView>
#include <QWindow>

using namespace ShellFixture;
using namespace ScreenPictures;
using namespace Qt::StringLiterals;

namespace {

// The OpenGL driver's libraries mapped into this process: a vendor library of the
// GL dispatcher (libGLX_mesa, libEGL_mesa, ...), a DRI driver (swrast_dri, ...), and
// what Mesa's rasterisers load. The dispatcher itself (libGLX, libOpenGL) comes with
// Qt WebEngine and loads no driver.
QStringList mappedDriverLibraries()
{
    QFile maps(u"/proc/self/maps"_s);
    if (!maps.open(QIODevice::ReadOnly))
        return {u"(/proc/self/maps cannot be read)"_s};
    const QList<QByteArray> marks{"libGLX_", "libEGL_", "_dri.so", "libLLVM", "libgallium"};
    QStringList found;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString path = QString::fromUtf8(line.mid(slash));
        for (const QByteArray &mark : marks) {
            if (line.contains(mark) && !found.contains(path))
                found.append(path);
        }
    }
    return found;
}

} // namespace

class TestMainWindowSurface : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        RootView::setSignedOutScreenFactory({});
    }

    // Runs first: what it checks is loaded for the rest of the process once anything
    // has used OpenGL.
    void aSignedInWindowLoadsNoOpenGLDriver()
    {
        auto h = harness(reader());
        MainWindow window(h->state.get(), h->defaults.get());
        window.setGeometry(60, 60, 1180, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.rootView()->contentView());
        // Painted: the toolbar as the widgets draw it is what the screen shows.
        QWidget *toolbar = window.mainToolBar();
        QTRY_VERIFY(difference(grabOf(toolbar), toolbar->grab().toImage().convertToFormat(QImage::Format_RGB32)) < 4);
        QTest::qWait(300);

        QCOMPARE(window.windowHandle()->surfaceType(), QSurface::RasterSurface);
        const QStringList loaded = mappedDriverLibraries();
        QVERIFY2(loaded.isEmpty(), qPrintable(u"OpenGL driver loaded: "_s + loaded.join(u", "_s)));
    }

    void theSignedOutPageShowsInTheSameRasterWindow()
    {
        auto h = harness(reader());
        MainWindow window(h->state.get(), h->defaults.get());
        window.setGeometry(60, 60, 1180, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(200);
        const WId native = window.winId();

        h->state->logout();
        auto *login = qobject_cast<LoginView *>(window.rootView()->base());
        QVERIFY(login);
        QTRY_VERIFY_WITH_TIMEOUT(login->scene()->isReady(), 30000);
        // The page itself, not an empty colour, reaches the screen.
        QTRY_VERIFY_WITH_TIMEOUT(flatness(grabOf(login)) < 0.5, 10000);
        QCOMPARE(window.winId(), native);
        QCOMPARE(window.windowHandle()->surfaceType(), QSurface::RasterSurface);
        // The web view resizes with the window.
        window.resize(1000, 700);
        QTRY_COMPARE(login->scene()->webView()->size(), login->size());
        QCOMPARE(login->size(), window.rootView()->size());

        h->signIn(u"1000002"_s);
        QTRY_VERIFY(window.rootView()->contentView());
        // The signed-out screen, its web view with it, goes once the sign-in is done.
        QTRY_VERIFY(window.findChildren<QWebEngineView *>().isEmpty());
        QTest::qWait(200);
        QCOMPARE(window.winId(), native);
        QCOMPARE(window.windowHandle()->surfaceType(), QSurface::RasterSurface);
    }
};

QTEST_MAIN(TestMainWindowSurface)
#include "tst_mainwindowsurface_xvfb.moc"
