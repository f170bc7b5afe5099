#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <atomic>
#include <optional>

class QIODevice;
class QImageReader;

// Pictures from outside (answers, pasted data, files the reader picks) are read in
// raster formats only, and only when their structure holds what it declares. Qt's SVG
// reader opens the local files an SVG names (<image href="/…">), so an SVG from outside
// is no picture here; the application's own symbols are drawn from its resources by
// Symbols, not through this.
//
// A decoder believes the sizes a picture's headers declare: Qt's PNG handler lets libpng
// allocate a chunk's declared length before reading it, and a progressive JPEG makes
// libjpeg keep coefficients for every pixel the frame declares, whatever size it is read
// at. Those sizes are read here first, and one decode never takes more than a bound of
// memory the caller names.
namespace OutsidePicture {

// How much memory one decode may take: a photo the reader picks (read whole, or at a
// size its decoder makes cheaply), and a picture shown at card size (covers, avatars,
// Douban's pictures, the sign-in's QR code). Decodes within kCardBound run side by side
// on every thread of a pool; one that takes more (a large progressive JPEG keeps its
// whole frame's coefficients, whatever size it is read at) waits until no other such
// decode runs in the process (BoundedRead::read), so that its bound does not multiply
// by the threads.
inline constexpr qint64 kPhotoBound = 256LL * 1024 * 1024;
inline constexpr qint64 kCardBound = 64LL * 1024 * 1024;
// No picture from outside is larger (the cap on a downloaded picture): its structure is
// walked in memory, once.
inline constexpr qint64 kLargestPicture = 64LL * 1024 * 1024;

// What a picture's structure declares, read from its headers without decoding it.
struct Declared {
    QByteArray format;          // the handler that reads it: "png", "jpeg", "gif" or "bmp"
    QSize size;                 // as stored, before any turn its metadata asks for
    int bytesPerPixel = 4;      // of the picture the decoder makes, at most
    int copyBytesPerPixel = 4;  // of the copy scaling makes first (a format it scales), if any
    qint64 fixedBytes = 0;      // what a decode takes at any size (buffers of the whole, metadata)
    bool scalesInDecoder = false; // the decoder makes M/8 of the size itself (JPEG)
    bool scalesWhileReading = false; // the handler makes any size row by row, with no copy of the whole (PNG)

    // The memory decoding at `scaledSize` takes (an invalid size: the whole picture),
    // the scaled copy included.
    qint64 memoryToRead(QSize scaledSize) const;
    // The size the decoder itself makes when asked for `scaledSize`.
    QSize decodedSize(QSize scaledSize) const;
};

// What the picture `device` holds from its position on declares, in `format` (a
// handler's name). Nothing when its structure declares more bytes than it holds, a
// size of nothing or past what any decoder takes, more work for its decoder than any
// real picture needs, when it is larger than kLargestPicture, or when the format is not
// one read here. The walk is linear in the bytes; the device is left where it was.
std::optional<Declared> declared(QIODevice *device, const QByteArray &format);

// Decides `reader`'s format from its data alone (never from a file name's suffix or a
// format set before) and tells whether that is a raster format whose structure holds
// what it declares. Once it is, the reader reads with that format's handler and no
// other; otherwise it is left without a device (one it owned is closed), so it reads
// nothing. Ask before anything else asks the reader: a handler it has made already
// stays.
bool isRaster(QImageReader &reader);
// Whether `bytes` hold such a picture (its headers; nothing is decoded).
bool isRaster(const QByteArray &bytes);

// The picture `bytes` hold read whole within `bound` (or at a size its decoder makes
// cheaply within it), or a null image when they hold no such picture. What the decoder
// takes at any size (a progressive frame's coefficients) may bring the read up to
// kPhotoBound: the picture it makes still fits `bound`.
QImage decode(const QByteArray &bytes, qint64 bound = kCardBound);

// One picture from outside read within a bound of memory. Made on a reader told nothing
// yet: it checks the reader as isRaster does and reads what the picture declares.
class BoundedRead {
public:
    BoundedRead(QImageReader &reader, qint64 bound) : BoundedRead(reader, bound, bound) {}
    // What the read takes for the size it reads at within `bound`, and with what the
    // decoder takes at any size within `wholeBound`.
    BoundedRead(QImageReader &reader, qint64 bound, qint64 wholeBound);

    // A raster picture whose structure holds what it declares.
    bool isPicture() const { return m_declared.has_value(); }
    // As the picture stores it, before any turn its metadata asks for.
    QSize size() const { return m_declared ? m_declared->size : QSize(); }

    // Readies the reader to read at `scaledSize` (invalid: the whole picture) or, where
    // that takes more than the bound, at the largest smaller size the decoder makes
    // cheaply that fits (a JPEG at 7/8 down to 1/8 of its size). False, and the reader
    // left without a device, when no size fits.
    bool readAt(QSize scaledSize = {});

    // Reads the picture as readAt readied it (a null image when it did not). A read that
    // takes more than kCardBound first waits for its turn among such reads: one at a
    // time in the process. While it waits, `abandoned` set (and wakeWaitingReads())
    // ends the wait with a null image.
    QImage read(const std::atomic<bool> *abandoned = nullptr);

private:
    QImageReader &m_reader;
    qint64 m_bound;
    qint64 m_wholeBound;
    std::optional<Declared> m_declared;
    qint64 m_memory = -1; // of the read readAt readied
};

// Has every read waiting for its turn look at its `abandoned` flag again.
void wakeWaitingReads();

} // namespace OutsidePicture
