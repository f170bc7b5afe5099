#pragma once

#include "ui/ImagePhase.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRect>

#include <memory>
#include <utility>
#include <unordered_map>
#include <vector>

class RemoteImageModel;

// A scrolling grid of equal cards that stays fast at thousands of rows, for the pages
// that show books, groups, authors or works as cards.
//
// How a page uses it:
//   1. A list model with one row per card. Text the reader hears goes in
//      Qt::AccessibleTextRole / Qt::AccessibleDescriptionRole; whatever the card shows
//      in roles of the page's own.
//   2. A LazyCardGrid with the page's metrics: the card height and the column rule
//      (CardGridColumns::fixed(190) for columns of exactly 190 centred in the width,
//      CardGridColumns::adaptive(190) for as many columns of at least 190 as fit,
//      widened equally). Gap and margin default to 16 and 28.
//   3. A CardGridDelegate subclass that draws one card in paintCard(). It gets the
//      card's rectangle and hover state; paintCardShadow() draws the shadow from a
//      picture cached per size, and cover() gives the picture of a cover: the grid
//      keeps one RemoteImageModel per cover of a visible card, shows what
//      RemoteImageCache already holds in the first frame, and repaints the card when
//      the picture arrives. Loads start once the view rests for a frame (or has
//      scrolled on for kCoverWaitFrames frames), and covers of cards scrolled out of
//      view are let go (their loads stop), so a scroll through the list only loads
//      what it stops on.
//   4. Clicks and the pointer come from the viewport: indexAt() answers only for a
//      card under the point (not for the gaps), hoveredIndex() follows the pointer
//      (mouse tracking on the viewport, no widget per card).
//   5. The keyboard: the grid is one Tab stop, with a ring around its current card
//      while the focus came by keyboard. Arrows, Home/End and Page Up/Down move the
//      current card (a page is the rows one viewport height holds); Return and Enter
//      are a click on it (clicked()), Space asks to toggle it (toggleRequested()), and
//      the menu key or Shift+F10 asks for its menu at its centre
//      (customContextMenuRequested(), in viewport coordinates as for a right click).
//
// Only the cards that intersect the viewport are painted; the layout is arithmetic
// over the row count, so a reset of 5,000 rows costs no more than one of 50.

// How many columns the width holds and how wide each one is.
struct CardGridColumns {
    int minimumWidth = 190;
    bool stretches = false;

    // Columns of exactly `width`, the block centred inside the margins.
    static CardGridColumns fixed(int width) { return {width, false}; }
    // As many columns of at least `minimum` as fit; they share the width equally.
    static CardGridColumns adaptive(int minimum) { return {minimum, true}; }
};

struct CardGridMetrics {
    CardGridColumns columns = CardGridColumns::fixed(190);
    int cardHeight = 280;
    int gap = 16;    // between columns and between rows
    int margin = 28; // around the whole grid
};

// The geometry of a grid of `count` cards in a viewport `width` wide, in content
// coordinates (y grows down from the top of the scrolled content).
struct CardGridLayout {
    int columns = 1;
    int cardWidth = 0;
    int cardHeight = 0;
    int gap = 0;
    int margin = 0;
    int left = 0; // x of the first column
    int top = 0;    // y of the first row: the margin, and a header above the cards
    int bottom = 0; // room below the last row before the margin: a footer
    int count = 0;

    static CardGridLayout compute(const CardGridMetrics &metrics, int width, int count);

    int rowCount() const { return count == 0 ? 0 : (count + columns - 1) / columns; }
    int contentHeight() const;
    QRect cardRect(int item) const;
    // The card containing `point`, or -1 over a gap, a margin or past the last card.
    int itemAt(QPoint point) const;
    // The first and last item whose card intersects `area`; first > last when none.
    std::pair<int, int> itemsIn(const QRect &area) const;
};

class CardGridDelegate;

class LazyCardGrid : public QAbstractItemView {
    Q_OBJECT
public:
    explicit LazyCardGrid(CardGridMetrics metrics = {}, QWidget *parent = nullptr);
    ~LazyCardGrid() override;

    const CardGridMetrics &metrics() const { return m_metrics; }
    void setMetrics(const CardGridMetrics &metrics);
    const CardGridLayout &gridLayout() const { return m_layout; }

    // The role whose text tells a card apart across resets and moves (an id); the
    // covers of a card are kept under it. Without one, rows are told by number.
    void setKeyRole(int role) { m_keyRole = role; }

    // The card under the pointer (invalid when none).
    QModelIndex hoveredIndex() const { return m_hovered; }
    // Items whose cards intersect the viewport now; first > last when none.
    std::pair<int, int> visibleItems() const;

    // Widgets that scroll with the cards, as wide as the grid inside its margins: a
    // header above the first row and a footer below the last, each kSectionSpacing
    // from the cards. The grid owns them; a footer of no height takes no room.
    static constexpr int kSectionSpacing = 18;
    void setHeader(QWidget *header);
    void setFooter(QWidget *footer);
    QWidget *header() const { return m_header; }
    QWidget *footer() const { return m_footer; }
    // Lays the grid out again after the header or the footer changed its height.
    void refreshSections() { relayout(); }

    // Repaints one card with the room its shadow takes around it.
    void updateCard(const QModelIndex &index);

    // The picture of cover `slot` of `index`'s card from `source`, at `devicePixels`:
    // made for the card's first paint, kept while the card stays in view. A picture
    // the memory cache holds (or a source that names none) shows in that first paint;
    // the loads of the others start together once a frame passes without a scroll (or
    // after kCoverWaitFrames frames of scrolling), for the cards in view then.
    ImagePhase cover(const QModelIndex &index, int slot, const QString &source, const QSize &devicePixels);
    // Covers currently kept (for measurements and tests).
    int coverModelCount() const { return int(m_covers.size()); }
    // Covers asked for in a paint whose loads have not started yet.
    int queuedCoverCount() const { return int(m_queuedCovers.size()); }
    // How often the queued covers were looked at (for tests).
    int coverChecks() const { return m_coverChecks; }
    // The most frames a scroll that goes on holds the queued loads back.
    static constexpr int kCoverWaitFrames = 8;

    void setModel(QAbstractItemModel *model) override;
    void doItemsLayout() override;
    QModelIndex indexAt(const QPoint &point) const override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

    // Rows of cards one Page Up or Page Down moves by.
    int rowsPerPage() const;

    // Hands the cards of rows `first` .. `last`, placed where the grid lays them now,
    // to their delegates' prepareAhead(): cards the grid will paint soon.
    void prepareCardsAhead(int first, int last);

Q_SIGNALS:
    void hoveredIndexChanged();
    // Space on the current card (a page with multi-select toggles it).
    void toggleRequested(const QModelIndex &index);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void reset() override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;

private:
    struct Cover {
        std::unique_ptr<RemoteImageModel> model;
        QPersistentModelIndex index;
    };
    void relayout();
    void setHovered(const QModelIndex &index);
    void releaseHiddenCovers();
    void startQueuedCovers();
    QRect cardAreaInViewport(const QModelIndex &index) const;
    void paintFocusRing(QPainter &painter) const;
    void movePage(int direction);

    QString keyOf(const QModelIndex &index) const;
    void placeSections();
    void prepareAhead();

    CardGridMetrics m_metrics;
    CardGridLayout m_layout;
    int m_keyRole = -1;
    QPointer<QWidget> m_header;
    QPointer<QWidget> m_footer;
    QList<QMetaObject::Connection> m_modelConnections;
    QPersistentModelIndex m_hovered;
    // Keyed by row key and slot; see cover().
    std::unordered_map<QString, Cover> m_covers;
    // Keys of covers made during a paint, started by startQueuedCovers() after it.
    QStringList m_queuedCovers;
    // Whether the content moved since the queued covers were last looked at, and how
    // many times in a row it had.
    bool m_scrolledSinceCoverCheck = false;
    int m_scrollingCoverChecks = 0;
    int m_coverChecks = 0;
    // How far the last scroll moved the content (down positive), until the cards it
    // heads for were handed to their delegates after the paint; see prepareAhead().
    int m_scrollStep = 0;
    bool m_aheadQueued = false;
};

// The base of the delegates that draw the grid's cards. Subclasses draw one card in
// paintCard(); the base adds the hover state and the cover pictures.
class CardGridDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    struct Card {
        QRect rect;       // the card, in the painter's coordinates
        bool hovered = false;
        bool selected = false; // in the view's selection model
        qreal devicePixelRatio = 1;
    };

    // One card of a paint, as prepareCards() sees it.
    struct Placed {
        Card card;
        QModelIndex index;
    };

    explicit CardGridDelegate(LazyCardGrid *grid);

    // Called by the grid once per paint, before any of `cells` is drawn; see prepareCards().
    void prepare(QPainter &painter,
                 const std::vector<std::pair<const QStyleOptionViewItem *, QModelIndex>> &cells) const;
    // Called by the grid once the cards of a paint that prepare() saw are drawn: what
    // was kept for them goes. Nothing by default.
    virtual void cardsPainted() const;

    // Shadow then card. The grid calls the two halves itself, every shadow before any
    // card, so a shadow never falls over a neighbouring card.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const final;
    void paintBackdrop(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintForeground(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The room a card's shadow takes beyond its edges (for repainting around it).
    static QMargins shadowMargins() { return {16, 16, 16, 22}; }
    // The soft shadow of a rounded card: a picture cached per size, drawn only
    // outside the card so that a card without fill stays clear. `hovered` deepens it
    // (black 4 %, blur 5, 2 down at rest; 12 %, blur 12, 6 down hovered).
    static void paintCardShadow(QPainter &painter, const QRectF &outline, qreal radius, bool hovered);

protected:
    virtual void paintCard(QPainter &painter, const Card &card, const QModelIndex &index) const = 0;
    // Drawn under every card; nothing by default (paintCardShadow() for most cards).
    virtual void paintShadow(QPainter &painter, const Card &card, const QModelIndex &index) const;
    // Every card one paint is about to draw, before it draws any: a delegate can make
    // what they need in one go, across threads, instead of card by card. Nothing by
    // default.
    virtual void prepareCards(const std::vector<Placed> &cards) const;
    // Cards the grid expects to paint next (see LazyCardGrid::prepareCardsAhead): those a
    // scroll heads for, asked once the paint that scroll brought is done, and those a
    // reset's flight is about to grab. A delegate may start making what they need in
    // the background, without waiting for it. Nothing by default.
    virtual void prepareAhead(const std::vector<Placed> &cards) const;

    // See LazyCardGrid::cover; the size is in logical pixels.
    ImagePhase cover(const Card &card, const QModelIndex &index, int slot, const QString &source,
                     const QSizeF &size) const;
    LazyCardGrid *grid() const { return m_grid; }

private:
    friend class LazyCardGrid;
    Card cardFor(QPainter &painter, const QStyleOptionViewItem &option) const;

    LazyCardGrid *m_grid;
};
