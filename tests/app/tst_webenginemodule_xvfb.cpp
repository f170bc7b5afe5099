// Qt WebEngine is loaded only for a web page: the application's own executable, run
// against the fake backend of `scripts/dev screenshot` on this test's display. A
// signed-in window maps neither libQt6WebEngineCore nor libQt6WebEngineWidgets; the
// signed-out page (a web page) opens the web engine module, maps both and paints; an
// executable without the module beside it shows its signed-out screen without a web
// page and keeps running. As root, started as from a terminal (nothing turns the
// web engine's sandbox off), the signed-out page shows, signing out reaches it, and
// the process keeps running.

#include "ScreenPictures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kReader = u"1000001"_s;

QByteArray mapsOf(qint64 pid)
{
    QFile maps(u"/proc/%1/maps"_s.arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

bool mapsWebEngineCore(qint64 pid)
{
    return mapsOf(pid).contains("libQt6WebEngineCore");
}

bool mapsWebEngineWidgets(qint64 pid)
{
    return mapsOf(pid).contains("libQt6WebEngineWidgets");
}

} // namespace

class TestWebEngineModule : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcess m_backend;
    QString m_backendURL;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    static bool helper(const QStringList &arguments)
    {
        return QProcess::execute(QStringLiteral(SCREENSHOT_HELPER), arguments) == 0;
    }

    // The reader's profile, signed in or not, in folders of its own.
    bool writeProfile(const QString &name, bool signedIn)
    {
        QStringList arguments{u"profile"_s,    u"--config-home"_s, path(name + u"/config"_s),
                              u"--cache-home"_s, path(name + u"/cache"_s), u"--base-url"_s, m_backendURL};
        if (signedIn)
            arguments << u"--user"_s << kReader;
        return helper(arguments);
    }

    enum class Sandbox { TurnedOff, AsStarted };

    // Sandbox::AsStarted leaves the web engine's sandbox to the application, as a
    // start from a terminal does.
    void start(QProcess &app, const QString &executable, const QString &name, Sandbox sandbox = Sandbox::TurnedOff)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &folder : {u"home"_s, u"data"_s, u"runtime"_s})
            QVERIFY(QDir().mkpath(path(name + u"/"_s + folder)));
        QVERIFY(QFile::setPermissions(path(name + u"/runtime"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        environment.insert(u"HOME"_s, path(name + u"/home"_s));
        environment.insert(u"XDG_CONFIG_HOME"_s, path(name + u"/config"_s));
        environment.insert(u"XDG_CACHE_HOME"_s, path(name + u"/cache"_s));
        environment.insert(u"XDG_DATA_HOME"_s, path(name + u"/data"_s));
        environment.insert(u"XDG_RUNTIME_DIR"_s, path(name + u"/runtime"_s));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.remove(u"QTWEBENGINE_DISABLE_SANDBOX"_s);
        environment.remove(u"QTWEBENGINE_CHROMIUM_FLAGS"_s);
        if (sandbox == Sandbox::TurnedOff)
            environment.insert(u"QTWEBENGINE_DISABLE_SANDBOX"_s, u"1"_s);
        // The helper's clicks are core X events, which Qt reads only without XInput 2.
        environment.insert(u"QT_XCB_NO_XI2"_s, u"1"_s);
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(executable, {});
        QVERIFY(app.waitForStarted(10000));
    }

    // Waits until the display's most common colour covers less than `flatness` of it
    // (the helper's grab, at most 30 s), and `settleMs` more; returns the picture.
    QImage waitForWindow(int settleMs, double flatness = 0.95)
    {
        const QString shot = path(u"shot.png"_s);
        QFile::remove(shot);
        const bool grabbed = helper({u"grab"_s, u"--out"_s, shot, u"--flatness"_s, QString::number(flatness),
                                     u"--delay"_s, QString::number(settleMs), u"--limit"_s, u"30000"_s});
        return grabbed ? QImage(shot) : QImage();
    }

    // The application as a terminal starts it: the sandbox left to the application.
    void startFromATerminal(QProcess &app, const QString &name, bool signedIn)
    {
        QVERIFY(writeProfile(name, signedIn));
        start(app, QStringLiteral(CORVANTA_EXECUTABLE), name, Sandbox::AsStarted);
    }

    static void stop(QProcess &app)
    {
        app.terminate();
        if (!app.waitForFinished(15000)) {
            app.kill();
            app.waitForFinished(5000);
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_backend.start(QStringLiteral(SCREENSHOT_HELPER),
                        {u"serve"_s, u"--user"_s, kReader, u"--port-file"_s, path(u"backend"_s)});
        QVERIFY(m_backend.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path(u"backend"_s)).size() > 0, 10000);
        QFile file(path(u"backend"_s));
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_backendURL = QString::fromUtf8(file.readAll().trimmed());
    }

    void cleanupTestCase()
    {
        m_backend.kill();
        m_backend.waitForFinished(5000);
    }

    void signedInWindowLoadsNoWebEngine()
    {
        QVERIFY(writeProfile(u"in"_s, true));
        QProcess app;
        start(app, QStringLiteral(CORVANTA_EXECUTABLE), u"in"_s);
        // The shelf has time to load and paint.
        QVERIFY(!waitForWindow(2000).isNull());
        QCOMPARE(app.state(), QProcess::Running);
        QVERIFY(!mapsOf(app.processId()).isEmpty());
        QVERIFY2(!mapsWebEngineCore(app.processId()), "libQt6WebEngineCore is mapped while no web page exists");
        QVERIFY2(!mapsWebEngineWidgets(app.processId()), "libQt6WebEngineWidgets is mapped while no web page exists");
        QVERIFY(!mapsOf(app.processId()).contains("libcorvanta_webengine"));
        stop(app);
    }

    void signedOutPageOpensTheModule()
    {
        QVERIFY(writeProfile(u"out"_s, false));
        QProcess app;
        start(app, QStringLiteral(CORVANTA_EXECUTABLE), u"out"_s);
        // The page is gradients; a screen without it (or still loading) is mostly one colour.
        const QImage shot = waitForWindow(500, 0.5);
        QVERIFY(!shot.isNull());
        QVERIFY2(ScreenPictures::flatness(shot) < 0.5, "the signed-out page did not paint");
        QVERIFY(mapsOf(app.processId()).contains("libcorvanta_webengine.so"));
        QVERIFY(mapsWebEngineCore(app.processId()));
        QVERIFY(mapsWebEngineWidgets(app.processId()));
        QCOMPARE(app.state(), QProcess::Running);
        stop(app);
        QVERIFY(!app.readAllStandardError().contains("was not found"));
    }

    // As root, Chromium refuses its sandbox and ends the process unless it is off; the
    // application turns it off itself and says so once.
    void asRootTheSignedOutPageShows()
    {
        if (geteuid() != 0)
            QSKIP("runs as root only");
        QProcess app;
        startFromATerminal(app, u"root-out"_s, false);
        const QImage shot = waitForWindow(1500, 0.5);
        QCOMPARE(app.state(), QProcess::Running);
        QVERIFY(!shot.isNull());
        QVERIFY2(ScreenPictures::flatness(shot) < 0.5, "the signed-out page did not paint");
        QVERIFY(mapsWebEngineCore(app.processId()));
        stop(app);
        const QByteArray errors = app.readAllStandardError();
        QVERIFY2(!errors.contains("Running as root without --no-sandbox"), errors.constData());
        // One line of ours, none of Qt's own about the sandbox.
        QCOMPARE(errors.count("runs as root"), 1);
        QVERIFY(!errors.contains("Sandboxing disabled"));
    }

    void asRootSigningOutReachesTheSignedOutPage()
    {
        if (geteuid() != 0)
            QSKIP("runs as root only");
        QProcess app;
        startFromATerminal(app, u"root-in"_s, true);
        QVERIFY(!waitForWindow(1500).isNull());
        QVERIFY(!mapsWebEngineCore(app.processId()));
        // The account button at the sidebar's foot opens the popover, which takes the
        // keyboard: Tab reaches "退出登录"; in the confirmation Tab goes from "取消" to "退出".
        QVERIFY(helper({u"press"_s, u"--at"_s, u"100,737"_s}));
        QTest::qWait(500);
        for (const QString &key : {u"Tab"_s, u"space"_s, u"Tab"_s, u"space"_s}) {
            QVERIFY(helper({u"key"_s, u"--key"_s, key}));
            QTest::qWait(500);
        }
        // The signed-out page: the web engine up, and its gradients on the display.
        QTRY_VERIFY_WITH_TIMEOUT(app.state() != QProcess::Running || mapsWebEngineCore(app.processId()), 20000);
        const QImage shot = waitForWindow(1500, 0.5);
        QCOMPARE(app.state(), QProcess::Running);
        QVERIFY2(ScreenPictures::flatness(shot) < 0.5, "the signed-out page did not paint");
        stop(app);
        QCOMPARE(app.readAllStandardError().count("runs as root"), 1);
    }

    void withoutTheModuleTheSignedOutScreenStillShows()
    {
        // The executable alone, in a folder without the module.
        QVERIFY(QDir().mkpath(path(u"alone/bin"_s)));
        const QString executable = path(u"alone/bin/corvanta"_s);
        if (::link(CORVANTA_EXECUTABLE, executable.toLocal8Bit().constData()) != 0)
            QVERIFY(QFile::copy(QStringLiteral(CORVANTA_EXECUTABLE), executable));
        QVERIFY(writeProfile(u"alone"_s, false));
        QProcess app;
        start(app, executable, u"alone"_s);
        QVERIFY(!waitForWindow(1500).isNull());
        QCOMPARE(app.state(), QProcess::Running);
        QVERIFY(!mapsWebEngineCore(app.processId()));
        stop(app);
        QVERIFY(app.readAllStandardError().contains("The web engine module (libcorvanta_webengine.so) was not found"));
    }
};

QTEST_GUILESS_MAIN(TestWebEngineModule)
#include "tst_webenginemodule_xvfb.moc"
