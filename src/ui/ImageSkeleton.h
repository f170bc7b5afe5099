#pragma once

#include <QRectF>
#include <QWidget>

class QVariantAnimation;

// The placeholder shown while a picture loads: a faint rounded shape with a
// highlight sweeping from left to right every 1.15 s while it is on screen.
class ImageSkeleton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSweepMs = 1150;

    explicit ImageSkeleton(qreal cornerRadius = 8, QWidget *parent = nullptr);

    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    // -1 (left, outside) .. 1 (right, outside).
    qreal shimmerOffset() const { return m_shimmerOffset; }
    bool isAnimating() const;

    // The highlight band for a placeholder of `size` at `offset`: max(36, 0.75 W) wide,
    // moved by max(80, 1.8 W) x offset from the centre.
    static QRectF highlightRect(const QSizeF &size, qreal offset);

    // Draws a placeholder into `rect` (also used by views that paint one themselves), in
    // the colours of `palette`: its placeholder text and window text.
    static void paint(QPainter &painter, const QRectF &rect, qreal cornerRadius, qreal offset, const QPalette &palette);
    // The same in those two colours, given as they are: for painting off the GUI thread,
    // which reads no palette.
    static void paint(QPainter &painter, const QRectF &rect, qreal cornerRadius, qreal offset,
                      const QColor &placeholderText, const QColor &windowText);
    // Only the highlight at `offset`, over a still placeholder paint() drew at -1: the
    // two together give what paint() draws at `offset`.
    static void paintHighlight(QPainter &painter, const QRectF &rect, qreal cornerRadius, qreal offset,
                               const QColor &windowText);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    qreal m_cornerRadius;
    qreal m_shimmerOffset = -1;
    QVariantAnimation *m_animation;
};
