#include "FakeHttpServer.h"
#include "ImageFixtures.h"

#include "core/Network.h"
#include "ui/LazyCardGrid.h"
#include "ui/RemoteImageCache.h"
#include "ui/SoftShadow.h"

#include <QNetworkDiskCache>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <map>

namespace {

constexpr int kKeyRole = Qt::UserRole + 1;
constexpr int kCoverRole = Qt::UserRole + 2;

// Draws a card as its cover's phase and remembers what each row was last painted with.
class RecordingDelegate : public CardGridDelegate {
public:
    using CardGridDelegate::CardGridDelegate;

    struct Painted {
        bool hovered = false;
        ImagePhase::State cover = ImagePhase::State::Empty;
    };
    mutable std::map<int, Painted> painted;

protected:
    void paintShadow(QPainter &painter, const Card &card, const QModelIndex &) const override
    {
        paintCardShadow(painter, card.rect, 14, card.hovered);
    }
    void paintCard(QPainter &painter, const Card &card, const QModelIndex &index) const override
    {
        const ImagePhase phase = cover(card, index, 0, index.data(kCoverRole).toString(), QSizeF(170, 220));
        painted[index.row()] = {card.hovered, phase.state};
        painter.fillRect(card.rect, phase.isSuccess() ? Qt::green : Qt::gray);
    }
};

QStandardItemModel *makeModel(int rows, const std::function<QString(int)> &cover, QObject *parent)
{
    auto *model = new QStandardItemModel(parent);
    for (int row = 0; row < rows; ++row) {
        auto *item = new QStandardItem(QStringLiteral("卡片 %1").arg(row));
        item->setData(QStringLiteral("id%1").arg(row), kKeyRole);
        item->setData(cover(row), kCoverRole);
        model->appendRow(item);
    }
    return model;
}

int visibleCount(const LazyCardGrid &grid);

// A grid of 3,000 cards whose covers a fake server gives under /`folder`/, shown in a
// 1180 x 760 window once the covers of its first screen were asked for; the server's
// record is cleared then.
class ServedCoverGrid {
public:
    bool show(const QString &folder)
    {
        if (!server.listen())
            return false;
        server.route("GET", QStringLiteral("/%1/*").arg(folder),
                     FakeResponse::bytes(ImageFixtures::png(60, 80, QColor(200, 60, 30)), "image/png"));
        RemoteImageCache::clear();
        grid.setKeyRole(kKeyRole);
        delegate = new RecordingDelegate(&grid);
        grid.setItemDelegate(delegate);
        grid.setModel(makeModel(3000, [this, folder](int row) {
            return server.url(QStringLiteral("/%1/%2.png").arg(folder).arg(row)).toString();
        }, &grid));
        grid.resize(1180, 760);
        grid.show();
        if (!QTest::qWaitForWindowExposed(&grid)
            || !QTest::qWaitFor([&] { return server.requestCount() == visibleCount(grid); }))
            return false;
        server.clearRequests();
        return true;
    }

    // Whether the server was asked for the covers of the cards in view alone, each once.
    bool askedForTheCardsInView() const
    {
        const auto [first, last] = grid.visibleItems();
        if (server.requestCount() != last - first + 1)
            return false;
        for (const RecordedRequest &request : server.requests()) {
            const int row = request.path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0).toInt();
            if (row < first || row > last)
                return false;
        }
        return true;
    }

    FakeHttpServer server;
    LazyCardGrid grid;
    RecordingDelegate *delegate = nullptr;
};

int visibleCount(const LazyCardGrid &grid)
{
    const auto [first, last] = grid.visibleItems();
    return last - first + 1;
}

} // namespace

class TestLazyCardGrid : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        Network::diskCache()->clear();
    }

    void columns_data()
    {
        QTest::addColumn<bool>("adaptive");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("cardWidth");
        QTest::addColumn<int>("left");
        // Fixed: five columns of 190 in 1180 (1124 inside the margins), the block of
        // 1014 centred.
        QTest::newRow("fixed, wide") << false << 1180 << 5 << 190 << 83;
        QTest::newRow("fixed, two exactly") << false << 452 << 2 << 190 << 28;
        QTest::newRow("fixed, one short of two") << false << 451 << 1 << 190 << 130;
        QTest::newRow("fixed, narrower than a card") << false << 150 << 1 << 190 << 28;
        // Adaptive: the same count, widened to fill what lies inside the margins.
        QTest::newRow("adaptive, wide") << true << 1180 << 5 << 212 << 28;
        QTest::newRow("adaptive, one short of two") << true << 451 << 1 << 395 << 28;
        QTest::newRow("adaptive, two") << true << 460 << 2 << 194 << 28;
    }
    void columns()
    {
        QFETCH(bool, adaptive);
        QFETCH(int, width);
        CardGridMetrics metrics;
        metrics.columns = adaptive ? CardGridColumns::adaptive(190) : CardGridColumns::fixed(190);
        const CardGridLayout layout = CardGridLayout::compute(metrics, width, 12);
        QTEST(layout.columns, "columns");
        QTEST(layout.cardWidth, "cardWidth");
        QTEST(layout.left, "left");
    }

    void hitTest_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("item");
        // 1180 wide: columns at 83, 289, 495, ...; rows at 28, 324, ...; 12 cards.
        QTest::newRow("first card") << QPoint(83, 28) << 0;
        QTest::newRow("last pixel of the first card") << QPoint(272, 307) << 0;
        QTest::newRow("gap between columns") << QPoint(280, 100) << -1;
        QTest::newRow("gap between rows") << QPoint(100, 315) << -1;
        QTest::newRow("left margin") << QPoint(40, 100) << -1;
        QTest::newRow("top margin") << QPoint(100, 10) << -1;
        QTest::newRow("second row, second column") << QPoint(300, 330) << 6;
        QTest::newRow("third row past the last card") << QPoint(495, 650) << -1;
        QTest::newRow("right of the last column") << QPoint(1120, 100) << -1;
    }
    void hitTest()
    {
        QFETCH(QPoint, point);
        const CardGridLayout layout = CardGridLayout::compute({}, 1180, 12);
        QTEST(layout.itemAt(point), "item");
        if (layout.itemAt(point) >= 0)
            QVERIFY(layout.cardRect(layout.itemAt(point)).contains(point));
    }

    void itemsInArea_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("first screen") << QRect(0, 0, 1180, 760) << 0 << 14;
        QTest::newRow("only the gap under row one") << QRect(0, 308, 1180, 16) << 0 << -1;
        QTest::newRow("one pixel of row two") << QRect(0, 324, 1180, 1) << 5 << 9;
        QTest::newRow("past the end") << QRect(0, 100000, 1180, 760) << 0 << -1;
        QTest::newRow("the last row, partly filled") << QRect(0, 3600, 1180, 760) << 60 << 62;
    }
    void itemsInArea()
    {
        QFETCH(QRect, area);
        QFETCH(int, first);
        QFETCH(int, last);
        const CardGridLayout layout = CardGridLayout::compute({}, 1180, 63);
        const auto found = layout.itemsIn(area);
        if (last < 0) {
            QVERIFY(found.first > found.second);
            return;
        }
        QCOMPARE(found, std::make_pair(first, last));
    }

    // Covers load for the cards in view only: one in the memory cache shows in the
    // first paint without a request, a blank source asks nothing, and a jump to the
    // middle asks for the cards shown there and lets the others go.
    void loadsOnlyVisibleCovers()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("GET", QStringLiteral("/grid/*"),
                     FakeResponse::bytes(ImageFixtures::png(120, 160, QColor(30, 120, 200)), "image/png"));
        RemoteImageCache::clear();
        const auto source = [&](int row) {
            return row == 3 ? QStringLiteral("  ") : server.url(QStringLiteral("/grid/%1.png").arg(row)).toString();
        };
        const QImage cached = QImage(340, 440, QImage::Format_RGB32);
        RemoteImageCache::insert(QUrl(source(1)), QSize(), cached, true);

        LazyCardGrid grid;
        grid.setKeyRole(kKeyRole);
        auto *delegate = new RecordingDelegate(&grid);
        grid.setItemDelegate(delegate);
        grid.setModel(makeModel(3000, source, &grid));
        grid.resize(1180, 760);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));

        const int shown = visibleCount(grid);
        QCOMPARE(shown, 15); // three rows of five reach into 760
        QCOMPARE(delegate->painted.at(1).cover, ImagePhase::State::Success);
        QCOMPARE(delegate->painted.at(3).cover, ImagePhase::State::Failure);
        // Everything shown but the cached and the blank cover.
        QTRY_COMPARE(server.requestCount(), shown - 2);
        QTRY_COMPARE(delegate->painted.at(0).cover, ImagePhase::State::Success);
        QCOMPARE(grid.coverModelCount(), shown);

        server.clearRequests();
        delegate->painted.clear();
        grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum() / 2);
        QTRY_VERIFY(!delegate->painted.empty());
        const auto [first, last] = grid.visibleItems();
        QVERIFY(first > 1000);
        QTRY_COMPARE(server.requestCount(), last - first + 1);
        QTest::qWait(100);
        QCOMPARE(server.requestCount(), last - first + 1);
        for (const RecordedRequest &request : server.requests()) {
            const int row = request.path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0).toInt();
            QVERIFY2(row >= first && row <= last, qPrintable(request.path));
        }
        QCOMPARE(grid.coverModelCount(), last - first + 1);
    }

    // A paint only notes the covers it lacks; their loads start together after the
    // frame, and only for the cards still in view then: a frame scrolled past before
    // its loads began asks for nothing.
    void coverLoadsStartAfterTheFrame()
    {
        ServedCoverGrid served;
        QVERIFY(served.show(QStringLiteral("batch")));
        LazyCardGrid &grid = served.grid;
        RecordingDelegate *delegate = served.delegate;

        // Two frames in a row without the event loop between them.
        QScrollBar *bar = grid.verticalScrollBar();
        bar->setValue(bar->maximum() / 3);
        grid.viewport()->repaint();
        const auto [passedFirst, passedLast] = grid.visibleItems();
        QVERIFY(grid.queuedCoverCount() >= passedLast - passedFirst + 1);
        for (int row = passedFirst; row <= passedLast; ++row)
            QCOMPARE(delegate->painted.at(row).cover, ImagePhase::State::Empty);
        bar->setValue(bar->maximum() / 3 * 2);
        grid.viewport()->repaint();
        const auto [first, last] = grid.visibleItems();
        QVERIFY(first > passedLast);

        QTRY_COMPARE(served.server.requestCount(), last - first + 1);
        QCOMPARE(grid.queuedCoverCount(), 0);
        QTest::qWait(100);
        QVERIFY(served.askedForTheCardsInView());
        QTRY_COMPARE(delegate->painted.at(first).cover, ImagePhase::State::Success);
    }

    // While the view goes on scrolling, the loads wait: at each look after a frame it
    // has moved again, so the cards it passes ask for nothing, and the cards where it
    // comes to rest load. A scroll that goes on for kCoverWaitFrames looks loads what it
    // shows then, without resting.
    void coverLoadsWaitWhileTheViewScrolls_data()
    {
        QTest::addColumn<int>("steps");
        QTest::newRow("a few frames, then at rest") << 3;
        QTest::newRow("scrolling on") << LazyCardGrid::kCoverWaitFrames;
    }
    void coverLoadsWaitWhileTheViewScrolls()
    {
        QFETCH(int, steps);
        ServedCoverGrid served;
        QVERIFY(served.show(QStringLiteral("steps")));
        LazyCardGrid &grid = served.grid;

        // Each step shows other cards; the look after it comes once the view has moved
        // on again.
        QScrollBar *bar = grid.verticalScrollBar();
        const auto step = [&](int k) {
            bar->setValue(bar->maximum() * k / 40);
            grid.viewport()->repaint();
            QCoreApplication::sendPostedEvents(); // nothing but the look is left to come
        };
        step(1);
        for (int k = 2; k <= steps + 1; ++k) {
            const int checks = grid.coverChecks();
            step(k);
            // Exactly one look: the next one is a frame away.
            QVERIFY(QTest::qWaitFor([&] { return grid.coverChecks() > checks; }));
        }
        const bool scrollingOn = steps >= LazyCardGrid::kCoverWaitFrames;
        QCOMPARE(grid.queuedCoverCount() > 0, !scrollingOn);
        if (!scrollingOn)
            QCOMPARE(served.server.requestCount(), 0);

        const auto [first, last] = grid.visibleItems();
        QTRY_COMPARE(served.server.requestCount(), last - first + 1);
        QCOMPARE(grid.queuedCoverCount(), 0);
        QTest::qWait(100);
        QVERIFY(served.askedForTheCardsInView());
    }

    // A shadow that lands on whole device pixels is drawn from a copy finished at its
    // size: the pixels are those of the quarter-size picture scaled up as it is drawn.
    void finishedShadowsMatchTheScaledOnes_data()
    {
        QTest::addColumn<QRectF>("shape");
        QTest::addColumn<qreal>("blur");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("card at rest") << QRectF(24, 30, 190, 280) << qreal(5) << QPointF(0, 2) << qreal(1);
        QTest::newRow("card hovered") << QRectF(24, 29, 190, 280) << qreal(12) << QPointF(0, 6) << qreal(1);
        QTest::newRow("preview, odd size") << QRectF(31, 17, 146, 207) << qreal(14) << QPointF(0, 8) << qreal(1);
        QTest::newRow("twice the pixels") << QRectF(24, 30, 190, 280) << qreal(12) << QPointF(0, 6) << qreal(2);
        QTest::newRow("between pixels") << QRectF(24.5, 30.25, 190, 280) << qreal(5) << QPointF(0, 2) << qreal(1);
    }
    void finishedShadowsMatchTheScaledOnes()
    {
        QFETCH(QRectF, shape);
        QFETCH(qreal, blur);
        QFETCH(QPointF, offset);
        QFETCH(qreal, dpr);
        const QColor color = QColor::fromRgbF(0, 0, 0, 0.12f);
        const auto canvas = [dpr] {
            QImage image((QSizeF(260, 360) * dpr).toSize(), QImage::Format_RGB32);
            image.setDevicePixelRatio(dpr);
            image.fill(QColor(246, 244, 240));
            return image;
        };
        QImage reference = canvas();
        {
            QPainter painter(&reference);
            painter.setRenderHint(QPainter::Antialiasing);
            const QImage quarter = SoftShadow::image(shape.size(), 14, blur, color);
            const qreal pad = (std::ceil(blur * 0.25) + 1) / 0.25;
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(shape.adjusted(-pad, -pad, pad, pad).translated(offset), quarter);
        }
        // Twice: the second is drawn from the finished copy.
        for (int pass = 0; pass < 2; ++pass) {
            QImage drawn = canvas();
            {
                QPainter painter(&drawn);
                painter.setRenderHint(QPainter::Antialiasing);
                SoftShadow::paint(painter, shape, 14, blur, offset, color);
            }
            QCOMPARE(drawn, reference);
        }
    }

    // Hover comes from the pointer over the viewport: over a card it names that card
    // and the card repaints hovered; over a gap it names none.
    void hoverFollowsThePointer()
    {
        LazyCardGrid grid;
        auto *delegate = new RecordingDelegate(&grid);
        grid.setItemDelegate(delegate);
        grid.setModel(makeModel(20, [](int) { return QString(); }, &grid));
        grid.resize(1180, 760);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));

        const QRect second = grid.visualRect(grid.model()->index(1, 0));
        QTest::mouseMove(grid.viewport(), second.center());
        QTRY_COMPARE(grid.hoveredIndex().row(), 1);
        QTRY_VERIFY(delegate->painted.at(1).hovered);
        QVERIFY(!delegate->painted.at(0).hovered);

        QTest::mouseMove(grid.viewport(), QPoint(second.right() + 8, second.center().y()));
        QTRY_VERIFY(!grid.hoveredIndex().isValid());
        QTRY_VERIFY(!delegate->painted.at(1).hovered);
        QVERIFY(!grid.indexAt(QPoint(second.right() + 8, second.center().y())).isValid());
    }

    // The layout follows the model at once: a paint after a removal never asks for a
    // row that is gone, and the scroll range shrinks with the content.
    void followsRowChanges()
    {
        LazyCardGrid grid;
        grid.setItemDelegate(new RecordingDelegate(&grid));
        QStandardItemModel *model = makeModel(100, [](int) { return QString(); }, &grid);
        grid.setModel(model);
        grid.resize(1180, 760);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QVERIFY(grid.verticalScrollBar()->maximum() > 0);
        model->removeRows(7, 93);
        QCOMPARE(grid.gridLayout().count, 7);
        QCOMPARE(grid.verticalScrollBar()->maximum(), 0);
        QVERIFY(!grid.indexAt(grid.gridLayout().cardRect(6).center() + QPoint(206, 0)).isValid());
        QCOMPARE(grid.indexAt(grid.gridLayout().cardRect(6).center()).row(), 6);
    }
};

QTEST_MAIN(TestLazyCardGrid)
#include "tst_lazycardgrid.moc"
