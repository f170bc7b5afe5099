// Ending the application from outside: a desktop session that ends sends SIGTERM, a
// terminal SIGINT or SIGHUP. A running reading session is saved before the process
// ends. The application runs in a child process (this program started again with
// "--reading-child"); the backend it saves to lives in the test.

#include "ShellFixture.h"

#include "app/CorvantaApp.h"
#include "app/PlaceholderPage.h"
#include "app/RootView.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

const QString kReader = u"1000001"_s;
constexpr char kChildFlag[] = "--reading-child";

// The child: the application shell signed in against `backendURL`, reading its first
// book for 12 seconds; "reading" on standard output once the event loop runs.
int runReadingChild(int argc, char **argv, const QString &backendURL)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    RootView::setSignedOutScreenFactory([](RootView *root) { return new SignedOutPlaceholder(root); });
    CorvantaApp::configureApplication();

    AppFixture::Harness::Options options;
    options.storedBaseURL = backendURL;
    AppFixture::Harness h(options);
    const AuthUser user = ShellFixture::reader(kReader);
    h.defaults->setValue(AppState::kAuthUserKey, QJsonDocument(user.toJson()).toJson(QJsonDocument::Compact));
    h.defaults->setValue(AppState::kProviderUserIDKey, user.providerUserId);
    h.build();
    TestSupport::await(h.state->loadBooks());
    if (h.state->books().isEmpty())
        return 3;

    int code = 0;
    {
        CorvantaApp shell(h.state.get(), h.defaults.get());
        shell.start();
        shell.endOnRequestsFromOutside();
        h.state->startReading(h.state->books().first());
        h.clock.advance(12);
        QTimer::singleShot(0, &app, [] {
            std::puts("reading");
            std::fflush(stdout);
        });
        code = QApplication::exec();
    }
    std::puts(h.state->readingSession() ? "session left" : "session ended");
    std::fflush(stdout);
    return code;
}

} // namespace

class TestTerminationSignals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aRunningSessionIsSavedBeforeTheProcessEnds_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void aRunningSessionIsSavedBeforeTheProcessEnds()
    {
        QFETCH(int, signalNumber);
        FakeBackend backend;
        QVERIFY(backend.listen());
        const QString book = backend.addCatalogueBook(u"三体"_s);
        backend.putOnShelf(kReader, book, false, 1000);
        // The answer comes late: the process may only end after it.
        backend.delayNext("PATCH", u"/api/userBook"_s, 300);

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kChildFlag), backend.baseUrl().toString()});
        QVERIFY(child.waitForStarted());
        QByteArray output;
        const auto readOutput = [&] {
            output += child.readAllStandardOutput();
            return output.contains("reading");
        };
        QTRY_VERIFY_WITH_TIMEOUT(readOutput() || child.state() == QProcess::NotRunning, 30000);
        QVERIFY2(output.contains("reading"), output.constData());
        QCOMPARE(backend.server().requestCount("PATCH", u"/api/userBook"_s), 0);

        QCOMPARE(::kill(pid_t(child.processId()), signalNumber), 0);
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 30000);
        output += child.readAllStandardOutput();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(output.contains("session ended"), output.constData());
        QCOMPARE(backend.server().requestCount("PATCH", u"/api/userBook"_s), 1);
        QCOMPARE(backend.shelfEntry(kReader, book)->readingSeconds, 1012);
    }
};

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], kChildFlag) == 0)
        return runReadingChild(argc, argv, QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    TestTerminationSignals test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_terminationsignals.moc"
