#pragma once

#include "shelf/ShelfItem.h"
#include "ui/CardKeyRows.h"

#include <QList>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// The rows of a list of shelf items by item id (ShelfItem::id(), the grid's key): each
// id's hash with its row, sorted, a found row checked against the item itself. It
// shares the list (no copy) and never changes once made.
class ShelfItemRows final : public CardKeyRows {
public:
    // Started now on the pool (across it): for a list made on the pool, whose rows are
    // seldom asked for at once. A question asked before the table is made waits for
    // it, or makes it itself when the pool has not begun it.
    static std::shared_ptr<const ShelfItemRows> of(QList<ShelfItem> items);
    // Made on the first question, on the thread that asks: for a list made on the GUI
    // thread, whose rows are asked for only when its cards fly.
    static std::shared_ptr<const ShelfItemRows> onDemand(QList<ShelfItem> items);

    int rowOf(const QString &key) const override;
    qsizetype size() const { return m_items.size(); }

    // Use of() or onDemand().
    ShelfItemRows(QList<ShelfItem> items, bool acrossPool);

private:
    void make(bool acrossPool) const;

    QList<ShelfItem> m_items;
    bool m_acrossPool;
    mutable std::once_flag m_made;
    mutable std::vector<std::pair<size_t, int>> m_rows; // (hash of the id, row)
};
