/*
 * Paints text blocks and tinted symbols for cards and picks an orange that depends on the theme.
 * The two painting functions work on the caller's painter and take positions in logical pixels.
 */
#include "authors/CardPainting.h"

#include "ui/ClampedLabel.h"
#include "ui/Symbols.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

#include "ui/AppTheme.h"

namespace CardPainting {

qreal drawLines(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, const QColor &color,
                int maxLines)
{
    const QStringList lines = ClampedLabel::layoutLines(text, font, int(rect.width()), maxLines);
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    qreal y = rect.top();
    for (const QString &line : lines) {
        // drawText takes a baseline, so the ascent is added to the line's top.
        painter.drawText(QPointF(rect.left(), y + metrics.ascent()), line);
        y += metrics.lineSpacing();
    }
    painter.restore();
    return y - rect.top();
}

void drawSymbol(QPainter &painter, const QString &name, const QPointF &topLeft, int side, const QColor &color)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The source rectangle is in device pixels: side 18 at ratio 2 reads 36 × 36 and fills 18 ×
    // 18.
    painter.drawPixmap(QRectF(topLeft, QSizeF(side, side)), Symbols::pixmap(name, side, color, ratio),
                       QRectF(0, 0, side * ratio, side * ratio));
}

QColor orange()
{
    return AppTheme::isDark() ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
}

} // namespace CardPainting
