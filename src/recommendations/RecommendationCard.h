#pragma once

#include <QAbstractButton>
#include <QMargins>
#include <QPointer>

class QPainter;
class QVariantAnimation;

// The clickable frame of one entry: a thin rounded outline and a soft shadow, no fill
// of its own, lifted by a point with a stronger outline and shadow while the pointer
// is inside its outline. The content widget fills the card's width at its own height; it takes
// no clicks, so a click anywhere inside the outline is the card's.
class RecommendationCard : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 14;
    static constexpr int kHoverMs = 160;

    explicit RecommendationCard(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    bool isHovered() const { return m_hovered; }
    // 0 at rest, 1 hovered; in between while the change animates.
    qreal hoverProgress() const { return m_progress; }

    // Room around the card's shape for its shadow; part of the widget.
    static QMargins shadowMargins();
    // Paints the outline and shadow of a card whose shape is `shape`, at hover
    // `progress`: also for views that draw cards themselves (list delegates).
    static void paintFrame(QPainter &painter, const QRectF &shape, qreal progress);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    bool event(QEvent *event) override;

private:
    void setHovered(bool hovered);
    void placeContent();
    QRect shapeRect() const;

    QPointer<QWidget> m_content;
    bool m_hovered = false;
    qreal m_progress = 0;
    QVariantAnimation *m_animation;
};
