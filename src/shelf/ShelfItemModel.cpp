/*
 * Serves the store's displayed items to a view as a flat list. The item list and its row table are
 * taken from the store together and replaced together inside a model reset, so rows stay put
 * between resets. data() reads the held list but asks the store afresh for selection, group
 * members and the draft pair. A selection change therefore needs only dataChanged, not a reset.
 */
#include "shelf/ShelfItemModel.h"

#include "shelf/ShelfCards.h"
#include "core/OffThread.h"

#include <QThreadPool>

#include <algorithm>
#include <utility>

// The store is kept as a bare pointer and asked again on later calls, so it must outlive the use
// of the model.
ShelfItemModel::ShelfItemModel(ShelfStore *store, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_items(store->displayItems()), m_rows(store->displayRows())
{
    connect(store, &ShelfStore::displayItemsChanged, this, [this] {
        // Both exchanges run here, while the capture is built; the pool's task is empty and only
        // lets go of the old pair. They must stay between begin and end, or a view could read new
        // rows with old counts.
        beginResetModel();
        // The old list may be the last hold on a whole shelf: freed on the pool.
        backgroundPool()->start([old = std::make_pair(std::exchange(m_items, m_store->displayItems()),
                                                                   std::exchange(m_rows, m_store->displayRows()))] {});
        endResetModel();
    });
    connect(store, &ShelfStore::selectionChanged, this, [this] {
        // An empty list would give a last row of -1, which is no valid index.
        if (!m_items.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1),
                               {IsSelectedRole, Qt::AccessibleDescriptionRole});
    });
}

bool ShelfItemModel::isDraft(const ShelfItem &item) const
{
    // A pending pair goes before one being created. The pair's second id names the book shown as
    // the draft card.
    const auto &pair = m_store->pendingGroupBooks() ? m_store->pendingGroupBooks() : m_store->creatingGroupBooks();
    if (!pair || !item.isBook() || item.book().id != pair->second || !m_store->snapshot())
        return false;
    const auto &books = m_store->snapshot()->books;
    // The pair's first book must still be in the snapshot, otherwise the second is shown as a
    // plain book.
    return std::any_of(books.begin(), books.end(), [&](const UserBook &book) { return book.id == pair->first; });
}

int ShelfItemModel::rowCount(const QModelIndex &parent) const
{
    // A list's rows have no children, so a valid parent has none.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ShelfItemModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const ShelfItem &item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // A group named "A" with 3 members reads "A · 3 本书".
        if (item.isGroup())
            return item.group().name + QStringLiteral(" · %1 本书").arg(m_store->membersOf(item.group().id).size());
        return item.book().author ? item.book().title + QStringLiteral(" · ") + *item.book().author : item.book().title;
    case IdRole:
        return item.id();
    case IsGroupRole:
        return item.isGroup();
    case TitleRole:
        return item.sortTitle();
    case AuthorRole:
        // Without an author the answer is an invalid QVariant, not an empty string.
        return item.isBook() && item.book().author ? QVariant(*item.book().author) : QVariant();
    case CoverRole:
        return item.isBook() && item.book().cover ? QVariant(*item.book().cover) : QVariant();
    case IsReadRole:
        return item.isBook() && item.book().isRead;
    case MemberCountRole:
        return item.isGroup() ? QVariant(int(m_store->membersOf(item.group().id).size())) : QVariant();
    case IsSelectedRole:
        return item.isBook() && m_store->selectedBookIDs().contains(item.book().id);
    case Qt::AccessibleTextRole:
        if (item.isGroup())
            return ShelfCards::groupAccessibleLabel(item.group(), int(m_store->membersOf(item.group().id).size()));
        if (isDraft(item))
            return ShelfCards::draftAccessibleLabel();
        return item.book().title;
    case Qt::AccessibleDescriptionRole:
        // A group card holds the fan of its covers, spoken as one element.
        if (item.isGroup())
            return ShelfCards::fanAccessibleLabel(int(m_store->membersOf(item.group().id).size()));
        if (isDraft(item))
            return {};
        return ShelfCards::bookAccessibleHint(m_store->isSelecting(),
                                              m_store->selectedBookIDs().contains(item.book().id));
    default:
        return {};
    }
}

// The base class's names are not merged in, so delegates can use just these.
QHash<int, QByteArray> ShelfItemModel::roleNames() const
{
    return {{IdRole, "id"},         {IsGroupRole, "isGroup"},       {TitleRole, "title"},
            {AuthorRole, "author"}, {CoverRole, "cover"},           {IsReadRole, "isRead"},
            {MemberCountRole, "memberCount"}, {IsSelectedRole, "isSelected"}};
}
