#include "subscriptions/FeedListModel.h"

#include "ui/OutsideText.h"

#include <QTextDocument>

void FeedListModel::setItems(const QList<SubscriptionFeedItem> &items, const QList<SubscribedAuthor> &authors,
                             const QSet<QString> &readIDs)
{
    bool sameRows = items.size() == m_items.size();
    for (qsizetype i = 0; sameRows && i < items.size(); ++i)
        sameRows = items.at(i).id() == m_items.at(i).id();
    if (sameRows && items == m_items && authors == m_authors && readIDs == m_readIDs)
        return;
    if (!sameRows)
        beginResetModel();
    m_items = items;
    m_authors = authors;
    m_readIDs = readIDs;
    m_cards = QList<std::optional<FeedCardText>>(m_items.size());
    if (!sameRows) {
        m_rows = int(std::min<qsizetype>(kPageSize, m_items.size()));
        endResetModel();
    } else if (m_rows > 0) {
        Q_EMIT dataChanged(index(0), index(m_rows - 1));
    }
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
        return item.id();
    case ImageRole:
        return item.image ? QVariant(*item.image) : QVariant();
    default:
        return {};
    }
}
