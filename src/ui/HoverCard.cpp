/*
 * Animates a card between rest and hover, with one progress value from 0 to 1 driving its lift,
 * outline colour, shadow and inner margins. Entering or leaving starts the animation, whose ticks
 * reach setProgress(), which stores the value, moves the contents and asks for repaints. The card
 * paints only its outline; the shadow falls outside its rect, so a host widget draws it through
 * paintShadows().
 */
#include "ui/HoverCard.h"

#include "ui/AppTheme.h"
#include "ui/SoftShadow.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace {

constexpr int kAnimationMs = 160;

qreal mix(qreal from, qreal to, qreal progress)
{
    return from + (to - from) * progress;
}

QColor mix(const QColor &from, const QColor &to, qreal progress)
{
    return QColor::fromRgbF(float(mix(from.redF(), to.redF(), progress)), float(mix(from.greenF(), to.greenF(), progress)),
                            float(mix(from.blueF(), to.blueF(), progress)),
                            float(mix(from.alphaF(), to.alphaF(), progress)));
}

} // namespace

HoverCard::HoverCard(qreal radius, int padding, QWidget *parent)
    : QWidget(parent), m_radius(radius), m_padding(padding), m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(kAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setProgress(value.toReal()); });
    applyMargins();
}

void HoverCard::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    // From wherever a running change has got to, so a quick in-and-out stays smooth.
    m_animation->stop();
    // A change turned round at 0.4 runs from 0.4 back to 0, still over the full duration.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(hovered ? 1.0 : 0.0);
    m_animation->start();
}

// In the card's own coordinates. A card 50 high has its outline from 1.5 to 49.5 at rest and from
// 0.5 to 48.5 when fully lifted.
QRectF HoverCard::outline() const
{
    // One pixel at the top is kept free for the lift.
    return QRectF(rect()).adjusted(0.5, 1.5, -0.5, -0.5).translated(0, -m_progress);
}

void HoverCard::paintShadow(QPainter &painter, const QRectF &outline, qreal radius, qreal progress)
{
    const qreal blur = mix(5, 12, progress);
    const QPointF offset(0, mix(2, 6, progress));
    // The card has no fill: its shadow shows only outside it, or the inside would
    // turn grey.
    QPainterPath shape;
    shape.addRoundedRect(outline, radius, radius);
    QPainterPath outside;
    // The area reaches two blurs out, plus the offset below: 10 and 12 at rest, 24 and 30 at full
    // hover.
    outside.addRect(outline.adjusted(-2 * blur, -2 * blur, 2 * blur, 2 * blur + offset.y()));
    painter.save();
    // Intersecting keeps any clip the caller has already set on the painter.
    painter.setClipPath(outside.subtracted(shape), Qt::IntersectClip);
    SoftShadow::paint(painter, outline, radius, blur, offset, QColor::fromRgbF(0, 0, 0, float(mix(0.04, 0.12, progress))));
    painter.restore();
}

void HoverCard::paintOutline(QPainter &painter, const QRectF &outline, qreal radius, qreal progress)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(outline, radius, radius);
    const QColor border = mix(AppTheme::border(), AppTheme::withOpacity(AppTheme::button(), 0.45), progress);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}

void HoverCard::paintShadows(QPainter &painter, QWidget *host)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<HoverCard *> cards = host->findChildren<HoverCard *>();
    for (HoverCard *card : cards) {
        // Asks about visibility relative to the host, so a card hidden itself or inside a hidden
        // parent casts no shadow.
        if (!card->isVisibleTo(host))
            continue;
        const QPointF origin = card->mapTo(host, QPoint(0, 0));
        paintShadow(painter, card->outline().translated(origin), card->radius(), card->hoverProgress());
    }
    painter.restore();
}

void HoverCard::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void HoverCard::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void HoverCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintOutline(painter, outline(), m_radius, m_progress);
}

void HoverCard::setProgress(qreal progress)
{
    // qFuzzyCompare works relative to its operands and is useless near 0, so both are shifted by
    // 1.
    if (qFuzzyCompare(progress + 1, m_progress + 1))
        return;
    // The shadow is painted by the widgets beneath: they repaint around the card.
    const QRect around = geometry().adjusted(-16, -16, 16, 22);
    m_progress = progress;
    applyMargins();
    update();
    if (parentWidget())
        parentWidget()->update(around);
    Q_EMIT hoverProgressChanged();
}

void HoverCard::applyMargins()
{
    // The margins need whole pixels, so the contents jump once, when the progress reaches 0.5.
    const int lift = int(std::lround(m_progress));
    if (lift == m_appliedLift && contentsMargins().left() == m_padding)
        return;
    m_appliedLift = lift;
    // The top and bottom margins always add up to twice the padding plus 1, so the contents move
    // without changing size. With a padding of 12 they go from 13 and 12 to 12 and 13.
    setContentsMargins(m_padding, m_padding + 1 - lift, m_padding, m_padding + lift);
}
