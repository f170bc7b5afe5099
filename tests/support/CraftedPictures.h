#pragma once

// Small pictures whose headers declare far more than they hold: a PNG chunk whose length
// runs past the file, a JPEG frame of tens of thousands of pixels a side in a few hundred
// bytes. Made from a real picture of Qt's own writer, then changed where it matters.
// And pictures that hold a decoder for long: many metadata segments or empty scans in a
// JPEG, LZW data that expands far past a GIF's frame, compressed PNG text.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <algorithm>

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

// Two bytes of `value`, the high one first, as JPEG stores its numbers.
inline QByteArray bigEndian16(int value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian<quint16>(quint16(value), bytes.data());
    return bytes;
}

// A JPEG segment: its marker, its length and `data`.
inline QByteArray jpegSegment(quint8 marker, const QByteArray &data)
{
    return QByteArray("\xff", 1) + char(marker) + bigEndian16(int(data.size()) + 2) + data;
}

// An 8×8 JPEG of Qt's writer with `before` empty comments right after its start and
// `after` just before its end (after its scan).
inline QByteArray jpegWithComments(int before, int after)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(90, 160, 30));
    QByteArray bytes = encoded(image, "jpeg");
    const QByteArray comment = jpegSegment(0xfe, {});
    bytes.insert(bytes.size() - 2, comment.repeated(after));
    bytes.insert(2, comment.repeated(before));
    return bytes;
}

// A progressive grey JPEG of `width` × `height` in `scans` scans that hold no data: every
// scan makes libjpeg visit every block of the frame. Arithmetic coding or Huffman's; a
// restart interval of `restartInterval` blocks (0: none).
struct EmptyScans {
    int width = 8;
    int height = 8;
    int scans = 1;
    bool arithmetic = false;
    int restartInterval = 0;
};

inline QByteArray jpegWithEmptyScans(const EmptyScans &shape)
{
    QByteArray bytes("\xff\xd8", 2);
    bytes += jpegSegment(0xdb, QByteArray(1, '\0') + QByteArray(64, '\x01'));
    if (!shape.arithmetic) {
        // One code of one bit for the symbol 0, as DC table 0 and AC table 0.
        QByteArray table(16 + 1, '\0');
        table[0] = 1;
        bytes += jpegSegment(0xc4, QByteArray(1, '\x00') + table + QByteArray(1, '\x10') + table);
    }
    const QByteArray frame = QByteArray(1, '\x08') + bigEndian16(shape.height) + bigEndian16(shape.width)
                             + QByteArray("\x01\x01\x11\x00", 4);
    bytes += jpegSegment(shape.arithmetic ? 0xca : 0xc2, frame);
    if (shape.restartInterval > 0)
        bytes += jpegSegment(0xdd, bigEndian16(shape.restartInterval));
    // The one component with its tables 0, its DC coefficients.
    bytes += jpegSegment(0xda, QByteArray("\x01\x01\x00\x00\x00\x00", 6)).repeated(shape.scans);
    return bytes + QByteArray("\xff\xd9", 2);
}

// A GIF of one pixel whose LZW data is `dataBytes` long, each code naming the longest
// string the table holds: every byte expands to thousands of pixels past the frame.
inline QByteArray gifExpanding(qint64 dataBytes)
{
    QByteArray bytes("GIF89a", 6);
    bytes += QByteArray("\x01\x00\x01\x00\x80\x00\x00", 7); // 1×1, two colours
    bytes += QByteArray("\x00\x00\x00\xff\xff\xff", 6);
    bytes += QByteArray("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
    constexpr int kMinimumCodeSize = 2;
    constexpr int kClear = 1 << kMinimumCodeSize;
    bytes += char(kMinimumCodeSize);
    QByteArray data;
    quint32 accumulated = 0;
    int bits = 0;
    int codeSize = kMinimumCodeSize + 1;
    const auto put = [&](int code) {
        accumulated |= quint32(code) << bits;
        bits += codeSize;
        while (bits >= 8) {
            data += char(accumulated & 0xff);
            accumulated >>= 8;
            bits -= 8;
        }
    };
    put(kClear);
    put(0);
    int next = kClear + 2;
    while (data.size() < dataBytes) {
        // The code about to be made: the last string and its own first pixel.
        put(std::min(next, 4095));
        if (next < 4096) {
            ++next;
            if (next >= (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
    }
    put(kClear + 1);
    if (bits > 0)
        data += char(accumulated & 0xff);
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        bytes += char(block.size()) + block;
    }
    return bytes + QByteArray("\x00\x3b", 2);
}

// A 1×1 PNG with `count` compressed text chunks, each inflating to `text`.
inline QByteArray pngWithCompressedText(int count, const QByteArray &text)
{
    // qCompress puts the length before zlib's stream.
    const QByteArray stream = qCompress(text, 9).mid(4);
    const QByteArray chunk = pngChunk("zTXt", QByteArray("Comment\0\0", 9) + stream);
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes = encoded(image, "png");
    bytes.insert(bytes.indexOf("IDAT") - 4, chunk.repeated(count));
    return bytes;
}

} // namespace CraftedPictures
