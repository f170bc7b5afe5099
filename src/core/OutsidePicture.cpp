#include "core/OutsidePicture.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace OutsidePicture {

namespace {

// No decoder here takes a side longer than this; below it no product of sizes overflows.
constexpr qint64 kLongestSide = 1 << 24;

qint64 area(QSize size)
{
    return qint64(size.width()) * size.height();
}

qint64 ceilDiv(qint64 a, qint64 b)
{
    return (a + b - 1) / b;
}

// The bytes of a picture, in memory: the walks read them in place, never a copy a segment.
class Bytes {
public:
    explicit Bytes(QByteArrayView view) : m_view(view) {}

    qint64 size() const { return m_view.size(); }

    // `count` bytes at `offset`, or an empty view when fewer are there.
    QByteArrayView at(qint64 offset, qint64 count) const
    {
        if (offset < 0 || count <= 0 || offset > size() || count > size() - offset)
            return {};
        return m_view.sliced(offset, count);
    }

    // The byte at `offset`, or -1 past the end.
    int byte(qint64 offset) const { return offset >= 0 && offset < size() ? quint8(m_view.data()[offset]) : -1; }

    // The offset of the next JPEG marker's code from `offset` on, or -1: a byte after
    // 0xFF (a marker or a fill byte) that is neither 0xFF, nor 0 (a 0xFF of coded data),
    // nor a restart or 1, which stand inside a scan's data. Bytes between are skipped, as
    // libjpeg skips them. A step of bytes at a time, which the compiler makes a few
    // vector instructions: coded data may hold a marker-like pair every two bytes.
    qint64 nextJpegMarker(qint64 offset) const
    {
        const auto *data = reinterpret_cast<const uchar *>(m_view.data());
        const qint64 end = size();
        // No short cut in the test, so that a step of them vectorizes.
        const auto isCode = [](const uchar *at) {
            const uchar code = *at;
            return unsigned(at[-1] == 0xff) & unsigned(code != 0x00) & unsigned(code != 0x01)
                   & unsigned(code != 0xff) & unsigned((code & 0xf8) != 0xd0);
        };
        constexpr int kStep = 64;
        qint64 at = std::max<qint64>(offset, 0) + 1;
        while (at + kStep <= end) {
            const uchar *step = data + at;
            unsigned found = 0;
            for (int i = 0; i < kStep; ++i)
                found |= isCode(step + i);
            if (found)
                break;
            at += kStep;
        }
        for (; at < end; ++at) {
            if (isCode(data + at))
                return at;
        }
        return -1;
    }

private:
    QByteArrayView m_view;
};

quint32 be32(QByteArrayView bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.data() + at);
}

quint16 be16(QByteArrayView bytes, qsizetype at)
{
    return qFromBigEndian<quint16>(bytes.data() + at);
}

quint16 le16(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.data() + at);
}

qint32 le32(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<qint32>(bytes.data() + at);
}

bool sizeTaken(QSize size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= kLongestSide && size.height() <= kLongestSide;
}

// PNG: chunks of a length, a type, the data and a checksum. libpng allocates a chunk's
// declared length before it reads the data, and keeps the texts it reads: every chunk
// must lie whole within the bytes, and what the chunks other than the image data hold
// counts as kept (libpng's buffer and copy). Texts count as Qt keeps them too: libpng's
// two copies, then Qt's in UTF-16, each simplified and joined into one description (5.3
// bytes a byte of text, measured).
//
// libpng inflates each compressed text or profile up to a limit of its own (8 MB), once
// to learn its size and once into its buffer: a few kilobytes of zeros take megabytes,
// and a thousand such chunks seconds. What they inflate to is counted here by inflating
// them (into a scratch buffer, kept nowhere), and a picture whose compressed chunks
// inflate to more than real pictures carry is refused.
constexpr qint64 kInflatedChunk = 8'000'000;
constexpr qint64 kMostInflated = 16LL * 1024 * 1024;
constexpr qint64 kTextCopies = 6;

// How many bytes `stream` (zlib's format) inflates to, counted up to `most` (past it,
// more than `most`) and stopped where the stream ends or breaks, as libpng stops.
qint64 inflatedSize(QByteArrayView stream, qint64 most)
{
    z_stream inflater{};
    if (inflateInit(&inflater) != Z_OK)
        return most + 1;
    inflater.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.data()));
    inflater.avail_in = uInt(stream.size());
    std::array<Bytef, 32 * 1024> scratch;
    qint64 total = 0;
    for (;;) {
        inflater.next_out = scratch.data();
        inflater.avail_out = uInt(scratch.size());
        const int status = inflate(&inflater, Z_NO_FLUSH);
        total += qint64(scratch.size() - inflater.avail_out);
        if (status != Z_OK || total > most)
            break;
    }
    inflateEnd(&inflater);
    return total;
}

// Where the compressed stream of the compressed text or profile chunk `data` of `type`
// starts, or -1 when it holds none: after its keyword (or profile name) and method, and
// for international text the flag saying it is compressed, the language and the
// translated keyword.
qsizetype compressedStreamAt(QByteArrayView type, QByteArrayView data)
{
    const qsizetype keywordEnd = data.indexOf('\0');
    if (keywordEnd < 0)
        return -1;
    if (type != "iTXt")
        return keywordEnd + 2;
    if (keywordEnd + 2 >= data.size() || data.at(keywordEnd + 1) == 0)
        return -1;
    const qsizetype languageEnd = data.sliced(keywordEnd + 3).indexOf('\0');
    if (languageEnd < 0)
        return -1;
    const qsizetype translatedAt = keywordEnd + 3 + languageEnd + 1;
    const qsizetype translatedEnd = data.sliced(translatedAt).indexOf('\0');
    return translatedEnd < 0 ? -1 : translatedAt + translatedEnd + 1;
}

std::optional<Declared> declaredPng(const Bytes &bytes)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.at(0, 8) != signature)
        return std::nullopt;
    Declared declared;
    declared.format = "png";
    qint64 offset = 8;
    qint64 kept = 0;
    qint64 text = 0;
    qint64 inflated = 0;
    int depth = 0;
    int colourType = 0;
    bool interlaced = false;
    bool transparent = false;
    bool first = true;
    while (offset < bytes.size()) {
        const QByteArrayView header = bytes.at(offset, 8);
        if (header.isEmpty())
            return std::nullopt;
        const quint32 length = be32(header, 0);
        const QByteArrayView type = header.sliced(4, 4);
        if (length > 0x7fffffffU || qint64(length) + 12 > bytes.size() - offset)
            return std::nullopt;
        const QByteArrayView data = bytes.at(offset + 8, length);
        if (first) {
            if (type != "IHDR" || length != 13)
                return std::nullopt;
            const quint32 width = be32(data, 0);
            const quint32 height = be32(data, 4);
            if (width > quint32(kLongestSide) || height > quint32(kLongestSide))
                return std::nullopt;
            declared.size = QSize(int(width), int(height));
            depth = quint8(data.at(8));
            colourType = quint8(data.at(9));
            interlaced = data.at(12) != 0;
            first = false;
        } else if (type == "IEND") {
            break;
        } else if (type != "IDAT") {
            kept += length;
            transparent = transparent || type == "tRNS";
            const bool isText = type == "tEXt" || type == "zTXt" || type == "iTXt";
            const qsizetype streamAt =
                type == "zTXt" || type == "iCCP" || type == "iTXt" ? compressedStreamAt(type, data) : -1;
            if (streamAt >= 0 && streamAt <= data.size()) {
                // Counted no further than a refusal needs.
                const qint64 most = std::min(kInflatedChunk, kMostInflated - inflated + 1);
                const qint64 size = std::min(most, inflatedSize(data.sliced(streamAt), most));
                inflated += size;
                if (inflated > kMostInflated)
                    return std::nullopt;
                // A profile is kept by libpng and copied once by Qt, as the chunks are.
                (isText ? text : kept) += size;
            } else if (isText) {
                text += length;
            }
        }
        offset += 12 + qint64(length);
    }
    if (first || !sizeTaken(declared.size))
        return std::nullopt;
    declared.bytesPerPixel = depth == 16 ? 8 : 4;
    // Qt's handler scales 8-bit RGB and RGBA stored without interlace while it reads the
    // rows; any other kind it reads whole first.
    declared.scalesWhileReading = depth == 8 && (colourType == 2 || colourType == 6) && !interlaced;
    // Qt makes opaque 8-bit colour RGB32, which scaling takes as it is.
    declared.copyBytesPerPixel = depth == 8 && colourType == 2 && !transparent ? 0 : declared.bytesPerPixel;
    // libpng's rows (this one and the one before) at 8 bytes a pixel at most.
    declared.fixedBytes = 4 * kept + kTextCopies * text + 16 * qint64(declared.size.width());
    return declared;
}

// How a JPEG frame's component is sampled, across and down.
struct JpegComponent {
    int id = 0;
    int h = 1;
    int v = 1;
};

// What drives libjpeg's time, besides the bytes it decodes. It keeps each metadata
// segment Qt asks for in a list it walks to the end to add the next (the square of their
// number: 200,000 empty comments take 42 s), wherever they stand before the end. Each
// scan visits every block of the components it holds, whether it holds data or not: 8 ns
// a block with Huffman coding, 25 with arithmetic coding, and 13 more a restart interval
// (measured on libjpeg-turbo 2.1). A real photo holds a handful of metadata segments and
// about ten scans: a 24-megapixel progressive photo at 4:4:4 costs 5.3 million block
// visits, the largest progressive picture within the bound of a photo about 11 million.
constexpr int kMostJpegMetadata = 1024;
// libjpeg takes a quarter of a microsecond to start a scan, a tenth to read a table.
constexpr int kMostJpegSegments = 4096;
constexpr qint64 kMostJpegWork = 40'000'000; // in Huffman block visits: about 0.3 s
constexpr qint64 kArithmeticBlockWork = 3;
constexpr qint64 kRestartWork = 2;

// A JPEG frame, against which its scans are costed.
struct JpegFrame {
    QSize size;
    QList<JpegComponent> components;
    bool progressive = false;
    bool arithmetic = false;
    int maxH = 1;
    int maxV = 1;

    qint64 blocksAcross(const JpegComponent &c) const
    {
        return ceilDiv(ceilDiv(qint64(size.width()) * c.h, maxH), 8);
    }
    qint64 blocksDown(const JpegComponent &c) const { return ceilDiv(ceilDiv(qint64(size.height()) * c.v, maxV), 8); }

    // The coefficients libjpeg keeps of the whole frame when it decodes in several scans:
    // two bytes a sample, in blocks of 8 × 8 rounded up to whole units of each component.
    qint64 wholeFrameCoefficients() const
    {
        qint64 bytes = 0;
        for (const JpegComponent &c : components) {
            const qint64 across = ceilDiv(ceilDiv(qint64(size.width()) * c.h, 8 * maxH), c.h) * c.h;
            const qint64 down = ceilDiv(ceilDiv(qint64(size.height()) * c.v, 8 * maxV), c.v) * c.v;
            bytes += across * down * 64 * 2;
        }
        return bytes;
    }

    // The frame's component `id`, or none.
    const JpegComponent *component(quint8 id) const
    {
        const auto c = std::find_if(components.cbegin(), components.cend(),
                                    [id](const JpegComponent &c) { return c.id == id; });
        return c == components.cend() ? nullptr : &*c;
    }

    // What the scan `segment` costs with `restartInterval`, or -1 when it names a
    // component the frame does not have.
    qint64 scanWork(QByteArrayView segment, int restartInterval) const
    {
        if (segment.isEmpty())
            return -1;
        const int count = quint8(segment.at(0));
        if (count < 1 || count > 4 || segment.size() < 1 + 2 * count)
            return -1;
        qint64 blocks = 0;
        qint64 units = 0; // MCUs, of one block each in a scan of one component
        if (count == 1) {
            const JpegComponent *c = component(quint8(segment.at(1)));
            if (!c)
                return -1;
            blocks = units = blocksAcross(*c) * blocksDown(*c);
        } else {
            units = ceilDiv(size.width(), 8 * maxH) * ceilDiv(size.height(), 8 * maxV);
            for (int i = 0; i < count; ++i) {
                const JpegComponent *c = component(quint8(segment.at(1 + 2 * i)));
                if (!c)
                    return -1;
                blocks += units * c->h * c->v;
            }
        }
        const qint64 restarts = restartInterval > 0 ? units / restartInterval : 0;
        return blocks * (arithmetic ? kArithmeticBlockWork : 1) + restarts * kRestartWork;
    }
};

// JPEG: segments of a marker and a length, each scan followed by its entropy-coded data
// (where a byte 0xFF is followed by 0 or a restart marker), up to the end. A frame whose
// first scan does not hold every component, or a progressive one, makes libjpeg keep the
// coefficients of the whole picture whatever size it is read at. One pass over the bytes.
std::optional<Declared> declaredJpeg(const Bytes &bytes)
{
    if (bytes.at(0, 2) != QByteArray("\xff\xd8", 2))
        return std::nullopt;
    JpegFrame frame;
    std::optional<Declared> declared;
    qint64 kept = 0;
    int segments = 0;
    int metadata = 0;
    int restartInterval = 0;
    qint64 work = 0;
    qint64 offset = 2;
    for (;;) {
        offset = bytes.nextJpegMarker(offset);
        if (offset < 0)
            break; // libjpeg ends a picture cut short as if it ended there
        const int code = bytes.byte(offset);
        if (code == 0xd8 || code == 0xd9)
            break; // the end (or a second start, which libjpeg refuses)
        if (offset + 2 >= bytes.size())
            break;
        const int length = bytes.byte(offset + 1) << 8 | bytes.byte(offset + 2);
        if (length < 2 || length > bytes.size() - offset - 1)
            break;
        const qint64 segmentAt = offset + 3;
        offset += 1 + length;
        if (++segments > kMostJpegSegments)
            return std::nullopt;
        const auto segmentOf = [&bytes, segmentAt, length] { return bytes.at(segmentAt, length - 2); };

        const bool isFrame = code >= 0xc0 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc;
        if (isFrame) {
            // A frame: its size and how its components are sampled.
            const QByteArrayView segment = segmentOf();
            if (!frame.components.isEmpty() || segment.size() < 6)
                break;
            frame.size = QSize(be16(segment, 3), be16(segment, 1));
            const int count = quint8(segment.at(5));
            if (!sizeTaken(frame.size) || count < 1 || count > 10 || segment.size() != 6 + 3 * count)
                break;
            for (int i = 0; i < count; ++i) {
                const quint8 sampling = quint8(segment.at(6 + 3 * i + 1));
                const JpegComponent component{quint8(segment.at(6 + 3 * i)), sampling >> 4, sampling & 0x0f};
                if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4)
                    return std::nullopt;
                frame.components.append(component);
                frame.maxH = std::max(frame.maxH, component.h);
                frame.maxV = std::max(frame.maxV, component.v);
            }
            frame.progressive = code == 0xc2 || code == 0xc6 || code == 0xca || code == 0xce;
            frame.arithmetic = frame.arithmetic || code >= 0xc9;
        } else if (code == 0xcc) {
            frame.arithmetic = true; // conditioning for arithmetic coding
        } else if (code == 0xdd) {
            if (length < 4)
                break;
            restartInterval = be16(segmentOf(), 0);
        } else if (code == 0xda) {
            if (frame.components.isEmpty())
                break;
            const QByteArrayView segment = segmentOf();
            const qint64 scan = frame.scanWork(segment, restartInterval);
            if (scan < 0)
                break; // libjpeg stops at a scan of a component the frame lacks
            work += scan;
            if (work > kMostJpegWork)
                return std::nullopt;
            if (!declared) {
                const bool wholeKept = frame.progressive || quint8(segment.at(0)) < frame.components.size();
                const qint64 coefficients = wholeKept ? frame.wholeFrameCoefficients() : 0;
                // libjpeg's rows: a few block rows of every component, with context.
                const qint64 rows = qint64(frame.size.width()) * frame.components.size() * 64 * frame.maxV;
                declared.emplace();
                declared->format = "jpeg";
                declared->size = frame.size;
                declared->scalesInDecoder = true;
                // Grey as one byte a pixel, which scaling copies first; colour as RGB32.
                declared->bytesPerPixel = frame.components.size() == 1 ? 1 : 4;
                declared->copyBytesPerPixel = frame.components.size() == 1 ? 4 : 0;
                declared->fixedBytes = coefficients + rows;
            }
        } else if ((code >= 0xe0 && code <= 0xef) || code == 0xfe) {
            // libjpeg keeps the metadata Qt asks for; Qt copies it once more. Only its
            // length is read here.
            kept += length;
            if (++metadata > kMostJpegMetadata)
                return std::nullopt;
        }
    }
    if (declared)
        declared->fixedBytes += 2 * kept;
    return declared;
}

// Whether Qt's GIF reader does no more than `most` with the frame's LZW data at `offset`,
// and the data is as an encoder writes it. Qt decodes all the data, whatever the frame's
// size, and each code makes the string a table entry holds (up to 4,096 pixels): its
// work is the codes it reads and the pixels they make, within the frame or past it.
bool lzwWithin(const Bytes &bytes, qint64 offset, qint64 most)
{
    qint64 work = 0;
    const int minimumSize = bytes.byte(offset);
    if (minimumSize < 0)
        return true; // cut short: nothing to decode
    if (minimumSize < 1 || minimumSize > 11)
        return false;
    constexpr int kLargestTable = 4096;
    const int clear = 1 << minimumSize;
    std::array<quint16, kLargestTable> lengths{};
    std::fill_n(lengths.begin(), clear, quint16(1));
    int codeSize = minimumSize + 1;
    int nextCode = clear + 2;
    int oldCode = -1;
    bool ended = false;
    qint64 afterEnd = 0;
    quint32 held = 0;
    int bits = 0;
    ++offset;
    for (;;) {
        const int blockSize = bytes.byte(offset);
        if (blockSize <= 0 || bytes.at(offset + 1, blockSize).size() != blockSize)
            return true; // the end, or cut short
        if (ended) {
            // Qt reads on after the end code, and decodes again 4,096 bytes later.
            afterEnd += blockSize;
            if (afterEnd >= 4096)
                return false;
            offset += 1 + blockSize;
            continue;
        }
        for (int i = 1; i <= blockSize && !ended; ++i) {
            held |= quint32(bytes.byte(offset + i)) << bits;
            bits += 8;
            while (bits >= codeSize && !ended) {
                const int code = int(held & ((1U << codeSize) - 1));
                held >>= codeSize;
                bits -= codeSize;
                ++work;
                if (code == clear) {
                    codeSize = minimumSize + 1;
                    nextCode = clear + 2;
                    oldCode = -1;
                } else if (code == clear + 1) {
                    ended = true;
                    afterEnd = blockSize - i;
                } else if (oldCode < 0 || code > nextCode) {
                    // The first code after a clear names a pixel, and no code names an
                    // entry past the next one.
                    if (code >= clear || oldCode >= 0)
                        return false;
                    work += 1;
                    oldCode = code;
                } else {
                    work += code == nextCode ? lengths[oldCode] + 1 : lengths[code];
                    if (nextCode < kLargestTable) {
                        lengths[nextCode] = quint16(lengths[oldCode] + 1);
                        ++nextCode;
                        if (nextCode >= (1 << codeSize) && codeSize < 12)
                            ++codeSize;
                    }
                    oldCode = code;
                }
                if (work > most)
                    return false;
            }
        }
        offset += 1 + blockSize;
    }
}

// GIF: Qt makes the first frame as large as the logical screen or the frame's extent,
// whichever it believes, and may keep a copy of what the frame covers. Blocks before the
// first frame must lie within the bytes. Qt reads the first frame alone, and decodes its
// LZW data whole.
std::optional<Declared> declaredGif(const Bytes &bytes)
{
    const QByteArrayView header = bytes.at(0, 13);
    if (header.isEmpty() || !(header.startsWith("GIF87a") || header.startsWith("GIF89a")))
        return std::nullopt;
    const QSize screen(le16(header, 6), le16(header, 8));
    const quint8 flags = quint8(header.at(10));
    qint64 offset = 13;
    if (flags & 0x80)
        offset += 3 * (qint64(2) << (flags & 0x07));
    for (;;) {
        const int introducer = bytes.byte(offset);
        if (introducer == 0x21) {
            // An extension's sub-blocks, up to their end.
            offset += 2;
            for (int size = bytes.byte(offset); size != 0; size = bytes.byte(offset)) {
                if (size < 0)
                    return std::nullopt;
                offset += 1 + size;
            }
            ++offset;
        } else if (introducer == 0x2c) {
            const QByteArrayView descriptor = bytes.at(offset + 1, 9);
            if (descriptor.isEmpty())
                return std::nullopt;
            const QSize extent(le16(descriptor, 4), le16(descriptor, 6));
            const int right = le16(descriptor, 0) + extent.width();
            const int bottom = le16(descriptor, 2) + extent.height();
            Declared declared;
            declared.format = "gif";
            declared.size = QSize(std::max(screen.width(), right), std::max(screen.height(), bottom));
            if (!sizeTaken(declared.size))
                return std::nullopt;
            declared.fixedBytes = 4 * area(declared.size);
            offset += 10;
            const quint8 frameFlags = quint8(descriptor.at(8));
            if (frameFlags & 0x80)
                offset += 3 * (qint64(2) << (frameFlags & 0x07));
            // A real frame's data makes its pixels, in as many codes at most.
            if (!lzwWithin(bytes, offset, 3 * area(extent) + 65536))
                return std::nullopt;
            return declared;
        } else {
            return std::nullopt; // the trailer, or no block at all, before any frame
        }
    }
}

// BMP: a file header, an information header with the size, and rows of pixels that must
// be there when they are stored plain.
std::optional<Declared> declaredBmp(const Bytes &bytes)
{
    const QByteArrayView header = bytes.at(0, 18);
    if (header.isEmpty() || !header.startsWith("BM"))
        return std::nullopt;
    const qint64 pixelsAt = quint32(le32(header, 10));
    const quint32 infoSize = quint32(le32(header, 14));
    qint64 width = 0;
    qint64 height = 0;
    int bitCount = 0;
    quint32 compression = 0;
    if (infoSize == 12) {
        const QByteArrayView info = bytes.at(14, 12);
        if (info.isEmpty())
            return std::nullopt;
        width = le16(info, 4);
        height = le16(info, 6);
        bitCount = le16(info, 10);
    } else if (infoSize >= 40 && infoSize <= 124) {
        const QByteArrayView info = bytes.at(14, 40);
        if (info.isEmpty())
            return std::nullopt;
        width = le32(info, 4);
        height = le32(info, 8);
        bitCount = le16(info, 14);
        compression = quint32(le32(info, 16));
    } else {
        return std::nullopt;
    }
    height = std::abs(height); // a negative height stores the rows from the top
    if (width <= 0 || width > kLongestSide || height == 0 || height > kLongestSide || bitCount < 1 || bitCount > 32)
        return std::nullopt;
    // Plain rows (no run-length coding) are padded to four bytes.
    if (compression == 0 || compression == 3) {
        const qint64 rowBytes = ceilDiv(width * bitCount, 32) * 4;
        if (pixelsAt > bytes.size() || rowBytes * height > bytes.size() - pixelsAt)
            return std::nullopt;
    }
    Declared declared;
    declared.format = "bmp";
    declared.size = QSize(int(width), int(height));
    declared.fixedBytes = 4 * width;
    return declared;
}

// Handler names, as Qt's image plugins call them, of the formats read here.
std::optional<Declared> declaredAs(const Bytes &bytes, const QByteArray &format)
{
    if (format == "png")
        return declaredPng(bytes);
    if (format == "jpeg" || format == "jpg")
        return declaredJpeg(bytes);
    if (format == "gif")
        return declaredGif(bytes);
    if (format == "bmp")
        return declaredBmp(bytes);
    return std::nullopt;
}

// What Qt allows one picture a handler makes (QImageReader::allocationLimit()).
qint64 qtAllocationLimit()
{
    return qint64(QImageReader::allocationLimit()) * 1024 * 1024;
}

} // namespace

QSize Declared::decodedSize(QSize scaledSize) const
{
    if (!scaledSize.isValid() || scaledSize.isEmpty() || scaledSize == size)
        return size;
    if (scalesWhileReading)
        return scaledSize;
    if (!scalesInDecoder)
        return size;
    // As Qt's JPEG handler asks libjpeg: the smallest M/8 of the size that covers the
    // size asked for, rounded up.
    const double factor = std::min(double(size.width()) / scaledSize.width(),
                                   double(size.height()) / scaledSize.height());
    const int eighths = std::clamp(int(std::ceil(8 / factor)), 1, 8);
    return QSize(int(ceilDiv(qint64(size.width()) * eighths, 8)), int(ceilDiv(qint64(size.height()) * eighths, 8)));
}

qint64 Declared::memoryToRead(QSize scaledSize) const
{
    const QSize decoded = decodedSize(scaledSize);
    qint64 bytes = fixedBytes + area(decoded) * bytesPerPixel;
    // Scaling may copy the picture into a format it scales first; then the scaled one.
    if (scaledSize.isValid() && !scaledSize.isEmpty() && scaledSize != decoded)
        bytes += copyBytesPerPixel * area(decoded) + 4 * area(scaledSize);
    return bytes;
}

namespace {

// The bytes of `device` from its position on, in memory for one walk: a buffer's own
// bytes, a file mapped, or any other device's bytes read once. The device is left where
// it was.
class DeviceBytes {
public:
    explicit DeviceBytes(QIODevice *device) : m_start(device->pos())
    {
        const qint64 size = device->size() - m_start;
        if (size <= 0 || size > kLargestPicture)
            return;
        if (const auto *buffer = qobject_cast<QBuffer *>(device)) {
            m_held = buffer->data();
            m_view = QByteArrayView(m_held).sliced(m_start, size);
        } else if (auto *file = qobject_cast<QFile *>(device); file && (m_mapped = file->map(m_start, size))) {
            m_file = file;
            m_view = QByteArrayView(m_mapped, size);
        } else {
            m_held = device->read(size);
            device->seek(m_start);
            if (m_held.size() == size)
                m_view = m_held;
        }
    }
    ~DeviceBytes()
    {
        if (m_file)
            m_file->unmap(m_mapped);
    }
    DeviceBytes(const DeviceBytes &) = delete;
    DeviceBytes &operator=(const DeviceBytes &) = delete;

    // Empty when the device holds nothing, or more than any picture here.
    QByteArrayView view() const { return m_view; }

private:
    qint64 m_start;
    QByteArray m_held;
    QFile *m_file = nullptr;
    uchar *m_mapped = nullptr;
    QByteArrayView m_view;
};

} // namespace

std::optional<Declared> declared(QIODevice *device, const QByteArray &format)
{
    if (!device || device->isSequential() || !device->isReadable())
        return std::nullopt;
    const DeviceBytes held(device);
    if (held.view().isEmpty())
        return std::nullopt;
    return declaredAs(Bytes(held.view()), format.toLower());
}

namespace {

// The format of `reader`'s data, decided from the data alone, with what it declares; the
// reader is readied for it or left without a device.
std::optional<Declared> check(QImageReader &reader)
{
    // Qt keeps a format set on the reader before (and the one given when it was made)
    // and reports that one, whatever handler the content picks; a reader of our own,
    // told nothing, asks the content alone (no file suffix either). It peeks: the
    // device stays where it was.
    QIODevice *device = reader.device();
    std::optional<Declared> found;
    if (device) {
        QImageReader probe(device);
        probe.setDecideFormatFromContent(true);
        found = declared(device, probe.format().toLower());
    }
    if (!found) {
        // Nothing is left to read with, should a caller read anyway.
        reader.setDevice(nullptr);
        return std::nullopt;
    }
    // That format's handler reads, and no other.
    reader.setFormat(found->format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    return found;
}

} // namespace

bool isRaster(QImageReader &reader)
{
    return check(reader).has_value();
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

QImage decode(const QByteArray &bytes, qint64 bound)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    BoundedRead read(reader, bound, kPhotoBound);
    return read.readAt() ? read.read() : QImage();
}

BoundedRead::BoundedRead(QImageReader &reader, qint64 bound, qint64 wholeBound)
    : m_reader(reader), m_bound(bound), m_wholeBound(std::max(bound, wholeBound)), m_declared(check(reader))
{
}

bool BoundedRead::readAt(QSize scaledSize)
{
    m_memory = -1;
    if (!m_declared)
        return false;
    const Declared &declared = *m_declared;
    const QSize whole = declared.size;
    const QSize wanted = scaledSize.isValid() && !scaledSize.isEmpty() ? scaledSize : whole;
    const qint64 limit = qtAllocationLimit();
    const auto fits = [&](QSize size) {
        // Qt's JPEG handler holds even grey pictures to the limit at four bytes a pixel.
        const qint64 handlerBytes = area(declared.decodedSize(size)) * std::max(4, declared.bytesPerPixel);
        const bool handlerMayMake = limit <= 0 || handlerBytes <= limit;
        const qint64 memory = declared.memoryToRead(size);
        return handlerMayMake && memory <= m_wholeBound && memory - declared.fixedBytes <= m_bound;
    };
    std::optional<QSize> chosen;
    if (fits(wanted)) {
        chosen = wanted;
    } else if (declared.scalesInDecoder) {
        // The eighths of the whole the decoder makes itself, largest first, no larger than
        // asked. Rounded down, so that the handler asks libjpeg for that eighth and no more.
        for (int eighths = 7; eighths >= 1 && !chosen; --eighths) {
            const QSize size(int(std::max<qint64>(1, qint64(whole.width()) * eighths / 8)),
                             int(std::max<qint64>(1, qint64(whole.height()) * eighths / 8)));
            if (size.width() <= wanted.width() && size.height() <= wanted.height() && fits(size))
                chosen = size;
        }
    }
    if (!chosen) {
        m_reader.setDevice(nullptr);
        return false;
    }
    if (*chosen != whole)
        m_reader.setScaledSize(*chosen);
    m_memory = declared.memoryToRead(*chosen);
    return true;
}

namespace {

// The turn of the reads that take more than the card bound: one at a time.
struct LargeReads {
    std::mutex mutex;
    std::condition_variable turnEnded;
    bool running = false;
};

LargeReads &largeReads()
{
    // Never destroyed: a pool thread may still wait here while the process ends.
    static LargeReads *reads = new LargeReads;
    return *reads;
}

} // namespace

QImage BoundedRead::read(const std::atomic<bool> *abandoned)
{
    if (m_memory < 0)
        return {};
    if (m_memory <= kCardBound)
        return m_reader.read();
    LargeReads &reads = largeReads();
    {
        std::unique_lock lock(reads.mutex);
        const auto given = [abandoned] { return abandoned && abandoned->load(); };
        reads.turnEnded.wait(lock, [&] { return !reads.running || given(); });
        if (given())
            return {};
        reads.running = true;
    }
    struct TurnEnd {
        LargeReads &reads;
        ~TurnEnd()
        {
            {
                const std::lock_guard lock(reads.mutex);
                reads.running = false;
            }
            reads.turnEnded.notify_all();
        }
    } turnEnd{reads};
    return m_reader.read();
}

void wakeWaitingReads()
{
    LargeReads &reads = largeReads();
    {
        // Taken so that a read between its look at the flag and its wait hears this.
        const std::lock_guard lock(reads.mutex);
    }
    reads.turnEnded.notify_all();
}

} // namespace OutsidePicture
