/*
 * Lays out and paints a table of contents at its full height, for use inside a page that scrolls.
 * The model hands out titles and positions, the view computes columns, cell height and total
 * height, and the delegate sizes and paints from the same figures; if the two disagree, entries
 * are cut off or space is left over. A resize first sets the grid step and then fixes the height.
 * For the List style the height comes from wrapping each title, and the result is kept until the
 * width or the font changes.
 */
#include "books/CatalogueView.h"

#include "ui/AppTheme.h"
#include "ui/ClampedLabel.h"
#include "ui/OutsideText.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>

CatalogueModel::CatalogueModel(QList<CatalogItem> items, QObject *parent)
    : QAbstractListModel(parent)
    , m_items(std::move(items))
{
}

int CatalogueModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is an entry, and entries have no children.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant CatalogueModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_items.at(index.row()).title;
    case Qt::ToolTipRole:
        return OutsideText::toolTip(m_items.at(index.row()).title);
    case PositionRole:
        return index.row() + 1;
    default:
        return {};
    }
}

// ---- view -----------------------------------------------------------------------------

CatalogueView::CatalogueView(const QList<CatalogItem> &items, Style style, QWidget *parent)
    : QListView(parent)
    , m_style(style)
    , m_model(new CatalogueModel(items, this))
{
    setModel(m_model);
    setItemDelegate(new CatalogueDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(false);
    // List rows differ in height with their wrapped lines, so only the grid may let Qt measure one
    // item for all.
    setUniformItemSizes(style == Style::Grid);
    setResizeMode(QListView::Adjust);
    setLayoutMode(QListView::SinglePass);
    if (style == Style::Grid) {
        setFlow(QListView::LeftToRight);
        setWrapping(true);
    } else {
        setFlow(QListView::TopToBottom);
        setWrapping(false);
    }
    // Neither the viewport nor the Base colour may paint, so that the card behind shows between
    // the cells.
    viewport()->setAutoFillBackground(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without this flag a layout would not ask heightForWidth.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    applyGrid();
}

// Example: 787 gives 786 / 262 = 3 columns, while 786 gives 785 / 262 = 2. Narrower than one step
// still gives 1.
int CatalogueView::columnCount(int width)
{
    // Each column keeps its gap after it, as the list lays cells out in whole grid
    // steps, and the last step must end inside the last pixel.
    return std::max(1, (width - 1) / (kMinColumn + kGap));
}

int CatalogueView::columnWidth(int width)
{
    // Shares the width among the columns and takes off the gap: at 800 there are 3 columns of 799
    // / 3 - 12 = 254. A single column at 500 would be 487 and is held to 340. The outer limit
    // keeps a width of 0 from giving a negative size.
    return std::max(1, std::min(kMaxColumn, (width - 1) / columnCount(width) - kGap));
}

int CatalogueView::cellHeight() const
{
    const int twoLines = 2 * QFontMetrics(CatalogueDelegate::titleFont(font())).lineSpacing();
    // Room for two title lines plus the inset of 10 that paint leaves above and below: a line
    // spacing of 18 gives 56. The 44 counts only for very small fonts.
    return std::max(44, 10 + twoLines + 10);
}

void CatalogueView::applyGrid()
{
    if (m_style != Style::Grid)
        return;
    const QSize grid(columnWidth(viewport()->width()) + kGap, cellHeight() + kGap);
    // Setting the grid size makes the list lay itself out again, so an unchanged step is skipped.
    if (gridSize() != grid)
        setGridSize(grid);
}

QSize CatalogueView::sizeHint() const
{
    const int width = m_style == Style::Grid ? 2 * (kMinColumn + kGap) : 400;
    return {width, heightForWidth(width)};
}

QSize CatalogueView::minimumSizeHint() const
{
    return {kMinColumn, 0};
}

int CatalogueView::heightForWidth(int width) const
{
    const int count = m_model->rowCount();
    // Without this an empty grid would come out at -12, the gap taken off no rows at all.
    if (count == 0)
        return 0;
    if (m_style == Style::List)
        return listHeight(width);
    // Rounds up: 10 entries in 3 columns make 12 / 3 = 4 rows. With cells 56 high that is 4 * 68 -
    // 12 = 260, as the last row needs no gap.
    const int rows = (count + columnCount(width) - 1) / columnCount(width);
    return rows * (cellHeight() + kGap) - kGap;
}

int CatalogueView::listHeight(int width) const
{
    // The items never change after construction, so width and font alone decide the height;
    // changeEvent drops the stored value when the font changes.
    if (width == m_measuredWidth)
        return m_measuredHeight;
    const QFontMetrics metrics(CatalogueDelegate::titleFont(font()));
    int total = 0;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QString title = m_model->index(row).data().toString();
        // The huge height leaves wrapping limited by width alone. Rectangle and flags must match
        // the delegate's sizeHint, or the view would be taller or shorter than its rows.
        total += metrics.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap, title).height()
                 + kGap;
    }
    m_measuredWidth = width;
    m_measuredHeight = total - kGap;
    return m_measuredHeight;
}

void CatalogueView::resizeEvent(QResizeEvent *event)
{
    // Set before the base class handles the resize, so that its layout already uses the new step.
    applyGrid();
    QListView::resizeEvent(event);
    const int wanted = heightForWidth(width());
    // setFixedHeight causes another resize; the comparison ends that round once the height fits.
    if (height() != wanted) {
        setFixedHeight(wanted);
        updateGeometry();
    }
}

void CatalogueView::keyPressEvent(QKeyEvent *event)
{
    // The titles can be copied: the entry under the keyboard focus goes to the clipboard.
    if (event->matches(QKeySequence::Copy) && currentIndex().isValid()) {
        // Copies the whole title, even where the cell has room for just part of it.
        QApplication::clipboard()->setText(currentIndex().data().toString());
        return;
    }
    QListView::keyPressEvent(event);
}

void CatalogueView::wheelEvent(QWheelEvent *event)
{
    // Never scrolls itself: the page around it does.
    event->ignore();
}

void CatalogueView::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // No real width is -1, so the next listHeight measures again with the new font.
        m_measuredWidth = -1;
        applyGrid();
        updateGeometry();
    }
}

// ---- delegate -------------------------------------------------------------------------

CatalogueDelegate::CatalogueDelegate(CatalogueView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

QFont CatalogueDelegate::titleFont(const QFont &base)
{
    return AppTheme::font(base, AppTheme::kCallout);
}

QFont CatalogueDelegate::numberFont(const QFont &base)
{
    QFont font = AppTheme::font(base, AppTheme::kCaption);
    font.setStyleHint(QFont::Monospace);
    return font;
}

QSize CatalogueDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int width = m_view->viewport()->width();
    if (m_view->style() == CatalogueView::Style::Grid)
        return {CatalogueView::columnWidth(width), m_view->cellHeight()};
    const QFontMetrics metrics(titleFont(option.font));
    const int text =
        metrics.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap, index.data().toString()).height();
    const bool last = index.row() + 1 == index.model()->rowCount();
    // The last line carries no gap, just as in listHeight: texts of 20, 40 and 20 give 32 + 52 +
    // 20 = 104 in both.
    return {width, text + (last ? 0 : CatalogueView::kGap)};
}

void CatalogueDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The painter is shared with the other items, so each way out of this method has to restore
    // it.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QString title = index.data().toString();
    const QFont font = titleFont(option.font);
    if (m_view->style() == CatalogueView::Style::List) {
        painter->setFont(font);
        painter->setPen(AppTheme::text());
        // Drawn as plain text: a title is never markup.
        painter->drawText(QRect(option.rect.left(), option.rect.top(), option.rect.width(), 1 << 20),
                          Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, title);
        painter->restore();
        return;
    }

    // Only the corner comes from option.rect. The size is the view's own, without the gap that the
    // grid step includes.
    const QRect cell(option.rect.topLeft(),
                     QSize(CatalogueView::columnWidth(m_view->viewport()->width()), m_view->cellHeight()));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(cell), 9, 9);
    painter->fillPath(shape, AppTheme::withOpacity(AppTheme::background(), 0.72));

    const QRect inner = cell.adjusted(10, 10, -10, -10);
    const QFontMetrics titleMetrics(font);
    const QFont digits = numberFont(option.font);
    const QFontMetrics digitMetrics(digits);
    // The number sits on the title's first baseline, right-aligned in 24.
    const int baseline = inner.top() + titleMetrics.ascent();
    painter->setFont(digits);
    painter->setPen(AppTheme::withOpacity(AppTheme::secondaryText(), 0.7));
    const QString number = QString::number(index.data(CatalogueModel::PositionRole).toInt());
    // The x is counted back from the right edge: a number 7 wide starts 17 in and ends at 24, and
    // the title follows 9 further on.
    painter->drawText(QPoint(inner.left() + 24 - digitMetrics.horizontalAdvance(number), baseline), number);

    const int textLeft = inner.left() + 24 + 9;
    // QRect::right() is the last pixel inside, hence the + 1. A cell of 254 has an inner width of
    // 234, which leaves 234 - 33 = 201 for the title.
    const int textWidth = std::max(1, inner.right() + 1 - textLeft);
    painter->setFont(font);
    painter->setPen(AppTheme::text());
    // The limit of two lines matches the height reserved by cellHeight.
    const QStringList lines = ClampedLabel::layoutLines(title, font, textWidth, 2);
    for (int line = 0; line < lines.size(); ++line)
        painter->drawText(QPoint(textLeft, baseline + line * titleMetrics.lineSpacing()), lines.at(line));
    painter->restore();
}
