#include "shelf/ShelfItemRows.h"

#include "core/OffThread.h"

#include <QHash>
#include <QThreadPool>

#include <algorithm>

ShelfItemRows::ShelfItemRows(QList<ShelfItem> items, bool acrossPool)
    : m_items(std::move(items)), m_acrossPool(acrossPool)
{
}

std::shared_ptr<const ShelfItemRows> ShelfItemRows::of(QList<ShelfItem> items)
{
    auto rows = std::make_shared<const ShelfItemRows>(std::move(items), true);
    // The task holds the table until it is made, whoever lets go of it meanwhile.
    backgroundPool()->start([rows] { rows->make(true); });
    return rows;
}

std::shared_ptr<const ShelfItemRows> ShelfItemRows::onDemand(QList<ShelfItem> items)
{
    return std::make_shared<const ShelfItemRows>(std::move(items), false);
}

void ShelfItemRows::make(bool acrossPool) const
{
    // Made once, by whoever comes first; the others wait for it.
    std::call_once(m_made, [this, acrossPool] {
        const qsizetype count = m_items.size();
        m_rows.resize(size_t(count));
        const auto hash = [this](qsizetype begin, qsizetype end) {
            for (qsizetype row = begin; row < end; ++row)
                m_rows[size_t(row)] = {qHash(m_items.at(row).id()), int(row)};
        };
        // Making each id is most of the work: tens of thousands are made in slices.
        constexpr qsizetype kSlice = 4096;
        if (!acrossPool || count < 2 * kSlice) {
            hash(0, count);
        } else {
            inParallel((count + kSlice - 1) / kSlice, [&](qsizetype slice) {
                hash(slice * kSlice, std::min((slice + 1) * kSlice, count));
            });
        }
        std::sort(m_rows.begin(), m_rows.end());
    });
}

int ShelfItemRows::rowOf(const QString &key) const
{
    // A table asked for before the pool began it is made by the one asking, with
    // whichever of the pool's threads are free.
    make(m_acrossPool);
    const size_t hash = qHash(key);
    auto [first, last] = std::equal_range(m_rows.cbegin(), m_rows.cend(), std::pair(hash, 0),
                                          [](const auto &a, const auto &b) { return a.first < b.first; });
    // Rows of one hash are in order: the last one with the id wins, as in a table
    // filled row by row.
    while (last != first) {
        --last;
        if (m_items.at(last->second).id() == key)
            return last->second;
    }
    return -1;
}
