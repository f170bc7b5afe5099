#pragma once

#include "subscriptions/FeedCardText.h"
#include "subscriptions/SubscriptionFeedItem.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QStringList>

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

    // Rows are inserted and removed, never reset: the rows already given to the view
    // stay given (with the scroll position), and rows whose texts changed (new read
    // marks, another author list) are renewed.
    void setItems(const QList<SubscriptionFeedItem> &items, const QList<SubscribedAuthor> &authors,
                  const QSet<QString> &readIDs);
    // The same, with the entries' ids already at hand (ids.at(i) == items.at(i).id()).
    void setItems(const QList<SubscriptionFeedItem> &items, const QStringList &ids,
                  const QList<SubscribedAuthor> &authors, const QSet<QString> &readIDs);
    const QList<SubscriptionFeedItem> &items() const { return m_items; }
    const QString &id(int row) const { return m_ids.at(row); }
    const QList<SubscribedAuthor> &authors() const { return m_authors; }
    const FeedCardText &card(int row) const;
    // Rows whose card texts were worked out so far.
    int preparedCount() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    // Renews the cards of the given rows whose texts changed; the ids are m_ids.
    void updateTexts(const QList<SubscriptionFeedItem> &items, const QList<SubscribedAuthor> &authors,
                     const QSet<QString> &readIDs);

    QList<SubscriptionFeedItem> m_items;
    QStringList m_ids;
    QList<SubscribedAuthor> m_authors;
    QSet<QString> m_readIDs;
    mutable QList<std::optional<FeedCardText>> m_cards;
    int m_rows = 0; // the rows given to views so far
};
