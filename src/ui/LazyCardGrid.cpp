/*
 * Draws a scrolling grid of equal cards by arithmetic over the row count, without a widget per
 * card. CardGridLayout works in content coordinates; LazyCardGrid keeps one layout, redone in
 * relayout(), and subtracts the scroll bar's value to reach the viewport. A paint first drops the
 * covers of hidden cards, then lets the delegates prepare, and draws shadows, cards and the focus
 * ring in that order. While drawing, delegates ask the grid for covers, and loads that have to
 * wait are queued for a timer. After a scroll, the paint also posts a request to prepare the cards
 * ahead.
 */
#include "ui/LazyCardGrid.h"

#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/HoverCard.h"
#include "ui/ImageRequestResolver.h"
#include "ui/RemoteImageCache.h"
#include "ui/RemoteImageModel.h"

#include <QCache>
#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// About one frame.
constexpr int kCoverStartDelayMs = 16;

// Floor division that stays right for negative numerators.
int floorDiv(int a, int b)
{
    // b must be positive. Plain division truncates towards zero, which would put an area just
    // above the first row inside it: for a = -5 and b = 16 this gives -(20 / 16) = -1, where -5 /
    // 16 is 0.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

// Knows no header or footer: top and bottom are adjusted later by placeSections(). At width 1000,
// gap 16, margin 28 and a minimum of 190, 4 columns fit into the inner 944; stretched cards are
// (944 - 48) / 4 = 224 wide, fixed ones start at x = (1000 - 808) / 2 = 96.
CardGridLayout CardGridLayout::compute(const CardGridMetrics &metrics, int width, int count)
{
    CardGridLayout layout;
    layout.gap = metrics.gap;
    layout.margin = metrics.margin;
    layout.cardHeight = metrics.cardHeight;
    layout.count = std::max(0, count);
    const int minimum = std::max(1, metrics.columns.minimumWidth);
    const int inner = width - 2 * metrics.margin;
    // n cards need only n - 1 gaps, so one gap is added before dividing: (944 + 16) / 206 = 4. The
    // lower bound of 1 keeps later divisions by columns valid in very narrow views.
    layout.columns = std::max(1, floorDiv(inner + metrics.gap, minimum + metrics.gap));
    const int gaps = (layout.columns - 1) * metrics.gap;
    layout.cardWidth = metrics.columns.stretches ? std::max(minimum, (inner - gaps) / layout.columns) : minimum;
    const int block = layout.columns * layout.cardWidth + gaps;
    // Centred; never closer to the edge than the margin (a width too narrow for one
    // card keeps it at the margin and cuts it at the right).
    layout.left = std::max(metrics.margin, (width - block) / 2);
    layout.top = metrics.margin;
    return layout;
}

int CardGridLayout::contentHeight() const
{
    const int rows = rowCount();
    // An empty grid without header or footer has no height, not even its margins. Three rows of
    // 280 with gaps of 16 take 872, and 928 with margins of 28.
    if (rows == 0 && top == margin && bottom == 0)
        return 0;
    const int cards = rows == 0 ? 0 : rows * cardHeight + (rows - 1) * gap;
    return top + cards + bottom + margin;
}

QRect CardGridLayout::cardRect(int item) const
{
    if (item < 0 || item >= count)
        return {};
    const int column = item % columns;
    const int row = item / columns;
    return {left + column * (cardWidth + gap), top + row * (cardHeight + gap), cardWidth, cardHeight};
}

int CardGridLayout::itemAt(QPoint point) const
{
    const int x = point.x() - left;
    const int y = point.y() - top;
    // Negative distances must go before the divisions, which truncate towards zero and would put a
    // point just left of or above the cards into column or row 0.
    if (x < 0 || y < 0)
        return -1;
    const int column = x / (cardWidth + gap);
    const int row = y / (cardHeight + gap);
    // The remainder tells card from gap: with cards 190 wide, x = 195 is in column 0 but past its
    // card. Without the column test, a point right of the last column would count as a card of the
    // next row.
    if (column >= columns || x % (cardWidth + gap) >= cardWidth || y % (cardHeight + gap) >= cardHeight)
        return -1;
    const int item = row * columns + column;
    return item < count ? item : -1;
}

// Works on whole rows and ignores the area's horizontal extent. The result {0, -1} for nothing
// makes a loop from first to last run zero times and leaves each row outside the range.
std::pair<int, int> CardGridLayout::itemsIn(const QRect &area) const
{
    if (count == 0 || area.isEmpty())
        return {0, -1};
    const int pitch = cardHeight + gap;
    // A row counts from its top to the bottom of its cards; the gap below belongs to none.
    const int firstRow = std::max(0, floorDiv(area.top() - top - cardHeight, pitch) + 1);
    // QRect::bottom() is the last pixel row inside the area. With top 28, cards of 280 and a gap
    // of 16, an area from y = 310 to 320 lies in a gap: the first row is floorDiv(2, 296) + 1 = 1,
    // the last floorDiv(292, 296) = 0, so none matches.
    const int lastRow = std::min(rowCount() - 1, floorDiv(area.bottom() - top, pitch));
    if (firstRow > lastRow)
        return {0, -1};
    return {firstRow * columns, std::min(count - 1, lastRow * columns + columns - 1)};
}

LazyCardGrid::LazyCardGrid(CardGridMetrics metrics, QWidget *parent)
    : QAbstractItemView(parent), m_metrics(metrics)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, move events come only while a button is held, and setHovered() would miss
    // a pointer that just passes over.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // One Tab stop for all the cards; the arrows move among them.
    setFocusPolicy(Qt::StrongFocus);
    setTabKeyNavigation(false);
}

LazyCardGrid::~LazyCardGrid() = default;

void LazyCardGrid::setMetrics(const CardGridMetrics &metrics)
{
    m_metrics = metrics;
    relayout();
}

void LazyCardGrid::setModel(QAbstractItemModel *model)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_modelConnections))
        disconnect(connection);
    m_modelConnections.clear();
    m_covers.clear();
    m_queuedCovers.clear();
    QAbstractItemView::setModel(model);
    if (model) {
        // The layout is arithmetic over the row count: redo it at once, so a paint
        // never sees a stale count.
        m_modelConnections = {
            connect(model, &QAbstractItemModel::rowsInserted, this, &LazyCardGrid::relayout),
            connect(model, &QAbstractItemModel::rowsRemoved, this, &LazyCardGrid::relayout),
            connect(model, &QAbstractItemModel::rowsMoved, this, &LazyCardGrid::relayout),
            connect(model, &QAbstractItemModel::layoutChanged, this, &LazyCardGrid::relayout),
            connect(model, &QAbstractItemModel::modelReset, this, &LazyCardGrid::relayout),
        };
    }
    relayout();
}

// The order matters: compute() resets top and bottom, placeSections() moves them for the header
// and footer, and only then does updateGeometries() get the full content height. A shrinking range
// can move the scroll bar and so call scrollContentsBy().
void LazyCardGrid::relayout()
{
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    m_layout = CardGridLayout::compute(m_metrics, viewport()->width(), count);
    placeSections();
    updateGeometries();
    viewport()->update();
}

// The grid takes ownership: the new header becomes a child of the viewport, and the one it
// replaces is deleted once the event loop runs again. Null removes the header, and the first row
// returns to the margin.
void LazyCardGrid::setHeader(QWidget *header)
{
    if (m_header)
        m_header->deleteLater();
    m_header = header;
    if (header) {
        header->setParent(viewport());
        header->show();
    }
    relayout();
}

void LazyCardGrid::setFooter(QWidget *footer)
{
    if (m_footer)
        m_footer->deleteLater();
    m_footer = footer;
    if (footer) {
        footer->setParent(viewport());
        footer->show();
    }
    relayout();
}

// Runs after compute() and again while scrolling, so it assigns top and bottom instead of adding
// to them. The header goes first because the footer's position builds on the top it sets: with a
// margin of 28, a header 40 high gives 28 + 40 + 18 = 86.
void LazyCardGrid::placeSections()
{
    const int width = std::max(0, viewport()->width() - 2 * m_layout.margin);
    // A widget without a layout has no size hint: its fixed or minimum height holds.
    const auto heightOf = [width](QWidget *widget) {
        const int wanted = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
        return std::clamp(wanted, widget->minimumHeight(), widget->maximumHeight());
    };
    const int offset = verticalOffset();
    if (m_header) {
        const int height = heightOf(m_header);
        m_header->setGeometry(m_layout.margin, m_layout.margin - offset, width, height);
        m_layout.top = m_layout.margin + height + kSectionSpacing;
    }
    if (m_footer) {
        const int height = std::max(0, heightOf(m_footer));
        const int rows = m_layout.rowCount();
        const int cards = rows == 0 ? 0 : rows * m_layout.cardHeight + (rows - 1) * m_layout.gap;
        m_footer->setGeometry(m_layout.margin, m_layout.top + cards + kSectionSpacing - offset, width, height);
        m_layout.bottom = height > 0 ? kSectionSpacing + height : 0;
    }
}

void LazyCardGrid::doItemsLayout()
{
    relayout();
    QAbstractItemView::doItemsLayout();
}

std::pair<int, int> LazyCardGrid::visibleItems() const
{
    return m_layout.itemsIn(viewport()->rect().translated(0, verticalOffset()));
}

// Cards on screen together need distinct keys: two with the same text would share one entry in
// m_covers, whose index and source would follow whichever asked last.
QString LazyCardGrid::keyOf(const QModelIndex &index) const
{
    if (m_keyRole >= 0)
        return index.data(m_keyRole).toString();
    return QString::number(index.row());
}

void LazyCardGrid::updateCard(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    viewport()->update(visualRect(index).marginsAdded(CardGridDelegate::shadowMargins()));
}

// Delegates reach this while painting. An entry is keyed by card and slot, such as "12#0" for slot
// 0 of row 12 without a key role; once erased, it is made afresh when its card is painted again.
ImagePhase LazyCardGrid::cover(const QModelIndex &index, int slot, const QString &source, const QSize &devicePixels)
{
    const QString key = keyOf(index) + QLatin1Char('#') + QString::number(slot);
    auto found = m_covers.find(key);
    if (found == m_covers.end()) {
        Cover entry;
        entry.model = std::make_unique<RemoteImageModel>();
        entry.index = index;
        entry.model->setTargetSize(devicePixels);
        entry.model->setSource(source);
        // Settled without a load: a source that names no picture, or one the memory
        // cache holds at this size. Either is there before this returns.
        const auto request = ImageRequestResolver::request(source);
        if (!request || RemoteImageCache::find(request->url(), entry.model->targetSize()).adequate) {
            entry.model->setActive(true);
        } else {
            // Setting up a request (and opening the disk cache's file) costs more than
            // drawing a card: the loads start together once the view rests, for the
            // cards in view then; see startQueuedCovers().
            if (m_queuedCovers.isEmpty()) {
                // A queue that is not empty has a check pending, so only the first key starts the
                // timer and clears the scroll record; the paint's other covers join that check.
                m_scrolledSinceCoverCheck = false;
                m_scrollingCoverChecks = 0;
                QTimer::singleShot(kCoverStartDelayMs, this, &LazyCardGrid::startQueuedCovers);
            }
            m_queuedCovers.append(key);
        }
        // The lambda holds the key, not the entry, which may be erased and is moved into the map
        // below; the model keeps its heap address through that move. Connecting after setActive()
        // means that a phase settled there requests no second repaint of the card being drawn.
        connect(entry.model.get(), &RemoteImageModel::phaseChanged, this, [this, key] {
            const auto it = m_covers.find(key);
            if (it != m_covers.end())
                updateCard(it->second.index);
        });
        found = m_covers.emplace(key, std::move(entry)).first;
    } else {
        Cover &entry = found->second;
        entry.index = index;
        entry.model->setTargetSize(devicePixels);
        entry.model->setSource(source);
    }
    return found->second.model->visiblePhase();
}

void LazyCardGrid::startQueuedCovers()
{
    ++m_coverChecks;
    // Only the cards in view now: those painted for their shadow alone, or scrolled
    // past since, load nothing. While the view goes on scrolling, the cards in view
    // wait another frame: a fast scroll keeps each card in view a frame or two, and
    // loads started for those would be dropped again at once, each costing the GUI
    // thread more than a card's paint (and a loading card's sweep is painted afresh
    // each frame). A scroll that goes on for long loads what it shows then.
    const bool scrolling = std::exchange(m_scrolledSinceCoverCheck, false);
    // The count goes up only if the content moved. With a limit of 8, checks 1 to 7 of an unbroken
    // scroll wait and the eighth starts the loads, about 8 * 16 = 128 ms after the first cover was
    // queued.
    const bool wait = scrolling && ++m_scrollingCoverChecks < kCoverWaitFrames;
    if (!wait)
        m_scrollingCoverChecks = 0;
    const auto [first, last] = visibleItems();
    const QStringList keys = std::exchange(m_queuedCovers, {});
    for (const QString &key : keys) {
        const auto it = m_covers.find(key);
        if (it == m_covers.end() || it->second.model->isActive())
            continue;
        // A removed row leaves its persistent index invalid. The -1 lies outside the visible
        // range, so its cover is erased like one that has scrolled out of view.
        const int row = it->second.index.isValid() ? it->second.index.row() : -1;
        if (row < first || row > last)
            m_covers.erase(it);
        else if (wait)
            m_queuedCovers.append(key);
        else
            it->second.model->setActive(true);
    }
    if (!m_queuedCovers.isEmpty())
        QTimer::singleShot(kCoverStartDelayMs, this, &LazyCardGrid::startQueuedCovers);
}

// Runs at the start of each paint, before delegates ask for covers. With no card in view, all
// entries go. One made for a card that showed only its shadow lasts until the next paint at the
// latest.
void LazyCardGrid::releaseHiddenCovers()
{
    const auto [first, last] = visibleItems();
    for (auto it = m_covers.begin(); it != m_covers.end();) {
        const int row = it->second.index.isValid() ? it->second.index.row() : -1;
        if (row < first || row > last)
            it = m_covers.erase(it); // the model's destructor drops its load
        else
            ++it;
    }
}

QModelIndex LazyCardGrid::indexAt(const QPoint &point) const
{
    if (!model())
        return {};
    const int item = m_layout.itemAt(point + QPoint(horizontalOffset(), verticalOffset()));
    return item < 0 ? QModelIndex() : model()->index(item, 0, rootIndex());
}

QRect LazyCardGrid::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.parent() != rootIndex())
        return {};
    return m_layout.cardRect(index.row()).translated(-horizontalOffset(), -verticalOffset());
}

void LazyCardGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const QRect card = m_layout.cardRect(index.row());
    if (!index.isValid() || card.isNull())
        return;
    const int top = verticalOffset();
    const int height = viewport()->height();
    int value = top;
    // These are content coordinates, and setValue() limits the result to the scroll range.
    // EnsureVisible leaves a card in view alone and shows a gap beneath one from below: a card
    // bottom at 899 in a viewport 600 high gives 899 - 600 + 16 = 315.
    switch (hint) {
    case EnsureVisible:
        // The first and the last row come with the margin (and header or footer).
        if (card.top() < top)
            value = index.row() < m_layout.columns ? 0 : card.top() - m_layout.gap;
        else if (card.bottom() > top + height)
            value = index.row() / m_layout.columns == m_layout.rowCount() - 1 ? verticalScrollBar()->maximum()
                                                                              : card.bottom() - height + m_layout.gap;
        break;
    case PositionAtTop:
        value = card.top() - m_layout.margin;
        break;
    case PositionAtBottom:
        value = card.bottom() - height + m_layout.margin;
        break;
    case PositionAtCenter:
        value = card.center().y() - height / 2;
        break;
    }
    verticalScrollBar()->setValue(value);
}

// Moves are steps in item numbers, clamped at the ends: with 10 cards in 4 columns, down from item
// 7 aims at 11 and lands on 9. Without a current card, the requested direction is ignored.
QModelIndex LazyCardGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    if (!model() || m_layout.count == 0)
        return {};
    const QModelIndex current = currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    const int perPage = rowsPerPage() * m_layout.columns;
    int next = row;
    switch (cursorAction) {
    case MoveLeft:
    case MovePrevious:
        next = row - 1;
        break;
    case MoveRight:
    case MoveNext:
        next = row + 1;
        break;
    case MoveUp:
        next = row - m_layout.columns;
        break;
    case MoveDown:
        next = row + m_layout.columns;
        break;
    case MovePageUp:
        next = row - perPage;
        break;
    case MovePageDown:
        next = row + perPage;
        break;
    case MoveHome:
        next = 0;
        break;
    case MoveEnd:
        next = m_layout.count - 1;
        break;
    }
    if (!current.isValid())
        next = std::clamp(visibleItems().first, 0, m_layout.count - 1); // the first card in view
    return model()->index(std::clamp(next, 0, m_layout.count - 1), 0, rootIndex());
}

int LazyCardGrid::rowsPerPage() const
{
    // Rounds to the nearest row: at a pitch of 296, a viewport 700 high counts 2 rows and one of
    // 750 counts 3. The minimum of 1 keeps paging possible with very tall cards.
    const int pitch = std::max(1, m_layout.cardHeight + m_layout.gap);
    return std::max(1, int(std::lround(double(viewport()->height()) / pitch)));
}

void LazyCardGrid::movePage(int direction)
{
    // The current card moves by the rows one viewport height holds, and the content by
    // as much, so the card keeps its place on screen where the list allows.
    QScrollBar *bar = verticalScrollBar();
    const QModelIndex current = currentIndex();
    // Worked out before the bar moves, since without a current card moveCursor() picks from the
    // cards in view. In that case the key makes that card current and scrolls no page.
    const QModelIndex next = moveCursor(direction > 0 ? MovePageDown : MovePageUp, Qt::NoModifier);
    if (current.isValid())
        bar->setValue(bar->value() + direction * rowsPerPage() * (m_layout.cardHeight + m_layout.gap));
    // Comes last because the view may scroll to a card that becomes current; after the page step
    // the card is normally in view and needs no further scroll.
    if (next.isValid())
        setCurrentIndex(next);
}

void LazyCardGrid::keyPressEvent(QKeyEvent *event)
{
    // Enter on the number pad carries KeypadModifier and would fail the tests for no modifier.
    // Keys not used here go to the base class, which turns arrows, Home and End into moveCursor()
    // calls.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const QModelIndex current = currentIndex();
    switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (modifiers == Qt::NoModifier) {
            movePage(event->key() == Qt::Key_PageDown ? 1 : -1);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (modifiers == Qt::NoModifier && current.isValid()) {
            // A click on the current card; pages open cards from clicked().
            Q_EMIT clicked(current);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Space:
        if (modifiers == Qt::NoModifier && current.isValid()) {
            Q_EMIT toggleRequested(current);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Menu:
    case Qt::Key_F10:
        if ((event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier)
            || (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
            event->accept();
            if (!current.isValid())
                return;
            // Scrolling comes before the centre is worked out, because visualRect() depends on the
            // scroll position and the menu should open on a visible card.
            scrollTo(current);
            const QPoint centre = visualRect(current).center();
            if (contextMenuPolicy() == Qt::CustomContextMenu) {
                Q_EMIT customContextMenuRequested(centre);
            } else {
                QContextMenuEvent menu(QContextMenuEvent::Keyboard, centre, viewport()->mapToGlobal(centre));
                QCoreApplication::sendEvent(viewport(), &menu);
            }
            return;
        }
        break;
    default:
        break;
    }
    QAbstractItemView::keyPressEvent(event);
}

void LazyCardGrid::focusInEvent(QFocusEvent *event)
{
    // Coming by keyboard without a current card: the first card in view becomes it.
    if (model() && !currentIndex().isValid() && event->reason() != Qt::MouseFocusReason && m_layout.count > 0) {
        const QModelIndex first = model()->index(std::clamp(visibleItems().first, 0, m_layout.count - 1), 0,
                                                 rootIndex());
        selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    }
    QAbstractItemView::focusInEvent(event);
    // The focus ring is laid 4 pixels outside the card, within the shadow margins that
    // updateCard() adds, so this repaints the ring too.
    updateCard(currentIndex());
}

void LazyCardGrid::focusOutEvent(QFocusEvent *event)
{
    QAbstractItemView::focusOutEvent(event);
    updateCard(currentIndex());
}

void LazyCardGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QAbstractItemView::currentChanged(current, previous);
    updateCard(previous);
    updateCard(current);
}

void LazyCardGrid::paintFocusRing(QPainter &painter) const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !FocusRing::shows(this))
        return;
    // Just outside the card, so it shows on any card face.
    FocusRing::paint(painter, QRectF(visualRect(current)).adjusted(-4, -4, 4, 4), 18);
}

int LazyCardGrid::horizontalOffset() const
{
    return 0;
}

int LazyCardGrid::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool LazyCardGrid::isIndexHidden(const QModelIndex &) const
{
    return false;
}

void LazyCardGrid::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!model() || !selectionModel())
        return;
    QItemSelection selection;
    const QRect area = rect.normalized().translated(0, verticalOffset());
    const auto [first, last] = m_layout.itemsIn(area);
    for (int item = first; item <= last; ++item) {
        // itemsIn() returns whole rows, so cards beside the rectangle are still among them and are
        // sorted out here by their x range.
        if (m_layout.cardRect(item).intersects(area)) {
            const QModelIndex index = model()->index(item, 0, rootIndex());
            selection.select(index, index);
        }
    }
    selectionModel()->select(selection, command);
}

QRegion LazyCardGrid::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    for (const QModelIndex &index : selection.indexes())
        region += visualRect(index);
    return region;
}

void LazyCardGrid::updateGeometries()
{
    const int height = viewport()->height();
    // Content 928 high in a viewport of 600 gives a range of 0 to 328; content that fits gives 0
    // to 0.
    verticalScrollBar()->setRange(0, std::max(0, m_layout.contentHeight() - height));
    verticalScrollBar()->setPageStep(height);
    verticalScrollBar()->setSingleStep(std::max(1, (m_layout.cardHeight + m_layout.gap) / 4));
    QAbstractItemView::updateGeometries();
}

void LazyCardGrid::paintEvent(QPaintEvent *event)
{
    releaseHiddenCovers();
    QPainter painter(viewport());
    painter.fillRect(event->rect(), AppTheme::background());
    if (!model())
        return;
    // A card whose shadow reaches into the area is painted too.
    const QMargins shadow = CardGridDelegate::shadowMargins();
    // The margins go on opposite sides: a card above the area throws its shadow down into it, so
    // the top grows by the bottom margin of 22, and the bottom by the top margin of 16.
    const QRect area = event->rect()
                           .adjusted(-shadow.right(), -shadow.bottom(), shadow.left(), shadow.top())
                           .translated(0, verticalOffset());
    const auto [first, last] = m_layout.itemsIn(area);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QItemSelectionModel *selection = selectionModel();

    struct Cell {
        QModelIndex index;
        QStyleOptionViewItem option;
        QAbstractItemDelegate *delegate;
    };
    // The batches below keep pointers to the options in these cells, so the vector must be
    // complete before the first pointer is taken and must not grow until the paint is over.
    std::vector<Cell> cells;
    cells.reserve(size_t(std::max(0, last - first + 1)));
    for (int item = first; item <= last; ++item) {
        const QModelIndex index = model()->index(item, 0, rootIndex());
        if (!index.isValid())
            continue;
        Cell cell{index, option, itemDelegateForIndex(index)};
        cell.option.rect = visualRect(index);
        cell.option.index = index;
        if (index == m_hovered)
            cell.option.state |= QStyle::State_MouseOver;
        if (selection && selection->isSelected(index))
            cell.option.state |= QStyle::State_Selected;
        cells.push_back(std::move(cell));
    }
    // Each card delegate makes what its cards need at once (most grids have one).
    std::vector<std::pair<CardGridDelegate *, std::vector<std::pair<const QStyleOptionViewItem *, QModelIndex>>>> batches;
    for (const Cell &cell : cells) {
        auto *card = qobject_cast<CardGridDelegate *>(cell.delegate);
        if (!card)
            continue;
        auto batch = std::find_if(batches.begin(), batches.end(), [&](const auto &each) { return each.first == card; });
        if (batch == batches.end())
            batch = batches.insert(batches.end(), {card, {}});
        batch->second.emplace_back(&cell.option, cell.index);
    }
    for (const auto &[card, batch] : batches)
        card->prepare(painter, batch);
    // Every shadow first: one that reaches under a neighbour never covers its card.
    for (const Cell &cell : cells) {
        if (auto *card = qobject_cast<CardGridDelegate *>(cell.delegate))
            card->paintBackdrop(painter, cell.option, cell.index);
    }
    for (const Cell &cell : cells) {
        if (auto *card = qobject_cast<CardGridDelegate *>(cell.delegate))
            card->paintForeground(painter, cell.option, cell.index);
        else if (cell.delegate)
            cell.delegate->paint(&painter, cell.option, cell.index);
    }
    for (const auto &batch : batches)
        batch.first->cardsPainted();
    paintFocusRing(painter);
    // A scroll heads on: the cards it comes to next are asked for once this paint is
    // on screen, so that their delegates can make them while the event loop waits.
    if (m_scrollStep != 0 && !m_aheadQueued) {
        m_aheadQueued = true;
        QMetaObject::invokeMethod(this, &LazyCardGrid::prepareAhead, Qt::QueuedConnection);
    }
}

// The cards one more step of the last scroll would bring into view.
void LazyCardGrid::prepareAhead()
{
    m_aheadQueued = false;
    const int step = std::exchange(m_scrollStep, 0);
    if (step == 0 || !model() || !isVisible())
        return;
    const QRect shown = viewport()->rect().translated(0, verticalOffset());
    // With a top of 28, a row pitch of 296 and 4 columns, a view 600 high at offset 200 shows rows
    // 0 to 2. After a step of 200, the shifted area ends at y = 999 and reaches row 3, so items 12
    // to 15 are handed over.
    const auto [first, last] = m_layout.itemsIn(shown.translated(0, step));
    const auto [shownFirst, shownLast] = m_layout.itemsIn(shown);
    // Those beyond the cards in view, which are painted already.
    if (step > 0)
        prepareCardsAhead(std::max(first, shownLast + 1), last);
    else
        prepareCardsAhead(first, std::min(last, shownFirst - 1));
}

// The rectangles hold for the current scroll position, so cards ahead lie outside the viewport.
// Invalid indexes and delegates of other classes are skipped. With no painter at hand, the pixel
// ratio comes from the viewport.
void LazyCardGrid::prepareCardsAhead(int first, int last)
{
    if (!model() || first > last)
        return;
    const qreal dpr = viewport()->devicePixelRatioF();
    const QItemSelectionModel *selection = selectionModel();
    std::vector<std::pair<CardGridDelegate *, std::vector<CardGridDelegate::Placed>>> batches;
    for (int item = first; item <= last; ++item) {
        const QModelIndex index = model()->index(item, 0, rootIndex());
        auto *card = qobject_cast<CardGridDelegate *>(itemDelegateForIndex(index));
        if (!index.isValid() || !card)
            continue;
        auto batch = std::find_if(batches.begin(), batches.end(), [&](const auto &each) { return each.first == card; });
        if (batch == batches.end())
            batch = batches.insert(batches.end(), {card, {}});
        CardGridDelegate::Card placed;
        placed.rect = visualRect(index);
        placed.hovered = index == m_hovered;
        placed.selected = selection && selection->isSelected(index);
        placed.devicePixelRatio = dpr;
        batch->second.push_back({placed, index});
    }
    for (const auto &[card, cards] : batches)
        card->prepareAhead(cards);
}

void LazyCardGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
    relayout();
}

void LazyCardGrid::scrollContentsBy(int dx, int dy)
{
    QAbstractItemView::scrollContentsBy(dx, dy);
    // Qt passes a negative dy when the scroll bar's value grows, so scrolling down by 120 stores
    // 120. If several scrolls come before prepareAhead() runs, the last one counts.
    m_scrollStep = -dy;
    if (dy != 0)
        m_scrolledSinceCoverCheck = true;
    // The header and footer follow the content wherever the view has moved it.
    if (m_header || m_footer)
        placeSections();
    // The card under a still pointer changes as the content moves beneath it.
    if (viewport()->underMouse())
        setHovered(indexAt(viewport()->mapFromGlobal(QCursor::pos())));
}

void LazyCardGrid::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(indexAt(event->position().toPoint()));
    QAbstractItemView::mouseMoveEvent(event);
}

bool LazyCardGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave)
        setHovered({});
    return QAbstractItemView::viewportEvent(event);
}

void LazyCardGrid::setHovered(const QModelIndex &index)
{
    if (QModelIndex(m_hovered) == index)
        return;
    const QModelIndex old = m_hovered;
    m_hovered = index;
    updateCard(old);
    updateCard(index);
    Q_EMIT hoveredIndexChanged();
}

void LazyCardGrid::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    // One changed row repaints one card; a range repaints the whole viewport instead of working
    // out which of its cards are in view.
    if (topLeft == bottomRight)
        updateCard(topLeft);
    else
        viewport()->update();
}

void LazyCardGrid::reset()
{
    // Covers point at rows that a reset invalidates, so they go as well; the next paint asks for
    // them again. The relayout follows the base reset because it counts rows under the root index
    // which that reset leaves.
    m_covers.clear();
    m_queuedCovers.clear();
    m_hovered = QPersistentModelIndex();
    QAbstractItemView::reset();
    relayout();
}

CardGridDelegate::CardGridDelegate(LazyCardGrid *grid) : QAbstractItemDelegate(grid), m_grid(grid) {}

CardGridDelegate::Card CardGridDelegate::cardFor(QPainter &painter, const QStyleOptionViewItem &option) const
{
    Card card;
    card.rect = option.rect;
    card.hovered = option.state.testFlag(QStyle::State_MouseOver);
    card.selected = option.state.testFlag(QStyle::State_Selected);
    card.devicePixelRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    return card;
}

void CardGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    paintBackdrop(*painter, option, index);
    paintForeground(*painter, option, index);
}

void CardGridDelegate::paintBackdrop(QPainter &painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    // One painter draws all the cards, so save and restore keep a pen, clip or transform set by a
    // subclass from reaching the next card.
    painter.save();
    paintShadow(painter, cardFor(painter, option), index);
    painter.restore();
}

void CardGridDelegate::paintForeground(QPainter &painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    painter.save();
    paintCard(painter, cardFor(painter, option), index);
    painter.restore();
}

void CardGridDelegate::paintShadow(QPainter &, const Card &, const QModelIndex &) const {}

// Builds the same Card that paintBackdrop() and paintForeground() build for each cell later, so a
// subclass prepares for the very rectangle, states and pixel ratio it is then asked to draw.
void CardGridDelegate::prepare(QPainter &painter,
                               const std::vector<std::pair<const QStyleOptionViewItem *, QModelIndex>> &cells) const
{
    std::vector<Placed> cards;
    cards.reserve(cells.size());
    for (const auto &[option, index] : cells)
        cards.push_back({cardFor(painter, *option), index});
    prepareCards(cards);
}

void CardGridDelegate::prepareCards(const std::vector<Placed> &) const {}

void CardGridDelegate::prepareAhead(const std::vector<Placed> &) const {}

void CardGridDelegate::cardsPainted() const {}

QSize CardGridDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {m_grid->gridLayout().cardWidth, m_grid->metrics().cardHeight};
}

void CardGridDelegate::paintCardShadow(QPainter &painter, const QRectF &outline, qreal radius, bool hovered)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QMargins room = shadowMargins();
    // The outline's position is left out of the key, so equal cards share one picture. The cache
    // is static and has no lock, so calls have to come from one thread at a time.
    const QString key = QStringLiteral("%1x%2/%3/%4/%5")
                            .arg(outline.width())
                            .arg(outline.height())
                            .arg(radius)
                            .arg(hovered)
                            .arg(dpr);
    // A handful of card sizes at two hover states: the blur runs once per size. Kept
    // as images, which may outlive the application object at exit.
    static QCache<QString, QImage> cache(16);
    QImage *shadow = cache.object(key);
    if (!shadow) {
        // Adds the shadow's room on each side: a 190 x 280 card becomes 222 x 318, and at a pixel
        // ratio of 2 the image has 444 x 636 pixels.
        const QSizeF size = outline.size().grownBy(room);
        auto *made = new QImage((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        made->setDevicePixelRatio(dpr);
        made->fill(Qt::transparent);
        {
            QPainter shadowPainter(made);
            shadowPainter.setRenderHint(QPainter::Antialiasing);
            HoverCard::paintShadow(shadowPainter, QRectF(QPointF(room.left(), room.top()), outline.size()), radius,
                                   hovered ? 1.0 : 0.0);
        }
        // The cache takes ownership and may delete an image during insert(), so the picture is
        // fetched again instead of using the old pointer, and nothing is drawn if it is gone.
        cache.insert(key, made);
        shadow = cache.object(key);
        if (!shadow)
            return;
    }
    painter.drawImage(outline.topLeft() - QPointF(room.left(), room.top()), *shadow);
}

ImagePhase CardGridDelegate::cover(const Card &card, const QModelIndex &index, int slot, const QString &source,
                                   const QSizeF &size) const
{
    // A 150 x 200 cover at a pixel ratio of 1.5 is asked for at 225 x 300, so the picture matches
    // the device's pixels.
    return m_grid->cover(index, slot, source, (size * card.devicePixelRatio).toSize());
}
