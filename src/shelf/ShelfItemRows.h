#pragma once

#include "shelf/ShelfItem.h"
#include "ui/CardKeyRows.h"

#include <QList>

#include <memory>
#include <utility>
#include <vector>

// The rows of a list of shelf items by item id (ShelfItem::id(), the grid's key): each
// id's hash with its row, sorted, a found row checked against the item itself. It
// shares the list (no copy) and never changes once made.
class ShelfItemRows final : public CardKeyRows {
public:
    // Made now, across the pool: for a list made on the pool, beside it.
    static std::shared_ptr<const ShelfItemRows> of(QList<ShelfItem> items);
    // Made on the first question, on the thread that asks: for a list made on the GUI
    // thread, whose rows are asked for only when its cards fly.
    static std::shared_ptr<const ShelfItemRows> onDemand(QList<ShelfItem> items);

    int rowOf(const QString &key) const override;
    qsizetype size() const { return m_items.size(); }

    // Use of() or onDemand().
    explicit ShelfItemRows(QList<ShelfItem> items);

private:
    void make(bool acrossPool) const;

    QList<ShelfItem> m_items;
    mutable bool m_made = false;
    mutable std::vector<std::pair<size_t, int>> m_rows; // (hash of the id, row)
};
