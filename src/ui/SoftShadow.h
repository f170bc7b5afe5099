#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>

class QPainter;

// A blurred drop shadow of a rounded rectangle, painted by the widget that holds the
// shape (a graphics effect would also blur an embedded web view).
namespace SoftShadow {

// Paints the shadow of the rounded rectangle `shape` (corner `radius`), blurred by
// `blur` logical pixels and moved by `offset`, in `color`.
void paint(QPainter &painter, const QRectF &shape, qreal radius, qreal blur, QPointF offset, const QColor &color);

// The shadow as an image of `shape`'s size plus `blur` on every side (alpha only in
// the colour's alpha).
QImage image(QSizeF shape, qreal radius, qreal blur, const QColor &color);

} // namespace SoftShadow
