/*
 * Draws a loading placeholder: a faint rounded fill with a soft band of light crossing it. A
 * looping animation runs the offset from -1 to 1, and each step stores it and asks for a repaint.
 * The animation runs between the show and hide events. The static functions take the offset as an
 * argument, so views without this widget can draw the same picture.
 */
#include "ui/ImageSkeleton.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

ImageSkeleton::ImageSkeleton(qreal cornerRadius, QWidget *parent)
    : QWidget(parent), m_cornerRadius(cornerRadius), m_animation(new QVariantAnimation(this))
{
    setAccessibleName(QStringLiteral("图片加载中"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_animation->setStartValue(-1.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(kSweepMs);
    // A loop count of -1 repeats until hideEvent() stops it.
    m_animation->setLoopCount(-1);
    m_animation->setEasingCurve(QEasingCurve::Linear);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shimmerOffset = value.toReal();
        update();
    });
}

void ImageSkeleton::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    update();
}

bool ImageSkeleton::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

QRectF ImageSkeleton::highlightRect(const QSizeF &size, qreal offset)
{
    const qreal w = size.width();
    // For a width of 200 the band is 150 wide and travels 360 each way: at -1 it spans -335 to
    // -185, at 1 it spans 385 to 535. Both ends lie outside the shape, so the jump back to the
    // start of a loop is not seen. The minimum of 36 applies below a width of 48.
    const qreal band = std::max<qreal>(36, 0.75 * w);
    const qreal travel = std::max<qreal>(80, 1.8 * w);
    const qreal centre = w / 2 + travel * offset;
    return {centre - band / 2, 0, band, size.height()};
}

namespace {

void paintBand(QPainter &painter, const QRectF &rect, qreal offset, const QColor &windowText)
{
    QRectF band = ImageSkeleton::highlightRect(rect.size(), offset).translated(rect.topLeft());
    QLinearGradient gradient(band.topLeft(), band.topRight());
    QColor shine = windowText;
    shine.setAlphaF(0.0f);
    // The stops differ only in alpha, so the band rises from nothing to 10 % in the middle and
    // fades out again.
    gradient.setColorAt(0, shine);
    shine.setAlphaF(0.1f);
    gradient.setColorAt(0.5, shine);
    shine.setAlphaF(0.0f);
    gradient.setColorAt(1, shine);
    painter.fillRect(band, gradient);
}

// Leaves antialiasing and the clip set on the painter, so callers put save() and restore() around
// it.
QPainterPath clipTo(QPainter &painter, const QRectF &rect, qreal cornerRadius)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.setClipPath(shape);
    return shape;
}

} // namespace

void ImageSkeleton::paint(QPainter &painter, const QRectF &rect, qreal cornerRadius, qreal offset,
                          const QPalette &palette)
{
    paint(painter, rect, cornerRadius, offset, palette.color(QPalette::PlaceholderText),
          palette.color(QPalette::WindowText));
}

void ImageSkeleton::paint(QPainter &painter, const QRectF &rect, qreal cornerRadius, qreal offset,
                          const QColor &placeholderText, const QColor &windowText)
{
    painter.save();
    const QPainterPath shape = clipTo(painter, rect, cornerRadius);
    QColor base = placeholderText;
    base.setAlphaF(0.12f);
    // The fill goes down first and the band blends over it; paintHighlight() depends on this order
    // to match a full paint().
    painter.fillPath(shape, base);
    paintBand(painter, rect, offset, windowText);
    painter.restore();
}

void ImageSkeleton::paintHighlight(QPainter &painter, const QRectF &rect, qreal cornerRadius, qreal offset,
                                   const QColor &windowText)
{
    const QRectF band = highlightRect(rect.size(), offset).translated(rect.topLeft());
    // Skips the painter work while the band is off the shape: at a width of 200 that is any offset
    // beyond about 0.49 either way.
    if (!band.intersects(rect))
        return;
    painter.save();
    clipTo(painter, rect, cornerRadius);
    paintBand(painter, rect, offset, windowText);
    painter.restore();
}

void ImageSkeleton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect(), m_cornerRadius, m_shimmerOffset, palette());
}

void ImageSkeleton::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each showing begins with the band outside on the left, not where the last one stopped.
    m_shimmerOffset = -1;
    m_animation->start();
}

void ImageSkeleton::hideEvent(QHideEvent *event)
{
    m_animation->stop();
    QWidget::hideEvent(event);
}
