#pragma once

// Pictures as cameras, editors and wallpapers hold them, made in the test: large
// progressive JPEGs sampled 4:2:0 (Qt's writer, libjpeg's defaults) and 4:4:4 (written
// here: Qt's writer samples colour 4:2:0 only), and RGBA PNGs of noisy gradients that do
// not shrink to nothing. A decoder treats them as it treats real ones: a progressive
// frame's coefficients are kept for every block it declares.

#include "CraftedPictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <algorithm>

namespace RealPictures {

// A gradient with noise in every pixel, opaque or with a varying alpha.
inline QImage noisyGradient(int width, int height, bool alpha)
{
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    quint32 state = 2463534242U;
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int noise = int(state & 31);
            row[x] = qRgba((x * 200 / width + noise) & 255, (y * 200 / height + noise) & 255,
                           ((x + y) / 16 + noise) & 255, alpha ? 192 + noise : 255);
        }
    }
    return image;
}

// Qt's JPEG writer: progressive scans, optimized tables, colour sampled 4:2:0.
inline QByteArray progressiveJpeg420(int width, int height, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(true);
    writer.setOptimizedWrite(true);
    return writer.write(noisyGradient(width, height, false)) ? bytes : QByteArray();
}

// Qt's PNG writer: 8-bit RGBA, stored without interlace.
inline QByteArray rgbaPng(int width, int height)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(90); // light compression: the noise keeps the file large anyway
    return writer.write(noisyGradient(width, height, true)) ? bytes : QByteArray();
}

namespace detail {

// Bits into entropy-coded bytes, with the 0x00 a JPEG puts after every 0xFF.
class BitWriter {
public:
    explicit BitWriter(QByteArray &out) : m_out(out) {}
    void put(quint32 bits, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = quint8((m_byte << 1) | ((bits >> i) & 1));
            if (++m_filled == 8)
                flushByte();
        }
    }
    void finish()
    {
        while (m_filled != 0)
            put(1, 1);
    }

private:
    void flushByte()
    {
        m_out.append(char(m_byte));
        if (m_byte == 0xff)
            m_out.append('\0');
        m_byte = 0;
        m_filled = 0;
    }
    QByteArray &m_out;
    quint8 m_byte = 0;
    int m_filled = 0;
};

} // namespace detail

// A progressive JPEG of three components sampled 4:4:4 (every component at full size).
// Its one scan holds the DC coefficient of every block: it shows the noisy gradient in
// tiles of 8 × 8 pixels, and later scans would only refine them.
inline QByteArray progressiveJpeg444(int width, int height)
{
    using namespace detail;
    using CraftedPictures::bigEndian16;
    using CraftedPictures::jpegSegment;
    QByteArray out("\xff\xd8", 2);
    out += jpegSegment(0xdb, QByteArray(1, '\0') + QByteArray(64, char(8))); // every step 8
    QByteArray frame;
    frame.append(char(8)).append(bigEndian16(height)).append(bigEndian16(width)).append(char(3));
    for (int id = 1; id <= 3; ++id)
        frame.append(char(id)).append(char(0x11)).append(char(0));
    out += jpegSegment(0xc2, frame);
    // The DC table of the JPEG standard's examples: code lengths, then categories 0 to 11.
    static const quint8 counts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    QByteArray table(1, '\0');
    table.append(reinterpret_cast<const char *>(counts), 16);
    for (int category = 0; category < 12; ++category)
        table.append(char(category));
    out += jpegSegment(0xc4, table);
    quint32 codes[12];
    int lengths[12];
    quint32 code = 0;
    for (int length = 1, category = 0; length <= 16; ++length, code <<= 1) {
        for (int i = 0; i < counts[length - 1]; ++i, ++code, ++category) {
            codes[category] = code;
            lengths[category] = length;
        }
    }
    QByteArray scan(1, char(3));
    for (int id = 1; id <= 3; ++id)
        scan.append(char(id)).append(char(0));
    scan.append(char(0)).append(char(0)).append(char(0)); // DC only, no approximation
    out += jpegSegment(0xda, scan);

    BitWriter bits(out);
    int previous[3] = {0, 0, 0};
    quint32 state = 88675123U;
    const int across = (width + 7) / 8;
    const int down = (height + 7) / 8;
    for (int by = 0; by < down; ++by) {
        for (int bx = 0; bx < across; ++bx) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int noise = int(state & 15) - 8;
            // Y, Cb and Cr of the tile, less 128, at a step of 8: the DC coefficient.
            const int values[3] = {std::clamp(bx * 200 / across - 100 + noise, -128, 127),
                                   std::clamp(by * 120 / down - 60 + noise, -128, 127),
                                   std::clamp(40 - (bx + by) * 80 / (across + down) + noise, -128, 127)};
            for (int c = 0; c < 3; ++c) {
                const int difference = values[c] - previous[c];
                previous[c] = values[c];
                int magnitude = std::abs(difference);
                int category = 0;
                while (magnitude) {
                    ++category;
                    magnitude >>= 1;
                }
                bits.put(codes[category], lengths[category]);
                if (category)
                    bits.put(quint32(difference < 0 ? difference - 1 : difference) & ((1U << category) - 1), category);
            }
        }
    }
    bits.finish();
    out.append("\xff\xd9", 2);
    return out;
}

} // namespace RealPictures
