#pragma once

#include "subscriptions/FeedCardText.h"

#include <QHash>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>

class RemoteImageModel;

// Paints the feed's cards: the hover frame, the cover (or a tinted placeholder), the
// text column and the arrow. Covers load only for rows painted in the current frame;
// a row scrolled out of view drops its picture request. Size hints are kept per row
// and width until the rows change.
class FeedCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kInset = 28;    // left and right of every card
    static constexpr int kPadding = 18;  // inside the card
    static constexpr int kCoverWidth = 100;
    static constexpr int kCoverHeight = 126;
    static constexpr qreal kRadius = 14;

    explicit FeedCardDelegate(QListView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The list view brackets each paint of its viewport with these.
    void beginFrame();
    void endFrame();
    int paintedInLastFrame() const { return m_paintedLastFrame; }
    // Picture loads wanted right now (rows painted in the last frame that have a cover).
    int activeCovers() const;
    int sizeHintCalls() const { return m_sizeHintCalls; }
    void clearSizeCache() { m_sizes.clear(); }

    // The card's height for its texts at `width` (the whole row's width).
    static int cardHeight(const FeedCardText &card, int width, const QFont &base);

private:
    RemoteImageModel *coverFor(const QString &id, const QString &source) const;

    QListView *m_view;
    mutable QHash<QString, QPair<int, int>> m_sizes; // id -> (width, height)
    mutable QHash<QString, RemoteImageModel *> m_covers;
    mutable QSet<QString> m_painted;
    mutable int m_paintedThisFrame = 0;
    int m_paintedLastFrame = 0;
    mutable int m_sizeHintCalls = 0;
};

// The list of the feed page: brackets its paints for the delegate.
class FeedListView : public QListView {
    Q_OBJECT
public:
    explicit FeedListView(QWidget *parent = nullptr);
    FeedCardDelegate *cardDelegate() const { return m_delegate; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FeedCardDelegate *m_delegate;
};
