#pragma once

#include "subscriptions/FeedCardText.h"

#include <QElapsedTimer>
#include <QHash>
#include <QListView>
#include <QTimer>
#include <QPersistentModelIndex>
#include <QSet>
#include <QStyledItemDelegate>

class RemoteImageModel;

// Paints the feed's cards: the hover frame, the cover (or a tinted placeholder), the
// text column and the arrow. A row's cover loads once it is painted and keeps its
// picture model while the row stays in view, whatever part of the view a frame
// repaints; a row scrolled out of view drops its request. A cover that failed is not
// asked for again. Size hints are kept per entry and width.
class FeedCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kInset = 28;    // left and right of every card, from the list's edges
    static constexpr int kPadding = 18;  // inside the card
    static constexpr int kCoverWidth = 100;
    static constexpr int kCoverHeight = 126;
    static constexpr qreal kRadius = 14;
    static constexpr int kTopInset = 16;    // above the first card
    static constexpr int kBottomInset = 28; // below the last card
    static constexpr int kHoverMs = 160;    // the lift eases in and out over this

    explicit FeedCardDelegate(QListView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The list view brackets each paint of its viewport with these.
    void beginFrame();
    void endFrame();
    int paintedInLastFrame() const { return m_paintedLastFrame; }
    // Picture loads wanted right now (rows painted in the last frame that have a cover).
    int activeCovers() const;
    // Covers that failed to load; they show the placeholder from then on.
    int failedCovers() const { return int(m_failed.size()); }
    int sizeHintCalls() const { return m_sizeHintCalls; }
    void clearSizeCache() { m_sizes.clear(); }

    // The card's height for its texts at `width` (the card's own width).
    static int cardHeight(const FeedCardText &card, int width, const QFont &base);
    // The card of a row in the viewport, at rest.
    QRect cardRect(const QModelIndex &index) const;
    // The hover lift of a card now: 0 at rest, 1 hovered, between while it eases.
    qreal hoverProgress(const QString &id) const;

private:
    struct Lift {
        qreal from = 0;
        bool hovered = false;
        QElapsedTimer since;
    };
    // Records the card's hover state as painted and returns its lift.
    qreal liftFor(const QString &id, bool hovered) const;
    // Space above and below the card in its row: the list's insets at its ends.
    QMargins rowInsets(const QModelIndex &index) const;

    struct Cover {
        RemoteImageModel *model = nullptr;
        QPersistentModelIndex index; // the row it is drawn in
    };
    // Null for a source that failed before.
    RemoteImageModel *coverFor(const QModelIndex &index, const QString &id, const QString &source) const;

    QListView *m_view;
    mutable QHash<QString, QPair<int, int>> m_sizes; // id -> (width, height)
    mutable QHash<QString, Cover> m_covers;          // id -> its cover
    mutable QSet<QString> m_failed;                  // sources
    mutable int m_paintedThisFrame = 0;
    int m_paintedLastFrame = 0;
    mutable int m_sizeHintCalls = 0;
    mutable QHash<QString, Lift> m_lifts;
    QTimer m_liftTicker;
};

// The list of the feed page: brackets its paints for the delegate. Reachable from
// the keyboard: Tab brings the focus (to the first card when none is current), the
// arrows move it, Return or Enter opens the current card.
class FeedListView : public QListView {
    Q_OBJECT
public:
    explicit FeedListView(QWidget *parent = nullptr);
    FeedCardDelegate *cardDelegate() const { return m_delegate; }

Q_SIGNALS:
    // Return or Enter on the current card.
    void openRequested(const QModelIndex &index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    FeedCardDelegate *m_delegate;
};
