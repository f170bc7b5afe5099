// The lazy card grid's header and footer: the room they take above and below the
// cards, the cards' places after them, and both following the scrolled content.
#include "ui/LazyCardGrid.h"

#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>

namespace {

constexpr int kMargin = 20;
constexpr int kGap = 10;
constexpr int kCardHeight = 50;

CardGridMetrics metrics()
{
    CardGridMetrics m;
    // Between its margins a grid 400 wide has 360 pixels: three columns need 3 * 100 + 2 * 10 =
    // 320 and four need 430, so the count stays three even when a scroll bar takes part of the
    // spare 40.
    m.columns = CardGridColumns::fixed(100);
    m.cardHeight = kCardHeight;
    m.gap = kGap;
    m.margin = kMargin;
    return m;
}

// A widget of a fixed height, as high for every width.
QWidget *block(int height)
{
    auto *widget = new QWidget;
    widget->setFixedHeight(height);
    return widget;
}

QStandardItemModel *model(int rows, QObject *parent)
{
    // The parent owns the model, so one made for a grid goes with that grid.
    auto *items = new QStandardItemModel(parent);
    for (int row = 0; row < rows; ++row)
        items->appendRow(new QStandardItem(QString::number(row)));
    return items;
}

} // namespace

class TestLazyCardGridSections : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void headerAndFooterTakeTheirRoom()
    {
        LazyCardGrid grid(metrics());
        grid.setModel(model(9, &grid)); // three columns at this width: three rows
        grid.resize(400, 200);
        QWidget *header = block(40);
        QWidget *footer = block(30);
        grid.setHeader(header);
        grid.setFooter(footer);
        grid.show();

        // Read after show(), since a vertical scroll bar narrows the viewport and the sections
        // span what is left between the margins.
        const int width = grid.viewport()->width() - 2 * kMargin;
        QCOMPARE(header->geometry(), QRect(kMargin, kMargin, width, 40));
        const int firstRow = kMargin + 40 + LazyCardGrid::kSectionSpacing;
        QCOMPARE(grid.visualRect(grid.model()->index(0, 0)).top(), firstRow);
        // Three rows have only two gaps between them: 3 * 50 + 2 * 10 = 170.
        const int cards = 3 * kCardHeight + 2 * kGap;
        QCOMPARE(footer->geometry(), QRect(kMargin, firstRow + cards + LazyCardGrid::kSectionSpacing, width, 30));
        // QRect::bottom() is the last pixel row inside the rectangle, hence the + 1 before the
        // margin.
        QCOMPARE(grid.gridLayout().contentHeight(), footer->geometry().bottom() + 1 + kMargin);
        // The header is no card.
        QVERIFY(!grid.indexAt(QPoint(kMargin + 5, kMargin + 5)).isValid());
        QCOMPARE(grid.indexAt(QPoint(grid.gridLayout().left + 5, firstRow + 5)).row(), 0);
    }

    void aFooterOfNoHeightTakesNoRoom()
    {
        LazyCardGrid grid(metrics());
        grid.setModel(model(9, &grid));
        grid.resize(400, 200);
        // Taken before the footer is set, so equal heights also rule out a section spacing left
        // over for an empty footer.
        const int plain = grid.gridLayout().contentHeight();
        grid.setFooter(block(0));
        QCOMPARE(grid.gridLayout().contentHeight(), plain);
    }

    void bothFollowTheScrolledContent()
    {
        LazyCardGrid grid(metrics());
        // Thirty cards make ten rows, 10 * 50 + 9 * 10 = 590 pixels before the sections, well over
        // the grid's 200, so the bar has a range to scroll.
        grid.setModel(model(30, &grid));
        grid.resize(400, 200);
        QWidget *header = block(40);
        QWidget *footer = block(30);
        grid.setHeader(header);
        grid.setFooter(footer);
        grid.show();
        const QRect headerAtTop = header->geometry();
        const QRect footerAtTop = footer->geometry();

        QScrollBar *bar = grid.verticalScrollBar();
        bar->setValue(bar->maximum());
        QCOMPARE(header->geometry(), headerAtTop.translated(0, -bar->maximum()));
        QCOMPARE(footer->geometry(), footerAtTop.translated(0, -bar->maximum()));
        // The end of the content shows the footer above the bottom margin.
        QCOMPARE(footer->geometry().bottom() + 1 + kMargin, grid.viewport()->height());
    }

    void growingCardsMoveTheFooter()
    {
        LazyCardGrid grid(metrics());
        auto *items = model(3, &grid);
        grid.setModel(items);
        // Tall, so that two rows and the footer need no scrolling and the footer's geometry is its
        // place in the content.
        grid.resize(400, 600);
        QWidget *footer = block(30);
        grid.setFooter(footer);
        const int before = footer->geometry().top();
        for (int row = 0; row < 3; ++row)
            items->appendRow(new QStandardItem(QStringLiteral("more")));
        // Only the first of the three new cards opens a row, 50 + 10 = 60 pixels. The footer has
        // to move within appendRow(), as no event loop runs before this check.
        QCOMPARE(footer->geometry().top(), before + kCardHeight + kGap);
    }
};

QTEST_MAIN(TestLazyCardGridSections)
#include "tst_lazycardgridsections.moc"
