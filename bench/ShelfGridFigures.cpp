// Figures of the shelf grid at 5,000 books, offscreen, one run, in a 1180 x 760
// window against the in-memory backend (5,000 Chinese titles, 40 groups, a distinct
// cover each). Prints each figure with its baseline:
//   - baseline: a bare QListView in icon mode (the same grid) over a QStringListModel
//     of the titles, from setModel to its first paint;
//   - the shelf with sort keys cached (a reload), from the decoded snapshot to the
//     first frame that shows its cards (they fly: the flight layer's first paint
//     once their pictures are grabbed);
//   - the first load (keys not yet computed): its time and the longest stall of the
//     event loop (the lateness of a 5 ms timer);
//   - covers asked of the server after the first paint settles and after a jump to
//     the middle, against the cards in view; decoded bytes against the cache limit;
//   - a full repaint of the viewport, against the baseline's;
//   - the motion: the longest stall while the pointer hovers across a row, while a
//     search makes about 4,900 cards leave (and the rest spring to their places),
//     and while scrolling fast from top to bottom; the CPU time per second of an idle
//     page after an animation has ended;
//   - scrolling top to bottom by dragging the thumb (60 steps) and by a fast flick
//     (500 steps), one step per 16 ms frame, with a 1 ms heartbeat on the GUI thread:
//     its longest stall, the frames that came late (over 16 ms) and the time to the
//     bottom. The bare QListView and the shelf take turns over the same titles, two
//     rounds each, so that the machine's own drift falls on both alike.
//   - scrolling while the shelf reloads, at 50,000 books: the shelf grows to 50,000
//     books, then scrolls 150 frames at the fast flick's speed while it reloads three
//     times (the list reversed and back, keys cached); the bare QListView does the same
//     while its model is given the reversed list and back. Longest stall and late
//     frames, the two sides in turn;
//   - with each stall, the CPU time the GUI thread spent in its longest step, which
//     a loaded machine stretches less than the wall time;
//   - what the event loop delivers while the page idles (a timer census), and the
//     same for a bare QListView at rest.
// Run by hand: build bench_shelf_grid_figures and start it. `--scrolling [ROUNDS]`
// measures the scrolling alone (the rounds at 5,000 books, then at 50,000 while
// reloading), ROUNDS times each (2).

#include "BareShelfList.h"
#include "Heartbeat.h"
#include "tests/shelf/ShelfFixture.h"
#include "ImageFixtures.h"
#include "shelf/ShelfItemModel.h"
#include "shelf/ShelfSort.h"
#include "shelf/ShelfView.h"
#include "ui/CardGridMotion.h"
#include "ui/LazyCardGrid.h"
#include "ui/RemoteImageCache.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QMap>
#include <QNetworkDiskCache>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStringListModel>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include <ctime>

using namespace ShelfFixture;

namespace {

constexpr int kBooks = 5000;
constexpr int kGroups = 40;
constexpr QSize kWindow{1180, 760};

// Counts paints of a widget and notes when the first one after arm() ends.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget *widget) { widget->installEventFilter(this); }
    // `shows`, when given, says whether a paint now shows what is waited for.
    void arm(const QElapsedTimer &clock, std::function<bool()> shows = {})
    {
        m_clock = &clock;
        m_shows = std::move(shows);
        m_paintedAt = -1;
    }
    // Waits for the next arm().
    void disarm()
    {
        m_clock = nullptr;
        m_paintedAt = -1;
    }
    qint64 paintedAt() const { return m_paintedAt; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_clock && m_paintedAt < 0 && (!m_shows || m_shows())) {
            // Let the widget paint, then note the time.
            watched->removeEventFilter(this);
            QCoreApplication::sendEvent(watched, event);
            watched->installEventFilter(this);
            m_paintedAt = m_clock->nsecsElapsed();
            return true;
        }
        return false;
    }

private:
    const QElapsedTimer *m_clock = nullptr;
    std::function<bool()> m_shows;
    qint64 m_paintedAt = -1;
};

QString title(QRandomGenerator &random, int i)
{
    static const QString characters = QStringLiteral(
        "三体红楼梦西游记水浒传围城活着边城平凡的世界白鹿原长恨歌呐喊彷徨朝花夕拾骆驼祥子茶馆雷雨家春秋"
        "子夜倾城之恋金锁记许三观卖血记兄弟文化苦旅撒哈拉的故事百年孤独追风筝的人解忧杂货店人间失格");
    QString text;
    const int length = 2 + random.bounded(7);
    for (int c = 0; c < length; ++c)
        text.append(characters.at(random.bounded(characters.size())));
    return text + QString::number(i);
}

double ms(qint64 ns)
{
    return ns / 1e6;
}

// CPU time of the whole process so far.
qint64 cpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct ScrollRun {
    qint64 longestStall = 0;
    qint64 longestStepCpu = 0; // the GUI thread's own CPU time in its longest step
    int lateFrames = 0;
    int frames = 0;
    qint64 total = 0;
    qint64 guiCpu = 0; // the GUI thread's CPU time over the whole scroll
    int paints = 0;    // of the viewport
    qint64 paintWall = 0;
    qint64 paintCpu = 0;
    qint64 longestPaint = 0;
};

// Times the paints of a widget: wall time against the GUI thread's CPU time (the rest
// is the GUI thread waiting, for the pool or for the machine).
class PaintTimer : public QObject {
public:
    PaintTimer(QWidget *widget, ScrollRun &run) : m_run(run) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || m_inside)
            return false;
        m_inside = true;
        QElapsedTimer wall;
        wall.start();
        const qint64 cpu = threadCpuNs();
        QCoreApplication::sendEvent(watched, event);
        const qint64 took = wall.nsecsElapsed();
        m_run.paintCpu += threadCpuNs() - cpu;
        m_run.paintWall += took;
        m_run.longestPaint = std::max(m_run.longestPaint, took);
        ++m_run.paints;
        m_inside = false;
        return true;
    }

private:
    ScrollRun &m_run;
    bool m_inside = false;
};

// Scrolls `area` from the top in `steps` steps, one per 16 ms frame, by the thumb
// (held down, as a drag) or by the value (a flick): step k goes to `valueAt(k)`, and
// `onStep(k)` runs just after. A frame is late when the next step could not start
// within 17 ms of the last (the GUI thread was still painting). The event loop runs
// free meanwhile: no test helper sleeps.
ScrollRun scrollSteps(QAbstractScrollArea *area, int steps, bool byThumb, const std::function<int(int)> &valueAt,
                      const std::function<void(int)> &onStep = {})
{
    QScrollBar *bar = area->verticalScrollBar();
    bar->setValue(0);
    {
        QEventLoop settle;
        QTimer::singleShot(500, &settle, &QEventLoop::quit);
        settle.exec();
    }
    ScrollRun run;
    run.frames = steps;
    Heartbeat heartbeat;
    QElapsedTimer clock;
    QTimer stepper;
    stepper.setTimerType(Qt::PreciseTimer);
    stepper.setInterval(16);
    QEventLoop loop;
    int step = 0;
    qint64 lastStep = -1;
    if (byThumb)
        bar->setSliderDown(true);
    QObject::connect(&stepper, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastStep >= 0 && now - lastStep > 17'000'000)
            ++run.lateFrames;
        lastStep = now;
        ++step;
        const int value = valueAt(step);
        if (byThumb)
            bar->setSliderPosition(value);
        else
            bar->setValue(value);
        if (onStep)
            onStep(step);
        if (step >= steps) {
            stepper.stop();
            // Once the last frame has been painted.
            QTimer::singleShot(0, &loop, [&] {
                QCoreApplication::sendPostedEvents();
                area->viewport()->repaint();
                run.total = clock.nsecsElapsed();
                loop.quit();
            });
        }
    });
    PaintTimer paints(area->viewport(), run);
    const qint64 cpuBefore = threadCpuNs();
    heartbeat.start();
    clock.start();
    stepper.start();
    loop.exec();
    run.guiCpu = threadCpuNs() - cpuBefore;
    run.longestStall = heartbeat.stop();
    run.longestStepCpu = heartbeat.longestStepCpu();
    if (byThumb)
        bar->setSliderDown(false);
    return run;
}

// Shows the bare list over `model`, scrolling by the pixel as the shelf does.
bool showForScrolling(BareShelfList &list, QAbstractItemModel *model)
{
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list.setModel(model);
    list.resize(kWindow);
    list.show();
    return QTest::qWaitForWindowExposed(&list);
}

// From the top to the bottom in `steps` equal steps.
ScrollRun scrollThrough(QAbstractScrollArea *area, int steps, bool byThumb)
{
    QScrollBar *bar = area->verticalScrollBar();
    return scrollSteps(area, steps, byThumb, [&](int step) { return int(qint64(bar->maximum()) * step / steps); });
}

std::string scrollLine(int round, const char *way, const char *side, const ScrollRun &run)
{
    char line[400];
    std::snprintf(line, sizeof line,
                  "scroll round %d, %s, %-9s: longest stall %6.2f ms (CPU %5.2f ms), %3d of %3d frames over 16 ms, "
                  "to the end in %.2f s; GUI CPU %.2f ms a frame; %d paints of %.2f ms (CPU %.2f), longest %.2f",
                  round, way, side, ms(run.longestStall), ms(run.longestStepCpu), run.lateFrames, run.frames,
                  run.total / 1e9, ms(run.guiCpu) / run.frames, run.paints,
                  run.paints ? ms(run.paintWall) / run.paints : 0.0, run.paints ? ms(run.paintCpu) / run.paints : 0.0,
                  ms(run.longestPaint));
    return line;
}

// The longest stall of an idle event loop over a second: what the machine itself adds.
qint64 quietStall()
{
    Heartbeat quiet;
    quiet.start();
    spinFor(1000);
    return quiet.stop();
}

// The thumb drag and the fast flick from top to bottom, the bare list and the shelf
// in turn, `rounds` times.
std::vector<std::string> scrollRounds(QAbstractScrollArea *list, QAbstractScrollArea *grid, int rounds)
{
    struct Side {
        const char *name;
        QAbstractScrollArea *area;
    };
    const Side sides[] = {{"bare list", list}, {"shelf", grid}};
    struct Way {
        const char *name;
        int steps;
        bool byThumb;
    };
    const Way ways[] = {{"thumb drag", 60, true}, {"fast flick", 500, false}};
    std::vector<std::string> lines;
    for (int round = 1; round <= rounds; ++round) {
        for (const Way &way : ways) {
            for (const Side &side : sides) {
                if (side.area == grid)
                    RemoteImageCache::clear(); // covers come in as they would on a first visit
                side.area->window()->raise();
                lines.push_back(scrollLine(round, way.name, side.name,
                                           scrollThrough(side.area, way.steps, way.byThumb)));
            }
        }
    }
    return lines;
}

// The shelf grows to 50,000 books (45,000 more, each with a cover of its own); then it
// and a bare list of the same titles scroll `pixelsPerFrame` a frame for 150 frames,
// from the top, while they reload three times (the shelf: the list reversed and back,
// keys cached, as a reload after a change; the bare list: its model given the reversed
// titles and back), in turn, `rounds` times.
std::vector<std::string> reloadWhileScrolling(ShelfView &view, FakeHttpServer &server, int pixelsPerFrame,
                                              int rounds)
{
    constexpr int kBig = 50000;
    constexpr int kFrames = 150;
    const std::vector<int> reloadAt{20, 60, 100};
    ShelfSnapshot big = *view.store()->snapshot();
    QRandomGenerator random(29);
    for (qsizetype i = big.books.size(); i < kBig; ++i) {
        UserBook book;
        book.id = QStringLiteral("x%1").arg(i);
        book.title = title(random, int(i));
        book.author = QStringLiteral("作者%1").arg(i % 300);
        book.cover = server.url(QStringLiteral("/covers/x%1.jpg").arg(i)).toString();
        big.books.append(book);
    }
    ShelfSnapshot reversed = big;
    std::reverse(reversed.books.begin(), reversed.books.end());
    QStringList titles;
    for (const UserBook &book : std::as_const(big.books))
        titles.append(book.title);
    QStringList reversedTitles = titles;
    std::reverse(reversedTitles.begin(), reversedTitles.end());

    ShelfStore *store = view.store();
    CardGridMotion *motion = view.motion();
    const auto settle = [&] {
        waitFor([&] { return !motion->isAnimating(); }, 10'000);
        spinFor(300);
    };
    store->start(store->presentSnapshot(big)); // its new keys are made here, once
    if (!waitFor([&] { return store->snapshot()->books.size() == kBig; }, 300'000))
        return {"the shelf did not grow to 50,000 books"};
    settle();
    store->start(store->presentSnapshot(reversed)); // and the pool's threads started
    waitFor([&] { return store->snapshot()->books.constFirst().id == reversed.books.constFirst().id; });
    settle();

    QStringListModel model(titles);
    BareShelfList list;
    if (!showForScrolling(list, &model))
        return {"the bare list did not show"};
    LazyCardGrid *grid = view.itemGrid();
    int applied = 0;
    QObject::connect(store, &ShelfStore::displayItemsChanged, &list, [&] { ++applied; });
    std::vector<std::string> lines;
    for (int round = 1; round <= rounds; ++round) {
        for (const bool shelf : {false, true}) {
            QAbstractScrollArea *area = shelf ? static_cast<QAbstractScrollArea *>(grid) : &list;
            if (shelf)
                RemoteImageCache::clear();
            area->window()->raise();
            int reloads = 0;
            applied = 0;
            const ScrollRun run = scrollSteps(
                area, kFrames, false, [&](int step) { return step * pixelsPerFrame; },
                [&](int step) {
                    if (std::find(reloadAt.begin(), reloadAt.end(), step) == reloadAt.end())
                        return;
                    const bool back = ++reloads % 2 == 0;
                    if (shelf)
                        store->start(store->presentSnapshot(back ? reversed : big));
                    else
                        model.setStringList(back ? titles : reversedTitles);
                });
            char line[160];
            std::snprintf(line, sizeof line, "; %d reloads applied while scrolling", shelf ? applied : reloads);
            lines.push_back(scrollLine(round, "reload at 50,000", shelf ? "shelf" : "bare list", run) + line);
            if (shelf)
                settle();
        }
    }
    return lines;
}

// Counts the events the application delivers while armed, by event type and receiver
// class (a QTimer by its parent's class): what wakes an idle page.
class EventCensus : public QObject {
public:
    void start()
    {
        m_counts.clear();
        qApp->installEventFilter(this);
    }
    std::string stop()
    {
        qApp->removeEventFilter(this);
        std::string text;
        for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
            text += "    " + it.key().toStdString() + ": " + std::to_string(it.value()) + "\n";
        return text.empty() ? std::string("    none\n") : text;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        QString receiver = QString::fromLatin1(watched->metaObject()->className());
        if (qobject_cast<QTimer *>(watched) && watched->parent())
            receiver += QStringLiteral(" of ") + QString::fromLatin1(watched->parent()->metaObject()->className());
        m_counts[QStringLiteral("event %1 to %2").arg(int(event->type())).arg(receiver)] += 1;
        return false;
    }

private:
    QMap<QString, int> m_counts;
};

struct IdleRun {
    double processCpuPerSecond = 0; // ns of CPU per second of wall time, all threads
    double guiCpuPerSecond = 0;     // the GUI thread alone
    std::string events;             // what the event loop delivered meanwhile
};

// An idle event loop for `ms` (no test helper polling it), once the last frame that
// was asked for has been painted: the CPU the process takes and what woke it.
IdleRun idleFor(int ms)
{
    spinFor(100);
    IdleRun run;
    EventCensus census;
    const qint64 processBefore = cpuNanoseconds();
    const qint64 guiBefore = threadCpuNs();
    QElapsedTimer clock;
    clock.start();
    census.start();
    spinFor(ms);
    run.events = census.stop();
    const double seconds = clock.nsecsElapsed() / 1e9;
    run.processCpuPerSecond = double(cpuNanoseconds() - processBefore) / seconds;
    run.guiCpuPerSecond = double(threadCpuNs() - guiBefore) / seconds;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QStringList arguments = app.arguments();
    const bool scrollingOnly = arguments.value(1) == u"--scrolling";
    const int scrollingRounds = scrollingOnly && arguments.size() > 2 ? arguments.at(2).toInt() : 2;

    Harness h;
    FakeHttpServer &server = h.backend.server();
    server.route("GET", QStringLiteral("/covers/*"),
                 FakeResponse::bytes(ImageFixtures::png(300, 420, QColor(180, 110, 60)), "image/png"));
    QRandomGenerator random(23);
    QStringList titles;
    QStringList ids;
    for (int i = 0; i < kBooks; ++i) {
        titles.append(title(random, i));
        const QString id = h.backend.addCatalogueBook(QJsonObject{
            {QStringLiteral("title"), titles.last()},
            {QStringLiteral("author"), QStringLiteral("作者%1").arg(i % 300)},
            {QStringLiteral("cover"), server.url(QStringLiteral("/covers/%1.jpg").arg(i)).toString()}});
        h.backend.putOnShelf(kReader, id, i % 7 == 0);
        ids.append(id);
    }
    // Five groups file first ("安…"), so the first screen mixes groups and books.
    for (int g = 0; g < kGroups; ++g)
        h.backend.addGroup(kReader, (g < 5 ? QStringLiteral("安徒生童话%1") : QStringLiteral("丛书%1")).arg(g),
                           ids.mid(g * 25, 5 + g % 6));

    // ---- baseline ----
    qint64 baselineFirstPaint = 0;
    double baselineRepaint = 0;
    {
        QStringListModel model(titles);
        BareShelfList list;
        list.resize(kWindow);
        list.show();
        if (!QTest::qWaitForWindowExposed(&list))
            return 1;
        PaintWatch watch(list.viewport());
        QElapsedTimer clock;
        clock.start();
        watch.arm(clock);
        list.setModel(&model);
        waitFor([&] { return watch.paintedAt() >= 0; });
        baselineFirstPaint = watch.paintedAt();
        QElapsedTimer repaint;
        repaint.start();
        for (int i = 0; i < 50; ++i)
            list.viewport()->repaint();
        baselineRepaint = repaint.nsecsElapsed() / 50.0;
    }

    // ---- the shelf ----
    RemoteImageCache::clear();
    RemoteImageCache::resetPeak();
    ShelfView view(h.state.get());
    view.resize(kWindow);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    if (!waitFor([&] { return view.store()->content() == ShelfStore::Content::Items; }, 120'000)) {
        std::fprintf(stderr, "the shelf did not load\n");
        return 1;
    }
    LazyCardGrid *grid = view.itemGrid();
    const auto coverRequests = [&] {
        int count = 0;
        for (const RecordedRequest &request : server.requests())
            count += request.path.startsWith(QStringLiteral("/covers/"));
        return count;
    };
    const auto visibleCovers = [&] {
        const auto [first, last] = grid->visibleItems();
        int books = 0, groups = 0;
        for (int row = first; row <= last; ++row)
            (view.itemModel()->itemAt(row).isGroup() ? groups : books) += 1;
        return std::pair{books, groups};
    };
    QTest::qWait(1500); // covers of the first screen arrive
    // The fast flick's speed at 5,000 books, for the scrolling at 50,000.
    const int flickPixels = grid->verticalScrollBar()->maximum() / 500;
    if (scrollingOnly) {
        QStringListModel listModel(titles);
        BareShelfList list;
        if (!showForScrolling(list, &listModel))
            return 1;
        std::vector<std::string> lines = scrollRounds(&list, grid, scrollingRounds);
        for (std::string &line : reloadWhileScrolling(view, server, flickPixels, scrollingRounds))
            lines.push_back(std::move(line));
        std::printf("shelf grid scrolling (%d books, window %dx%d, offscreen, %d ideal threads; an idle loop's "
                    "longest stall here: %.2f ms)\n",
                    kBooks, kWindow.width(), kWindow.height(), QThread::idealThreadCount(), ms(quietStall()));
        for (const std::string &line : lines)
            std::printf("  %s\n", line.c_str());
        return 0;
    }
    const int firstRequests = coverRequests();
    const auto [firstBooks, firstGroups] = visibleCovers();

    // The same meter over a second of an idle event loop: what the machine itself adds.
    Heartbeat idle(5);
    idle.start();
    QTest::qWait(1000);
    const qint64 idleStall = idle.stop();

    // Cold: sort keys not yet computed.
    const ShelfSnapshot snapshot = *view.store()->snapshot();
    ShelfSort::clearKeyCache();
    PaintWatch watch(grid->viewport());
    Heartbeat stalls(5);
    QElapsedTimer clock;
    // Armed once the model has reset: the grabs the motion takes of the viewport
    // around a reset are no frame on screen.
    QObject::connect(view.itemModel(), &QAbstractItemModel::modelReset, &watch, [&] { watch.arm(clock); });
    stalls.start();
    clock.start();
    watch.arm(clock);
    view.store()->start(view.store()->presentSnapshot(snapshot));
    waitFor([&] { return watch.paintedAt() >= 0; });
    const qint64 coldFirstPaint = watch.paintedAt();
    const qint64 coldStall = stalls.stop();

    // Warm: keys cached, as a reload.
    ShelfSnapshot changed = snapshot;
    std::reverse(changed.books.begin(), changed.books.end()); // a new list, same titles
    // The cards in view fly to their new places: the frame that shows them is the
    // flight layer's first paint once their pictures are grabbed.
    CardGridMotion *motion = view.motion();
    PaintWatch layerWatch(motion->flightLayer());
    const auto armLayer = [&] { layerWatch.arm(clock, [&] { return !motion->picturesPending(); }); };
    QObject::connect(view.itemModel(), &QAbstractItemModel::modelReset, &layerWatch, armLayer);
    clock.restart();
    // Both are armed by the reset: a paint before it is no frame of the new shelf.
    watch.disarm();
    layerWatch.disarm();
    view.store()->start(view.store()->presentSnapshot(changed));
    waitFor([&] { return watch.paintedAt() >= 0 && (layerWatch.paintedAt() >= 0 || motion->flightCount() == 0); });
    const qint64 warmFirstPaint = std::max(watch.paintedAt(), layerWatch.paintedAt());
    QObject::disconnect(view.itemModel(), &QAbstractItemModel::modelReset, &watch, nullptr);

    // Of that, the shelf order itself (keys cached), which the grid does not touch.
    QElapsedTimer sortClock;
    sortClock.start();
    const QList<ShelfItem> sorted = ShelfOrder::sortedShelfItems(changed);
    const qint64 sortTime = sortClock.nsecsElapsed();

    // A jump to the middle.
    QTest::qWait(300);
    const int beforeJump = coverRequests();
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
    QTest::qWait(1500);
    const int jumpRequests = coverRequests() - beforeJump;
    const auto [jumpBooks, jumpGroups] = visibleCovers();

    QElapsedTimer repaint;
    repaint.start();
    for (int i = 0; i < 50; ++i)
        grid->viewport()->repaint();
    const double shelfRepaint = repaint.nsecsElapsed() / 50.0;

    // ---- motion ----
    grid->verticalScrollBar()->setValue(0);
    QTest::qWait(1500);
    waitFor([&] { return !motion->isAnimating(); }, 10'000);
    QWidget *viewport = grid->viewport();
    const auto pointTo = [&](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(viewport, &move);
    };
    // Across the first row and back, a pointer event per frame.
    Heartbeat hoverStalls(5);
    hoverStalls.start();
    const int rowY = grid->visualRect(view.itemModel()->index(0)).center().y();
    for (int pass = 0; pass < 2; ++pass) {
        for (int x = 0; x <= kWindow.width(); x += 12) {
            pointTo(QPoint(pass == 0 ? x : kWindow.width() - x, rowY));
            spinFor(16);
        }
    }
    const qint64 hoverStall = hoverStalls.stop();

    // Idle after the hover has eased out: the CPU the process takes per second.
    pointTo(QPoint(2, 2));
    waitFor([&] { return !motion->isAnimating(); }, 10'000);
    const bool idleTimer = motion->isAnimating();
    const IdleRun shelfIdle = idleFor(2000);

    // A search that keeps about a hundred cards: the rest leave, the stayers spring.
    const QString query = QStringLiteral("42");
    Heartbeat filterStalls(5);
    filterStalls.start();
    QElapsedTimer filterClock;
    filterClock.start();
    view.store()->setSearchText(query);
    const qint64 filterApplied = filterClock.nsecsElapsed();
    const int flights = motion->flightCount();
    const int kept = view.itemModel()->rowCount();
    waitFor([&] { return !motion->isAnimating(); }, 10'000);
    spinFor(100);
    const qint64 filterStall = filterStalls.stop();
    const qint64 filterStepCpu = filterStalls.longestStepCpu();
    view.store()->setSearchText(QString());
    waitFor([&] { return !motion->isAnimating(); }, 10'000);

    // Fast from the top to the bottom: 1,500 pixels a frame.
    QTest::qWait(1000);
    Heartbeat scrollStalls(5);
    scrollStalls.start();
    for (int value = 0; value <= grid->verticalScrollBar()->maximum(); value += 1500) {
        grid->verticalScrollBar()->setValue(value);
        spinFor(16);
    }
    const qint64 scrollStall = scrollStalls.stop();
    const qint64 scrollStepCpu = scrollStalls.longestStepCpu();

    // ---- scrolling, the two sides in turn ----
    pointTo(QPoint(2, 2));
    waitFor([&] { return !motion->isAnimating(); }, 10'000);
    QStringListModel listModel(titles);
    BareShelfList list;
    if (!showForScrolling(list, &listModel))
        return 1;
    const IdleRun bareIdle = idleFor(2000);
    const qint64 quietStall = ::quietStall();
    std::vector<std::string> scrollLines = scrollRounds(&list, grid, 2);
    for (std::string &line : reloadWhileScrolling(view, server, flickPixels, 1))
        scrollLines.push_back(std::move(line));

    std::printf("shelf grid figures (%d books, %d groups, window %dx%d, offscreen)\n", kBooks, kGroups,
                kWindow.width(), kWindow.height());
    std::printf("baseline QListView setModel -> first paint: %.2f ms\n", ms(baselineFirstPaint));
    std::printf("reload (keys cached) snapshot -> first paint: %.2f ms (%.2fx baseline, target <= 2x)\n",
                ms(warmFirstPaint), double(warmFirstPaint) / double(baselineFirstPaint));
    std::printf("  of which the shelf order (keys cached): %.2f ms for %lld items\n", ms(sortTime),
                static_cast<long long>(sorted.size()));
    std::printf("first load (keys uncomputed) snapshot -> first paint: %.2f ms; longest stall %.2f ms (target <= 50)\n",
                ms(coldFirstPaint), ms(coldStall));
    std::printf("  (an idle event loop's longest stall on this machine: %.2f ms)\n", ms(idleStall));
    std::printf("covers after first paint: %d requested; in view %d books + %d groups -> at most %d\n", firstRequests,
                firstBooks, firstGroups, firstBooks + 4 * firstGroups);
    std::printf("covers after a jump to the middle: %d requested; in view %d books + %d groups -> at most %d\n",
                jumpRequests, jumpBooks, jumpGroups, jumpBooks + 4 * jumpGroups);
    std::printf("decoded bytes: peak %.1f MiB, limit %.1f MiB\n", RemoteImageCache::peakCost() / 1048576.0,
                RemoteImageCache::costLimit() / 1048576.0);
    std::printf("full viewport repaint: shelf %.2f ms, baseline %.2f ms (%.2fx, target <= 2x)\n", ms(qint64(shelfRepaint)),
                ms(qint64(baselineRepaint)), shelfRepaint / baselineRepaint);
    std::printf("motion: longest stall hovering across a row: %.2f ms (target <= 16)\n", ms(hoverStall));
    std::printf("motion: search \"%s\" keeps %d of %d cards (%d in flight): applied in %.2f ms, longest stall %.2f ms "
                "(CPU %.2f ms; target <= 16)\n",
                qPrintable(query), kept, int(snapshot.books.size()), flights, ms(filterApplied), ms(filterStall),
                ms(filterStepCpu));
    std::printf("motion: longest stall scrolling top to bottom at 1,500 px a frame: %.2f ms (CPU %.2f ms; "
                "target <= 16)\n",
                ms(scrollStall), ms(scrollStepCpu));
    std::printf("motion: idle after an animation: frame timer %s, CPU per second %.3f ms (GUI thread %.3f ms), "
                "target 0; a bare QListView at rest: %.3f ms (GUI thread %.3f ms)\n",
                idleTimer ? "running" : "stopped", shelfIdle.processCpuPerSecond / 1e6,
                shelfIdle.guiCpuPerSecond / 1e6, bareIdle.processCpuPerSecond / 1e6, bareIdle.guiCpuPerSecond / 1e6);
    std::printf("  events delivered to the idle shelf (type to receiver: count):\n%s", shelfIdle.events.c_str());
    std::printf("  events delivered to the idle bare list:\n%s", bareIdle.events.c_str());
    std::printf("scrolling, 1 ms heartbeat (an idle loop's longest stall here: %.2f ms; target <= 16 ms):\n",
                ms(quietStall));
    for (const std::string &line : scrollLines)
        std::printf("  %s\n", line.c_str());
    return 0;
}
