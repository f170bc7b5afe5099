#pragma once

// Small pictures whose headers declare far more than they hold: a PNG chunk whose length
// runs past the file, a JPEG frame of tens of thousands of pixels a side in a few hundred
// bytes. Made from a real picture of Qt's own writer, then changed where it matters.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

namespace CraftedPictures {

// PNG's checksum (CRC-32 of the type and the data).
inline quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffU;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320U & (0U - (crc & 1U)));
    }
    return ~crc;
}

// A PNG chunk of `type` holding `data`; `declared` (when not negative) is the length its
// header gives instead of the data's, and then no checksum follows.
inline QByteArray pngChunk(const QByteArray &type, const QByteArray &data, qint64 declared = -1)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(declared < 0 ? data.size() : declared), chunk.data());
    chunk += type + data;
    if (declared < 0) {
        QByteArray crc(4, '\0');
        qToBigEndian<quint32>(crc32(type + data), crc.data());
        chunk += crc;
    }
    return chunk;
}

inline QByteArray encoded(const QImage &image, const char *format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// An 8×8 PNG of one colour with `beforeData` put in before its image data and
// `afterData` after it (before its end chunk).
inline QByteArray png(const QByteArray &beforeData, const QByteArray &afterData = {})
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes = encoded(image, "png");
    const qsizetype end = bytes.size() - 12; // the end chunk: length, "IEND", checksum
    bytes.insert(end, afterData);
    bytes.insert(bytes.indexOf("IDAT") - 4, beforeData);
    return bytes;
}

// A text chunk declaring `length` bytes of which it holds a keyword and a few letters.
inline QByteArray lyingText(const QByteArray &type, qint64 length)
{
    const QByteArray held = type == "iTXt" ? QByteArray("Comment\0\0\0\0\0abc", 16) : QByteArray("Comment\0abc", 11);
    return pngChunk(type, held, length);
}

// A JPEG of 8×8 grey pixels whose frame header declares `width` × `height`.
inline QByteArray jpegDeclaring(int width, int height, bool progressive)
{
    QImage image(8, 8, QImage::Format_Grayscale8);
    image.fill(128);
    QByteArray bytes = encoded(image, "jpeg", progressive);
    const qsizetype frame = bytes.indexOf(progressive ? QByteArray("\xff\xc2", 2) : QByteArray("\xff\xc0", 2));
    if (frame < 0)
        return {};
    qToBigEndian<quint16>(quint16(height), bytes.data() + frame + 5);
    qToBigEndian<quint16>(quint16(width), bytes.data() + frame + 7);
    return bytes;
}

} // namespace CraftedPictures
