#pragma once

#include "shelf/ShelfCards.h"
#include "shelf/ShelfItem.h"
#include "ui/LazyCardGrid.h"

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class CardGridMotion;
class ShelfDragSession;
class ShelfItemModel;
class ShelfStore;

// Draws the shelf grid's cards from the store and the drag: a book, a group, or the
// card of a group being named or created in place of the book it was dropped on.
class ShelfGridDelegate : public CardGridDelegate {
    Q_OBJECT
public:
    void cardsPainted() const override;

    // How one item shows right now.
    struct ItemLook {
        enum class Kind { Book, Group, Draft };
        Kind kind = Kind::Book;
        qreal opacity = 1;        // 0 for the dragged book of a pair, 0.28 while dragged
        bool takesPointer = true; // false: clicks and drags pass it by
        bool isTargeted = false;  // a book under a drag that may join it
        bool isDropTarget = false; // a group under a drag that may join it
        std::optional<UserBook> previewBook; // the dragged book, shown in a targeted group's fan
        QList<UserBook> draftBooks;          // Draft: the dragged book, then this one
    };
    static ItemLook lookOf(const ShelfItem &item, const ShelfStore &store, const ShelfDragSession &session);

    ShelfGridDelegate(LazyCardGrid *grid, const ShelfItemModel *model, const ShelfStore *store,
                      const ShelfDragSession *session);
    ~ShelfGridDelegate() override;

    // The eased looks (hover, the combine preview, loading sweeps) and the cards in
    // flight; without one every change shows at once.
    void setMotion(CardGridMotion *motion) { m_motion = motion; }
    // The combine preview's appearance on a book card, 0 .. 1 (eased by the motion).
    static inline const QString kCombine = QStringLiteral("combine");
    static constexpr int kCombineMs = 200;

    // Readies on the tile threads the memory of a screen of new card tiles for cards
    // shown in `area`, unless it is kept already: while a shelf loads, and after each
    // paint that used some up.
    void keepTileSpares(QSize area) const;

    // Card tiles made so far: while painting, and ahead of a scroll (for measurements
    // and tests).
    int tilesMadeInPaints() const { return m_madeInPaints; }
    int tilesMadeAhead() const { return m_madeAhead; }
    // Blank tile images kept ready, and those allocated when none was (for
    // measurements and tests; the tiles of every shelf grid share them).
    static int spareTileImages();
    static int tileImagesAllocated();

protected:
    void paintShadow(QPainter &painter, const Card &card, const QModelIndex &index) const override;
    void paintCard(QPainter &painter, const Card &card, const QModelIndex &index) const override;
    void prepareCards(const std::vector<Placed> &cards) const override;
    void prepareAhead(const std::vector<Placed> &cards) const override;

private:
    // How far the card is hovered and shows the combine preview now.
    qreal hoverOf(const Card &card, const QModelIndex &index) const;
    qreal combineOf(const ItemLook &look, const QModelIndex &index) const;
    bool isResting(const ItemLook &look, const Card &card, const QModelIndex &index) const;

    // A resting card is drawn from a finished tile: where the tile is kept, and how to
    // paint it (on any thread: it holds copies of what it draws, and is handed the
    // theme it is keyed for).
    struct Tile {
        QString key;
        qreal hover = 0;
        bool loading = false; // its cover is loading: the sweep is drawn over the tile
        ShelfCards::CardTheme theme;
        ShelfCards::CardPaint paint;
    };
    std::optional<Tile> tileOf(const Card &card, const QModelIndex &index, const ItemLook &look) const;
    std::optional<Tile> restingTile(const Placed &placed) const;
    // The tile prepareCards() found for this card in the paint under way, else tileOf().
    std::optional<Tile> preparedTile(const Card &card, const QModelIndex &index, const ItemLook &look) const;
    QString tileKey(const QString &key, const Card &card, const ShelfCards::CardTheme &theme) const;
    // The appearance cards are painted in now, read on the GUI thread.
    const ShelfCards::CardTheme &theme() const;
    void paintTile(QPainter &painter, const Card &card, Tile tile) const;

    const ShelfItemModel *m_model;
    const ShelfStore *m_store;
    const ShelfDragSession *m_session;
    CardGridMotion *m_motion = nullptr;
    // The theme last read, and the application palette it was read from.
    mutable std::optional<ShelfCards::CardTheme> m_theme;
    mutable qint64 m_themePalette = 0;
    // The dragged book of the last combine preview, shown while it fades after the drop.
    mutable std::optional<UserBook> m_combineSource;
    // The tiles prepareCards() found for the paint under way, by row: its cards are
    // drawn without working them out again.
    struct PreparedTile {
        QRect rect;
        QString key;
        qreal hover = 0;
        bool loading = false;
    };
    mutable std::unordered_map<int, PreparedTile> m_prepared;
    // Tiles under way on the pool for the cards the grid will paint next (a scroll's
    // next step, a reset's cards in view); kept once done, or waited for by a paint
    // that needs one of them.
    struct AheadTiles;
    mutable std::unique_ptr<AheadTiles> m_ahead;
    mutable int m_madeInPaints = 0;
    mutable int m_madeAhead = 0;
    // Takes the tiles made ahead into the cache once they are done; waits for them
    // when one of `keys` (a paint's missing tiles) is still being made.
    void keepAheadTiles(const std::vector<QString> &keys) const;
};
