#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <functional>

// The application's symbol set: one bundled line icon per symbol name that the
// pages use ("xmark", "sidebar.left", ...). Icons are templates drawn in black and
// tinted on use, so a symbol takes the colour of the text around it.
namespace Symbols {

// True when a bundled icon exists for `name`.
bool has(const QString &name);

// Every bundled symbol name.
QStringList names();

// The symbol tinted with `color` at `size` logical pixels for the given device pixel
// ratio, from a small cache shared by all threads: cards painted on worker threads
// use it. A null image for an unknown name.
QImage image(const QString &name, int size, const QColor &color, qreal devicePixelRatio = 1.0);
// The same as a pixmap, for labels and widgets. A null pixmap for an unknown name.
QPixmap pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio = 1.0);

// The symbol as an icon tinted when it is drawn: with `color` when one is given, else
// with the application palette's text colour as it is at that moment (its disabled
// text colour for a disabled icon, its highlighted text colour for a selected one),
// so an appearance change recolours every icon at its next paint. A disabled icon is
// the tint dimmed, drawn plainly. A null icon for an unknown name.
QIcon icon(const QString &name, const QColor &color = QColor());
// As above, with the tint read from `color` at every paint.
QIcon icon(const QString &name, std::function<QColor()> color);

} // namespace Symbols
