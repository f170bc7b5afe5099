#pragma once

// Barcode pictures made in the test with ZXing's writer.

#define ZX_USE_UTF8
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QImage>
#include <QList>
#include <QPainter>
#include <QString>

namespace BarcodeImages {

inline QImage code(ZXing::BarcodeFormat format, const QString &payload, int width, int height)
{
    const ZXing::BitMatrix bits =
        ZXing::MultiFormatWriter(format).setMargin(20).encode(payload.toStdString(), width, height);
    QImage image(bits.width(), bits.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < bits.height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < bits.width(); ++x)
            line[x] = bits.get(x, y) ? 0 : 255;
    }
    return image;
}

// Pictures one above the other on white, with a gap between them.
inline QImage stacked(const QList<QImage> &parts)
{
    int width = 0;
    int height = 0;
    for (const QImage &part : parts) {
        width = std::max(width, part.width());
        height += part.height() + 60;
    }
    QImage image(width + 80, height + 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    int y = 40;
    for (const QImage &part : parts) {
        painter.drawImage(40, y, part);
        y += part.height() + 60;
    }
    return image;
}

} // namespace BarcodeImages
