#include "shelf/ShelfItemRows.h"

#include <QHash>

#include <algorithm>

ShelfItemRows::ShelfItemRows(QList<ShelfItem> items) : m_items(std::move(items)) {}

std::shared_ptr<const ShelfItemRows> ShelfItemRows::of(QList<ShelfItem> items)
{
    auto rows = std::make_shared<ShelfItemRows>(std::move(items));
    rows->make();
    return rows;
}

std::shared_ptr<const ShelfItemRows> ShelfItemRows::onDemand(QList<ShelfItem> items)
{
    return std::make_shared<ShelfItemRows>(std::move(items));
}

void ShelfItemRows::make() const
{
    m_made = true;
    m_rows.reserve(size_t(m_items.size()));
    for (qsizetype row = 0; row < m_items.size(); ++row)
        m_rows.emplace_back(qHash(m_items.at(row).id()), int(row));
    std::sort(m_rows.begin(), m_rows.end());
}

int ShelfItemRows::rowOf(const QString &key) const
{
    if (!m_made)
        make();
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
