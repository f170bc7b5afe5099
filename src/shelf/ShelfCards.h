#pragma once

#include "backend/ShelfRecords.h"
#include "ui/ImagePhase.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <functional>
#include <optional>

class QPainter;

// The shelf's cards and drag previews, drawn with a painter so that the grid needs no
// widget per cell. Texts and geometry are plain functions, so tests reach them
// without painting.
namespace ShelfCards {

inline constexpr QSizeF kCardSize{190, 280};
inline constexpr qreal kCardRadius = 14;

// ---- texts ------------------------------------------------------------------------------

// The author, or "未知作者" when absent or blank.
QString authorLine(const UserBook &book);
// The group card's second line: "松开加入书组" while it is the drop target, else the
// member count.
QString groupSecondLine(int memberCount, bool isDropTarget);
QString memberCountText(int memberCount); // "N 本书"
// The name typed for a group being created, as typed, or "新书组" when blank.
QString draftName(const QString &typed);
// Spoken texts.
QString bookAccessibleHint(bool isSelecting, bool isSelected);
QString groupAccessibleLabel(const ShelfGroup &group, int memberCount);
QString fanAccessibleLabel(int bookCount);
inline QString draftAccessibleLabel() { return QStringLiteral("待创建书组，2 本书"); }

// ---- the fan -------------------------------------------------------------------------------

// Cover i of a fan of n: turned by `angle` degrees (clockwise) about its bottom
// centre, then moved by `offset`.
struct FanPlacement {
    qreal angle = 0;
    QPointF offset;
    friend bool operator==(const FanPlacement &, const FanPlacement &) = default;
};
// One placement per cover shown: min(4, count) of them.
QList<FanPlacement> fanPlacements(int count);

// Where a fan of `count` covers of `coverSize` sits in `frame`: the Part's placements
// when they stay inside it; a fan wider or taller than the frame (three or four
// covers on a card) is scaled down about its own middle until it fits, a little in
// from the edges, so that no cover is cut by the frame's clipping.
QTransform fanFit(const QRectF &frame, int count, QSizeF coverSize);
// The outline of the covers as drawn in `frame` (without their shadows).
QRectF fanBounds(const QRectF &frame, int count, QSizeF coverSize);

// The covers a group card fans out: its first four members; with a book dragged over
// it that is not a member, that book first and the first three members.
QList<UserBook> fanBooks(const QList<UserBook> &members, const std::optional<UserBook> &previewBook);

// ---- painting --------------------------------------------------------------------------------

// What a card's look takes from the appearance, read on the GUI thread and handed by
// value to whatever paints the card, on any thread: painting reads nothing else of
// the application (its palette, font or style), which the GUI thread may replace
// meanwhile.
struct CardTheme {
    bool dark = false;
    QColor window;      // around a cover that does not fill its area
    QColor placeholder; // a loading cover's still placeholder
    QColor shine;       // the loading sweep's band
    QColor button;
    QColor background;
    QColor text;
    QColor secondaryText;
    QColor border;
    QColor cardBackground;
    QFont font; // the application's: the cards' text styles are made from it
    // Names everything above: what is painted with one theme is kept under its key.
    QString key;

    // The appearance of the moment. GUI thread only.
    static CardTheme current();
};

// A card to paint into a frame in a theme: what a card's tile holds, made on any thread.
using CardPaint = std::function<void(QPainter &, const QRectF &, const CardTheme &)>;

// The picture of a cover: slot (which cover of the card), source, logical size.
using CoverLookup = std::function<ImagePhase(int slot, const QString &source, QSizeF size)>;
// A lookup that only asks the memory cache (for previews of cards already shown).
ImagePhase cachedCover(const QString &source, QSizeF logicalSize, qreal devicePixelRatio);

// `hover` runs from 0 (at rest) to 1 (under the pointer) while the change eases.
struct BookCardState {
    bool isSelecting = false;
    bool isSelected = false;
    qreal hover = 0;
    qreal sweep = -1; // where a loading cover's sweep is (-1 .. 1)
    bool marksApart = false; // the cover's marks are left to paintCoverMarks()
    bool placeholderUnder = false; // a loading cover's placeholder is painted already
};

struct GroupCardState {
    std::optional<UserBook> previewBook;
    bool isDropTarget = false;
    qreal hover = 0;
};

// Each paints into `card` (a 190 x 280 frame) in the colours and fonts of `theme`;
// shadows are the caller's (the grid draws them all first).
void paintBookCard(QPainter &painter, const CardTheme &theme, const QRectF &card, const UserBook &book,
                   const BookCardState &state, const CoverLookup &covers);
// A loading cover's still placeholder, as paintBookCard() draws it; for a card
// painted over it with `placeholderUnder`.
void paintCoverPlaceholder(QPainter &painter, const CardTheme &theme, const QRectF &card, qreal hover);
// The loading sweep of a book card's cover at `sweep` (see BookCardState), over the
// card drawn with a still placeholder (sweep -1) at the same `hover`; a card with
// marks on its cover (read, or selecting) is drawn with its marks apart, and they go
// over the sweep.
void paintCoverSweep(QPainter &painter, const CardTheme &theme, const QRectF &card, qreal hover, qreal sweep);
// The marks on a book card's cover (read; selected or not while selecting), for a card
// painted with `marksApart`: over the sweep, they give the card painted with both.
void paintCoverMarks(QPainter &painter, const CardTheme &theme, const QRectF &card, const UserBook &book,
                     const BookCardState &state);
void paintGroupCard(QPainter &painter, const CardTheme &theme, const QRectF &card, const ShelfGroup &group,
                    const QList<UserBook> &members, const GroupCardState &state, const CoverLookup &covers);
void paintDraftGroupCard(QPainter &painter, const CardTheme &theme, const QRectF &card, const QList<UserBook> &books,
                         const QString &name, const CoverLookup &covers);
// The fan of `books` centred in `frame`, covers of `coverSize`.
void paintCoverFan(QPainter &painter, const CardTheme &theme, const QRectF &frame, const QList<UserBook> &books,
                   QSizeF coverSize, const CoverLookup &covers, int firstSlot = 0);

// The card following the pointer (146 x 207 plus its shadow) and the card over a
// targeted book (190 x 280), each centred on `centre`.
inline constexpr QSizeF kDragPreviewSize{146, 207};
void paintDragPreview(QPainter &painter, const CardTheme &theme, QPointF centre, const UserBook &book,
                      const CoverLookup &covers);
void paintCombinePreview(QPainter &painter, const CardTheme &theme, const QRectF &card, const UserBook &source,
                         const UserBook &target, const CoverLookup &covers);
// The shadow of a card from rest (0) to hovered (1).
void paintCardShadow(QPainter &painter, const QRectF &card, qreal hover);

} // namespace ShelfCards
