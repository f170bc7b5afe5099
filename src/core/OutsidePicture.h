#pragma once

#include <QByteArray>
#include <QImage>

class QImageReader;

// Pictures from outside (answers, pasted data, files the reader picks) are read in
// raster formats only. Qt's SVG reader opens the local files an SVG names
// (<image href="/…">), so an SVG from outside is no picture here; the application's
// own symbols are drawn from its resources by Symbols, not through this.
namespace OutsidePicture {

// Decides `reader`'s format from its data alone (never from a file name's suffix or
// a format set before) and tells whether that is a raster format. Once it is, the
// reader reads with that format's handler and no other; otherwise it is left without
// a device (one it owned is closed), so it reads nothing. Ask before anything else
// asks the reader: a handler it has made already stays.
bool isRaster(QImageReader &reader);
// Whether `bytes` hold a picture in a raster format (its header; nothing is decoded).
bool isRaster(const QByteArray &bytes);

// The picture `bytes` hold, or a null image when they hold no raster picture.
QImage decode(const QByteArray &bytes);

} // namespace OutsidePicture
