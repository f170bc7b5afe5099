#pragma once

#include <QColor>

class QWidget;

// The application's five own colours, each with a light and a dark value. Values are
// chosen at the moment they are read by the appearance the palette shows, so views that
// read them while painting (or on QEvent::PaletteChange) follow a change of appearance.
namespace AppTheme {

QColor button();
QColor background();
QColor text();
QColor secondaryText();
QColor border();

// True when the application palette is a dark one.
bool isDark();

// Light or dark value by the current appearance (0xRRGGBB values).
QColor adaptive(quint32 light, quint32 dark);

// `color` with its alpha replaced by `opacity` (0..1).
QColor withOpacity(QColor color, qreal opacity);

} // namespace AppTheme
