#include "core/OutsidePicture.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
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

// Bytes of the device at offsets counted from where it stood, read by seeking from header
// to header; the device goes back there at the end.
class Bytes {
public:
    explicit Bytes(QIODevice *device) : m_device(device), m_start(device->pos())
    {
        m_size = device->size() - m_start;
    }
    ~Bytes() { m_device->seek(m_start); }
    Bytes(const Bytes &) = delete;
    Bytes &operator=(const Bytes &) = delete;

    qint64 size() const { return m_size; }

    // `count` bytes at `offset`, or an empty array when fewer are there.
    QByteArray at(qint64 offset, qint64 count)
    {
        if (offset < 0 || count <= 0 || offset > m_size || count > m_size - offset)
            return {};
        if (!m_device->seek(m_start + offset))
            return {};
        QByteArray bytes = m_device->read(count);
        return bytes.size() == count ? bytes : QByteArray();
    }

    // The offset of the next byte 0xFF from `offset` on, or -1.
    qint64 nextFF(qint64 offset)
    {
        constexpr qint64 kStep = 4096;
        while (offset < m_size) {
            const QByteArray part = at(offset, std::min(kStep, m_size - offset));
            if (part.isEmpty())
                return -1;
            if (const qsizetype i = part.indexOf('\xff'); i >= 0)
                return offset + i;
            offset += part.size();
        }
        return -1;
    }

private:
    QIODevice *m_device;
    qint64 m_start;
    qint64 m_size;
};

quint32 be32(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

quint16 be16(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

quint16 le16(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

qint32 le32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<qint32>(bytes.constData() + at);
}

bool sizeTaken(QSize size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= kLongestSide && size.height() <= kLongestSide;
}

// PNG: chunks of a length, a type, the data and a checksum. libpng allocates a chunk's
// declared length before it reads the data, and keeps the texts it reads: every chunk
// must lie whole within the bytes, and what the chunks other than the image data hold
// counts as kept (libpng's buffer and copy, Qt's texts in UTF-16). libpng inflates each
// compressed text or profile up to a limit of its own (8 MB), which bounds the memory but
// not the time: a few kilobytes of zeros, a thousand times over, take seconds.
constexpr qint64 kInflatedChunk = 8'000'000;
constexpr qint64 kMostInflated = 64LL * 1024 * 1024;

// Whether the international text chunk at `offset` is compressed: the flag after its
// keyword (79 letters at most) and the keyword's end.
bool compressedText(Bytes &bytes, qint64 offset, quint32 length)
{
    const QByteArray start = bytes.at(offset + 8, std::min<qint64>(length, 81));
    const qsizetype end = start.indexOf('\0');
    return end < 0 || end + 1 >= start.size() || start.at(end + 1) != 0;
}

std::optional<Declared> declaredPng(Bytes &bytes)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.at(0, 8) != signature)
        return std::nullopt;
    Declared declared;
    declared.format = "png";
    qint64 offset = 8;
    qint64 kept = 0;
    qint64 inflated = 0;
    int depth = 0;
    int colourType = 0;
    bool interlaced = false;
    bool transparent = false;
    bool first = true;
    while (offset < bytes.size()) {
        const QByteArray header = bytes.at(offset, 8);
        if (header.isEmpty())
            return std::nullopt;
        const quint32 length = be32(header, 0);
        const QByteArray type = header.mid(4, 4);
        if (length > 0x7fffffffU || qint64(length) + 12 > bytes.size() - offset)
            return std::nullopt;
        if (first) {
            if (type != "IHDR" || length != 13)
                return std::nullopt;
            const QByteArray ihdr = bytes.at(offset + 8, 13);
            const quint32 width = be32(ihdr, 0);
            const quint32 height = be32(ihdr, 4);
            if (width > quint32(kLongestSide) || height > quint32(kLongestSide))
                return std::nullopt;
            declared.size = QSize(int(width), int(height));
            depth = quint8(ihdr.at(8));
            colourType = quint8(ihdr.at(9));
            interlaced = ihdr.at(12) != 0;
            first = false;
        } else if (type == "IEND") {
            break;
        } else if (type != "IDAT") {
            kept += length;
            transparent = transparent || type == "tRNS";
            if (type == "zTXt" || type == "iCCP" || (type == "iTXt" && compressedText(bytes, offset, length))) {
                // Deflate grows a byte to 1032 at most.
                inflated += std::min(kInflatedChunk, 1032 * qint64(length));
                if (inflated > kMostInflated)
                    return std::nullopt;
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
    declared.fixedBytes = 4 * kept + 16 * qint64(declared.size.width());
    return declared;
}

// How a JPEG frame's component is sampled, across and down.
struct JpegComponent {
    int h = 1;
    int v = 1;
};

// The coefficients libjpeg keeps of a whole frame when it decodes in several scans: two
// bytes a sample, in blocks of 8 × 8 rounded up to whole units of each component.
qint64 wholeFrameCoefficients(QSize size, const QList<JpegComponent> &components)
{
    int maxH = 1;
    int maxV = 1;
    for (const JpegComponent &c : components) {
        maxH = std::max(maxH, c.h);
        maxV = std::max(maxV, c.v);
    }
    qint64 bytes = 0;
    for (const JpegComponent &c : components) {
        const qint64 across = ceilDiv(ceilDiv(qint64(size.width()) * c.h, 8 * maxH), c.h) * c.h;
        const qint64 down = ceilDiv(ceilDiv(qint64(size.height()) * c.v, 8 * maxV), c.v) * c.v;
        bytes += across * down * 64 * 2;
    }
    return bytes;
}

// JPEG: segments of a marker and a length up to the first scan. A frame whose first scan
// does not hold every component, or a progressive one, makes libjpeg keep the
// coefficients of the whole picture whatever size it is read at.
std::optional<Declared> declaredJpeg(Bytes &bytes)
{
    if (bytes.at(0, 2) != QByteArray("\xff\xd8", 2))
        return std::nullopt;
    using Component = JpegComponent;
    QList<Component> components;
    QSize size;
    bool progressive = false;
    qint64 kept = 0;
    qint64 offset = 2;
    for (;;) {
        // Bytes between segments are skipped, as libjpeg skips them; fill bytes too.
        offset = bytes.nextFF(offset);
        if (offset < 0)
            return std::nullopt;
        QByteArray marker;
        do {
            marker = bytes.at(++offset, 1);
        } while (marker == QByteArray(1, '\xff'));
        if (marker.isEmpty())
            return std::nullopt;
        const quint8 code = quint8(marker.at(0));
        ++offset;
        if (code == 0x00 || code == 0x01 || (code >= 0xd0 && code <= 0xd7))
            continue; // no segment
        if (code == 0xd8 || code == 0xd9)
            return std::nullopt; // a second start, or the end before any scan
        const QByteArray lengthBytes = bytes.at(offset, 2);
        if (lengthBytes.isEmpty())
            return std::nullopt;
        const quint16 length = be16(lengthBytes, 0);
        if (length < 2 || length > bytes.size() - offset)
            return std::nullopt;
        const qint64 segmentAt = offset + 2;
        offset += length;

        const bool frame = code >= 0xc0 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc;
        if (frame) {
            // A frame: its size and how its components are sampled.
            const QByteArray segment = bytes.at(segmentAt, length - 2);
            if (!components.isEmpty() || segment.size() < 6)
                return std::nullopt;
            size = QSize(be16(segment, 3), be16(segment, 1));
            const int count = quint8(segment.at(5));
            if (!sizeTaken(size) || count < 1 || count > 10 || segment.size() != 6 + 3 * count)
                return std::nullopt;
            for (int i = 0; i < count; ++i) {
                const quint8 sampling = quint8(segment.at(6 + 3 * i + 1));
                const Component component{sampling >> 4, sampling & 0x0f};
                if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4)
                    return std::nullopt;
                components.append(component);
            }
            progressive = code == 0xc2 || code == 0xc6 || code == 0xca || code == 0xce;
        } else if (code == 0xda) {
            // The first scan: how many components it holds.
            const QByteArray held = bytes.at(segmentAt, 1);
            if (components.isEmpty() || held.isEmpty())
                return std::nullopt;
            const bool wholeKept = progressive || quint8(held.at(0)) < components.size();
            const qint64 coefficients = wholeKept ? wholeFrameCoefficients(size, components) : 0;
            int maxV = 1;
            for (const Component &c : std::as_const(components))
                maxV = std::max(maxV, c.v);
            // libjpeg's rows: a few block rows of every component, with context.
            const qint64 rows = qint64(size.width()) * components.size() * 64 * maxV;
            Declared declared;
            declared.format = "jpeg";
            declared.size = size;
            declared.scalesInDecoder = true;
            // Grey as one byte a pixel, which scaling copies first; colour as RGB32.
            declared.bytesPerPixel = components.size() == 1 ? 1 : 4;
            declared.copyBytesPerPixel = components.size() == 1 ? 4 : 0;
            declared.fixedBytes = coefficients + rows + 2 * kept;
            return declared;
        } else if ((code >= 0xe0 && code <= 0xef) || code == 0xfe) {
            // libjpeg keeps the metadata Qt asks for; Qt copies it once more. Only its
            // length is read here.
            kept += length;
        }
    }
}

// GIF: Qt makes the first frame as large as the logical screen or the frame's extent,
// whichever it believes, and may keep a copy of what the frame covers. Blocks before the
// first frame must lie within the bytes.
std::optional<Declared> declaredGif(Bytes &bytes)
{
    const QByteArray header = bytes.at(0, 13);
    if (header.isEmpty() || !(header.startsWith("GIF87a") || header.startsWith("GIF89a")))
        return std::nullopt;
    const QSize screen(le16(header, 6), le16(header, 8));
    const quint8 flags = quint8(header.at(10));
    qint64 offset = 13;
    if (flags & 0x80)
        offset += 3 * (qint64(2) << (flags & 0x07));
    // Sub-blocks up to their end, or -1 when one runs past the bytes.
    const auto skipSubBlocks = [&bytes](qint64 at) -> qint64 {
        for (;;) {
            const QByteArray size = bytes.at(at, 1);
            if (size.isEmpty())
                return -1;
            at += 1 + quint8(size.at(0));
            if (quint8(size.at(0)) == 0)
                return at;
        }
    };
    for (;;) {
        const QByteArray introducer = bytes.at(offset, 1);
        if (introducer.isEmpty())
            return std::nullopt;
        if (introducer.at(0) == '\x21') {
            offset = skipSubBlocks(offset + 2);
            if (offset < 0)
                return std::nullopt;
        } else if (introducer.at(0) == '\x2c') {
            const QByteArray descriptor = bytes.at(offset + 1, 9);
            if (descriptor.isEmpty())
                return std::nullopt;
            const int right = le16(descriptor, 0) + le16(descriptor, 4);
            const int bottom = le16(descriptor, 2) + le16(descriptor, 6);
            Declared declared;
            declared.format = "gif";
            declared.size = QSize(std::max(screen.width(), right), std::max(screen.height(), bottom));
            if (!sizeTaken(declared.size))
                return std::nullopt;
            declared.fixedBytes = 4 * area(declared.size);
            return declared;
        } else {
            return std::nullopt; // the trailer, or no block at all, before any frame
        }
    }
}

// BMP: a file header, an information header with the size, and rows of pixels that must
// be there when they are stored plain.
std::optional<Declared> declaredBmp(Bytes &bytes)
{
    const QByteArray header = bytes.at(0, 18);
    if (header.isEmpty() || !header.startsWith("BM"))
        return std::nullopt;
    const qint64 pixelsAt = quint32(le32(header, 10));
    const quint32 infoSize = quint32(le32(header, 14));
    qint64 width = 0;
    qint64 height = 0;
    int bitCount = 0;
    quint32 compression = 0;
    if (infoSize == 12) {
        const QByteArray info = bytes.at(14, 12);
        if (info.isEmpty())
            return std::nullopt;
        width = le16(info, 4);
        height = le16(info, 6);
        bitCount = le16(info, 10);
    } else if (infoSize >= 40 && infoSize <= 124) {
        const QByteArray info = bytes.at(14, 40);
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
std::optional<Declared> declaredAs(Bytes &bytes, const QByteArray &format)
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

std::optional<Declared> declared(QIODevice *device, const QByteArray &format)
{
    if (!device || device->isSequential() || !device->isReadable())
        return std::nullopt;
    Bytes bytes(device);
    return declaredAs(bytes, format.toLower());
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
    BoundedRead read(reader, bound, std::max(bound, kPhotoBound));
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
