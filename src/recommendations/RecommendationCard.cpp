/*
 * Frames a content widget as a button and animates its hover state. One number, m_progress, runs
 * from 0 to 1 and sets the lift, the shadow and the outline together. Pointer events merely choose
 * its target through setHovered; the animation then writes each step, moves the content and asks
 * for a repaint. Painting, placing, hovering and clicking all start from shapeRect, the widget
 * less its shadow margins, and the height calculation adds the same margins back.
 */
#include "recommendations/RecommendationCard.h"

#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/HoverCard.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

// A content of fixed height keeps it; otherwise its height for the width, else its hint.
int contentHeight(const QWidget *content, int width)
{
    // A fixed height sets both limits to one value, for example 154. An unconstrained widget has 0
    // and QWIDGETSIZE_MAX and goes on to the next test.
    if (content->minimumHeight() == content->maximumHeight())
        return content->maximumHeight();
    return content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
}

} // namespace

RecommendationCard::RecommendationCard(QWidget *content, QWidget *parent)
    : QAbstractButton(parent), m_content(content), m_animation(new QVariantAnimation(this))
{
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    // Hover follows the pointer inside the outline, not in the shadow room around it.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    if (m_content) {
        // The card owns the content from here on. m_content is a guarded pointer, so content
        // deleted earlier reads as null and the card goes on as an empty frame.
        m_content->setParent(this);
        // Clicks on the content, also on its empty parts, are the card's.
        m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_animation->setDuration(kHoverMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toReal();
        placeContent();
        update();
    });
    // The height is fixed but depends on the width, so a layout has to ask heightForWidth for it
    // after settling the width.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QMargins RecommendationCard::shadowMargins()
{
    // Room for most of the hovered shadow (blur 12, 6 down); grids space cards by the
    // gap they want less these margins.
    return {8, 6, 8, 10};
}

QRect RecommendationCard::shapeRect() const
{
    return rect().marginsRemoved(shadowMargins());
}

// The painter may belong to a list delegate, so the antialiasing hint set for the shadow is undone
// again. The outline's path lies half a unit inside the shape: a line one unit wide then stays
// within the shape's edge.
void RecommendationCard::paintFrame(QPainter &painter, const QRectF &shape, qreal progress)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    HoverCard::paintShadow(painter, shape, kRadius, progress);
    painter.restore();
    HoverCard::paintOutline(painter, shape.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, progress);
}

void RecommendationCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The frame moves up by a fraction during the animation, at most by one unit, which the top
    // margin of 6 has room for.
    const QRectF shape = QRectF(shapeRect()).translated(0, -m_progress);
    paintFrame(painter, shape, m_progress);
    if (FocusRing::shows(this))
        FocusRing::paint(painter, shape, kRadius);
}

void RecommendationCard::placeContent()
{
    if (!m_content)
        return;
    const QRect shape = shapeRect();
    // Full width, the content's own height, lifted with the card.
    const int height = contentHeight(m_content, shape.width());
    // Widget positions are whole numbers, so the content jumps by one when the progress reaches
    // 0.5 while the painted frame glides. The lower bound of 0 catches the -1 that a widget
    // without a size hint reports.
    m_content->setGeometry(shape.x(), shape.y() - qRound(m_progress), shape.width(), std::max(height, 0));
}

void RecommendationCard::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    placeContent();
}

QSize RecommendationCard::sizeHint() const
{
    const QMargins margins = shadowMargins();
    const QSize content = m_content ? m_content->sizeHint() : QSize(0, 0);
    return content.grownBy(margins);
}

QSize RecommendationCard::minimumSizeHint() const
{
    const QMargins margins = shadowMargins();
    const QSize content = m_content ? m_content->minimumSizeHint().expandedTo(QSize(0, 0)) : QSize(0, 0);
    return QSize(content.width(), heightForWidth(content.width() + margins.left() + margins.right()))
        .expandedTo(QSize(margins.left() + margins.right(), margins.top() + margins.bottom()));
}

bool RecommendationCard::hasHeightForWidth() const
{
    return true;
}

// With content of fixed height 154 the result is 6 + 154 + 10 = 170 at any width. Otherwise the
// content is asked with the width less 16, which is what placeContent will give it.
int RecommendationCard::heightForWidth(int width) const
{
    const QMargins margins = shadowMargins();
    int height = 0;
    if (m_content) {
        const int inner = width - margins.left() - margins.right();
        height = contentHeight(m_content, inner);
    }
    return height + margins.top() + margins.bottom();
}

// QAbstractButton asks this for presses and releases, so the shadow room does not click. The area
// is the resting shape and does not move with the lift.
bool RecommendationCard::hitButton(const QPoint &pos) const
{
    return shapeRect().contains(pos);
}

// Called for every mouse move, so an unchanged state must return early or the animation would
// restart each time. A reversal starts from the present progress: leaving at 0.4 runs from 0.4 to
// 0 without a jump.
void RecommendationCard::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    m_animation->stop();
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(hovered ? 1.0 : 0.0);
    m_animation->start();
}

void RecommendationCard::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // The pointer normally enters through the shadow room, which is not a hover yet;
    // mouseMoveEvent turns it on once the outline is crossed.
    setHovered(shapeRect().contains(event->position().toPoint()));
}

void RecommendationCard::mouseMoveEvent(QMouseEvent *event)
{
    QAbstractButton::mouseMoveEvent(event);
    setHovered(shapeRect().contains(event->position().toPoint()));
}

void RecommendationCard::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

bool RecommendationCard::event(QEvent *event)
{
    // Enter and Return click, as every control of ours does.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            click();
            return true;
        }
    }
    // The focus ring is drawn in paintEvent, so gaining or losing the focus needs a repaint.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    return QAbstractButton::event(event);
}
