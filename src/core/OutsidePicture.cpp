#include "core/OutsidePicture.h"

#include <QBuffer>
#include <QImageReader>

namespace OutsidePicture {

bool isRaster(QImageReader &reader)
{
    // Handler names, as Qt's and KDE's image plugins call them.
    static const QList<QByteArray> raster{"png", "jpeg", "jpg", "gif", "webp", "bmp",
                                          "tiff", "tif", "heif", "heic", "avif"};
    reader.setDecideFormatFromContent(true);
    return raster.contains(reader.format().toLower());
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
