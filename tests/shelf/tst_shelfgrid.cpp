// The shelf grid driven as a reader does, offscreen, against the in-memory backend:
// menus, selection, clicks and drags to build groups, covers, the group sheet.

#include "../ui/ImageFixtures.h"
#include "CraftedPictures.h"
#include "RealPictures.h"
#include "ShelfFixture.h"
#include "shelf/ShelfDragSession.h"
#include "shelf/ShelfGridDelegate.h"
#include "shelf/ShelfGroupSheet.h"
#include "shelf/ShelfItemModel.h"
#include "shelf/ShelfNameDialog.h"
#include "shelf/ShelfOperationOverlay.h"
#include "shelf/ShelfView.h"
#include "ui/DropGuard.h"
#include "ui/ImageLoader.h"
#include "ui/LazyCardGrid.h"
#include "ui/RemoteImageCache.h"
#include "ui/StatusBanner.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <cstdio>

using namespace ShelfFixture;

namespace {

// The folder of the covers largeCoversInAProcessOfTheirOwn serves.
constexpr char kLargeCoversFolder[] = "CORVANTA_TEST_LARGE_COVERS";

struct MenuRow {
    QString title; // empty: a separator
    QString symbol;
    bool destructive = false;
};

QList<MenuRow> rowsOf(const QList<NativeMenuEntry> &entries)
{
    QList<MenuRow> rows;
    for (const NativeMenuEntry &entry : entries)
        rows.append({entry.title.value_or(QString()), entry.systemImage.value_or(QString()), entry.isDestructive});
    return rows;
}

QStringList describe(const QList<MenuRow> &rows)
{
    QStringList out;
    for (const MenuRow &row : rows)
        out.append(row.title.isEmpty() ? u"—"_s : row.title + u"|"_s + row.symbol + (row.destructive ? u"|red"_s : u""_s));
    return out;
}

void runEntry(const QList<NativeMenuEntry> &entries, const QString &title)
{
    for (const NativeMenuEntry &entry : entries) {
        if (entry.title == title) {
            entry.action();
            return;
        }
    }
    QFAIL(qPrintable(u"no entry "_s + title));
}

// A shelf page on its own, shown offscreen at the figures' size, with a stand-in
// inspector that counts what it is asked to show.
struct Page {
    explicit Page(Harness &h)
    {
        ShelfSheets sheets;
        sheets.inspector = [this](AppState *, const UserBook &book, QWidget *parent) {
            inspected.append(book.id);
            auto *sheet = new QWidget(parent, Qt::Window);
            return sheet;
        };
        view = std::make_unique<ShelfView>(h.state.get(), std::move(sheets));
        view->resize(1180, 760);
        view->show();
    }
    bool loaded() { return QTest::qWaitFor([&] { return view->store()->content() == ShelfStore::Content::Items; }); }

    ShelfStore *store() const { return view->store(); }
    LazyCardGrid *grid() const { return view->itemGrid(); }
    QWidget *viewport() const { return grid()->viewport(); }
    QPoint centreOf(const QString &itemID) const
    {
        for (int row = 0; row < view->itemModel()->rowCount(); ++row) {
            if (view->itemModel()->itemAt(row).id() == itemID)
                return grid()->visualRect(view->itemModel()->index(row)).center();
        }
        return {-1, -1};
    }
    // A press, moves in small steps to `to`, and a release there.
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
        moveHeld(from, to);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, to);
    }
    // Moves with the left button held, in six steps.
    void moveHeld(QPoint from, QPoint to)
    {
        for (int i = 1; i <= 6; ++i) {
            const QPoint at = from + (to - from) * i / 6;
            QMouseEvent move(QEvent::MouseMove, at, viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(viewport(), &move);
        }
    }
    // The toolbar button whose text starts with `prefix`.
    QToolButton *toolButton(const QString &prefix) const
    {
        for (QWidget *item : view->toolbarWidgets()) {
            for (QToolButton *button : item->findChildren<QToolButton *>()) {
                if (button->text().startsWith(prefix))
                    return button;
            }
        }
        return nullptr;
    }
    // The texts the content shows now, in order.
    QStringList shownTexts() const
    {
        QStringList texts;
        QWidget *page = view->contentStack()->currentWidget();
        for (QWidget *widget : page->findChildren<QWidget *>()) {
            if (!widget->isVisibleTo(page))
                continue;
            if (auto *label = qobject_cast<QLabel *>(widget); label && !label->text().isEmpty())
                texts.append(label->text());
            if (auto *button = qobject_cast<QAbstractButton *>(widget))
                texts.append(u"["_s + button->text() + u"]"_s);
        }
        return texts;
    }

    QStringList inspected;
    std::unique_ptr<ShelfView> view;
};

} // namespace

class TestShelfGrid : public QObject {
    Q_OBJECT

private:
    // 三体 第一部 / 三体 第二部 / 活着 loose; 鲁迅 holding 呐喊 and 彷徨.
    struct Shelf {
        QString first, second, alive, nahan, panghuang, group;
    };
    Shelf seed(Harness &h)
    {
        Shelf s;
        s.first = h.addBook(u"三体 第一部"_s, u"刘慈欣"_s);
        s.second = h.addBook(u"三体 第二部"_s, u"刘慈欣"_s);
        s.alive = h.addBook(u"活着"_s, u"余华"_s);
        s.nahan = h.addBook(u"呐喊"_s, u"鲁迅"_s);
        s.panghuang = h.addBook(u"彷徨"_s, u"鲁迅"_s);
        s.group = h.backend.addGroup(kReader, u"鲁迅"_s, {s.nahan, s.panghuang});
        return s;
    }

    static UserBook bookOf(ShelfStore *store, const QString &id)
    {
        for (const UserBook &book : store->snapshot()->books) {
            if (book.id == id)
                return book;
        }
        return {};
    }

private Q_SLOTS:
    // As in the application, which takes no drops: the shelf's own drag is no drop.
    void initTestCase() { DropGuard::install(); }

    void menus_data()
    {
        QTest::addColumn<bool>("selecting");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("unread") << false << false << false
                                << QStringList{u"标记为已读|checkmark.circle"_s, u"开始阅读|timer"_s,
                                               u"多选|checkmark.circle.dotted"_s, u"—"_s, u"移出藏书|trash|red"_s};
        QTest::newRow("read") << false << false << true
                              << QStringList{u"标记为未读|circle.dashed"_s, u"开始阅读|timer"_s,
                                             u"多选|checkmark.circle.dotted"_s, u"—"_s, u"移出藏书|trash|red"_s};
        QTest::newRow("selecting, selected") << true << true << false
                                             << QStringList{u"取消选择|checkmark.circle"_s, u"退出多选|xmark.circle"_s};
        QTest::newRow("selecting, not selected") << true << false << true
                                                 << QStringList{u"选择|circle"_s, u"退出多选|xmark.circle"_s};
    }
    void menus()
    {
        QFETCH(bool, selecting);
        QFETCH(bool, selected);
        QFETCH(bool, read);
        Harness h;
        const Shelf s = seed(h);
        h.backend.putOnShelf(kReader, s.alive, read);
        Page page(h);
        QVERIFY(page.loaded());
        if (selecting)
            page.store()->beginSelection(selected ? s.alive : s.first);
        const UserBook alive = bookOf(page.store(), s.alive);
        QTEST(describe(rowsOf(page.view->bookMenuEntries(alive))), "rows");

        // The group menu is the same in both modes; the real menu has its rows and
        // separator in order, red where destructive.
        const ShelfGroup group{s.group, u"鲁迅"_s};
        QCOMPARE(describe(rowsOf(page.view->groupMenuEntries(group))),
                 (QStringList{u"重命名|pencil"_s, u"—"_s, u"解散书组|folder.badge.minus|red"_s}));
        QMenu *menu = page.view->openMenuAt(page.centreOf(u"group:"_s + s.group));
        QVERIFY(menu);
        const QList<QAction *> actions = menu->actions();
        QCOMPARE(actions.size(), 3);
        QVERIFY(actions.at(1)->isSeparator());
        menu->close();
        QVERIFY(!page.view->openMenuAt(QPoint(5, 5))); // the margin: no card, no menu
    }

    // "多选" starts afresh with the chosen book; the last deselect keeps the mode; in
    // selection mode a click never opens a book, outside it a click never selects.
    void selection()
    {
        Harness h;
        const Shelf s = seed(h);
        Page page(h);
        QVERIFY(page.loaded());
        page.store()->toggleSelected(s.first); // left over, not in selection mode
        runEntry(page.view->bookMenuEntries(bookOf(page.store(), s.alive)), u"多选"_s);
        QVERIFY(page.store()->isSelecting());
        QCOMPARE(page.store()->selectedBookIDs(), QSet<QString>{s.alive});

        QTest::mouseClick(page.viewport(), Qt::LeftButton, {}, page.centreOf(u"book:"_s + s.alive));
        QVERIFY(page.store()->isSelecting());
        QVERIFY(page.store()->selectedBookIDs().isEmpty());
        QTest::mouseClick(page.viewport(), Qt::LeftButton, {}, page.centreOf(u"book:"_s + s.second));
        QCOMPARE(page.store()->selectedBookIDs(), QSet<QString>{s.second});
        QVERIFY(page.inspected.isEmpty());
        QCOMPARE(page.view->itemModel()->index(0).data(Qt::AccessibleDescriptionRole).toString().isEmpty(), false);

        runEntry(page.view->bookMenuEntries(bookOf(page.store(), s.second)), u"退出多选"_s);
        QVERIFY(!page.store()->isSelecting());
        QTest::mouseClick(page.viewport(), Qt::LeftButton, {}, page.centreOf(u"book:"_s + s.alive));
        QCOMPARE(page.inspected, QStringList{s.alive});
        QVERIFY(page.store()->selectedBookIDs().isEmpty());
    }

    // 7 pixels stay a click; 9 pixels onto a book open the naming with the suggested
    // name, and saving creates the group with the dragged book first.
    void dragOntoABook()
    {
        Harness h;
        const Shelf s = seed(h);
        Page page(h);
        QVERIFY(page.loaded());
        QSignalSpy dragStarts(page.view->dragSession(), &ShelfDragSession::activeBookChanged);

        const QPoint second = page.centreOf(u"book:"_s + s.second);
        page.drag(second, second + QPoint(7, 0));
        QCOMPARE(page.inspected, QStringList{s.second});
        QCOMPARE(dragStarts.count(), 0);

        page.drag(second, page.centreOf(u"book:"_s + s.first));
        QVERIFY(!page.view->dragSession()->activeBook());
        QCOMPARE(dragStarts.count(), 2); // began, ended
        QVERIFY(page.view->nameDialog());
        QCOMPARE(page.view->nameDialog()->nameField()->text(), u"三体"_s);
        QCOMPARE(*page.store()->pendingGroupBooks(), ShelfStore::BookPair(s.second, s.first));
        // The dropped-on book shows the card of the group being named; the dragged one
        // is hidden and takes no clicks.
        const ShelfItem firstItem = page.view->itemModel()->itemAt(
            page.grid()->indexAt(page.centreOf(u"book:"_s + s.first)).row());
        QCOMPARE(int(ShelfGridDelegate::lookOf(firstItem, *page.store(), *page.view->dragSession()).kind),
                 int(ShelfGridDelegate::ItemLook::Kind::Draft));
        QCOMPARE(page.grid()->indexAt(page.centreOf(u"book:"_s + s.first)).data(Qt::AccessibleTextRole).toString(),
                 u"待创建书组，2 本书"_s);

        // While the pair waits for its name, another drop on a book changes nothing.
        page.drag(page.centreOf(u"book:"_s + s.alive), page.centreOf(u"book:"_s + s.second) + QPoint(0, -40));
        QCOMPARE(*page.store()->pendingGroupBooks(), ShelfStore::BookPair(s.second, s.first));

        page.view->nameDialog()->save();
        QTRY_COMPARE(h.requests("POST", u"/api/userShelf"_s), 1);
        const QJsonObject body = h.lastBody("POST", u"/api/userShelf"_s);
        QCOMPARE(body.value(u"name"_s).toString(), u"三体"_s);
        QCOMPARE(body.value(u"bookIds"_s).toArray(), (QJsonArray{s.second, s.first}));
    }

    // Onto a group: exactly one move. Nothing while a change runs, onto a group gone
    // from the snapshot, or in selection mode (there the press stays a click).
    void dragOntoAGroupAndRefusals()
    {
        Harness h;
        const Shelf s = seed(h);
        Page page(h);
        QVERIFY(page.loaded());
        const QPoint alive = page.centreOf(u"book:"_s + s.alive);
        const QPoint group = page.centreOf(u"group:"_s + s.group);

        h.backend.delayNext("PATCH", u"/api/userShelf"_s, 400);
        page.drag(alive, group);
        QTRY_VERIFY(page.store()->pendingMutation());
        // While it runs: another drop on the group and one on a book do nothing.
        page.drag(page.centreOf(u"book:"_s + s.first), group);
        page.drag(page.centreOf(u"book:"_s + s.first), page.centreOf(u"book:"_s + s.second));
        QVERIFY(!page.view->nameDialog());
        QTRY_VERIFY(!page.store()->pendingMutation());
        h.settle();
        QCOMPARE(h.requests("PATCH", u"/api/userShelf"_s), 1);
        const QJsonObject body = h.lastBody("PATCH", u"/api/userShelf"_s);
        QCOMPARE(body.value(u"bookId"_s).toString(), s.alive);
        QCOMPARE(body.value(u"groupId"_s).toString(), s.group);

        QVERIFY(!page.store()->finishLocalDrag(bookOf(page.store(), s.first), ShelfDragTarget::group(u"gone"_s)));
        h.settle();
        QCOMPARE(h.requests("PATCH", u"/api/userShelf"_s), 1);

        page.store()->beginSelection(s.second);
        QSignalSpy dragStarts(page.view->dragSession(), &ShelfDragSession::activeBookChanged);
        const QPoint first = page.centreOf(u"book:"_s + s.first);
        page.drag(first, first + QPoint(12, 0));
        QCOMPARE(dragStarts.count(), 0);
        QCOMPARE(page.store()->selectedBookIDs(), (QSet<QString>{s.second, s.first}));
        page.drag(first, page.centreOf(u"book:"_s + s.second));
        QCOMPARE(dragStarts.count(), 0);
        QVERIFY(!page.view->nameDialog());
    }

    // The veil over a running change takes the clicks meant for the cards.
    void theVeilSwallowsClicks()
    {
        Harness h;
        const Shelf s = seed(h);
        Page page(h);
        QVERIFY(page.loaded());
        h.backend.delayNext("PATCH", u"/api/userBook"_s, 400);
        page.store()->start(page.store()->toggleRead(bookOf(page.store(), s.alive)));
        QTRY_VERIFY(page.view->operationOverlay()->isVisible());
        const QPoint inView = page.viewport()->mapTo(page.view.get(), page.centreOf(u"book:"_s + s.alive));
        QCOMPARE(page.view->childAt(inView), static_cast<QWidget *>(page.view->operationOverlay()));
        QTest::mouseClick(page.view->operationOverlay(), Qt::LeftButton, {}, inView);
        QVERIFY(page.inspected.isEmpty());
        QTRY_VERIFY(!page.store()->pendingMutation());
    }

    // After the first paint only the covers of the cards in view are asked for (four
    // at most per group), and after a jump only those newly in view.
    void onlyVisibleCoversAreRequested()
    {
        Harness h;
        FakeHttpServer &server = h.backend.server();
        server.route("GET", u"/covers/*"_s,
                     FakeResponse::bytes(ImageFixtures::png(60, 80, QColor(200, 90, 40)), "image/png"));
        RemoteImageCache::clear();
        QStringList members;
        for (int i = 0; i < 300; ++i) {
            const QString id = h.backend.addCatalogueBook(QJsonObject{
                {u"title"_s, u"书%1"_s.arg(i, 3, 10, QChar(u'0'))},
                {u"cover"_s, server.url(u"/covers/%1.png"_s.arg(i)).toString()}});
            h.backend.putOnShelf(kReader, id);
            if (i >= 290)
                members.append(id);
        }
        h.backend.addGroup(kReader, u"丛书"_s, members); // ten members, fans out four
        Page page(h);
        QVERIFY(page.loaded());
        const auto coverRequests = [&] {
            int count = 0;
            for (const RecordedRequest &request : server.requests())
                count += request.path.startsWith(u"/covers/"_s);
            return count;
        };
        const auto expected = [&] {
            const auto [first, last] = page.grid()->visibleItems();
            int count = 0;
            for (int row = first; row <= last; ++row)
                count += page.view->itemModel()->itemAt(row).isGroup() ? 4 : 1;
            return count;
        };
        QTRY_COMPARE(coverRequests(), expected());
        QTest::qWait(150);
        QCOMPARE(coverRequests(), expected());

        const int before = coverRequests();
        page.grid()->verticalScrollBar()->setValue(page.grid()->verticalScrollBar()->maximum() / 2);
        QTRY_COMPARE(coverRequests() - before, expected());
        QTest::qWait(150);
        QCOMPARE(coverRequests() - before, expected());
        QVERIFY(RemoteImageCache::totalCost() <= RemoteImageCache::costLimit());
    }

    // Covers whose headers declare gigabytes they do not hold (a PNG text chunk of 1.3 GB,
    // progressive JPEGs of 20,000 and 45,000 pixels a side) are refused before a decoder
    // sees them: their cards keep the placeholder, the process does not grow by what they
    // declare, and the real covers among them show.
    void coversDeclaringGigabytesKeepTheirPlaceholders()
    {
        Harness h;
        FakeHttpServer &server = h.backend.server();
        const QList<QPair<QString, QByteArray>> covers{
            {u"text"_s, CraftedPictures::png(CraftedPictures::lyingText("tEXt", 1'313'079'333))},
            {u"progressive"_s, CraftedPictures::jpegDeclaring(20000, 20000, true)},
            {u"larger"_s, CraftedPictures::jpegDeclaring(45000, 45000, true)},
            {u"real"_s, ImageFixtures::png(60, 80, QColor(200, 90, 40))},
        };
        for (const auto &[kind, bytes] : covers)
            server.route("GET", u"/%1/*"_s.arg(kind), FakeResponse::bytes(bytes, "application/octet-stream"));
        RemoteImageCache::clear();
        for (int i = 0; i < 120; ++i) {
            const QString kind = covers.at(i % covers.size()).first;
            const QString id = h.backend.addCatalogueBook(
                QJsonObject{{u"title"_s, u"书%1"_s.arg(i, 3, 10, QChar(u'0'))},
                            {u"cover"_s, server.url(u"/%1/%2"_s.arg(kind).arg(i)).toString()}});
            h.backend.putOnShelf(kReader, id);
        }
        const long before = TestSupport::peakMemoryKiB();
        Page page(h);
        QVERIFY(page.loaded());
        const auto requests = [&](const QString &kind) {
            int count = 0;
            for (const RecordedRequest &request : server.requests())
                count += request.path.startsWith(u"/"_s + kind + u"/"_s);
            return count;
        };
        const auto allRequests = [&] {
            int count = 0;
            for (const auto &cover : covers)
                count += requests(cover.first);
            return count;
        };
        const auto [first, last] = page.grid()->visibleItems();
        QVERIFY(last - first + 1 >= 2 * covers.size());
        QTRY_COMPARE(allRequests(), last - first + 1);
        QTRY_COMPARE(ImageLoader::shared()->fetchesInFlight(), 0);
        ImageLoader::shared()->waitForWorkers();
        const long grown = TestSupport::peakMemoryKiB() - before;
        QVERIFY2(grown < 256 * 1024, qPrintable(u"grew by %1 MiB"_s.arg(grown / 1024)));
        QTRY_COMPARE(RemoteImageCache::count(), requests(u"real"_s));
        QTest::qWait(100);
        QCOMPARE(RemoteImageCache::count(), requests(u"real"_s));
    }

    // Covers of real pictures that a decoder keeps whole (progressive JPEGs of 16 and 24
    // megapixels, sampled 4:2:0 and 4:4:4) or reads row by row (an RGBA PNG): each shows,
    // and the shelf's peak memory stays within a few hundred megabytes with eight decode
    // threads, as one such decode at a time keeps it. The shelf runs in a process of its
    // own, whose peak is its own.
    void largeRealCoversShowWithinAFewHundredMegabytes()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QList<QPair<QString, QByteArray>> covers{
            {u"photo420"_s, RealPictures::progressiveJpeg420(6000, 4000, 75)},
            {u"photo444"_s, RealPictures::progressiveJpeg444(6000, 4000)},
            {u"square444"_s, RealPictures::progressiveJpeg444(4096, 4096)},
            {u"wallpaper"_s, RealPictures::rgbaPng(3700, 2400)},
        };
        for (const auto &[kind, bytes] : covers) {
            QVERIFY(!bytes.isEmpty());
            QFile file(dir.filePath(kind));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kLargeCoversFolder), dir.path());
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {u"largeCoversInAProcessOfTheirOwn"_s});
        QVERIFY(child.waitForFinished(300000));
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        bool printed = false;
        const qint64 grownMiB = TestSupport::printedValue(output, u"grown"_s).toLongLong(&printed) / 1024;
        QVERIFY2(printed, qPrintable(output));
        qInfo("a shelf of large covers grew by %lld MiB", grownMiB);
        if (TestSupport::kPeakMemoryIsTheProgramsOwn)
            QVERIFY2(grownMiB < 600, qPrintable(u"grew by %1 MiB"_s.arg(grownMiB)));
    }

    // The shelf of largeRealCoversShowWithinAFewHundredMegabytes, in the process it starts.
    void largeCoversInAProcessOfTheirOwn()
    {
        const QString folder = qEnvironmentVariable(kLargeCoversFolder);
        if (folder.isEmpty())
            QSKIP("run by largeRealCoversShowWithinAFewHundredMegabytes in a process of its own");
        Harness h;
        FakeHttpServer &server = h.backend.server();
        const QStringList kinds = QDir(folder).entryList(QDir::Files, QDir::Name);
        QCOMPARE(kinds.size(), 4);
        for (const QString &kind : kinds) {
            QFile file(QDir(folder).filePath(kind));
            QVERIFY(file.open(QIODevice::ReadOnly));
            server.route("GET", u"/%1/*"_s.arg(kind), FakeResponse::bytes(file.readAll(), "application/octet-stream"));
        }
        RemoteImageCache::clear();
        // As many decoders as a desktop of eight processors has, whatever this one has.
        ImageLoader::shared()->decodePool()->setMaxThreadCount(8);
        for (int i = 0; i < 40; ++i) {
            const QString id = h.backend.addCatalogueBook(
                QJsonObject{{u"title"_s, u"书%1"_s.arg(i, 3, 10, QChar(u'0'))},
                            {u"cover"_s, server.url(u"/%1/%2"_s.arg(kinds.at(i % kinds.size())).arg(i)).toString()}});
            h.backend.putOnShelf(kReader, id);
        }
        const long before = TestSupport::peakMemoryKiB();
        Page page(h);
        QVERIFY(page.loaded());
        const auto [first, last] = page.grid()->visibleItems();
        const int shown = last - first + 1;
        QVERIFY(shown >= 2 * kinds.size());
        const auto coverRequests = [&] {
            int count = 0;
            for (const RecordedRequest &request : server.requests()) {
                for (const QString &kind : kinds)
                    count += request.path.startsWith(u"/"_s + kind + u"/"_s);
            }
            return count;
        };
        QTRY_COMPARE_WITH_TIMEOUT(coverRequests(), shown, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(ImageLoader::shared()->fetchesInFlight(), 0, 60000);
        ImageLoader::shared()->waitForWorkers();
        // Every visible cover shows its picture: none is a placeholder.
        QTRY_COMPARE(RemoteImageCache::count(), shown);
        std::printf("grown=%ld\n", TestSupport::peakMemoryKiB() - before);
        std::fflush(stdout);
    }

    // The group sheet: its menu, the callbacks through the shelf, the confirmation,
    // the disabled content and the error line with its "关闭".
    void groupSheet()
    {
        Harness h;
        const Shelf s = seed(h);
        h.backend.putOnShelf(kReader, s.nahan, true);
        Page page(h);
        QVERIFY(page.loaded());
        QTest::mouseClick(page.viewport(), Qt::LeftButton, {}, page.centreOf(u"group:"_s + s.group));
        ShelfGroupSheet *sheet = page.view->groupSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->titleLabel()->text(), u"鲁迅"_s);
        QCOMPARE(sheet->books().size(), 2);
        QCOMPARE(sheet->minimumSize(), QSize(670, 490));
        QStringList spoken;
        for (ShelfGroupHeaderButton *button : sheet->headerButtons())
            spoken.append(button->accessibleName() + u"|"_s + button->systemImage());
        QCOMPARE(spoken, (QStringList{u"重命名书组|pencil"_s, u"解散书组|folder.badge.minus"_s, u"关闭|xmark"_s}));
        QVERIFY(sheet->headerButtons().first()->text().isEmpty());

        const UserBook nahan = bookOf(page.store(), s.nahan);
        QCOMPARE(describe(rowsOf(sheet->bookMenuEntries(nahan))),
                 (QStringList{u"标记为未读|circle.dashed"_s, u"开始阅读|timer"_s, u"—"_s,
                              u"移出书组|folder.badge.minus|red"_s, u"移出藏书|trash|red"_s}));
        std::unique_ptr<QMimeData> dragged(ShelfGroupSheet::bookMimeData(nahan));
        QCOMPARE(dragged->text(), u"book:"_s + s.nahan);

        // "移出藏书" asks first, naming the book.
        runEntry(sheet->bookMenuEntries(nahan), u"移出藏书"_s);
        QVERIFY(sheet->confirmation());
        QCOMPARE(sheet->confirmation()->informativeText(), u"“呐喊”会从藏书中删除。"_s);
        sheet->confirmation()->reject();
        QTRY_VERIFY(!sheet->confirmation());
        QCOMPARE(h.requests("DELETE", u"/api/userBook"_s), 0);

        // "移出书组" moves at once; while it runs the content is off and the veil shows;
        // its failure shows once it has ended, and "关闭" clears the shelf's error too.
        h.backend.interceptNext("PATCH", u"/api/userShelf"_s,
                                FakeResponse::json(QByteArray("{\"code\":500,\"msg\":\"failed\"}"), 500).withDelay(300));
        runEntry(sheet->bookMenuEntries(nahan), u"移出书组"_s);
        QTRY_VERIFY(page.store()->pendingMutation());
        QVERIFY(!sheet->content()->isEnabled());
        QVERIFY(sheet->operationOverlay()->isVisible());
        QCOMPARE(sheet->operationOverlay()->message(), u"正在移出书组…"_s);
        QVERIFY(!sheet->errorLine()->isVisible());
        QTRY_VERIFY(!page.store()->pendingMutation());
        QVERIFY(sheet->content()->isEnabled());
        QTRY_VERIFY(sheet->errorLine()->isVisible());
        QCOMPARE(sheet->errorLine()->message(), *page.store()->errorMessage());
        sheet->errorLine()->actionButton()->click();
        QVERIFY(!page.store()->errorMessage());
        QVERIFY(!sheet->errorLine()->isVisible());
        QVERIFY(!page.view->errorLine()->isVisible());

        // "关闭" closes the sheet and the shelf forgets the group.
        sheet->headerButtons().last()->click();
        QTRY_VERIFY(!page.view->groupSheet());
        QVERIFY(!page.store()->openedGroup());
    }

    // The error line floats over the page once a snapshot exists; "重试" reloads the
    // book list and the shelf, and a success clears it. The page's text fields take
    // no drops, so a card's "book:<id>" dragged out changes nothing.
    void errorLineRetriesTheWholeRefresh()
    {
        Harness h;
        const Shelf s = seed(h);
        Page page(h);
        QVERIFY(page.loaded());
        QVERIFY(!page.view->searchField()->acceptDrops());
        h.backend.failNext("PATCH", u"/api/userShelf"_s, 500, u"加入失败"_s);
        page.store()->start(page.store()->move(s.alive, s.group));
        QTRY_VERIFY(page.view->errorLine()->isVisible());
        QVERIFY(page.view->errorLine()->width() <= 520);
        QVERIFY(page.view->errorLine()->geometry().bottom() < page.view->height());
        const int bookLoads = h.requests("GET", u"/api/book"_s);
        const int shelfLoads = h.shelfLoads();
        page.view->errorLine()->actionButton()->click();
        QTRY_VERIFY(!page.view->errorLine()->isVisible());
        QCOMPARE(h.requests("GET", u"/api/book"_s), bookLoads + 1);
        QCOMPARE(h.shelfLoads(), shelfLoads + 1);
    }

    // Rename and dissolve from the sheet go through the shelf: the rename dialog's
    // name is sent as typed (trimmed), the dissolve asks first and closes the sheet
    // only once the backend has dissolved the group.
    void groupSheetRenameAndDissolve()
    {
        Harness h;
        const Shelf s = seed(h);
        Page page(h);
        QVERIFY(page.loaded());
        page.store()->setOpenedGroup(ShelfGroup{s.group, u"鲁迅"_s});
        ShelfGroupSheet *sheet = page.view->groupSheet();
        QVERIFY(sheet);

        sheet->headerButtons().at(0)->click();
        QVERIFY(sheet->renameDialog());
        QCOMPARE(sheet->renameDialog()->windowTitle(), u"重命名书组"_s);
        QCOMPARE(sheet->renameDialog()->nameField()->text(), u"鲁迅"_s);
        sheet->renameDialog()->nameField()->setText(u"  鲁迅小说  "_s);
        sheet->renameDialog()->save();
        QTRY_COMPARE(h.requests("PATCH", u"/api/userShelf"_s), 1);
        QCOMPARE(h.lastBody("PATCH", u"/api/userShelf"_s).value(u"name"_s).toString(), u"鲁迅小说"_s);
        QTRY_COMPARE(sheet->titleLabel()->text(), u"鲁迅小说"_s);

        h.backend.failNext("DELETE", u"/api/userShelf"_s, 500, u"解散失败"_s);
        sheet->headerButtons().at(1)->click();
        QVERIFY(sheet->confirmation());
        QCOMPARE(sheet->confirmation()->text(), u"解散书组？"_s);
        QCOMPARE(sheet->confirmation()->informativeText(), u"书组中的书会恢复为单本藏书。"_s);
        QAbstractButton *dissolve = nullptr;
        for (QAbstractButton *button : sheet->confirmation()->buttons()) {
            if (button->text() == u"解散书组"_s)
                dissolve = button;
        }
        QVERIFY(dissolve);
        dissolve->click();
        QTRY_VERIFY(sheet->errorLine()->isVisible());
        QCOMPARE(page.view->groupSheet(), sheet); // a failed dissolve leaves it open

        sheet->headerButtons().at(1)->click();
        for (QAbstractButton *button : sheet->confirmation()->buttons()) {
            if (button->text() == u"解散书组"_s)
                button->click();
        }
        QTRY_VERIFY(!page.view->groupSheet());
        QVERIFY(!page.store()->openedGroup());
        QCOMPARE(h.requests("DELETE", u"/api/userShelf"_s), 2);
    }

    // Mended: a reload that lands while a card is dragged leaves the drag working:
    // the drop still acts, and a release anywhere ends the drag.
    void aDragSurvivesAReload_data()
    {
        QTest::addColumn<bool>("ontoABook");
        QTest::newRow("dropped on a book") << true;
        QTest::newRow("released over the margin") << false;
    }
    void aDragSurvivesAReload()
    {
        QFETCH(bool, ontoABook);
        Harness h;
        const Shelf s = seed(h);
        Page page(h);
        QVERIFY(page.loaded());
        const QPoint from = page.centreOf(u"book:"_s + s.second);
        QTest::mousePress(page.viewport(), Qt::LeftButton, {}, from);
        page.moveHeld(from, from + QPoint(40, 0));
        QVERIFY(page.view->dragSession()->activeBook());

        QSignalSpy reset(page.view->itemModel(), &QAbstractItemModel::modelReset);
        h.addBook(u"新书"_s);
        TestSupport::await(page.store()->loadShelf());
        QVERIFY(reset.count() > 0);

        const QPoint to = ontoABook ? page.centreOf(u"book:"_s + s.first) : QPoint(3, 3);
        page.moveHeld(from + QPoint(40, 0), to);
        QTest::mouseRelease(page.viewport(), Qt::LeftButton, {}, to);

        QVERIFY(!page.view->dragSession()->activeBook());
        QVERIFY(!page.view->dragSession()->target());
        const ShelfItem second = page.view->itemModel()->itemAt(
            page.grid()->indexAt(page.centreOf(u"book:"_s + s.second)).row());
        if (ontoABook) {
            QVERIFY(page.view->nameDialog());
            QCOMPARE(*page.store()->pendingGroupBooks(), ShelfStore::BookPair(s.second, s.first));
        } else {
            QVERIFY(!page.view->nameDialog());
            QCOMPARE(ShelfGridDelegate::lookOf(second, *page.store(), *page.view->dragSession()).opacity, 1.0);
        }
    }

    // Mended: a book whose group is gone lies loose everywhere: in the order, as a
    // drag target and source, and for the drop.
    void aBookOfAMissingGroupIsLoose_data()
    {
        QTest::addColumn<bool>("dragged");
        QTest::newRow("dropped on") << false;
        QTest::newRow("dragged") << true;
    }
    void aBookOfAMissingGroupIsLoose()
    {
        QFETCH(bool, dragged);
        Harness h;
        h.backend.interceptNext("GET", u"/api/userShelf"_s,
                                SnapshotBody{{{u"1"_s, u"甲"_s, u"gone"_s}, {u"2"_s, u"乙"_s, QString()},
                                              {u"3"_s, u"丙"_s, u"g"_s}},
                                             {{u"g"_s, u"组"_s}}}
                                    .response());
        Page page(h);
        QVERIFY(page.loaded());
        QCOMPARE(page.view->itemModel()->rowCount(), 3); // 甲, 乙 and the group

        const QString source = dragged ? u"1"_s : u"2"_s;
        const QString target = dragged ? u"2"_s : u"1"_s;
        const QPoint from = page.centreOf(u"book:"_s + source);
        const QPoint to = page.centreOf(u"book:"_s + target);
        QTest::mousePress(page.viewport(), Qt::LeftButton, {}, from);
        page.moveHeld(from, to);
        QCOMPARE(page.view->dragSession()->target(), std::optional(ShelfDragTarget::book(target)));
        QTest::mouseRelease(page.viewport(), Qt::LeftButton, {}, to);
        QVERIFY(page.view->nameDialog());
        QCOMPARE(*page.store()->pendingGroupBooks(), ShelfStore::BookPair(source, target));
    }

    // The bulk removal button counts the selection, and is off at zero and while the
    // removal runs.
    void theBulkRemovalButton()
    {
        Harness h;
        const Shelf s = seed(h);
        Page page(h);
        QVERIFY(page.loaded());
        QToolButton *remove = page.toolButton(u"删除"_s);
        QVERIFY(remove);
        QVERIFY(!remove->isVisibleTo(page.view.get()) || !page.store()->isSelecting());

        page.store()->beginSelection(s.first);
        QCOMPARE(remove->text(), u"删除（1）"_s);
        QVERIFY(remove->isEnabled());
        page.store()->toggleSelected(s.alive);
        QCOMPARE(remove->text(), u"删除（2）"_s);
        page.store()->toggleSelected(s.first);
        page.store()->toggleSelected(s.alive);
        QCOMPARE(remove->text(), u"删除（0）"_s);
        QVERIFY(!remove->isEnabled());

        page.store()->toggleSelected(s.alive);
        h.backend.delayNext("DELETE", u"/api/userBook"_s, 300);
        page.store()->start(page.store()->deleteSelection());
        QVERIFY(page.store()->isDeletingSelection());
        QCOMPARE(remove->text(), u"删除（1）"_s);
        QVERIFY(!remove->isEnabled());
        QTRY_VERIFY(!page.store()->pendingMutation());
        QCOMPARE(h.requests("DELETE", u"/api/userBook"_s), 1);
    }

    // What the page shows before the grid: the loading line, the failure panel, the
    // empty shelf and a search without results.
    void contentTexts_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("loading") << u"loading"_s << QStringList{u"正在整理藏书…"_s};
        QTest::newRow("failed") << u"failed"_s
                                << QStringList{u"藏书加载失败"_s, u"书架暂不可用"_s, u"[重新加载]"_s};
        QTest::newRow("empty") << u"empty"_s << QStringList{u"还没有藏书"_s, u"新增一本书，开始整理你的藏书。"_s};
        QTest::newRow("no results") << u"no results"_s
                                    << QStringList{u"没有找到图书或书组"_s, u"换一个关键词试试。"_s};
        QTest::newRow("blank search, empty shelf") << u"blank search"_s
                                                   << QStringList{u"没有找到图书或书组"_s, u"换一个关键词试试。"_s};
    }
    void contentTexts()
    {
        QFETCH(QString, state);
        Harness h;
        if (state == u"no results"_s)
            h.addBook(u"活着"_s);
        if (state == u"loading"_s)
            h.backend.delayNext("GET", u"/api/userShelf"_s, 600);
        if (state == u"failed"_s)
            h.backend.failNext("GET", u"/api/userShelf"_s, 500, u"书架暂不可用"_s);
        Page page(h);
        if (state == u"loading"_s) {
            QTRY_VERIFY(page.store()->isLoading() && page.store()->content() == ShelfStore::Content::Loading);
        } else {
            QTRY_VERIFY(!page.store()->isLoading());
        }
        if (state == u"no results"_s)
            page.view->searchField()->setText(u"红楼"_s);
        if (state == u"blank search"_s)
            page.view->searchField()->setText(u"  "_s);
        QTEST(page.shownTexts(), "texts");
        QTRY_VERIFY(!page.store()->isLoading());
    }

    // "开始阅读" from the shelf's menu and from the group sheet's: the reading starts
    // with that book, and nothing is sent.
    void startReadingFromBothMenus_data()
    {
        QTest::addColumn<bool>("fromSheet");
        QTest::newRow("shelf menu") << false;
        QTest::newRow("group sheet menu") << true;
    }
    void startReadingFromBothMenus()
    {
        QFETCH(bool, fromSheet);
        Harness h;
        const Shelf s = seed(h);
        Page page(h);
        QVERIFY(page.loaded());
        h.settle();
        const qsizetype sent = h.backend.server().requests().size();
        const QString id = fromSheet ? s.nahan : s.alive;
        if (fromSheet) {
            page.store()->setOpenedGroup(ShelfGroup{s.group, u"鲁迅"_s});
            QVERIFY(page.view->groupSheet());
            runEntry(page.view->groupSheet()->bookMenuEntries(bookOf(page.store(), id)), u"开始阅读"_s);
        } else {
            runEntry(page.view->bookMenuEntries(bookOf(page.store(), id)), u"开始阅读"_s);
        }
        QVERIFY(h.state->readingSession());
        QCOMPARE(h.state->readingSession()->book.id, id);
        QCOMPARE(h.readingWindow->shown.size(), 1);
        h.settle();
        QCOMPARE(h.backend.server().requests().size(), sent);
        QVERIFY(!page.store()->pendingMutation());
    }

    // "移出藏书" asks first; "移出" in the confirmation removes the book and reloads,
    // "取消" sends nothing.
    void removalThroughItsConfirmation()
    {
        Harness h;
        const Shelf s = seed(h);
        Page page(h);
        QVERIFY(page.loaded());
        const auto answer = [&](const QString &title) {
            QMessageBox *box = page.view->confirmation();
            QVERIFY(box);
            QCOMPARE(box->text(), u"移出藏书？"_s);
            QCOMPARE(box->informativeText(), u"“活着”会从藏书中删除。"_s);
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == title)
                    button->click();
            }
        };
        runEntry(page.view->bookMenuEntries(bookOf(page.store(), s.alive)), u"移出藏书"_s);
        answer(u"取消"_s);
        QTRY_VERIFY(!page.view->confirmation());
        QVERIFY(!page.store()->pendingDeleteBook());
        h.settle();
        QCOMPARE(h.requests("DELETE", u"/api/userBook"_s), 0);

        const int loads = h.shelfLoads();
        runEntry(page.view->bookMenuEntries(bookOf(page.store(), s.alive)), u"移出藏书"_s);
        answer(u"移出"_s);
        QTRY_VERIFY(!page.view->confirmation());
        QTRY_COMPARE(h.requests("DELETE", u"/api/userBook"_s), 1);
        QCOMPARE(h.lastBody("DELETE", u"/api/userBook"_s).value(u"bookId"_s).toString(), s.alive);
        QTRY_VERIFY(!page.store()->pendingMutation());
        QVERIFY(!page.store()->pendingDeleteBook());
        QCOMPARE(page.centreOf(u"book:"_s + s.alive), QPoint(-1, -1));
        QVERIFY(h.shelfLoads() > loads);
    }
};

QTEST_MAIN(TestShelfGrid)
#include "tst_shelfgrid.moc"
