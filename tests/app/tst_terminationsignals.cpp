// Ending the application from outside: a desktop session that ends sends SIGTERM, a
// terminal SIGINT or SIGHUP. A running reading session is saved before the process
// ends, but the end never waits longer than the bound for it, and a second signal ends
// at once; a read mark taken meanwhile reaches the feed file either way. The
// application runs in a child process (this program started again with
// "--reading-child"); the backend it saves to lives in the test.

#include "ShellFixture.h"

#include "app/CorvantaApp.h"
#include "app/PlaceholderPage.h"
#include "app/RootView.h"
#include "subscriptions/SubscriptionFeedStoreNeighbour.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

const QString kReader = u"1000001"_s;
constexpr char kChildFlag[] = "--reading-child";
// The entry the child marks read once its end has begun.
const QString kMarkedEntry = u"https://news.example.com/reading"_s;

// The child: the application shell signed in against `backendURL`, with the feed store
// in `feedFolder`, reading its first book for 12 seconds; "reading" on standard output
// once the event loop runs. `boundMs` above 0 replaces the bound of an end from outside.
int runReadingChild(int argc, char **argv, const QString &backendURL, const QString &feedFolder, int boundMs)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    RootView::setSignedOutScreenFactory([](RootView *root) { return new SignedOutPlaceholder(root); });
    CorvantaApp::configureApplication();

    AppFixture::Harness::Options options;
    options.storedBaseURL = backendURL;
    options.subscriptionStore = [feedFolder](AppFixture::Harness &h) {
        SubscriptionFeedStore::Options feed;
        feed.directory = feedFolder;
        feed.now = [clock = &h.clock] { return clock->current; };
        return std::unique_ptr<SubscriptionStorePort>(new SubscriptionFeedStoreNeighbour(std::move(feed)));
    };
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
        if (boundMs > 0)
            shell.setOutsideEndSaveBound(std::chrono::milliseconds(boundMs));
        shell.start();
        shell.endOnRequestsFromOutside();
        // The reader marks an entry read while the end waits for the reading time.
        auto *store = qobject_cast<SubscriptionFeedStore *>(h.state->subscriptionStore()->object());
        QObject::connect(h.state.get(), &AppState::readingSessionChanged, store, [&h, store] {
            if (h.state->readingSession() && h.state->readingSession()->isSaving) {
                SubscriptionFeedItem item;
                item.url = QUrl(kMarkedEntry);
                store->markRead({item});
            }
        });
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

// The backend with the reader's one book, read for 1000 seconds so far.
struct BackendWithBook {
    BackendWithBook() : listening(backend.listen())
    {
        book = backend.addCatalogueBook(u"三体"_s);
        backend.putOnShelf(kReader, book, false, 1000);
    }
    qint64 readingSeconds() const { return backend.shelfEntry(kReader, book)->readingSeconds; }
    int saves() const { return backend.server().requestCount("PATCH", u"/api/userBook"_s); }

    FakeBackend backend;
    bool listening;
    QString book;
};

// A child process of this program and what it printed.
struct ReadingChild {
    explicit ReadingChild(const FakeBackend &backend, int boundMs = 0)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // The child ends on purpose while a save waits for its answer: the coroutine
        // awaiting it is the exiting process's to reclaim, not a leak of the code.
        if (environment.contains(u"ASAN_OPTIONS"_s))
            environment.insert(u"ASAN_OPTIONS"_s, environment.value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(),
                      {QString::fromLatin1(kChildFlag), backend.baseUrl().toString(), feedFolder.path(),
                       QString::number(boundMs)});
    }
    ~ReadingChild()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // Until the child reads, or has ended.
    bool waitUntilReading()
    {
        if (!process.waitForStarted())
            return false;
        const auto readOutput = [&] {
            output += process.readAllStandardOutput();
            return output.contains("reading");
        };
        return QTest::qWaitFor([&] { return readOutput() || process.state() == QProcess::NotRunning; }, 30000)
            && output.contains("reading");
    }
    bool signal(int number) { return ::kill(pid_t(process.processId()), number) == 0; }
    bool hasEnded() const { return process.state() == QProcess::NotRunning; }
    // Ended normally with status 0, having printed `line` last.
    bool endedWith(const QByteArray &line)
    {
        output += process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
            && output.trimmed().endsWith(line);
    }

    // The read marks of the feed file the child wrote; none without a file.
    std::optional<QJsonArray> storedReadMarks() const
    {
        const QStringList files = QDir(feedFolder.path()).entryList({u"*.json"_s}, QDir::Files);
        if (files.size() != 1)
            return std::nullopt;
        QFile file(QDir(feedFolder.path()).filePath(files.first()));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QJsonDocument::fromJson(file.readAll()).object().value("readIDs"_L1).toArray();
    }

    QTemporaryDir feedFolder;
    QProcess process;
    QByteArray output;
};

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
        BackendWithBook b;
        QVERIFY(b.listening);
        // The answer comes late: the process may only end after it.
        b.backend.delayNext("PATCH", u"/api/userBook"_s, 300);

        ReadingChild child(b.backend);
        QVERIFY2(child.waitUntilReading(), child.output.constData());
        QCOMPARE(b.saves(), 0);

        QVERIFY(child.signal(signalNumber));
        QTRY_VERIFY_WITH_TIMEOUT(child.hasEnded(), 30000);
        QVERIFY2(child.endedWith("session ended"), child.output.constData());
        QCOMPARE(b.saves(), 1);
        QCOMPARE(b.readingSeconds(), 1012);
        QCOMPARE(child.storedReadMarks(), QJsonArray{kMarkedEntry});
    }

    // A second request while the save waits for an answer ends the process at once. The
    // child's bound is a minute, so only the second signal can end it this soon.
    void aSecondSignalEndsAtOnce_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("SIGTERM twice") << int(SIGTERM) << int(SIGTERM);
        QTest::newRow("SIGTERM, then SIGINT") << int(SIGTERM) << int(SIGINT);
        QTest::newRow("SIGHUP, then SIGTERM") << int(SIGHUP) << int(SIGTERM);
    }

    void aSecondSignalEndsAtOnce()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        BackendWithBook b;
        QVERIFY(b.listening);
        AppFixture::answerNextReadingSave(b.backend, AppFixture::SaveAnswer::None);

        ReadingChild child(b.backend, 60000);
        QVERIFY2(child.waitUntilReading(), child.output.constData());
        QVERIFY(child.signal(first));
        QTRY_COMPARE_WITH_TIMEOUT(b.saves(), 1, 30000);
        QVERIFY(!child.hasEnded());

        QVERIFY(child.signal(second));
        QTRY_VERIFY_WITH_TIMEOUT(child.hasEnded(), 10000);
        QVERIFY2(child.endedWith("session left"), child.output.constData());
        QCOMPARE(child.storedReadMarks(), QJsonArray{kMarkedEntry});
    }

    // A save that fails (at shutdown the network is often gone already) or gets no
    // answer still ends the process, within the bound; the time it holds is lost.
    void anUnsavedSessionEndsWithinTheBound_data()
    {
        QTest::addColumn<AppFixture::SaveAnswer>("answer");
        QTest::newRow("the save fails") << AppFixture::SaveAnswer::Fails;
        QTest::newRow("no answer") << AppFixture::SaveAnswer::None;
    }

    void anUnsavedSessionEndsWithinTheBound()
    {
        QFETCH(AppFixture::SaveAnswer, answer);
        BackendWithBook b;
        QVERIFY(b.listening);
        AppFixture::answerNextReadingSave(b.backend, answer);

        ReadingChild child(b.backend);
        QVERIFY2(child.waitUntilReading(), child.output.constData());
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        QVERIFY(child.signal(SIGTERM));
        // The bound and a wide margin for a loaded machine.
        const int limit = int(CorvantaApp::kOutsideEndSaveBound.count()) + 12000;
        QTRY_VERIFY_WITH_TIMEOUT(child.hasEnded(), limit);
        // Without an answer only the bound ends the wait.
        if (answer == AppFixture::SaveAnswer::None)
            QVERIFY(sinceSignal.elapsed() >= CorvantaApp::kOutsideEndSaveBound.count() * 9 / 10);
        QVERIFY2(child.endedWith("session left"), child.output.constData());
        QCOMPARE(b.saves(), 1);
        QCOMPARE(b.readingSeconds(), 1000);
        QCOMPARE(child.storedReadMarks(), QJsonArray{kMarkedEntry});
    }
};

int main(int argc, char **argv)
{
    if (argc >= 5 && qstrcmp(argv[1], kChildFlag) == 0)
        return runReadingChild(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                               atoi(argv[4]));
    QApplication app(argc, argv);
    TestTerminationSignals test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_terminationsignals.moc"
