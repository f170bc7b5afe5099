#pragma once

#include <QRect>

class QPainter;

// The frame of a popover drawn inside the window: a rounded card with an arrow at its
// bottom edge pointing down at the anchor, a soft shadow below and a thin border.
// `rect` is the widget's rectangle; the arrow takes `arrowHeight` of it at the bottom.
void paintPopoverFrame(QPainter &painter, const QRect &rect, qreal radius, int arrowX, int arrowHeight,
                       int arrowHalfWidth);
