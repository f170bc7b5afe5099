#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

class QPainter;
class QVariantAnimation;

// A card that answers the pointer: a rounded rectangle without a fill of its own,
// edged by a 1-pixel line in AppTheme.border that turns AppTheme.button at 45 %
// opacity while the pointer is over it, lifted by 1 pixel, its shadow deepening
// from 4 % black (blur 5, 2 down) to 12 % (blur 12, 6 down); every change eases out
// over 0.16 seconds.
//
// A shadow reaches beyond its card, where the card cannot paint: the widget that
// holds the cards paints their shadows behind them with paintShadows(), so that the
// layout's spacing stays the space between the cards themselves.
class HoverCard : public QWidget {
    Q_OBJECT
public:
    // `padding` is the space between the edge and the content, on every side.
    HoverCard(qreal radius, int padding, QWidget *parent = nullptr);

    qreal radius() const { return m_radius; }
    bool isHovered() const { return m_hovered; }
    // 0 at rest, 1 hovered; runs between them while the change is animated.
    qreal hoverProgress() const { return m_progress; }
    // Changes the hover state as the pointer does (animated).
    void setHovered(bool hovered);

    // The card's outline in its own coordinates, lifted by the hover.
    QRectF outline() const;
    qreal lift() const { return m_progress; }

    // Paints the shadows of every visible HoverCard inside `host` (found at any depth),
    // in host coordinates.
    static void paintShadows(QPainter &painter, QWidget *host);
    static void paintShadow(QPainter &painter, const QRectF &outline, qreal radius, qreal progress);
    // The 1-pixel outline along `outline` at hover `progress` (0 at rest, 1 hovered):
    // also for cards that views draw themselves.
    static void paintOutline(QPainter &painter, const QRectF &outline, qreal radius, qreal progress);

Q_SIGNALS:
    void hoverProgressChanged();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setProgress(qreal progress);
    void applyMargins();

    qreal m_radius;
    int m_padding;
    bool m_hovered = false;
    qreal m_progress = 0;
    int m_appliedLift = 0;
    QVariantAnimation *m_animation;
};
