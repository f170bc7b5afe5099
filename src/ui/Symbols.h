#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The application's symbol set: one bundled line icon per symbol name that the
// pages use ("xmark", "sidebar.left", ...). Icons are templates drawn in black and
// tinted on use, so a symbol takes the colour of the text around it.
namespace Symbols {

// True when a bundled icon exists for `name`.
bool has(const QString &name);

// Every bundled symbol name.
QStringList names();

// The symbol tinted with `color` at `size` logical pixels for the given device pixel
// ratio. A null pixmap for an unknown name.
QPixmap pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio = 1.0);

// An icon with pixmaps at the usual sizes, tinted with `color` (the application
// palette's text colour when none is given). A null icon for an unknown name.
QIcon icon(const QString &name, const QColor &color = QColor());

} // namespace Symbols
