#include "subscriptions/FeedListModel.h"

#include "ui/OutsideText.h"
#include "core/OffThread.h"

#include <QHash>
#include <QThreadPool>

#include <algorithm>

void FeedListModel::setItems(const QList<SubscriptionFeedItem> &items, const QList<SubscribedAuthor> &authors,
                             const QSet<QString> &readIDs)
{
    QList<qsizetype> positions;
    QStringList ids;
    positions.reserve(items.size());
    ids.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        positions.append(i);
        ids.append(items.at(i).id());
    }
    setItems(items, positions, ids, authors, readIDs);
}

void FeedListModel::setItems(const QList<SubscriptionFeedItem> &source, const QList<qsizetype> &positions,
                             const QStringList &ids, const QList<SubscribedAuthor> &authors,
                             const QSet<QString> &readIDs)
{
    Q_ASSERT(positions.size() == ids.size());
    if (ids == m_ids) {
        // The same entries (a read mark, another author list): at most texts change.
        replaceSource(source);
        m_positions = positions;
        updateTexts(authors, readIDs);
        return;
    }
    // Where the given rows' entries stand in the new list (-1: gone); the first of an
    // id wins. Only the given rows are looked up, so a long list costs one pass.
    QHash<QString, int> newRow;
    newRow.reserve(m_rows);
    for (int r = 0; r < m_rows; ++r)
        newRow.insert(m_ids.at(r), -1);
    qsizetype missing = newRow.size();
    for (int i = 0; i < int(ids.size()) && missing > 0; ++i) {
        const auto it = newRow.find(ids.at(i));
        if (it != newRow.end() && *it < 0) {
            *it = i;
            --missing;
        }
    }

    // The rows given to the view stay where they can: a row leaves only when its entry
    // left, or when keeping it would break the new order. Nothing is reset, so the
    // view keeps its scroll position and its current row.
    const int givenBefore = m_rows;
    QList<int> target(m_rows, -1);
    int lastKept = -1;
    for (int r = 0; r < m_rows; ++r) {
        const int at = newRow.value(m_ids.at(r), -1);
        if (at >= 0 && at > lastKept)
            target[r] = lastKept = at;
    }
    // Rows beyond those given are not the view's business.
    m_ids.resize(m_rows);
    m_positions.resize(m_rows);
    for (int r = m_rows - 1; r >= 0;) {
        if (target.at(r) >= 0) {
            --r;
            continue;
        }
        const int last = r;
        while (r >= 0 && target.at(r) < 0)
            --r;
        beginRemoveRows({}, r + 1, last);
        m_given.remove(r + 1, last - r);
        m_ids.remove(r + 1, last - r);
        m_positions.remove(r + 1, last - r);
        m_cards.remove(r + 1, last - r);
        m_rows -= last - r;
        endRemoveRows();
    }

    // A list that shares no row with the old one starts at its first page; otherwise
    // as many rows as before stay given, and every new row before the last kept one.
    const qsizetype given = lastKept < 0 ? std::min<qsizetype>(kPageSize, ids.size())
                                         : std::min<qsizetype>(ids.size(), std::max({lastKept + 1, givenBefore,
                                                                                     int(kPageSize)}));
    for (int j = 0; j < given;) {
        const int next = j < m_rows ? newRow.value(m_ids.at(j)) : int(given);
        if (next == j) {
            ++j;
            continue;
        }
        beginInsertRows({}, j, next - 1);
        m_given.insert(j, next - j, SubscriptionFeedItem());
        m_ids.insert(j, next - j, QString());
        m_positions.insert(j, next - j, 0);
        m_cards.insert(j, next - j, std::nullopt);
        for (int k = j; k < next; ++k) {
            m_given[k] = source.at(positions.at(k));
            m_ids[k] = ids.at(k);
            m_positions[k] = positions.at(k);
        }
        m_rows += next - j;
        endInsertRows();
        j = next;
    }
    replaceSource(source);
    m_positions = positions;
    m_ids = ids;

    updateTexts(authors, readIDs);
}

void FeedListModel::updateTexts(const QList<SubscribedAuthor> &authors, const QSet<QString> &readIDs)
{
    const bool authorsChanged = authors != m_authors;
    const bool readChanged = readIDs != m_readIDs;
    // Given rows whose texts changed: a new read mark, another author list, new words.
    int firstChanged = m_rows;
    int lastChanged = -1;
    for (int r = 0; r < m_rows; ++r) {
        const SubscriptionFeedItem &now = m_source.at(m_positions.at(r));
        const bool renewed = m_given.at(r) != now;
        if (renewed)
            m_given[r] = now;
        const bool changed = authorsChanged || renewed
                             || (readChanged && m_readIDs.contains(m_ids.at(r)) != readIDs.contains(m_ids.at(r)));
        if (!changed)
            continue;
        m_cards[r].reset();
        firstChanged = std::min(firstChanged, r);
        lastChanged = r;
    }
    m_authors = authors;
    m_readIDs = readIDs;
    if (lastChanged >= 0)
        Q_EMIT dataChanged(index(firstChanged), index(lastChanged));
}

void FeedListModel::replaceSource(const QList<SubscriptionFeedItem> &source)
{
    if (source.constData() == m_source.constData() && source.size() == m_source.size())
        return;
    QList<SubscriptionFeedItem> old = std::exchange(m_source, source);
    // The old list may be a long feed that nothing else holds any more: it is freed on
    // the pool rather than while the view waits.
    if (old.isDetached() && old.size() > kPageSize)
        backgroundPool()->start([old = std::move(old)]() mutable { old = {}; });
}

const SubscriptionFeedItem &FeedListModel::item(int row) const
{
    return row < m_rows ? m_given.at(row) : m_source.at(m_positions.at(row));
}

const FeedCardText &FeedListModel::card(int row) const
{
    Q_ASSERT(row < m_rows);
    std::optional<FeedCardText> &slot = m_cards[row];
    if (!slot)
        slot = FeedCardText::of(m_given.at(row), m_authors, m_readIDs);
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
    return !parent.isValid() && m_rows < m_ids.size();
}

void FeedListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    const int more = int(std::min<qsizetype>(kPageSize, m_ids.size() - m_rows));
    beginInsertRows({}, m_rows, m_rows + more - 1);
    for (int row = m_rows; row < m_rows + more; ++row)
        m_given.append(m_source.at(m_positions.at(row)));
    m_cards.resize(m_rows + more);
    m_rows += more;
    endInsertRows();
}

QVariant FeedListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    const SubscriptionFeedItem &item = m_given.at(index.row());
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
