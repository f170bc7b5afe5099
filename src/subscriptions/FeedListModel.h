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
    // The same for the entries at `positions` of `source`, with their ids at hand
    // (ids.at(i) == source.at(positions.at(i)).id()). The source list is shared, not
    // copied: only the rows given to the view hold copies of their entries.
    void setItems(const QList<SubscriptionFeedItem> &source, const QList<qsizetype> &positions,
                  const QStringList &ids, const QList<SubscribedAuthor> &authors, const QSet<QString> &readIDs);
    // A listed entry, given to the view or not.
    const SubscriptionFeedItem &item(int row) const;
    const QString &id(int row) const { return m_ids.at(row); }
    const QList<SubscribedAuthor> &authors() const { return m_authors; }
    // The card of a row given to the view.
    const FeedCardText &card(int row) const;
    // Rows whose card texts were worked out so far.
    int preparedCount() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    // Renews the given rows whose entries or texts changed (m_source, m_positions and
    // m_ids hold the new list).
    void updateTexts(const QList<SubscribedAuthor> &authors, const QSet<QString> &readIDs);
    void replaceSource(const QList<SubscriptionFeedItem> &source);

    QList<SubscriptionFeedItem> m_source; // shared with whoever listed the entries
    QList<qsizetype> m_positions;         // of every listed row in m_source
    QStringList m_ids;                    // of every listed row
    QList<SubscriptionFeedItem> m_given;  // the entries of the given rows
    QList<SubscribedAuthor> m_authors;
    QSet<QString> m_readIDs;
    mutable QList<std::optional<FeedCardText>> m_cards; // of the given rows
    int m_rows = 0; // the rows given to views so far
};
