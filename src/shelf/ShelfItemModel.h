#pragma once

#include "shelf/ShelfStore.h"
#include "ui/CardKeyRows.h"

#include <QAbstractListModel>

// The shelf's items as a list for the grid: one row per displayed item. Spoken texts
// are Qt::AccessibleTextRole (the label) and Qt::AccessibleDescriptionRole (the hint).
// Its rows by id (IdRole) are the store's, made with the list.
class ShelfItemModel : public QAbstractListModel, public CardKeyedModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        IsGroupRole,
        TitleRole,  // the book's title or the group's name
        AuthorRole, // books only
        CoverRole,  // books only
        IsReadRole,
        MemberCountRole, // groups only
        IsSelectedRole,
    };

    explicit ShelfItemModel(ShelfStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const ShelfItem &itemAt(int row) const { return m_items.at(row); }
    std::shared_ptr<const CardKeyRows> keyRows() const override { return m_rows; }

private:
    // The book dropped on, shown as the card of the group being named.
    bool isDraft(const ShelfItem &item) const;

    ShelfStore *m_store;
    QList<ShelfItem> m_items;
    std::shared_ptr<const ShelfItemRows> m_rows;
};
