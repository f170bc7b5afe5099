// Ending the application from outside: a desktop session that ends sends SIGTERM (and
// systemd SIGHUP right after it), a terminal SIGINT or SIGHUP. A running reading
// session is saved before the process ends, but the end never waits longer than the
// bound for it; a burst of signals is one request, and only a request after the grace
// period or a second Ctrl+C ends at once, also on the way out, where it ends the
// process by its signal. A read mark taken meanwhile reaches the feed file either way.
// Once the end is decided, the way out is bounded. The application runs in a child
// process (this program started again with "--reading-child"); the backend it saves to
// lives in the test.

#include "ShellFixture.h"

#include "app/CorvantaApp.h"
#include "app/ExitWatchdog.h"
#include "app/MainWindow.h"
#include "app/PlaceholderPage.h"
#include "app/RootView.h"
#include "app/TerminationSignals.h"
#include "core/OffThread.h"
#include "subscriptions/SubscriptionFeedStoreNeighbour.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

const QString kReader = u"1000001"_s;
constexpr char kChildFlag[] = "--reading-child";
// The entry the child marks read once its end has begun.
const QString kMarkedEntry = u"https://news.example.com/reading"_s;

// What holds a child's way out for ever: a write of the feed file that never returns
// (from the child's first write on), or a task on the background pool that never ends,
// started as the child decides to end (the pool's wait on the way out waits for it).
enum class Hold { Nothing, FeedWrite, PoolTask };

// A feed save that takes kLateSaveWriteMs to write, asked for by the child as its way
// out begins (the feed store's flush on quit waits for it), or once the shell, and
// with it the object that took the signals, is gone (the store's end waits for it).
enum class LateSave { None, OnLeaving, AfterTheShell };
constexpr int kLateSaveWriteMs = 300;

// Longer than the grace: what comes meanwhile is read after it has passed.
constexpr std::chrono::milliseconds kBusyLoopMs{1500};

struct ChildOptions {
    int saveBoundMs = 0;   // above 0: the bound of an end from outside
    int wayOutBoundMs = 0; // above 0: the bound of the way out
    Hold hold = Hold::Nothing;
    bool reads = true; // reads its first book from the start
    LateSave lateSave = LateSave::None;
};

[[noreturn]] void holdForEver()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

void say(const char *line)
{
    std::puts(line);
    std::fflush(stdout);
}

void markEntryRead(SubscriptionFeedStore *store)
{
    SubscriptionFeedItem item;
    item.url = QUrl(kMarkedEntry);
    store->markRead({item});
}

// The child: the application shell signed in against `backendURL`, with the feed store
// in `feedFolder`, reading its first book for 12 seconds (unless told not to read);
// "running" on standard output once the event loop runs, "leaving" once it has decided
// to end, "session ended" or "session left" once the shell is gone. "quit" on its
// standard input chooses "退出青岚阁"; "busy" holds its event loop for kBusyLoopMs,
// saying "busy" first.
int runReadingChild(int argc, char **argv, const QString &backendURL, const QString &feedFolder,
                    const ChildOptions &child)
{
    QApplication app(argc, argv);
    // As the application's main() does, before anything else connects to aboutToQuit.
    ExitWatchdog::install(child.wayOutBoundMs > 0 ? std::chrono::milliseconds(child.wayOutBoundMs)
                                                  : ExitWatchdog::kBound);
    SubscriptionFeedStore *feedStore = nullptr; // once built
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&feedStore, child] {
        if (child.hold == Hold::PoolTask)
            backgroundPool()->start(holdForEver);
        if (child.lateSave == LateSave::OnLeaving && feedStore)
            markEntryRead(feedStore);
        say("leaving");
    });
    QStandardPaths::setTestModeEnabled(true);
    RootView::setSignedOutScreenFactory([](RootView *root) { return new SignedOutPlaceholder(root); });
    CorvantaApp::configureApplication();

    AppFixture::Harness::Options options;
    options.storedBaseURL = backendURL;
    options.subscriptionStore = [feedFolder, hold = child.hold, late = child.lateSave](AppFixture::Harness &h) {
        SubscriptionFeedStore::Options feed;
        feed.directory = feedFolder;
        feed.now = [clock = &h.clock] { return clock->current; };
        if (hold == Hold::FeedWrite)
            feed.beforeWrite = [](const QString &) { holdForEver(); };
        else if (late != LateSave::None)
            feed.beforeWrite = [](const QString &) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kLateSaveWriteMs));
            };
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

    feedStore = qobject_cast<SubscriptionFeedStore *>(h.state->subscriptionStore()->object());

    int code = 0;
    {
        CorvantaApp shell(h.state.get(), h.defaults.get());
        if (child.saveBoundMs > 0)
            shell.setOutsideEndSaveBound(std::chrono::milliseconds(child.saveBoundMs));
        shell.start();
        shell.endOnRequestsFromOutside();
        // "退出青岚阁" closes the windows it finds shown; a read mark waits for the file.
        if (!QTest::qWaitFor([&] { return shell.mainWindow()->isVisible() && !feedStore->isReadingFile(); }, 30000))
            return 3;
        QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&commands, &QSocketNotifier::activated, &app, [&commands, &shell] {
            char bytes[64];
            const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (count <= 0)
                commands.setEnabled(false);
            else if (QByteArray(bytes, int(count)).contains("quit"))
                shell.quitAction()->trigger();
            else if (QByteArray(bytes, int(count)).contains("busy")) {
                say("busy");
                std::this_thread::sleep_for(kBusyLoopMs);
            }
        });
        // The reader marks an entry read while the end waits for the reading time.
        QObject::connect(h.state.get(), &AppState::readingSessionChanged, feedStore, [&h, &feedStore] {
            if (h.state->readingSession() && h.state->readingSession()->isSaving)
                markEntryRead(feedStore);
        });
        if (child.reads) {
            h.state->startReading(h.state->books().first());
            h.clock.advance(12);
        }
        QTimer::singleShot(0, &app, [] { say("running"); });
        code = QApplication::exec();
    }
    if (child.lateSave == LateSave::AfterTheShell)
        markEntryRead(feedStore);
    say(h.state->readingSession() ? "session left" : "session ended");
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

// A child process of this program and what it printed (its standard error is passed
// on as it comes).
struct ReadingChild {
    explicit ReadingChild(const FakeBackend &backend, ChildOptions options = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // A child killed by a signal leaves its temporary folders behind: they go with this one.
        environment.insert(u"TMPDIR"_s, childTemporaryFolder.path());
        // The child ends on purpose while a save waits for its answer: the coroutine
        // awaiting it is the exiting process's to reclaim, not a leak of the code.
        if (environment.contains(u"ASAN_OPTIONS"_s))
            environment.insert(u"ASAN_OPTIONS"_s, environment.value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
        process.setProcessEnvironment(environment);
        QObject::connect(&process, &QProcess::readyReadStandardError, [this] { readErrors(); });
        process.start(QCoreApplication::applicationFilePath(),
                      {QString::fromLatin1(kChildFlag), backend.baseUrl().toString(), feedFolder.path(),
                       QString::number(options.saveBoundMs), QString::number(options.wayOutBoundMs),
                       QString::number(int(options.hold)), QString::number(int(options.reads)),
                       QString::number(int(options.lateSave))});
    }
    ~ReadingChild()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        readErrors();
    }

    // Until the child has printed `line`, or has ended.
    bool waitForLine(const QByteArray &line, int timeoutMs = 30000)
    {
        if (!process.waitForStarted())
            return false;
        const auto printed = [&] {
            output += process.readAllStandardOutput();
            return output.contains(line + '\n');
        };
        return QTest::qWaitFor([&] { return printed() || process.state() == QProcess::NotRunning; }, timeoutMs)
            && printed();
    }
    bool waitUntilRunning() { return waitForLine("running"); }
    bool signal(int number) { return ::kill(pid_t(process.processId()), number) == 0; }
    // The reader chooses "退出青岚阁".
    bool quitInTheApplication() { return command("quit"); }
    // Holds the child's event loop for kBusyLoopMs, from when this returns.
    bool holdTheLoop() { return command("busy") && waitForLine("busy"); }
    bool command(const QByteArray &word)
    {
        return process.write(word + '\n') == word.size() + 1 && process.waitForBytesWritten();
    }
    bool hasEnded() const { return process.state() == QProcess::NotRunning; }
    // Ended normally with status 0, having printed `line` last.
    bool endedWith(const QByteArray &line)
    {
        output += process.readAllStandardOutput();
        return exitedWith(0) && output.trimmed().endsWith(line);
    }
    bool exitedWith(int status) const
    {
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == status;
    }
    bool endedBySignal(int number) const
    {
        return process.exitStatus() == QProcess::CrashExit && process.exitCode() == number;
    }
    // How it ended and what it printed, for a failure's message.
    QByteArray report()
    {
        output += process.readAllStandardOutput();
        const QByteArray how = process.exitStatus() == QProcess::CrashExit ? "ended by signal " : "exited with ";
        return how + QByteArray::number(process.exitCode()) + "; printed:\n" + output;
    }
    void readErrors()
    {
        const QByteArray more = process.readAllStandardError();
        errors += more;
        std::fwrite(more.constData(), 1, size_t(more.size()), stderr);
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
    QTemporaryDir childTemporaryFolder;
    QProcess process;
    QByteArray output;
    QByteArray errors;
};

} // namespace

Q_DECLARE_METATYPE(Hold)
Q_DECLARE_METATYPE(LateSave)

namespace {

const struct {
    const char *name;
    Hold hold;
} kHolds[] = {
    {"a feed write that never returns", Hold::FeedWrite},
    {"a pool task that never ends", Hold::PoolTask},
};

void addHoldRows()
{
    QTest::addColumn<Hold>("hold");
    for (const auto &held : kHolds)
        QTest::newRow(held.name) << held.hold;
}

} // namespace

class TestTerminationSignals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One signal, or a burst of them as systemd (SIGTERM, then SIGHUP at once) or a
    // closed terminal sends it: one request, which waits for the save. (The kernel
    // folds a signal sent again before the first was taken into one, so the terminal's
    // SIGHUPs come a little apart.)
    void aRunningSessionIsSavedBeforeTheProcessEnds_data()
    {
        QTest::addColumn<QList<int>>("signalNumbers");
        QTest::addColumn<int>("apartMs");
        QTest::addColumn<int>("answerAfterMs");
        QTest::newRow("SIGTERM") << QList<int>{SIGTERM} << 0 << 300;
        QTest::newRow("SIGINT") << QList<int>{SIGINT} << 0 << 300;
        QTest::newRow("SIGHUP") << QList<int>{SIGHUP} << 0 << 300;
        QTest::newRow("SIGTERM, SIGHUP at once") << QList<int>{SIGTERM, SIGHUP} << 0 << 150;
        QTest::newRow("SIGINT, SIGTERM, SIGHUP at once") << QList<int>{SIGINT, SIGTERM, SIGHUP} << 0 << 150;
        QTest::newRow("SIGHUP three times") << QList<int>{SIGHUP, SIGHUP, SIGHUP} << 100 << 500;
    }

    void aRunningSessionIsSavedBeforeTheProcessEnds()
    {
        QFETCH(QList<int>, signalNumbers);
        QFETCH(int, apartMs);
        QFETCH(int, answerAfterMs);
        BackendWithBook b;
        QVERIFY(b.listening);
        // The answer comes late: the process may only end after it.
        b.backend.delayNext("PATCH", u"/api/userBook"_s, answerAfterMs);

        ReadingChild child(b.backend);
        QVERIFY2(child.waitUntilRunning(), child.output.constData());
        QCOMPARE(b.saves(), 0);

        for (qsizetype i = 0; i < signalNumbers.size(); ++i) {
            if (i > 0 && apartMs > 0)
                QTest::qWait(apartMs);
            QVERIFY(child.signal(signalNumbers.at(i)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(child.hasEnded(), 30000);
        QVERIFY2(child.endedWith("session ended"), child.output.constData());
        QCOMPARE(b.saves(), 1);
        QCOMPARE(b.readingSeconds(), 1012);
        QCOMPARE(child.storedReadMarks(), QJsonArray{kMarkedEntry});
    }

    // A burst is judged by when each signal came, not when the event loop reads it: one
    // that arrives while the loop is busy for longer than the grace is read after the
    // grace has passed, and is still one request that waits for the save.
    void aBurstReadLateIsOneRequest_data()
    {
        QTest::addColumn<QList<int>>("signalNumbers");
        QTest::newRow("SIGTERM, SIGHUP") << QList<int>{SIGTERM, SIGHUP};
        QTest::newRow("SIGHUP, SIGTERM") << QList<int>{SIGHUP, SIGTERM};
        QTest::newRow("SIGINT, SIGTERM") << QList<int>{SIGINT, SIGTERM};
    }

    void aBurstReadLateIsOneRequest()
    {
        QFETCH(QList<int>, signalNumbers);
        BackendWithBook b;
        QVERIFY(b.listening);
        b.backend.delayNext("PATCH", u"/api/userBook"_s, 200);

        ReadingChild child(b.backend);
        QVERIFY2(child.waitUntilRunning(), child.output.constData());
        QVERIFY(child.holdTheLoop());
        QElapsedTimer sinceHeld;
        sinceHeld.start();
        for (const int number : signalNumbers)
            QVERIFY(child.signal(number));
        // Sent well within both the grace and the hold, or the row shows nothing.
        QVERIFY(sinceHeld.elapsed() < TerminationSignals::kRepeatedRequestGrace.count() / 2);
        QTRY_VERIFY_WITH_TIMEOUT(child.hasEnded(), 30000);
        QVERIFY2(child.endedWith("session ended"), child.report().constData());
        QCOMPARE(b.saves(), 1);
        QCOMPARE(b.readingSeconds(), 1012);
    }

    // A request after the grace period, or Ctrl+C pressed twice, while the save waits
    // for an answer ends the process at once. The child's bound is a minute, so only the
    // second request can end it this soon. The second signal goes once the first was
    // taken (its save has reached the backend), and after the given time.
    void aSecondRequestEndsAtOnce_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("secondAfterMs"); // after the first
        const int late = int(TerminationSignals::kRepeatedRequestGrace.count()) * 3 / 2;
        QTest::newRow("SIGTERM, SIGTERM after the grace") << int(SIGTERM) << int(SIGTERM) << late;
        QTest::newRow("SIGTERM, SIGINT after the grace") << int(SIGTERM) << int(SIGINT) << late;
        QTest::newRow("SIGHUP, SIGTERM after the grace") << int(SIGHUP) << int(SIGTERM) << late;
        QTest::newRow("SIGINT twice") << int(SIGINT) << int(SIGINT) << 0;
    }

    void aSecondRequestEndsAtOnce()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, secondAfterMs);
        BackendWithBook b;
        QVERIFY(b.listening);
        AppFixture::answerNextReadingSave(b.backend, AppFixture::SaveAnswer::None);

        ReadingChild child(b.backend, {.saveBoundMs = 60000});
        QVERIFY2(child.waitUntilRunning(), child.output.constData());
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        QVERIFY(child.signal(first));
        QTRY_COMPARE_WITH_TIMEOUT(b.saves(), 1, 30000);
        QTest::qWait(int(std::max<qint64>(0, secondAfterMs - sinceFirst.elapsed())));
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
        QVERIFY2(child.waitUntilRunning(), child.output.constData());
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

    // Whatever holds the way out, the process ends once its bound has passed, with
    // status 1 and one line in the log. The time read was saved before it.
    void aHeldWayOutEndsWithinItsBound_data() { addHoldRows(); }
    void aHeldWayOutEndsWithinItsBound()
    {
        QFETCH(Hold, hold);
        BackendWithBook b;
        QVERIFY(b.listening);
        const int bound = 2000;
        ReadingChild child(b.backend, {.wayOutBoundMs = bound, .hold = hold});
        QVERIFY2(child.waitUntilRunning(), child.output.constData());

        QElapsedTimer sinceSignal;
        sinceSignal.start();
        QVERIFY(child.signal(SIGTERM));
        QVERIFY2(child.waitForLine("leaving"), child.output.constData());
        QTRY_VERIFY_WITH_TIMEOUT(child.hasEnded(), bound + 20000);
        // The watchdog starts only once the end is decided, after the signal.
        QVERIFY(sinceSignal.elapsed() >= bound * 9 / 10);
        QVERIFY2(child.exitedWith(1), child.output.constData());
        QCOMPARE(b.readingSeconds(), 1012);
        QCOMPARE(child.errors.count("ending the process now"), 1);
    }

    // On the way out no event loop reads the signals, and the rule still holds: a
    // request after the grace, or Ctrl+C pressed twice, ends the process at once by its
    // signal, long before the bound (a minute here). The second signal goes once the
    // child is on its way out, and after the given time.
    void aSignalOnTheWayOutEndsAtOnce_data()
    {
        QTest::addColumn<Hold>("hold");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("secondAfterMs"); // after the first
        const int late = int(TerminationSignals::kRepeatedRequestGrace.count()) * 3 / 2;
        for (const auto &held : kHolds) {
            QTest::addRow("SIGTERM, SIGTERM after the grace; %s", held.name)
                << held.hold << int(SIGTERM) << int(SIGTERM) << late;
            QTest::addRow("SIGTERM, SIGHUP after the grace; %s", held.name)
                << held.hold << int(SIGTERM) << int(SIGHUP) << late;
            QTest::addRow("SIGINT twice; %s", held.name) << held.hold << int(SIGINT) << int(SIGINT) << 0;
        }
    }

    void aSignalOnTheWayOutEndsAtOnce()
    {
        QFETCH(Hold, hold);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, secondAfterMs);
        BackendWithBook b;
        QVERIFY(b.listening);
        ReadingChild child(b.backend, {.wayOutBoundMs = 60000, .hold = hold});
        QVERIFY2(child.waitUntilRunning(), child.output.constData());

        QElapsedTimer sinceFirst;
        sinceFirst.start();
        QVERIFY(child.signal(first));
        QVERIFY2(child.waitForLine("leaving"), child.output.constData());
        QTest::qWait(int(std::max<qint64>(0, secondAfterMs - sinceFirst.elapsed())));
        QVERIFY(!child.hasEnded());
        QVERIFY(child.signal(second));
        QTRY_VERIFY_WITH_TIMEOUT(child.hasEnded(), 10000);
        QVERIFY2(child.endedBySignal(second), child.report().constData());
        QCOMPARE(b.readingSeconds(), 1012);
    }

    // Nothing is being read, so the end comes at once and the rest of a burst arrives
    // on the way out, held here by a feed save that takes 300 ms: on the feed store's
    // flush on quit, or in the store's end once the shell has gone. Within the grace
    // it changes nothing: the process ends normally, the save on disk. The burst
    // begins with a signal, or with "退出青岚阁" (the way out is the first word then);
    // its second signal goes once the child is on the held part of its way out, and
    // not before the given time.
    void aBurstOnTheWayOutIsOneRequest_data()
    {
        QTest::addColumn<int>("first"); // 0: "退出青岚阁"
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("secondAfterMs"); // after the first
        QTest::addColumn<LateSave>("lateSave");
        const struct {
            const char *name;
            int first;
            int second;
            int afterMs;
        } bursts[] = {
            {"SIGTERM then SIGHUP 20 ms later", SIGTERM, SIGHUP, 20},
            {"SIGHUP twice 100 ms apart", SIGHUP, SIGHUP, 100},
            {"in-app quit then SIGHUP 50 ms later", 0, SIGHUP, 50},
        };
        for (const auto &burst : bursts) {
            QTest::addRow("%s; held on the quit flush", burst.name)
                << burst.first << burst.second << burst.afterMs << LateSave::OnLeaving;
            QTest::addRow("%s; held in the store's end", burst.name)
                << burst.first << burst.second << burst.afterMs << LateSave::AfterTheShell;
        }
    }

    void aBurstOnTheWayOutIsOneRequest()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, secondAfterMs);
        QFETCH(LateSave, lateSave);
        BackendWithBook b;
        QVERIFY(b.listening);
        ReadingChild child(b.backend, {.reads = false, .lateSave = lateSave});
        QVERIFY2(child.waitUntilRunning(), child.output.constData());

        QElapsedTimer sinceFirst;
        sinceFirst.start();
        QVERIFY(first == 0 ? child.quitInTheApplication() : child.signal(first));
        QVERIFY2(child.waitForLine(lateSave == LateSave::OnLeaving ? "leaving" : "session ended"),
                 child.output.constData());
        QTest::qWait(int(std::max<qint64>(0, secondAfterMs - sinceFirst.elapsed())));
        // Well within the grace, or the row shows nothing (the child could only be slower
        // to see it than this process is to send it).
        const qint64 sentAfter = sinceFirst.elapsed();
        QVERIFY2(sentAfter < TerminationSignals::kRepeatedRequestGrace.count() / 2,
                 qPrintable(u"the second signal went %1 ms after the first"_s.arg(sentAfter)));
        QVERIFY(!child.hasEnded());
        QVERIFY(child.signal(second));
        QTRY_VERIFY_WITH_TIMEOUT(child.hasEnded(), 30000);
        QVERIFY2(child.endedWith("session ended"), child.report().constData());
        QCOMPARE(child.storedReadMarks(), QJsonArray{kMarkedEntry});
        QCOMPARE(b.saves(), 0);
    }
};

int main(int argc, char **argv)
{
    if (argc >= 9 && qstrcmp(argv[1], kChildFlag) == 0)
        return runReadingChild(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                               {atoi(argv[4]), atoi(argv[5]), Hold(atoi(argv[6])), atoi(argv[7]) != 0,
                                LateSave(atoi(argv[8]))});
    QApplication app(argc, argv);
    TestTerminationSignals test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_terminationsignals.moc"
