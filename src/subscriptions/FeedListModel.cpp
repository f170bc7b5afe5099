#include "subscriptions/FeedListModel.h"

#include "ui/OutsideText.h"

#include <QHash>

#include <algorithm>

void FeedListModel::setItems(const QList<SubscriptionFeedItem> &items, const QList<SubscribedAuthor> &authors,
                             const QSet<QString> &readIDs)
{
    QStringList ids;
    ids.reserve(items.size());
    for (const SubscriptionFeedItem &item : items)
        ids.append(item.id());
    setItems(items, ids, authors, readIDs);
}

void FeedListModel::setItems(const QList<SubscriptionFeedItem> &items, const QStringList &ids,
                             const QList<SubscribedAuthor> &authors, const QSet<QString> &readIDs)
{
    Q_ASSERT(items.size() == ids.size());
    if (ids == m_ids) {
        // The same entries (a read mark, another author list): at most texts change.
        updateTexts(items, authors, readIDs);
        return;
    }
    // Where each id stands in the new list; the first of an id wins.
    QHash<QString, int> newRow;
    newRow.reserve(ids.size());
    for (int i = int(ids.size()) - 1; i >= 0; --i)
        newRow.insert(ids.at(i), i);

    // The rows given to the view stay where they can: a row leaves only when its entry
    // left, or when keeping it would break the new order. Nothing is reset, so the
    // view keeps its scroll position and its current row.
    const int givenBefore = m_rows;
    QList<int> target(m_rows, -1);
    int lastKept = -1;
    for (int r = 0; r < m_rows; ++r) {
        const auto it = newRow.constFind(m_ids.at(r));
        if (it != newRow.cend() && *it > lastKept)
            target[r] = lastKept = *it;
    }
    // Rows beyond those given are not the view's business.
    m_items.resize(m_rows);
    m_ids.resize(m_rows);
    m_cards.resize(m_rows);
    for (int r = m_rows - 1; r >= 0;) {
        if (target.at(r) >= 0) {
            --r;
            continue;
        }
        const int last = r;
        while (r >= 0 && target.at(r) < 0)
            --r;
        beginRemoveRows({}, r + 1, last);
        m_items.remove(r + 1, last - r);
        m_ids.remove(r + 1, last - r);
        m_cards.remove(r + 1, last - r);
        m_rows -= last - r;
        endRemoveRows();
    }

    // A list that shares no row with the old one starts at its first page; otherwise
    // as many rows as before stay given, and every new row before the last kept one.
    const qsizetype given = lastKept < 0 ? std::min<qsizetype>(kPageSize, items.size())
                                         : std::min<qsizetype>(items.size(), std::max({lastKept + 1, givenBefore,
                                                                                       int(kPageSize)}));
    for (int j = 0; j < given;) {
        const int next = j < m_rows ? newRow.value(m_ids.at(j)) : int(given);
        if (next == j) {
            ++j;
            continue;
        }
        beginInsertRows({}, j, next - 1);
        m_items.insert(j, next - j, SubscriptionFeedItem());
        m_ids.insert(j, next - j, QString());
        m_cards.insert(j, next - j, std::nullopt);
        for (int k = j; k < next; ++k) {
            m_items[k] = items.at(k);
            m_ids[k] = ids.at(k);
        }
        m_rows += next - j;
        endInsertRows();
        j = next;
    }
    m_ids = ids;

    updateTexts(items, authors, readIDs);
}

void FeedListModel::updateTexts(const QList<SubscriptionFeedItem> &items, const QList<SubscribedAuthor> &authors,
                                const QSet<QString> &readIDs)
{
    const bool authorsChanged = authors != m_authors;
    const bool readChanged = readIDs != m_readIDs;
    // Given rows whose texts changed: a new read mark, another author list, new words.
    int firstChanged = m_rows;
    int lastChanged = -1;
    for (int r = 0; r < m_rows; ++r) {
        const bool changed = authorsChanged || m_items.at(r) != items.at(r)
                             || (readChanged && m_readIDs.contains(m_ids.at(r)) != readIDs.contains(m_ids.at(r)));
        if (!changed)
            continue;
        m_cards[r].reset();
        firstChanged = std::min(firstChanged, r);
        lastChanged = r;
    }
    m_items = items;
    m_authors = authors;
    m_readIDs = readIDs;
    m_cards.resize(m_items.size());
    if (lastChanged >= 0)
        Q_EMIT dataChanged(index(firstChanged), index(lastChanged));
}

const FeedCardText &FeedListModel::card(int row) const
{
    std::optional<FeedCardText> &slot = m_cards[row];
    if (!slot)
        slot = FeedCardText::of(m_items.at(row), m_authors, m_readIDs);
    return *slot;
}

int FeedListModel::preparedCount() const
{
    return int(std::count_if(m_cards.cbegin(), m_cards.cend(), [](const auto &card) { return card.has_value(); }));
}

int FeedListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

bool FeedListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_rows < m_items.size();
}

void FeedListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    const int more = int(std::min<qsizetype>(kPageSize, m_items.size() - m_rows));
    beginInsertRows({}, m_rows, m_rows + more - 1);
    m_rows += more;
    endInsertRows();
}

QVariant FeedListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    const SubscriptionFeedItem &item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return item.title;
    case Qt::ToolTipRole:
        return OutsideText::toolTip(card(index.row()).toolTip);
    case Qt::AccessibleTextRole:
        return card(index.row()).accessibleText();
    case IdRole:
        return m_ids.at(index.row());
    case ImageRole:
        return item.image ? QVariant(*item.image) : QVariant();
    default:
        return {};
    }
}
