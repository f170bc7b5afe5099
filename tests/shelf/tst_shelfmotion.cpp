// The shelf grid's motion, offscreen: the hover eases in and out, a reset flies the
// cards that stay, come and go, the combine preview fades, loading covers sweep, and
// the frames repaint only what moves and stop when nothing does.

#include "../ui/ImageFixtures.h"
#include "ShelfFixture.h"
#include "core/OffThread.h"
#include "shelf/ShelfCards.h"
#include "shelf/ShelfDragSession.h"
#include "shelf/ShelfGridDelegate.h"
#include "shelf/ShelfGroupSheet.h"
#include "shelf/ShelfItemModel.h"
#include "shelf/ShelfItemRows.h"
#include "shelf/ShelfView.h"
#include "ui/AppTheme.h"
#include "ui/CardGridMotion.h"
#include "ui/Controls.h"
#include "ui/LazyCardGrid.h"
#include "ui/RemoteImageCache.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

using namespace ShelfFixture;

namespace {

// Notes the area of every paint of a widget.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget *widget) { widget->installEventFilter(this); }
    QList<QRect> areas;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            areas.append(static_cast<QPaintEvent *>(event)->region().boundingRect());
        return false;
    }
};

// Motion stays on for the test's span, whatever the environment says.
struct MotionSwitch {
    explicit MotionSwitch(bool reduced)
        : m_old(qgetenv("CORVANTA_REDUCED_MOTION"))
    {
        qputenv("CORVANTA_REDUCED_MOTION", reduced ? "1" : "0");
    }
    ~MotionSwitch() { qputenv("CORVANTA_REDUCED_MOTION", m_old); }

private:
    QByteArray m_old;
};

struct Page {
    explicit Page(Harness &h)
    {
        view = std::make_unique<ShelfView>(h.state.get());
        view->resize(1180, 760);
        view->show();
    }
    bool loaded(int ms = 5000)
    {
        return QTest::qWaitFor([&] { return view->store()->content() == ShelfStore::Content::Items; }, ms);
    }
    LazyCardGrid *grid() const { return view->itemGrid(); }
    QWidget *viewport() const { return grid()->viewport(); }
    CardGridMotion *motion() const { return view->motion(); }
    QModelIndex indexOf(const QString &itemID) const
    {
        for (int row = 0; row < view->itemModel()->rowCount(); ++row) {
            if (view->itemModel()->itemAt(row).id() == itemID)
                return view->itemModel()->index(row);
        }
        return {};
    }
    void pointTo(QPoint at, Qt::MouseButtons buttons = Qt::NoButton)
    {
        QMouseEvent move(QEvent::MouseMove, at, viewport()->mapToGlobal(at), Qt::NoButton, buttons, {});
        QCoreApplication::sendEvent(viewport(), &move);
    }
    // Waits until nothing moves; false when something still does after `ms`.
    bool settles(int ms = 2000)
    {
        return QTest::qWaitFor([&] { return !motion()->isAnimating(); }, ms);
    }

    std::unique_ptr<ShelfView> view;
};

// Samples `value` every few milliseconds until it reaches `end`: true when some
// sample lay strictly between 0 and 1 on the way (a busy machine may skip frames,
// not the whole ease).
bool passesMidway(const std::function<qreal()> &value, qreal end)
{
    bool midway = false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2000) {
        const qreal now = value();
        midway = midway || (now > 0 && now < 1);
        if (now == end)
            return midway;
        QTest::qWait(4);
    }
    return false;
}

QStringList seed(Harness &h, int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids.append(h.addBook(u"书%1"_s.arg(i, 2, 10, QChar(u'0')), u"作者"_s));
    return ids;
}

// Covers the server answers after `delayMs`, a picture of `colour`; none kept from before.
void serveCoversSlowly(Harness &h, int delayMs, QColor colour)
{
    FakeResponse slow = FakeResponse::bytes(ImageFixtures::png(60, 80, colour), "image/png");
    slow.delayMs = delayMs;
    h.backend.server().route("GET", u"/covers/*"_s, slow);
    RemoteImageCache::clear();
}

// One book on the shelf whose cover the server answers after `delayMs`; its id.
QString shelveWithSlowCover(Harness &h, int delayMs, bool isRead = false)
{
    FakeHttpServer &server = h.backend.server();
    serveCoversSlowly(h, delayMs, QColor(200, 90, 40));
    const QString id = h.backend.addCatalogueBook(
        QJsonObject{{u"title"_s, u"书"_s}, {u"cover"_s, server.url(u"/covers/slow.png"_s).toString()}});
    h.backend.putOnShelf(kReader, id, isRead);
    return id;
}

// A card at rest as the grid shows it in the appearance of the moment: on the page's
// background with its shadow, as far as `room` into the gaps around it, painted by
// `paintCard` into `frame`.
QImage cardAtRest(QSize card, int room, qreal hover, const ShelfCards::CardPaint &paintCard)
{
    const ShelfCards::CardTheme theme = ShelfCards::CardTheme::current();
    QImage expected(card + QSize(2 * room, 2 * room), QImage::Format_RGB32);
    expected.fill(theme.background);
    QPainter painter(&expected);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(QPointF(room, room), card);
    ShelfCards::paintCardShadow(painter, frame, hover);
    paintCard(painter, frame, theme);
    return expected;
}

} // namespace

namespace {

// The rows of a test run with motion and with reduced motion.
void motionRows()
{
    QTest::addColumn<bool>("reduced");
    QTest::newRow("motion") << false;
    QTest::newRow("reduced motion") << true;
}

} // namespace

class TestShelfMotion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theSpring()
    {
        QCOMPARE(CardGridMotion::spring(0), 0.0);
        qreal peak = 0;
        qreal previous = 0;
        bool risesFirst = true;
        for (int ms = 10; ms <= CardGridMotion::kSpringMs; ms += 10) {
            const qreal value = CardGridMotion::spring(ms / 1000.0);
            if (ms <= 200)
                risesFirst = risesFirst && value > previous;
            previous = value;
            peak = std::max(peak, value);
        }
        QVERIFY(risesFirst);
        // Damping 0.78 overshoots by about 2 % and is at rest by 0.7 s.
        QVERIFY(peak > 1.0 && peak < 1.03);
        QVERIFY(std::abs(CardGridMotion::spring(CardGridMotion::kSpringMs / 1000.0) - 1) < 0.002);
    }

    // The hover eases in and out over 0.16 s; each frame repaints only the two cards
    // whose hover changes, and the frames stop when it rests.
    void hoverEasesBothWays()
    {
        MotionSwitch motion(false);
        Harness h;
        const QStringList ids = seed(h, 12);
        Page page(h);
        QVERIFY(page.loaded());
        QVERIFY(page.settles());
        const QModelIndex first = page.indexOf(u"book:"_s + ids.at(0));
        const QModelIndex second = page.indexOf(u"book:"_s + ids.at(1));
        const QRect firstRect = page.grid()->visualRect(first);
        const QRect secondRect = page.grid()->visualRect(second);

        // The first paints of the page are done.
        QTest::qWait(300);
        PaintLog log(page.viewport());
        page.pointTo(firstRect.center());
        QVERIFY(passesMidway([&] { return page.motion()->hover(first); }, 1));
        QVERIFY(page.settles());
        QCOMPARE(page.motion()->hover(first), 1.0);

        page.pointTo(secondRect.center());
        QVERIFY(page.motion()->hover(first) > 0); // eases out from where it was
        QVERIFY(passesMidway([&] { return page.motion()->hover(second); }, 1));
        QVERIFY(page.settles());
        QCOMPARE(page.motion()->hover(first), 0.0);
        QCOMPARE(page.motion()->hover(second), 1.0);

        const QRect moving = (firstRect | secondRect).marginsAdded(CardGridDelegate::shadowMargins());
        QVERIFY(log.areas.size() >= 4);
        for (const QRect &area : std::as_const(log.areas))
            QVERIFY2(moving.contains(area), qPrintable(u"%1,%2 %3x%4"_s.arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())));

        // At rest (once the last frame is painted) nothing is painted and no timer runs.
        QTest::qWait(50);
        log.areas.clear();
        QTest::qWait(300);
        QVERIFY2(log.areas.isEmpty(), qPrintable(QString::number(log.areas.size())));
        QVERIFY(!page.motion()->isAnimating());
    }

    // A search that hides cards: the stayers spring to their places, the others fade
    // out; the grid leaves the flying cards to the layer until they land.
    void aResetFliesTheCards_data() { motionRows(); }
    void aResetFliesTheCards()
    {
        QFETCH(bool, reduced);
        MotionSwitch motion(reduced);
        Harness h;
        const QStringList ids = seed(h, 12);
        Page page(h);
        QVERIFY(page.loaded());
        QVERIFY(page.settles());
        const QPoint before = page.grid()->visualRect(page.indexOf(u"book:"_s + ids.at(5))).topLeft();

        page.view->searchField()->setText(u"书05"_s);
        QCOMPARE(page.view->itemModel()->rowCount(), 1);
        const QModelIndex stayer = page.view->itemModel()->index(0);
        if (reduced) {
            QCOMPARE(page.motion()->flightCount(), 0);
            QVERIFY(!page.motion()->isAnimating());
            QVERIFY(!page.motion()->isFlying(stayer));
            return;
        }
        // 12 cards were in view: 11 leave and one moves from its old place.
        QCOMPARE(page.motion()->flightCount(), 12);
        QVERIFY(page.motion()->isFlying(stayer));
        QVERIFY(page.motion()->flightLayer()->isVisible());
        QVERIFY(page.grid()->visualRect(stayer).topLeft() != before);
        QVERIFY(page.settles());
        QCOMPARE(page.motion()->flightCount(), 0);
        QVERIFY(!page.motion()->isFlying(stayer));
        QVERIFY(!page.motion()->flightLayer()->isVisible());

        // Clearing the search brings them back, fading in.
        page.view->searchField()->clear();
        QCOMPARE(page.motion()->flightCount(), 12);
        QVERIFY(page.settles());
    }

    // A reload that removes, adds and moves books while the shelf shows: each card in
    // view flies from where it was to where it rests, a new one enters, a gone one
    // leaves, one from far below comes in from just beyond the edge. The store's rows
    // by id, which the flights ask, answer as the list does: loaded, filtered and
    // whole again.
    void aReloadFliesEachCardToItsPlace()
    {
        MotionSwitch motion(false);
        Harness h;
        SnapshotBody first;
        for (int i = 0; i < 40; ++i)
            first.books.append({u"b%1"_s.arg(i), u"书%1"_s.arg(i, 2, 10, QChar(u'0')), QString()});
        h.backend.interceptNext("GET", u"/api/userShelf"_s, first.response());
        Page page(h);
        QVERIFY(page.loaded());
        QVERIFY(page.settles());
        ShelfStore *store = page.view->store();
        ShelfItemModel *model = page.view->itemModel();
        const auto rowsAnswer = [&] {
            const std::shared_ptr<const ShelfItemRows> rows = store->displayRows();
            for (int row = 0; row < model->rowCount(); ++row) {
                if (rows->rowOf(model->itemAt(row).id()) != row || model->keyRows()->rowOf(model->itemAt(row).id()) != row)
                    return false;
            }
            return rows->rowOf(u"book:nope"_s) == -1 && rows->rowOf(u"group:b1"_s) == -1 && rows->rowOf(u"b1"_s) == -1;
        };
        QCOMPARE(model->rowCount(), 40);
        QVERIFY(rowsAnswer());

        const auto idsOf = [&] {
            QStringList ids;
            for (int row = 0; row < model->rowCount(); ++row)
                ids.append(model->itemAt(row).id());
            return ids;
        };
        const QStringList before = idsOf();
        const auto [oldFirst, oldLast] = page.grid()->visibleItems();
        QVERIFY(oldLast >= 10 && oldLast < 30);
        QHash<QString, QRect> oldFrames;
        for (int row = oldFirst; row <= oldLast; ++row)
            oldFrames.insert(before.at(row), page.grid()->visualRect(model->index(row)));

        SnapshotBody second = first;
        second.books.removeAt(5);
        second.books.removeAt(2);
        second.books.append({u"a1"_s, u"阿书"_s, QString()}); // first of all
        second.books[30 - 2] = {u"b30"_s, u"安书"_s, QString()}; // from far below to the second place
        h.backend.interceptNext("GET", u"/api/userShelf"_s, second.response());
        QList<CardGridMotion::FlightPath> paths;
        connect(model, &QAbstractItemModel::modelReset, this, [&] { paths = page.motion()->flightPaths(); });
        store->startRefresh();
        QTRY_VERIFY(store->snapshot()->books.size() == 39 && !store->isLoading());
        const QStringList after = idsOf();
        QCOMPARE(after.mid(0, 3), (QStringList{u"book:a1"_s, u"book:b30"_s, u"book:b0"_s}));
        QVERIFY(rowsAnswer());

        const int last = page.grid()->visibleItems().second;
        const int offset = page.grid()->verticalScrollBar()->value();
        QCOMPARE(offset, 0);
        QHash<QString, CardGridMotion::FlightPath> byKey;
        for (const CardGridMotion::FlightPath &path : std::as_const(paths))
            byKey.insert(path.key, path);
        QCOMPARE(byKey.size(), paths.size());
        QCOMPARE(byKey.value(u"book:a1"_s).kind, CardGridMotion::Flight::Enter);
        QCOMPARE(byKey.value(u"book:a1"_s).to, QRectF(page.grid()->visualRect(model->index(0))));
        for (const QString &gone : {u"book:b2"_s, u"book:b5"_s}) {
            QCOMPARE(byKey.value(gone).kind, CardGridMotion::Flight::Leave);
            QCOMPARE(byKey.value(gone).from, QRectF(oldFrames.value(gone)));
        }
        const CardGridMotion::FlightPath &far = byKey[u"book:b30"_s];
        QCOMPARE(far.kind, CardGridMotion::Flight::Move);
        QVERIFY(far.from.top() > page.viewport()->height()); // beyond the bottom edge
        QCOMPARE(far.to, QRectF(page.grid()->visualRect(model->index(1))));
        int moved = 0;
        for (int row = 2; row <= last; ++row) {
            const QString &key = after.at(row);
            // Every other card in view flies from its old frame to its new one, unless
            // the two are one.
            const QRect to = page.grid()->visualRect(model->index(row));
            if (oldFrames.value(key) == to) {
                QVERIFY2(!byKey.contains(key), qPrintable(key));
                continue;
            }
            ++moved;
            QVERIFY2(byKey.contains(key), qPrintable(key));
            QCOMPARE(byKey.value(key).kind, CardGridMotion::Flight::Move);
            QCOMPARE(byKey.value(key).to, QRectF(to));
            if (oldFrames.contains(key))
                QCOMPARE(byKey.value(key).from, QRectF(oldFrames.value(key)));
            else
                QVERIFY(byKey.value(key).from.top() > page.viewport()->height());
        }
        QVERIFY(moved >= 4); // b0, b1, b3, b4 at least
        // Cards in view before and out of view now head for just beyond the bottom edge.
        for (auto it = oldFrames.cbegin(); it != oldFrames.cend(); ++it) {
            const int row = int(after.indexOf(it.key()));
            if (row > last) {
                QCOMPARE(byKey.value(it.key()).kind, CardGridMotion::Flight::Move);
                QVERIFY(byKey.value(it.key()).to.top() > page.viewport()->height());
            }
        }
        QVERIFY(page.settles());

        // Filtered and whole again, the rows answer for the list shown.
        page.view->searchField()->setText(u"书1"_s);
        QCOMPARE(model->rowCount(), 10);
        QVERIFY(rowsAnswer());
        page.view->searchField()->clear();
        QCOMPARE(model->rowCount(), 39);
        QVERIFY(store->displayRows() == model->keyRows());
        QVERIFY(rowsAnswer());
    }

    // The rows by id tell a book from a group of the same id, and a table made at
    // once answers as one made on the first question.
    void rowsByItemID()
    {
        const auto book = [](const QString &id) {
            UserBook book;
            book.id = id;
            return ShelfItem::ofBook(book);
        };
        QList<ShelfItem> items{book(u"7"_s), book(u"8"_s), book(u"9"_s)};
        ShelfGroup group;
        group.id = u"7"_s;
        items.append(ShelfItem::ofGroup(group));
        items.append(book(u"书 一"_s));
        for (const auto &rows : {ShelfItemRows::of(items), ShelfItemRows::onDemand(items)}) {
            QCOMPARE(rows->rowOf(u"book:7"_s), 0);
            QCOMPARE(rows->rowOf(u"book:9"_s), 2);
            QCOMPARE(rows->rowOf(u"group:7"_s), 3);
            QCOMPARE(rows->rowOf(u"book:书 一"_s), 4);
            QCOMPARE(rows->rowOf(u"group:8"_s), -1);
            QCOMPARE(rows->rowOf(u"7"_s), -1);
            QCOMPARE(rows->rowOf(QString()), -1);
        }
        QCOMPARE(ShelfItemRows::of({})->rowOf(u"book:7"_s), -1);
    }

    // A table of tens of thousands of rows is made on the pool after it is handed out:
    // asked at once, or while the pool is too busy to begin it (the asker makes it), it
    // answers as a table filled row by row; one let go of at once is still made safely.
    void rowsOfALargeListAskedBeforeTheyAreMade()
    {
        QList<ShelfItem> items;
        QHash<QString, int> expected;
        for (int i = 0; i < 20000; ++i) {
            UserBook book;
            book.id = QString::number(i % 7000 == 6999 ? 5 : i); // a few repeat an id
            ShelfGroup group;
            group.id = book.id;
            items.append(i % 9 == 0 ? ShelfItem::ofGroup(group) : ShelfItem::ofBook(book));
            expected.insert(items.constLast().id(), i);
        }
        const auto answersAll = [&](const ShelfItemRows &rows) {
            for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
                if (rows.rowOf(it.key()) != it.value())
                    return false;
            }
            return rows.rowOf(u"book:20000"_s) == -1 && rows.rowOf(u"group:1"_s) == -1;
        };

        QVERIFY(answersAll(*ShelfItemRows::of(items)));

        // Every thread of the pool held: the table's own task cannot begin.
        QThreadPool *pool = backgroundPool();
        QSemaphore started, release;
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            pool->start([&] {
                started.release();
                release.acquire();
            });
        QVERIFY(started.tryAcquire(pool->maxThreadCount(), 10000));
        const std::shared_ptr<const ShelfItemRows> busy = ShelfItemRows::of(items);
        QVERIFY(answersAll(*busy));
        ShelfItemRows::of(items).reset();
        release.release(pool->maxThreadCount());
        pool->waitForDone();
        QVERIFY(answersAll(*busy));
    }

    // The combine preview over a targeted book eases in and, after the drop, out.
    void theCombinePreviewEases()
    {
        MotionSwitch motion(false);
        Harness h;
        const QStringList ids = seed(h, 4);
        Page page(h);
        QVERIFY(page.loaded());
        QVERIFY(page.settles());
        const QModelIndex source = page.indexOf(u"book:"_s + ids.at(1));
        const QModelIndex target = page.indexOf(u"book:"_s + ids.at(0));
        const QPoint from = page.grid()->visualRect(source).center();
        const QPoint to = page.grid()->visualRect(target).center();
        QTest::mousePress(page.viewport(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= 6; ++i)
            page.pointTo(from + (to - from) * i / 6, Qt::LeftButton);
        QCOMPARE(page.view->dragSession()->target(), std::optional(ShelfDragTarget::book(ids.at(0))));
        QVERIFY(passesMidway([&] { return page.motion()->value(ShelfGridDelegate::kCombine, target, 1); }, 1));
        QVERIFY(page.settles());

        // Moved off over the margin and released: the preview goes the same way.
        page.pointTo(QPoint(3, 3), Qt::LeftButton);
        QTest::mouseRelease(page.viewport(), Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(passesMidway([&] { return page.motion()->value(ShelfGridDelegate::kCombine, target, 0); }, 0));
        QVERIFY(page.settles());
        QCOMPARE(page.motion()->value(ShelfGridDelegate::kCombine, target, 0), 0.0);
    }

    // A cover on its way sweeps its placeholder: frames run while it loads and stop
    // once the picture is there.
    void aLoadingCoverSweeps()
    {
        MotionSwitch motion(false);
        Harness h;
        FakeHttpServer &server = h.backend.server();
        const QString id = shelveWithSlowCover(h, 600);
        Page page(h);
        QVERIFY(page.loaded());
        QTRY_VERIFY(page.motion()->isAnimating());
        const qreal first = page.motion()->sweepOffset();
        QTest::qWait(100);
        QVERIFY(page.motion()->sweepOffset() != first);
        QVERIFY(page.settles(3000));
        QVERIFY(page.grid()->cover(page.indexOf(u"book:"_s + id), 0, server.url(u"/covers/slow.png"_s).toString(),
                                   QSize(170, 220) * page.viewport()->devicePixelRatioF())
                    .isSuccess());
    }

    // A card at rest is drawn from a finished tile, made from a copy of the page's
    // background with the card's shadow and kept in a pool once it scrolls away: what
    // shows is the card painted afresh, pixel for pixel, at rest and hovered, also for
    // tiles that come back from the pool after a scroll past hundreds of cards.
    void restingCardsAreTheirOwnPaint()
    {
        MotionSwitch motion(true);
        Harness h;
        const QStringList ids = seed(h, 420);
        h.backend.addGroup(kReader, u"安组"_s, {ids.at(7), ids.at(8), ids.at(9)});
        Page page(h);
        QVERIFY(page.loaded());
        LazyCardGrid *grid = page.grid();
        QScrollBar *bar = grid->verticalScrollBar();
        for (int value = 0; value <= bar->maximum(); value += 300) {
            bar->setValue(value);
            grid->viewport()->repaint();
        }
        bar->setValue(0);
        QTest::qWait(50);

        const int room = grid->gridLayout().gap / 2;
        const auto failed = [](int, const QString &, QSizeF) {
            return ImagePhase::failure({ImageError::Kind::InvalidSource, {}});
        };
        const auto expectedAt = [&](int row, qreal hover) {
            const QRect card = grid->visualRect(page.view->itemModel()->index(row));
            const ShelfItem &item = page.view->itemModel()->itemAt(row);
            return cardAtRest(card.size(), room, hover,
                              [&](QPainter &painter, const QRectF &frame, const ShelfCards::CardTheme &theme) {
                if (item.isGroup())
                    ShelfCards::paintGroupCard(painter, theme, frame, item.group(),
                                               page.view->store()->membersOf(item.group().id),
                                               {std::nullopt, false, hover}, failed);
                else
                    ShelfCards::paintBookCard(painter, theme, frame, item.book(), {false, false, hover}, failed);
            });
        };
        const auto shownAt = [&](int row) {
            const QRect card = grid->visualRect(page.view->itemModel()->index(row));
            const QImage shot = grid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            return shot.copy(card.adjusted(-room, -room, room, room));
        };
        QVERIFY(page.view->itemModel()->itemAt(0).isGroup());
        for (int row : {0, 1, 2, 6, 9})
            QVERIFY2(shownAt(row) == expectedAt(row, 0), qPrintable(QString::number(row)));

        for (int row : {0, 3}) {
            page.pointTo(grid->visualRect(page.view->itemModel()->index(row)).center());
            QTRY_COMPARE(grid->hoveredIndex().row(), row);
            QVERIFY2(shownAt(row) == expectedAt(row, 1), qPrintable(QString::number(row)));
        }
    }

    // The cards a scroll heads for are made on the pool once that scroll's paint is
    // done: the next step finds each of their tiles made, and they show as the cards
    // painted afresh. Their covers load only once they come into view: cards made
    // ahead that the scroll never reaches ask the server nothing.
    void aScrollsNextCardsAreMadeAhead()
    {
        MotionSwitch motion(true); // no sweep: a loading placeholder stands still
        Harness h;
        FakeHttpServer &server = h.backend.server();
        serveCoversSlowly(h, 5000, QColor(200, 90, 40));
        for (int i = 0; i < 120; ++i) {
            const QString id = h.backend.addCatalogueBook(
                QJsonObject{{u"title"_s, u"书%1"_s.arg(i, 3, 10, QChar(u'0'))},
                            {u"cover"_s, server.url(u"/covers/%1.png"_s.arg(i)).toString()}});
            h.backend.putOnShelf(kReader, id);
        }
        Page page(h);
        QVERIFY(page.loaded());
        LazyCardGrid *grid = page.grid();
        auto *delegate = qobject_cast<ShelfGridDelegate *>(grid->itemDelegate());
        QVERIFY(delegate);
        QScrollBar *bar = grid->verticalScrollBar();
        const CardGridLayout &layout = grid->gridLayout();
        // A step of whole rows, longer than the viewport: each step shows only new cards.
        const int rowHeight = layout.cardHeight + layout.gap;
        const int step = (grid->viewport()->height() / rowHeight + 2) * rowHeight;
        QVERIFY(bar->maximum() >= 3 * step);
        const auto coversAsked = [&](int first, int last) {
            QSet<QString> paths;
            for (int row = first; row <= last; ++row)
                paths.insert(QUrl(*page.view->itemModel()->itemAt(row).book().cover).path());
            int asked = 0;
            for (const RecordedRequest &request : server.requests())
                asked += paths.contains(request.path);
            return asked;
        };
        const auto rowsAt = [&](int offset) {
            return layout.itemsIn(grid->viewport()->rect().translated(0, offset));
        };

        bar->setValue(step);
        grid->viewport()->repaint();
        const int madeBefore = delegate->tilesMadeAhead();
        QCoreApplication::processEvents();
        const auto [nextFirst, nextLast] = rowsAt(2 * step);
        QCOMPARE(delegate->tilesMadeAhead() - madeBefore, nextLast - nextFirst + 1);
        // Back to the top: the cards made ahead never show, and load nothing.
        bar->setValue(0);
        grid->viewport()->repaint();
        QTest::qWait(100);
        QCOMPARE(coversAsked(nextFirst, nextLast), 0);

        bar->setValue(step);
        grid->viewport()->repaint();
        QCoreApplication::processEvents();
        const int madeInPaints = delegate->tilesMadeInPaints();
        bar->setValue(2 * step);
        grid->viewport()->repaint();
        QCOMPARE(delegate->tilesMadeInPaints(), madeInPaints);

        const int room = layout.gap / 2;
        const QImage shot = grid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int row = nextFirst; row <= nextLast; ++row) {
            const QRect card = grid->visualRect(page.view->itemModel()->index(row));
            if (!grid->viewport()->rect().contains(card.adjusted(-room, -room, room, room)))
                continue;
            const ShelfItem &item = page.view->itemModel()->itemAt(row);
            const auto paintCard = [&](QPainter &painter, const QRectF &frame, const ShelfCards::CardTheme &theme) {
                ShelfCards::paintBookCard(painter, theme, frame, item.book(), {false, false, 0},
                                          [](int, const QString &, QSizeF) { return ImagePhase::empty(); });
            };
            const QImage expected = cardAtRest(card.size(), room, 0, paintCard);
            QVERIFY2(shot.copy(card.adjusted(-room, -room, room, room)) == expected, qPrintable(QString::number(row)));
        }
        QTest::qWait(100);
        QVERIFY(coversAsked(nextFirst, nextLast) > 0);
    }

    // The appearance changes again and again while the tile threads paint a scroll's
    // next screen: every card shows as painted afresh in the appearance of the moment,
    // never from a tile painted (whole or in part) in the other. Half of the screens
    // made ahead are shown in the appearance they were begun in, half in the other.
    void appearanceChangesWhileTilesPaint()
    {
        MotionSwitch motion(true);
        Harness h;
        const QStringList ids = seed(h, 360);
        h.backend.addGroup(kReader, u"安组"_s, {ids.at(7), ids.at(8), ids.at(9)});
        const auto restore = qScopeGuard([saved = QApplication::palette()] { QApplication::setPalette(saved); });
        bool dark = false;
        const auto setDark = [&](bool value) {
            dark = value;
            QApplication::setPalette(AppTheme::palette(dark));
        };
        setDark(false);
        Page page(h);
        QVERIFY(page.loaded(30000)); // a large shelf, on a busy machine
        LazyCardGrid *grid = page.grid();
        QScrollBar *bar = grid->verticalScrollBar();
        const CardGridLayout &layout = grid->gridLayout();
        const int rowHeight = layout.cardHeight + layout.gap;
        const int step = (grid->viewport()->height() / rowHeight + 2) * rowHeight;
        const int room = layout.gap / 2;
        QVERIFY(bar->maximum() >= 10 * step);
        const auto failed = [](int, const QString &, QSizeF) {
            return ImagePhase::failure({ImageError::Kind::InvalidSource, {}});
        };
        auto *delegate = qobject_cast<ShelfGridDelegate *>(grid->itemDelegate());
        QVERIFY(delegate);
        const int madeAhead = delegate->tilesMadeAhead();

        int round = 0;
        for (int value = 0; value <= bar->maximum(); value += step, ++round) {
            bar->setValue(value);
            grid->viewport()->repaint();
            const QImage shot = grid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const auto [first, last] = layout.itemsIn(grid->viewport()->rect().translated(0, value));
            for (int row = first; row <= last; ++row) {
                const QRect card = grid->visualRect(page.view->itemModel()->index(row));
                if (!grid->viewport()->rect().contains(card.adjusted(-room, -room, room, room)))
                    continue;
                const ShelfItem &item = page.view->itemModel()->itemAt(row);
                const auto paintCard = [&](QPainter &painter, const QRectF &frame,
                                           const ShelfCards::CardTheme &theme) {
                    if (item.isGroup())
                        ShelfCards::paintGroupCard(painter, theme, frame, item.group(),
                                                   page.view->store()->membersOf(item.group().id),
                                                   {std::nullopt, false, 0}, failed);
                    else
                        ShelfCards::paintBookCard(painter, theme, frame, item.book(), {false, false, 0}, failed);
                };
                const QImage expected = cardAtRest(card.size(), room, 0, paintCard);
                QVERIFY2(shot.copy(card.adjusted(-room, -room, room, room)) == expected,
                         qPrintable(u"row %1, %2"_s.arg(row).arg(dark ? u"dark"_s : u"light"_s)));
            }
            // The next screen's tiles start on the tile threads, and the appearance
            // changes under them.
            QCoreApplication::processEvents();
            const bool madeIn = dark;
            for (int change = 0; change < 8; ++change)
                setDark(!dark);
            if (round % 2 == 1)
                setDark(!madeIn);
        }
        QVERIFY(delegate->tilesMadeAhead() > madeAhead);
    }

    // While the shelf is fetched, the memory of a screen of tiles is readied on the
    // pool: its first paint allocates no tile image.
    void aShelfsFirstTilesFindTheirMemoryReady()
    {
        Harness h;
        for (int i = 0; i < 60; ++i) {
            const QString id = h.backend.addCatalogueBook(QJsonObject{{u"title"_s, u"备好%1"_s.arg(i)}});
            h.backend.putOnShelf(kReader, id);
        }
        h.backend.delayNext("GET", u"/api/userShelf"_s, 1500);
        Page page(h);
        QTRY_COMPARE(page.view->store()->content(), ShelfStore::Content::Loading);
        QVERIFY(QTest::qWaitForWindowExposed(page.view.get()));
        LazyCardGrid *grid = page.grid();
        // The page grows once more while the shelf is fetched.
        page.view->resize(1800, 1150);
        QTRY_VERIFY(ShelfGridDelegate::spareTileImages() >= 32);
        QCOMPARE(page.view->store()->content(), ShelfStore::Content::Loading);
        const int allocated = ShelfGridDelegate::tileImagesAllocated();
        QVERIFY(page.loaded());
        grid->viewport()->repaint();
        // Every card in view is a tile of its own.
        const auto [first, last] = grid->gridLayout().itemsIn(grid->viewport()->rect());
        QVERIFY2(last - first + 1 >= 24, qPrintable(QString::number(last - first + 1)));
        auto *delegate = qobject_cast<ShelfGridDelegate *>(grid->itemDelegate());
        QVERIFY(delegate->tilesMadeInPaints() + delegate->tilesMadeAhead() >= last - first + 1);
        QCOMPARE(ShelfGridDelegate::tileImagesAllocated(), allocated);
    }

    // A read book whose cover is still loading rests as a tile without its mark; the
    // mark is drawn over the tile (and over the sweep): the card shows as painted
    // afresh, mark and all.
    void aLoadingCoversMarkLiesOverItsTile()
    {
        MotionSwitch motion(true); // no sweep: the placeholder stands still
        Harness h;
        const QString id = shelveWithSlowCover(h, 5000, true);
        Page page(h);
        QVERIFY(page.loaded());
        LazyCardGrid *grid = page.grid();
        const QModelIndex index = page.indexOf(u"book:"_s + id);
        const ShelfItem &item = page.view->itemModel()->itemAt(index.row());
        QVERIFY(item.book().isRead);
        QVERIFY(grid->cover(index, 0, *item.book().cover, QSize(170, 220) * page.viewport()->devicePixelRatioF())
                    .isEmpty());

        const int room = grid->gridLayout().gap / 2;
        const QRect card = grid->visualRect(index);
        const auto paintCard = [&](QPainter &painter, const QRectF &frame, const ShelfCards::CardTheme &theme) {
            ShelfCards::paintBookCard(painter, theme, frame, item.book(), {false, false, 0},
                                      [](int, const QString &, QSizeF) { return ImagePhase::empty(); });
        };
        const QImage expected = cardAtRest(card.size(), room, 0, paintCard);
        const QImage shown = grid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.copy(card.adjusted(-room, -room, room, room)), expected);
    }

    // The group sheet's cards ease their hover (lift, border, shadow) in and out over
    // 0.16 s as the shelf's do; with reduced motion the change shows at once and no
    // frame runs. A cover still loading in the sheet sweeps its placeholder.
    void sheetCardsEaseTheirHover_data() { motionRows(); }
    void sheetCardsEaseTheirHover()
    {
        QFETCH(bool, reduced);
        MotionSwitch motion(reduced);
        Harness h;
        FakeHttpServer &server = h.backend.server();
        serveCoversSlowly(h, 700, QColor(40, 90, 200));
        const QStringList ids = seed(h, 2);
        const QString late = h.backend.addCatalogueBook(
            QJsonObject{{u"title"_s, u"书迟"_s}, {u"cover"_s, server.url(u"/covers/late.png"_s).toString()}});
        h.backend.putOnShelf(kReader, late);
        h.backend.addGroup(kReader, u"安组"_s, {ids.at(0), ids.at(1), late});
        Page page(h);
        QVERIFY(page.loaded());
        const QModelIndex group = page.indexOf(u"group:"_s + page.view->store()->snapshot()->groups.first().id);
        QTest::mouseClick(page.viewport(), Qt::LeftButton, {}, page.grid()->visualRect(group).center());
        ShelfGroupSheet *sheet = page.view->groupSheet();
        QVERIFY(sheet);
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        LazyCardGrid *grid = sheet->grid();
        CardGridMotion *cards = sheet->motion();
        QVERIFY(cards);
        if (!reduced)
            QTRY_VERIFY(cards->isAnimating()); // the loading cover's sweep
        QTRY_VERIFY(!cards->isAnimating());

        const QModelIndex first = grid->model()->index(0, 0);
        const auto pointTo = [&](QPoint at) {
            QMouseEvent move(QEvent::MouseMove, at, grid->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
            QCoreApplication::sendEvent(grid->viewport(), &move);
        };
        pointTo(grid->visualRect(first).center());
        QCOMPARE(grid->hoveredIndex(), first);
        if (reduced) {
            QCOMPARE(cards->hover(first), 1.0);
            QVERIFY(!cards->isAnimating());
            pointTo(QPoint(2, 2));
            QCOMPARE(cards->hover(first), 0.0);
            QVERIFY(!cards->isAnimating());
            return;
        }
        QVERIFY(passesMidway([&] { return cards->hover(first); }, 1.0));
        QTRY_VERIFY(!cards->isAnimating());
        pointTo(QPoint(2, 2));
        QVERIFY(passesMidway([&] { return 1 - cards->hover(first); }, 1.0));
        QTRY_VERIFY(!cards->isAnimating());
        QCOMPARE(cards->hover(first), 0.0);
    }

    // A group name too long for the sheet's header ends in "…" on one line; the whole
    // name is spoken, and a short one shows whole.
    void sheetTitleElides()
    {
        MotionSwitch motion(true);
        Harness h;
        const QStringList ids = seed(h, 2);
        const QString name = u"一个很长很长的书组名字，"_s.repeated(8);
        h.backend.addGroup(kReader, name, ids);
        Page page(h);
        QVERIFY(page.loaded());
        const QModelIndex group = page.indexOf(u"group:"_s + page.view->store()->snapshot()->groups.first().id);
        QTest::mouseClick(page.viewport(), Qt::LeftButton, {}, page.grid()->visualRect(group).center());
        ShelfGroupSheet *sheet = page.view->groupSheet();
        QVERIFY(sheet);
        sheet->resize(670, 490);
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QLabel *title = sheet->titleLabel();
        QTRY_VERIFY(title->text().endsWith(u"…"_s));
        QVERIFY(title->text().size() < name.size());
        QVERIFY(name.startsWith(title->text().chopped(1)));
        QVERIFY(title->fontMetrics().horizontalAdvance(title->text()) <= title->contentsRect().width());
        QCOMPARE(title->accessibleName(), name);
        QCOMPARE(sheet->width(), 670);
        for (ShelfGroupHeaderButton *button : sheet->headerButtons())
            QVERIFY(sheet->rect().contains(button->mapTo(sheet, button->rect().bottomRight())));

        ShelfGroup renamed = sheet->group();
        renamed.name = u"短名"_s;
        sheet->setGroup(renamed);
        QCOMPARE(title->text(), u"短名"_s);
    }

    // The refresh button turns into a small spinner while a refresh runs; a group card
    // speaks its fan.
    void theRefreshSpinnerAndTheFansLabel()
    {
        Harness h;
        const QStringList ids = seed(h, 3);
        h.backend.addGroup(kReader, u"组"_s, {ids.at(0), ids.at(1)});
        h.backend.delayNext("GET", u"/api/userShelf"_s, 400);
        Page page(h);
        auto *spinner = page.view->refreshButton()->findChild<Spinner *>();
        QVERIFY(spinner);
        QTRY_VERIFY(page.view->store()->isLoading());
        QVERIFY(spinner->isVisibleTo(page.view->refreshButton()));
        QVERIFY(!page.view->refreshButton()->isEnabled());
        QVERIFY(page.loaded());
        QTRY_VERIFY(!page.view->store()->isLoading());
        QVERIFY(!spinner->isVisibleTo(page.view->refreshButton()));
        QVERIFY(page.view->refreshButton()->isEnabled());

        const QModelIndex group = page.indexOf(u"group:"_s + page.view->store()->snapshot()->groups.first().id);
        QCOMPARE(group.data(Qt::AccessibleTextRole).toString(), u"书组 组，2 本书"_s);
        QCOMPARE(group.data(Qt::AccessibleDescriptionRole).toString(), u"2 本书的扇形封面"_s);
    }
};

QTEST_MAIN(TestShelfMotion)
#include "tst_shelfmotion.moc"
