// Figures of opening the shelf, offscreen in a 1180 x 760 window: from a decoded
// snapshot to the first painted frame of the shelf grid, against a bare QListView in
// icon mode over the same titles (from a QStringList to its first painted frame), with
// the longest stall of a 1 ms heartbeat on the GUI thread from the start until 300 ms
// after that frame. At 5,000 and 50,000 books, each side:
//   - bare:  the QListView;
//   - cold:  the shelf in a fresh process with no key file (every start was like this;
//            ICU's one-time setup runs in the background from the page's creation, as
//            while the shelf is fetched);
//   - file:  the shelf in a fresh process with the key file of an earlier start (read on
//            the pool from the store's creation, as while the shelf is fetched; the
//            read is timed on its own);
//   - warm:  the shelf showing a second snapshot of the same titles (keys in memory,
//            as a reload);
//   - setup: ICU's one-time setup in a fresh process (compiling its Han rules), which
//            the shelf starts in the background when its page is made, so that it runs
//            while the shelf is fetched; the other figures start after it.
// Cold and file start from a hidden grid, as a page's first shelf does; warm replaces a
// shown shelf, whose cards in view fly to their new places: its first frame is the
// flight layer's first paint once the cards' pictures are grabbed.
// Every figure comes from a process of its own (this program starts itself), and the
// sides alternate round by round. Each process first paints a few cards (or rows), so
// that no side pays for a first paint of its fonts. Titles mix a few common characters with a wide
// spread of others, so that a shelf holds thousands of distinct characters.
// First, the decoding of the shelf answer (GET /api/userShelf) at the same sizes: the
// time the GUI thread spends on it with the route of before (a JSON document, then the
// record decoder, on the GUI thread) and with the client's route (the one-pass reader
// on the pool, the GUI thread only starting it and taking the result), with the longest
// heartbeat stall of each. `--decode` prints these alone.
// Run by hand: build bench_shelf_open_figures and start it (Release).

#include "BareShelfList.h"
#include "Heartbeat.h"
#include "tests/shelf/ShelfFixture.h"
#include "backend/BookListDecoder.h"
#include "core/OffThread.h"
#include "shelf/ShelfSort.h"
#include "shelf/ShelfView.h"
#include "ui/CardGridMotion.h"
#include "ui/LazyCardGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace ShelfFixture;

namespace {

constexpr QSize kWindow{1180, 760};

constexpr int kRounds = 5;

// Notes when the first paint after arm() ends, once `ready` holds.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget *widget, std::function<bool()> ready) : m_ready(std::move(ready))
    {
        widget->installEventFilter(this);
    }
    void arm(const QElapsedTimer &clock)
    {
        m_clock = &clock;
        m_paintedAt = -1;
        m_cpuAtArm = threadCpuNs();
    }
    qint64 paintedAt() const { return m_paintedAt; }
    // The GUI thread's CPU time from arm() to the end of that paint.
    qint64 guiCpu() const { return m_guiCpu; }
    // The CPU time of that paint alone.
    qint64 paintCpu() const { return m_paintCpu; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_clock && m_paintedAt < 0 && m_ready()) {
            watched->removeEventFilter(this);
            const qint64 before = threadCpuNs();
            QCoreApplication::sendEvent(watched, event);
            watched->installEventFilter(this);
            m_paintedAt = m_clock->nsecsElapsed();
            m_guiCpu = threadCpuNs() - m_cpuAtArm;
            m_paintCpu = threadCpuNs() - before;
            return true;
        }
        return false;
    }

private:
    std::function<bool()> m_ready;
    const QElapsedTimer *m_clock = nullptr;
    qint64 m_paintedAt = -1;
    qint64 m_cpuAtArm = 0;
    qint64 m_guiCpu = 0;
    qint64 m_paintCpu = 0;
};

ShelfSnapshot makeShelf(int books)
{
    static const QString common = QStringLiteral(
        "三体红楼梦西游记水浒传围城活着边城平凡的世界白鹿原长恨歌呐喊彷徨朝花夕拾骆驼祥子茶馆雷雨家春秋"
        "子夜倾城之恋金锁记许三观卖血记兄弟文化苦旅撒哈拉的故事百年孤独追风筝的人解忧杂货店人间失格");
    QRandomGenerator random(23);
    ShelfSnapshot shelf;
    const int groups = books / 125;
    for (int g = 0; g < groups; ++g)
        shelf.groups.append({QStringLiteral("g%1").arg(g), QStringLiteral("丛书") + common.mid(random.bounded(80), 2)});
    for (int i = 0; i < books; ++i) {
        UserBook book;
        book.id = QString::number(i);
        const int length = 2 + random.bounded(7);
        for (int c = 0; c < length; ++c) {
            // Seven in ten from the common few, the rest from the first 6,000 ideographs.
            if (random.bounded(10) < 7)
                book.title.append(common.at(random.bounded(common.size())));
            else
                book.title.append(QChar(char16_t(0x4E00 + random.bounded(6000))));
        }
        book.title.append(QString::number(i % 97));
        book.author = QStringLiteral("作者%1").arg(i % 300);
        if (groups > 0 && i % 5 == 0)
            book.groupId = QStringLiteral("g%1").arg(random.bounded(groups));
        shelf.books.append(book);
    }
    return shelf;
}

// Shows a few rows once, so that a measurement does not pay for Qt's first paint.
void warmUp()
{
    QStringListModel model(QStringList{QStringLiteral("书"), QStringLiteral("书")});
    QListView list;
    list.setModel(&model);
    list.show();
    if (QTest::qWaitForWindowExposed(&list))
        spinFor(50);
}

// One measurement in this process: prints "first-paint-ms stall-ms".
int measure(const QString &side, int books)
{
    warmUp();
    const ShelfSnapshot shelf = makeShelf(books);
    Heartbeat heartbeat;
    QElapsedTimer clock;
    qint64 painted = -1;
    qint64 guiCpu = 0;
    qint64 paintCpu = 0;
    qint64 keyFileRead = 0;
    const auto finish = [&](PaintWatch &watch) {
        if (!waitFor([&] { return watch.paintedAt() >= 0; }))
            return false;
        painted = watch.paintedAt();
        guiCpu = watch.guiCpu();
        paintCpu = watch.paintCpu();
        spinFor(300);
        return true;
    };

    if (side == u"bare") {
        QStringList titles;
        for (const UserBook &book : shelf.books)
            titles.append(book.title);
        BareShelfList list;
        list.resize(kWindow);
        list.show();
        if (!QTest::qWaitForWindowExposed(&list))
            return 1;
        PaintWatch watch(list.viewport(), [] { return true; });
        QStringListModel model;
        heartbeat.start();
        clock.start();
        watch.arm(clock);
        model.setStringList(titles);
        list.setModel(&model);
        if (!finish(watch))
            return 1;
    } else {
        if (side == u"setup") {
            QElapsedTimer setup;
            setup.start();
            ShelfSort::warmUp().waitForFinished();
            std::printf("%.2f 0 0 0 0 0\n", setup.nsecsElapsed() / 1e6);
            return 0;
        }
        Harness h; // an empty shelf on the in-memory backend: the page opens empty
        ShelfView view(h.state.get());
        view.resize(kWindow);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)
            || !waitFor([&] { return view.store()->content() == ShelfStore::Content::Empty; }))
            return 1;
        ShelfStore *store = view.store();
        // A first paint of a few cards, so that the figure holds no first paint of the
        // page's fonts (Chinese ones included), which the bare side does not pay either.
        ShelfSnapshot few;
        for (int i = 0; i < 20; ++i) {
            UserBook book;
            book.id = QStringLiteral("l%1").arg(i);
            book.title = QStringLiteral("书 %1").arg(i);
            book.author = QStringLiteral("作者");
            few.books.append(book);
        }
        store->start(store->presentSnapshot(few));
        if (!waitFor([&] { return store->content() == ShelfStore::Content::Items; }))
            return 1;
        spinFor(300);
        if (side != u"warm") {
            // A page's first shelf comes while the grid is hidden (behind "正在整理藏书…"),
            // so no card flies from an earlier shelf: the grid is hidden again here, behind
            // the page of an empty shelf.
            store->start(store->presentSnapshot(ShelfSnapshot{}));
            if (!waitFor([&] { return store->content() == ShelfStore::Content::Empty; }))
                return 1;
            spinFor(300);
        }
        // ICU's one-time setup, started when the page was made, runs while a shelf is
        // fetched; it is timed on its own (side "setup").
        ShelfSort::warmUp().waitForFinished();
        // Opening the shelf read the key file: forget it, so that the measured start reads
        // it (or, cold, finds none).
        ShelfSort::clearKeyCache();
        // Every open of a shelf writes the file with that shelf's keys: the one of the
        // last cold start is kept aside for the next start from the file.
        QFile::remove(ShelfStore::sortKeyFile());
        if (side == u"file") {
            QFile::copy(ShelfStore::sortKeyFile() + QStringLiteral(".kept"), ShelfStore::sortKeyFile());
            // The store reads the file on the pool when it is made, while the shelf is
            // fetched: timed on its own.
            QElapsedTimer read;
            read.start();
            ShelfSort::readKeyFileAhead(ShelfStore::sortKeyFile()).waitForFinished();
            keyFileRead = read.nsecsElapsed();
        }
        if (side == u"warm") {
            store->start(store->presentSnapshot(shelf));
            if (!waitFor([&] { return store->snapshot()->books.size() == shelf.books.size(); }))
                return 1;
            spinFor(300);
        }
        ShelfSnapshot shown = shelf;
        std::reverse(shown.books.begin(), shown.books.end()); // another list, the same titles
        PaintWatch watch(view.itemGrid()->viewport(), [&] {
            return store->snapshot() && !store->snapshot()->books.isEmpty()
                && store->snapshot()->books.constFirst().id == shown.books.constFirst().id;
        });
        // The cards of a shown shelf fly to their new places: the frame that shows them
        // is the flight layer's first paint once their pictures are grabbed.
        CardGridMotion *motion = view.motion();
        PaintWatch flightWatch(motion->flightLayer(), [&] { return watch.paintedAt() >= 0 && !motion->picturesPending(); });
        heartbeat.start();
        clock.start();
        watch.arm(clock);
        flightWatch.arm(clock);
        store->start(store->presentSnapshot(shown));
        if (!finish(watch))
            return 1;
        painted = std::max(painted, flightWatch.paintedAt());
    }
    const qint64 stall = heartbeat.stop();
    backgroundPool()->waitForDone(); // the key file is written
    if (side == u"cold") {
        QFile::remove(ShelfStore::sortKeyFile() + QStringLiteral(".kept"));
        QFile::copy(ShelfStore::sortKeyFile(), ShelfStore::sortKeyFile() + QStringLiteral(".kept"));
    }
    std::printf("%.2f %.2f %.2f %.2f %.2f %.2f\n", painted / 1e6, stall / 1e6, guiCpu / 1e6,
                heartbeat.longestStepCpu() / 1e6, paintCpu / 1e6, keyFileRead / 1e6);
    return 0;
}

// A shelf answer of `books` books, one in five in one of `books / 50` groups.
QByteArray shelfAnswer(int books)
{
    QJsonArray bookList;
    for (int i = 0; i < books; ++i) {
        QJsonObject book{
            {u"id"_s, i + 1},
            {u"title"_s, u"书名 %1"_s.arg(i)},
            {u"author"_s, u"作者 %1"_s.arg(i % 300)},
            {u"publisher"_s, u"人民文学出版社"_s},
            {u"pubdate"_s, u"2019-%1"_s.arg(i % 12 + 1)},
            {u"price"_s, u"%1.00元"_s.arg(20 + i % 80)},
            {u"cover"_s, u"https://img.example.com/s%1.jpg"_s.arg(i)},
            {u"isRead"_s, i % 3 == 0},
            {u"readingSeconds"_s, i * 17},
        };
        if (i % 5 == 0)
            book.insert(u"groupId"_s, i / 5 % std::max(1, books / 50) + 1);
        bookList.append(book);
    }
    QJsonArray groups;
    for (int g = 0; g < std::max(1, books / 50); ++g)
        groups.append(QJsonObject{{u"id"_s, g + 1}, {u"name"_s, u"书组 %1"_s.arg(g)}});
    const QJsonObject data{{u"books"_s, bookList}, {u"groups"_s, groups}};
    return QJsonDocument(QJsonObject{{u"code"_s, 200}, {u"msg"_s, u"ok"_s}, {u"data"_s, data}})
        .toJson(QJsonDocument::Compact);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values.at(values.size() / 2);
}

void printDecodeFigures()
{
    constexpr int kDecodeRounds = 7;
    std::printf("decoding the shelf answer, %d rounds, figures in ms (median)\n", kDecodeRounds);
    for (const int books : {5000, 50000}) {
        const QByteArray bytes = shelfAnswer(books);
        QList<double> beforeGui, beforeStall, afterGui, afterStall, afterWall, pool;
        Heartbeat heartbeat;
        for (int round = 0; round < kDecodeRounds; ++round) {
            // Before: on the GUI thread, in the turn of the event loop that received the answer.
            bool done = false;
            heartbeat.start();
            spinFor(5);
            QEventLoop loop;
            QMetaObject::invokeMethod(
                qApp,
                [&] {
                    const qint64 cpu = threadCpuNs();
                    ShelfAnswer answer = decodeShelfAnswerGeneral(bytes);
                    beforeGui.append((threadCpuNs() - cpu) / 1e6);
                    done = answer.snapshot.books.size() == books;
                    loop.quit();
                },
                Qt::QueuedConnection);
            loop.exec();
            spinFor(5);
            beforeStall.append(heartbeat.stop() / 1e6);

            // After: as the client decodes it, the GUI thread only starting the work and
            // taking its result.
            heartbeat.start();
            spinFor(5);
            QElapsedTimer wall;
            wall.start();
            const qint64 cpu = threadCpuNs();
            ShelfAnswer answer = QCoro::waitFor(offThread([bytes] { return decodeShelfAnswer(bytes); }));
            afterWall.append(wall.nsecsElapsed() / 1e6);
            afterGui.append((threadCpuNs() - cpu) / 1e6);
            spinFor(5);
            afterStall.append(heartbeat.stop() / 1e6);

            QElapsedTimer alone;
            alone.start();
            ShelfAnswer again = decodeShelfAnswer(bytes);
            pool.append(alone.nsecsElapsed() / 1e6);
            if (!done || again.snapshot.books.size() != books || answer.snapshot.books.size() != books)
                std::fprintf(stderr, "decoding failed at %d books\n", books);
        }
        std::printf("%6d books (%.1f MB): before: decode on the GUI thread %.1f, stall %.1f | after: GUI thread %.1f, stall %.1f, "
                    "answer ready after %.1f (one-pass decode on the pool %.1f)\n",
                    books, bytes.size() / 1e6, median(beforeGui), median(beforeStall), median(afterGui),
                    median(afterStall),
                    median(afterWall), median(pool));
    }
    std::printf("(stall = longest gap of a 1 ms heartbeat on the GUI thread, less 1 ms)\n\n");
    std::fflush(stdout);
}

struct Figure {
    QList<double> paint;
    QList<double> stall;
    QList<double> guiCpu;
    QList<double> stepCpu;
    QList<double> paintCpu;
    QList<double> keyFileRead;
};

QString range(QList<double> values)
{
    std::sort(values.begin(), values.end());
    if (values.isEmpty())
        return QStringLiteral("-");
    return QStringLiteral("%1 (%2–%3)")
        .arg(values.at(values.size() / 2), 0, 'f', 1)
        .arg(values.constFirst(), 0, 'f', 1)
        .arg(values.constLast(), 0, 'f', 1);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 4 && arguments.at(1) == u"--one")
        return measure(arguments.at(2), arguments.at(3).toInt());
    printDecodeFigures();
    if (arguments.contains(u"--decode"_s))
        return 0;

    // The children keep their key file in a cache folder of their own.
    QTemporaryDir cache;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
    const auto run = [&](const QString &side, int books, Figure &figure) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--one"), side, QString::number(books)});
        if (!child.waitForFinished(600'000) || child.exitCode() != 0) {
            std::fprintf(stderr, "%s at %d books failed\n", qPrintable(side), books);
            return;
        }
        const QList<QByteArray> values = child.readAllStandardOutput().trimmed().split(' ');
        figure.paint.append(values.value(0).toDouble());
        figure.stall.append(values.value(1).toDouble());
        figure.guiCpu.append(values.value(2).toDouble());
        figure.stepCpu.append(values.value(3).toDouble());
        figure.paintCpu.append(values.value(4).toDouble());
        figure.keyFileRead.append(values.value(5).toDouble());
    };

    std::printf("opening the shelf: snapshot -> first painted frame, window %dx%d, offscreen, %d rounds "
                "alternated, %d ideal threads\n",
                kWindow.width(), kWindow.height(), kRounds, QThread::idealThreadCount());
    std::printf("figures in ms: median (min–max); stall = longest gap of a 1 ms heartbeat, less 1 ms;\n"
                "gui cpu = the GUI thread's own CPU time from the start to the end of the first paint;\n"
                "step cpu = the most CPU time the GUI thread spent between two beats (its longest step);\n"
                "paint cpu = the CPU time of the first paint itself\n\n");
    const QStringList sides{QStringLiteral("bare"), QStringLiteral("cold"), QStringLiteral("file"),
                            QStringLiteral("warm"), QStringLiteral("setup")};
    for (const int books : {5000, 50000}) {
        QHash<QString, Figure> figures;
        for (int round = 0; round < kRounds; ++round) {
            for (const QString &side : sides)
                run(side, books, figures[side]);
        }
        const auto median = [&](const QString &side) {
            QList<double> values = figures[side].paint;
            std::sort(values.begin(), values.end());
            return values.isEmpty() ? 0.0 : values.at(values.size() / 2);
        };
        std::printf("%d books\n", books);
        for (const QString &side : sides) {
            std::printf("  %-5s first paint %-24s (%5.1fx bare)  stall %-22s gui cpu %-20s step cpu %-20s "
                        "paint cpu %s\n",
                        qPrintable(side), qPrintable(range(figures[side].paint)),
                        median(side) / median(QStringLiteral("bare")), qPrintable(range(figures[side].stall)),
                        qPrintable(range(figures[side].guiCpu)), qPrintable(range(figures[side].stepCpu)),
                        qPrintable(range(figures[side].paintCpu)));
        }
        std::printf("  key file read ahead (side file, before its start) %s\n",
                    qPrintable(range(figures[QStringLiteral("file")].keyFileRead)));
        std::fflush(stdout);
    }
    return 0;
}
