// The application on a machine with one processor, where every thread pool has one
// thread: the shelf with its groups appears, scrolls, opens a book, and Ctrl+Q ends
// the process within a few seconds. The application runs in a child process (this
// program started again with "--one-processor-child") that may use only one
// processor from its start, so the test holds on a machine with many.

#include "ShellFixture.h"

#include "app/ContentView.h"
#include "app/CorvantaApp.h"
#include "app/ExitWatchdog.h"
#include "app/MainWindow.h"
#include "app/PlaceholderPage.h"
#include "app/RootView.h"
#include "core/OffThread.h"
#include "shelf/ShelfItemModel.h"
#include "shelf/ShelfView.h"
#include "ui/LazyCardGrid.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>

#include <cstdio>

#include <sched.h>

using namespace ShellFixture;
using namespace Qt::StringLiterals;

namespace {

constexpr char kChildFlag[] = "--one-processor-child";
constexpr int kBooks = 5000;
constexpr int kGroups = 40;
constexpr int kPerGroup = 94;

void say(const QByteArray &line)
{
    std::puts(line.constData());
    std::fflush(stdout);
}

// Holds the calling process to the first processor it may use; run in the child
// between fork and exec.
void keepToOneProcessor()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            ::sched_setaffinity(0, sizeof one, &one);
            return;
        }
    }
}

// The child: the application's shell signed in, a shelf of 5,000 books of which
// 3,760 lie in 40 groups. Says each step it has taken on standard output; ends with
// the application's exit code, or 3 when a step never came.
int runChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    // As the application's own start: a way out that hangs ends with status 1.
    ExitWatchdog::install();
    QStandardPaths::setTestModeEnabled(true);
    RootView::setSignedOutScreenFactory([](RootView *root) { return new SignedOutPlaceholder(root); });
    CorvantaApp::configureApplication();
    say("pools " + QByteArray::number(QThread::idealThreadCount()) + ' '
        + QByteArray::number(backgroundPool()->maxThreadCount()) + ' '
        + QByteArray::number(QThreadPool::globalInstance()->maxThreadCount()));

    std::unique_ptr<AppFixture::Harness> h = harness(reader());
    const QString user = reader().providerUserId;
    QStringList ids;
    for (int i = 0; i < kBooks; ++i) {
        ids.append(h->backend.addCatalogueBook(u"藏书 %1"_s.arg(i), u"作者 %1"_s.arg(i % 97)));
        h->backend.putOnShelf(user, ids.last());
    }
    for (int g = 0; g < kGroups; ++g)
        h->backend.addGroup(user, u"书组 %1"_s.arg(g), ids.mid(g * kPerGroup, kPerGroup));

    int code = 3;
    {
        CorvantaApp shell(h->state.get(), h->defaults.get());
        shell.start();
        shell.endOnRequestsFromOutside();
        MainWindow *window = shell.mainWindow();
        if (!QTest::qWaitFor([window] { return window->isVisible(); }, 30'000)
            || !QTest::qWaitForWindowActive(window, 30'000))
            return 3;
        ContentView *content = window->rootView()->contentView();
        content->chooseRow(AppState::Destination::Shelf);
        auto *page = qobject_cast<ShelfView *>(content->currentPage());
        if (!page)
            return 3;
        const bool shown = QTest::qWaitFor(
            [&] { return page->store()->content() == ShelfStore::Content::Items && !page->store()->isLoading(); },
            120'000);
        if (!shown)
            return 3;
        say("shelf " + QByteArray::number(page->itemModel()->rowCount()));

        // Down to the end and back, a step a frame: tiles are painted on their threads
        // and ahead of the scroll.
        LazyCardGrid *grid = page->itemGrid();
        QScrollBar *bar = grid->verticalScrollBar();
        for (int step = 1; step <= 24; ++step) {
            bar->setValue(bar->maximum() * step / 24);
            QTest::qWait(16);
        }
        for (int step = 23; step >= 0; --step) {
            bar->setValue(bar->maximum() * step / 24);
            QTest::qWait(16);
        }
        say("scrolled " + QByteArray::number(bar->value()));

        // A book's card, clicked, opens its sheet; Escape closes it.
        int row = 0;
        while (row < page->itemModel()->rowCount() && !page->itemModel()->itemAt(row).isBook())
            ++row;
        const QPoint at = grid->visualRect(grid->model()->index(row, 0)).center();
        QWidget *viewport = grid->viewport();
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, viewport->mapTo(window, at));
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, viewport->mapTo(window, at));
        if (!QTest::qWaitFor([&] { return page->store()->selectedBook().has_value(); }, 30'000))
            return 3;
        say("book " + page->store()->selectedBook()->title.toUtf8());
        QWidget *sheet = QApplication::activeModalWidget();
        if (sheet)
            QTest::keyClick(sheet->windowHandle(), Qt::Key_Escape);
        if (!QTest::qWaitFor([&] { return !page->store()->selectedBook(); }, 30'000))
            return 3;
        // Xvfb has no window manager to give the focus back.
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window, 30'000))
            return 3;

        say("quit");
        code = runApplication([window] { QTest::keyClick(window->windowHandle(), Qt::Key_Q, Qt::ControlModifier); },
                              30'000);
    }
    say(code == 0 ? "ended" : "still running");
    return code;
}

} // namespace

class TestOneProcessor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theShelfAppearsAndTheApplicationEnds()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.setChildProcessModifier(keepToOneProcessor);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag)});
        QVERIFY(child.waitForStarted());
        const auto stop = qScopeGuard([&] {
            if (child.state() != QProcess::NotRunning) {
                child.kill();
                child.waitForFinished();
            }
        });

        QByteArray output;
        QElapsedTimer sinceQuit;
        const auto said = [&](const QByteArray &line) {
            output += child.readAllStandardOutput();
            if (!sinceQuit.isValid() && output.contains("quit\n"))
                sinceQuit.start();
            return output.contains(line) || child.state() == QProcess::NotRunning;
        };
        // One processor, and pools of one thread: the child's own and Qt's.
        QVERIFY2(QTest::qWaitFor([&] { return said("pools "); }, 30'000), output.constData());
        QVERIFY2(QTest::qWaitFor([&] { return said("\n"); }, 10'000), output.constData());
        QVERIFY2(output.startsWith("pools 1 1 1\n"), output.constData());

        // The shelf's loose books and its groups; on two processors and fewer it used
        // to show "正在整理藏书…" for ever.
        QVERIFY2(QTest::qWaitFor([&] { return said("shelf "); }, 180'000) && output.contains("shelf "),
                 output.constData());
        QVERIFY2(output.contains(QByteArray("shelf ") + QByteArray::number(kBooks - kGroups * kPerGroup + kGroups) + '\n'),
                 output.constData());
        QVERIFY2(QTest::qWaitFor([&] { return said("scrolled 0\n"); }, 60'000) && output.contains("scrolled 0\n"),
                 output.constData());
        QVERIFY2(QTest::qWaitFor([&] { return said("book "); }, 60'000) && output.contains("book 藏书"),
                 output.constData());

        // Ctrl+Q ends the process, its pools' last work included, within a few seconds.
        QVERIFY2(QTest::qWaitFor([&] { return said("quit\n"); }, 60'000) && sinceQuit.isValid(), output.constData());
        const bool ended = child.waitForFinished(15'000);
        output += child.readAllStandardOutput();
        QVERIFY2(ended, qPrintable(u"still running %1 ms after Ctrl+Q: %2"_s.arg(sinceQuit.elapsed())
                                       .arg(QString::fromUtf8(output))));
        qInfo("ended %lld ms after Ctrl+Q", qlonglong(sinceQuit.elapsed()));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(output.endsWith("ended\n"), output.constData());
    }
};

int main(int argc, char **argv)
{
    if (argc >= 2 && qstrcmp(argv[1], kChildFlag) == 0)
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestOneProcessor test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_oneprocessor_xvfb.moc"
