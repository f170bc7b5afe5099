#include "ui/AppTheme.h"

#include <QGuiApplication>
#include <QPalette>

namespace AppTheme {

bool isDark()
{
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QColor adaptive(quint32 light, quint32 dark)
{
    return QColor(QRgb(isDark() ? dark : light)); // opaque: QColor(QRgb) ignores alpha
}

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

QColor button() { return adaptive(0x4F642F, 0xA9BF83); }
QColor background() { return adaptive(0xFEFFFF, 0x212121); }
QColor text() { return adaptive(0x111827, 0xF3F4F6); }
QColor secondaryText() { return adaptive(0x667085, 0x98A2B3); }
QColor border() { return adaptive(0xE4E7EC, 0x242934); }

} // namespace AppTheme
