/*
 * Joins a rounded card and a triangle into one outline, then paints it as three shadow copies, a
 * fill and a border.
 */
#include "ui/PopoverFrame.h"

#include "ui/AppTheme.h"

#include <QPainter>
#include <QPainterPath>

void paintPopoverFrame(QPainter &painter, const QRect &rect, qreal radius, int arrowX, int arrowHeight,
                       int arrowHalfWidth)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // With a height of 100, top 0 and arrowHeight 8, the card spans 1 to 91 and the tip lies at
    // 99.
    const QRectF card = QRectF(rect).adjusted(1, 1, -1, -1 - arrowHeight);
    QPainterPath shape;
    shape.addRoundedRect(card, radius, radius);
    QPainterPath arrow;
    // The one-pixel overlap lets the union merge both shapes without a seam.
    arrow.moveTo(arrowX - arrowHalfWidth, card.bottom() - 1);
    arrow.lineTo(arrowX, card.bottom() + arrowHeight);
    arrow.lineTo(arrowX + arrowHalfWidth, card.bottom() - 1);
    arrow.closeSubpath();
    shape = shape.united(arrow);
    // A soft shadow, then the card.
    for (int i = 1; i <= 3; ++i)
        painter.fillPath(shape.translated(0, i), QColor(0, 0, 0, 10));
    painter.fillPath(shape, AppTheme::cardBackground());
    painter.setPen(QPen(AppTheme::border(), 1));
    painter.drawPath(shape);
}
