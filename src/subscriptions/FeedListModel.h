#pragma once

#include "subscriptions/FeedCardText.h"
#include "subscriptions/SubscriptionFeedItem.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>

#include <optional>

// The listed feed entries with the texts of their cards, worked out when a row is
// first asked for, so that a long feed costs only what is shown. Rows come a page at
// a time: the view asks for more as it scrolls to the end, so a long feed is laid out
// no further than it is read.
class FeedListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { CardRole = Qt::UserRole + 1, IdRole, ImageRole };
    static constexpr int kPageSize = 40;

    using QAbstractListModel::QAbstractListModel;

    // A list of the same ids keeps the rows (and the scroll position) and only
    // renews their texts, as after new read marks.
    void setItems(const QList<SubscriptionFeedItem> &items, const QList<SubscribedAuthor> &authors,
                  const QSet<QString> &readIDs);
    const QList<SubscriptionFeedItem> &items() const { return m_items; }
    const FeedCardText &card(int row) const;
    // Rows whose card texts were worked out so far.
    int preparedCount() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<SubscriptionFeedItem> m_items;
    QList<SubscribedAuthor> m_authors;
    QSet<QString> m_readIDs;
    mutable QList<std::optional<FeedCardText>> m_cards;
    int m_rows = 0; // the rows given to views so far

};
