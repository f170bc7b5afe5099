/*
 * Resolves pairs of light and dark values to colours. The named colours ask isDark() on every
 * call, and that reads the application's palette, so nothing is cached and installing another
 * palette is enough to switch them. palette() takes the appearance as an argument instead, because
 * its result is what isDark() will judge once installed. The desktop's flag is separate and
 * decides only the tray symbol's colour.
 */
#include "ui/AppTheme.h"

#include <QGuiApplication>

namespace AppTheme {

namespace {
bool g_desktopDark = false;
} // namespace

bool desktopIsDark() { return g_desktopDark; }
// Only stores the flag: a symbol already drawn keeps its colour until trayGlyph() is read again.
void setDesktopIsDark(bool dark) { g_desktopDark = dark; }
QColor trayGlyph() { return of(kText, g_desktopDark); }

bool isDark()
{
    return isDark(QGuiApplication::palette());
}

bool isDark(const QPalette &palette)
{
    // Dark means that the text is lighter than the window. The dark theme compares 33 with about
    // 244, the light one about 254 with 28. Equal values count as light.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QColor of(Pair pair, bool dark)
{
    return QColor(QRgb(dark ? pair.dark : pair.light)); // opaque: QColor(QRgb) ignores alpha
}

QColor adaptive(quint32 light, quint32 dark)
{
    return of({light, dark}, isDark());
}

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

QColor button() { return of(kButton, isDark()); }
QColor background() { return of(kBackground, isDark()); }
QColor text() { return of(kText, isDark()); }
QColor secondaryText() { return of(kSecondaryText, isDark()); }
QColor border() { return of(kBorder, isDark()); }

QColor sidebarBackground() { return adaptive(0xF3F5EF, 0x1B1C1A); }
QColor groupedBackground() { return adaptive(0xF4F5F1, 0x1A1A1A); }
QColor cardBackground() { return of(kCardBackground, isDark()); }
// Translucent, so the line takes on some of the surface beneath it.
QColor separator() { return withOpacity(secondaryText(), 0.22); }
QColor destructive() { return adaptive(0xD92D20, 0xF97066); }
QColor systemRed() { return adaptive(0xFF3B30, 0xFF453A); }
QColor systemGrey() { return adaptive(0x8E8E93, 0x8E8E93); }

QPalette palette(bool dark)
{
    const QColor window = of(kBackground, dark);
    const QColor text = of(kText, dark);
    const QColor accent = of(kButton, dark);
    const QColor secondary = of(kSecondaryText, dark);
    const QColor border = of(kBorder, dark);
    QPalette palette;
    // setColor() without a group writes the active, inactive and disabled colours together. The
    // overrides for disabled widgets must therefore follow the general colours, or they would be
    // overwritten.
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, dark ? QColor(0x2A, 0x2A, 0x2A) : QColor(0xFF, 0xFF, 0xFF));
    palette.setColor(QPalette::AlternateBase, dark ? QColor(0x26, 0x26, 0x26) : QColor(0xF6, 0xF7, 0xF4));
    palette.setColor(QPalette::ToolTipBase, dark ? QColor(0x33, 0x33, 0x33) : QColor(0xFF, 0xFF, 0xF2));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, secondary);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, dark ? QColor(0x2C, 0x2C, 0x2C) : QColor(0xF4, 0xF5, 0xF2));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, accent);
    // The accent is a light tone in the dark appearance and a deep one in the light appearance, so
    // the text on it goes the opposite way.
    palette.setColor(QPalette::HighlightedText, dark ? QColor(0x11, 0x18, 0x27) : Qt::white);
    palette.setColor(QPalette::Link, accent);
    // A factor of 120 divides the brightness by 1.2: the light accent's value falls from 100 to
    // about 83.
    palette.setColor(QPalette::LinkVisited, accent.darker(120));
    palette.setColor(QPalette::Mid, border);
    palette.setColor(QPalette::Midlight, border);
    palette.setColor(QPalette::Dark, dark ? QColor(0x15, 0x15, 0x15) : QColor(0xA0, 0xA4, 0xAB));
    palette.setColor(QPalette::Light, dark ? QColor(0x3A, 0x3A, 0x3A) : QColor(0xFF, 0xFF, 0xFF));
    // The style draws an etched copy of a disabled text (a menu item's) in this colour,
    // a white ghost in dark mode: disabled texts are drawn plainly instead.
    palette.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0, 90));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, secondary);
    return palette;
}

QFont font(const QFont &base, int pixelSize, QFont::Weight weight)
{
    // Works on a copy: family and style come from `base`, while the pixel size replaces any point
    // size it had.
    QFont result = base;
    result.setPixelSize(pixelSize);
    result.setWeight(weight);
    return result;
}

} // namespace AppTheme
