#include "core/OutsidePicture.h"

#include <QBuffer>
#include <QImageReader>

namespace OutsidePicture {

bool isRaster(QImageReader &reader)
{
    // Handler names, as Qt's and KDE's image plugins call them.
    static const QList<QByteArray> raster{"png", "jpeg", "jpg", "gif", "webp", "bmp",
                                          "tiff", "tif", "heif", "heic", "avif"};
    // Qt keeps a format set on the reader before (and the one given when it was made)
    // and reports that one, whatever handler the content picks; a reader of our own,
    // told nothing, asks the content alone (no file suffix either). It peeks: the
    // device stays where it was.
    QIODevice *device = reader.device();
    QByteArray format;
    if (device) {
        QImageReader probe(device);
        probe.setDecideFormatFromContent(true);
        format = probe.format().toLower();
    }
    if (!raster.contains(format)) {
        // Nothing is left to read with, should a caller read anyway.
        reader.setDevice(nullptr);
        return false;
    }
    // That format's handler reads, and no other.
    reader.setFormat(format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    return true;
}

bool isRaster(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    return isRaster(reader);
}

QImage decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    return isRaster(reader) ? reader.read() : QImage();
}

} // namespace OutsidePicture
