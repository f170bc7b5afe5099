#include "shelf/ShelfGridDelegate.h"

#include "shelf/ShelfCards.h"
#include "shelf/ShelfDragSession.h"
#include "shelf/ShelfItemModel.h"
#include "shelf/ShelfStore.h"

#include <QPainter>

#include <algorithm>

ShelfGridDelegate::ItemLook ShelfGridDelegate::lookOf(const ShelfItem &item, const ShelfStore &store,
                                                      const ShelfDragSession &session)
{
    ItemLook look;
    const std::optional<ShelfDragTarget> &target = session.target();
    const std::optional<UserBook> &active = session.activeBook();
    if (item.isGroup()) {
        look.kind = ItemLook::Kind::Group;
        look.isDropTarget = !store.isSelecting() && target == ShelfDragTarget::group(item.group.id);
        if (look.isDropTarget)
            look.previewBook = active;
        return look;
    }
    const std::optional<ShelfStore::BookPair> &pair =
        store.pendingGroupBooks() ? store.pendingGroupBooks() : store.creatingGroupBooks();
    if (pair && store.snapshot()) {
        if (item.book.id == pair->second) {
            const auto &books = store.snapshot()->books;
            const auto dragged = std::find_if(books.begin(), books.end(),
                                              [&](const UserBook &book) { return book.id == pair->first; });
            if (dragged != books.end()) {
                look.kind = ItemLook::Kind::Draft;
                look.takesPointer = false;
                look.draftBooks = {*dragged, item.book};
                return look;
            }
        }
    }
    if (pair && item.book.id == pair->first) {
        look.opacity = 0;
        look.takesPointer = false;
    } else if (active && active->id == item.book.id) {
        look.opacity = 0.28;
    }
    look.isTargeted = target == ShelfDragTarget::book(item.book.id) && (!active || active->id != item.book.id);
    return look;
}

ShelfGridDelegate::ShelfGridDelegate(LazyCardGrid *grid, const ShelfItemModel *model, const ShelfStore *store,
                                     const ShelfDragSession *session)
    : CardGridDelegate(grid), m_model(model), m_store(store), m_session(session)
{
}

void ShelfGridDelegate::paintShadow(QPainter &painter, const Card &card, const QModelIndex &index) const
{
    const ItemLook look = lookOf(m_model->itemAt(index.row()), *m_store, *m_session);
    if (look.kind == ItemLook::Kind::Draft || look.opacity == 0 || look.isTargeted)
        return;
    painter.setOpacity(look.opacity);
    ShelfCards::paintCardShadow(painter, card.rect, card.hovered);
}

void ShelfGridDelegate::paintCard(QPainter &painter, const Card &card, const QModelIndex &index) const
{
    const ShelfItem &item = m_model->itemAt(index.row());
    const ItemLook look = lookOf(item, *m_store, *m_session);
    if (look.opacity == 0)
        return;
    const ShelfCards::CoverLookup covers = [&](int slot, const QString &source, QSizeF size) {
        return cover(card, index, slot, source, size);
    };
    const QRectF rect = card.rect;
    switch (look.kind) {
    case ItemLook::Kind::Draft:
        ShelfCards::paintDraftGroupCard(painter, rect, look.draftBooks, m_store->newGroupName(), covers);
        return;
    case ItemLook::Kind::Group: {
        if (look.isDropTarget) {
            // Lifted a little towards the pointer.
            painter.translate(rect.center());
            painter.scale(1.025, 1.025);
            painter.translate(-rect.center());
        }
        ShelfCards::GroupCardState state{look.previewBook, look.isDropTarget, card.hovered};
        ShelfCards::paintGroupCard(painter, rect, item.group, m_store->membersOf(item.group.id), state, covers);
        return;
    }
    case ItemLook::Kind::Book:
        break;
    }
    painter.setOpacity(look.opacity);
    if (look.isTargeted) {
        painter.translate(rect.center());
        painter.scale(1.025, 1.025);
        painter.translate(-rect.center());
    }
    ShelfCards::BookCardState state{m_store->isSelecting(), m_store->selectedBookIDs().contains(item.book.id),
                                    card.hovered};
    ShelfCards::paintBookCard(painter, rect, item.book, state, covers);
    if (look.isTargeted && m_session->activeBook())
        ShelfCards::paintCombinePreview(painter, rect, *m_session->activeBook(), item.book, covers);
}
