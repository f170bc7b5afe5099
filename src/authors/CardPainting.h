#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

// Drawing steps the author cards share.
namespace CardPainting {

// Draws `text` into `rect` in at most `maxLines` lines (the last cut with an
// ellipsis) from the top; returns the height used.
qreal drawLines(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, const QColor &color,
                int maxLines);

// A template symbol tinted with `color`, `side` pixels square, at `topLeft`.
void drawSymbol(QPainter &painter, const QString &name, const QPointF &topLeft, int side, const QColor &color);

// The platform's orange (ratings).
QColor orange();

} // namespace CardPainting
