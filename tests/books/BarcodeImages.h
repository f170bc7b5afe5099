#pragma once

// Barcode pictures made in the test with ZXing's writer, alone or in made-up photos.

#define ZX_USE_UTF8
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QImage>
#include <QList>
#include <QPainter>
#include <QRandomGenerator>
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

// A phone photo of a book's back, `width` pixels wide (4:3): grainy paper, the code
// a third of the width wide and turned by `degrees`, `copies` times one under the
// other (a second sticker of the same code). `covered` paints a band of tape across
// the middle of every copy. The grain is the same on every run.
inline QImage photo(const QString &payload, int width, qreal degrees, int copies = 1, bool covered = false)
{
    const int height = width * 3 / 4;
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator grain(width * 7 + copies);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(grain.bounded(18)) - 9;
            line[x] = qRgb(226 + n, 218 + n, 204 + n);
        }
    }
    const QImage sticker = code(ZXing::BarcodeFormat::EAN13, payload, width / 3, width / 8);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < copies; ++i) {
        const QPointF centre(width / 2.0, height * (i + 1.0) / (copies + 1.0));
        painter.save();
        painter.translate(centre);
        painter.rotate(degrees);
        const QRectF place(-sticker.width() / 2.0, -sticker.height() / 2.0, sticker.width(), sticker.height());
        painter.drawImage(place, sticker);
        if (covered)
            painter.fillRect(QRectF(-sticker.width() / 6.0, place.top(), sticker.width() / 3.0, place.height()),
                             QColor(200, 190, 170));
        painter.restore();
    }
    return image;
}

} // namespace BarcodeImages
