// Pictures from outside: the format comes from the bytes alone, whatever a caller set
// on the reader before, and a drawing never gets to open the local files it names.
#include "CraftedPictures.h"
#include "DrawingNamingAPipe.h"
#include "TestSupport.h"
#include "core/OutsidePicture.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <ctime>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QColor kRed(200, 30, 40);

// The processor time the calling thread has taken, in milliseconds.
qint64 threadProcessorMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// 20 MB of JPEG a paste may hand over: an 8×8 picture of Qt's writer with `filler`
// repeated before its frame, or after its scan (in the scan's coded data).
QByteArray jpegOf20MB(const QByteArray &filler, bool afterScan)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(kRed);
    QByteArray bytes = CraftedPictures::encoded(image, "jpeg");
    const QByteArray junk = filler.repeated(20 * 1000 * 1000 / filler.size());
    bytes.insert(afterScan ? bytes.size() - 2 : 2, junk);
    return bytes;
}

QByteArray encoded(const char *format)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(kRed);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return buffer.data();
}

// How a caller hands the bytes over.
enum class Source {
    Buffer,            // QImageReader(device), then setFormat when a format is given
    BufferConstructor, // QImageReader(device, format)
    File,              // QImageReader(path, format), the file named "picture.<suffix>"
    Bytes,             // isRaster(bytes) and decode(bytes)
};

struct Outcome {
    bool raster = false;
    QImage image;
    QByteArray format; // the reader's format once asked
};

// What a caller of OutsidePicture does with a reader: asks isRaster, and reads when
// told it may; `careless` reads in any case.
Outcome readAsCaller(Source source, const QByteArray &bytes, const QByteArray &format, const QString &folder,
                     const QString &suffix, bool careless = false)
{
    Outcome outcome;
    if (source == Source::Bytes) {
        outcome.raster = OutsidePicture::isRaster(bytes);
        outcome.image = OutsidePicture::decode(bytes);
        return outcome;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    std::unique_ptr<QImageReader> reader;
    switch (source) {
    case Source::Buffer:
        reader = std::make_unique<QImageReader>(&buffer);
        if (!format.isEmpty())
            reader->setFormat(format);
        break;
    case Source::BufferConstructor:
        reader = std::make_unique<QImageReader>(&buffer, format);
        break;
    case Source::File: {
        const QString path = folder + u"/picture."_s + suffix;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return outcome;
        file.close();
        reader = std::make_unique<QImageReader>(path, format);
        break;
    }
    case Source::Bytes:
        break;
    }
    outcome.raster = OutsidePicture::isRaster(*reader);
    outcome.format = reader->format();
    if (outcome.raster || careless)
        outcome.image = reader->read();
    return outcome;
}

} // namespace

Q_DECLARE_METATYPE(Source)

class TestOutsidePicture : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Without Qt's SVG reader the drawings below would prove nothing.
        QVERIFY(QImageReader::supportedImageFormats().contains("svg"));
    }

    void drawingsAreNeverRead_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("careless");

        QTest::newRow("no format") << Source::Buffer << QByteArray() << QString() << false;
        QTest::newRow("png set before") << Source::Buffer << QByteArray("png") << QString() << false;
        QTest::newRow("jpeg set before") << Source::Buffer << QByteArray("jpeg") << QString() << false;
        QTest::newRow("svg set before") << Source::Buffer << QByteArray("svg") << QString() << false;
        QTest::newRow("png given when made") << Source::BufferConstructor << QByteArray("png") << QString() << false;
        QTest::newRow("file named .png, png given") << Source::File << QByteArray("png") << u"png"_s << false;
        QTest::newRow("file named .jpg, no format") << Source::File << QByteArray() << u"jpg"_s << false;
        QTest::newRow("file named .svg, no format") << Source::File << QByteArray() << u"svg"_s << false;
        QTest::newRow("bytes") << Source::Bytes << QByteArray() << QString() << false;
        // A caller that reads although it was refused finds nothing to read with.
        QTest::newRow("no format, read anyway") << Source::Buffer << QByteArray() << QString() << true;
        QTest::newRow("png set before, read anyway") << Source::Buffer << QByteArray("png") << QString() << true;
        QTest::newRow("file named .svg, read anyway") << Source::File << QByteArray() << u"svg"_s << true;
    }

    // The drawing names a local picture, here a pipe: Qt's SVG reader would open it
    // and wait there until someone wrote to it. It is never opened.
    void drawingsAreNeverRead()
    {
        QFETCH(Source, source);
        QFETCH(QByteArray, format);
        QFETCH(QString, suffix);
        QFETCH(bool, careless);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const TestSupport::DrawingNamingAPipe drawing(dir.path());
        QVERIFY(drawing.isMade());

        // Read on a thread of its own, so that a reader stuck on the pipe cannot hold
        // the test.
        std::atomic_bool done = false;
        Outcome outcome;
        const QString folder = dir.path();
        std::unique_ptr<QThread> worker(QThread::create([&] {
            outcome = readAsCaller(source, drawing.bytes(), format, folder, suffix, careless);
            done = true;
        }));
        worker->start();
        bool pipeOpened = false;
        QTRY_VERIFY_WITH_TIMEOUT(done || (pipeOpened = drawing.opened()), 20000);
        QVERIFY(worker->wait(20000));
        QVERIFY2(!pipeOpened, "the reader opened the local file the drawing names");
        QVERIFY(!outcome.raster);
        QVERIFY(outcome.image.isNull());
        QVERIFY(!drawing.opened());
    }

    void rasterPicturesAreReadByTheirBytes_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("readAs");

        const QByteArray png = encoded("PNG");
        const QByteArray jpeg = encoded("JPEG");
        QTest::newRow("png, no format") << Source::Buffer << png << QByteArray() << QString() << QByteArray("png");
        QTest::newRow("png, jpeg set before")
            << Source::Buffer << png << QByteArray("jpeg") << QString() << QByteArray("png");
        QTest::newRow("png, svg set before") << Source::Buffer << png << QByteArray("svg") << QString()
                                             << QByteArray("png");
        QTest::newRow("png, gif given when made")
            << Source::BufferConstructor << png << QByteArray("gif") << QString() << QByteArray("png");
        QTest::newRow("jpeg, png set before")
            << Source::Buffer << jpeg << QByteArray("png") << QString() << QByteArray("jpeg");
        QTest::newRow("jpeg, svg set before")
            << Source::Buffer << jpeg << QByteArray("svg") << QString() << QByteArray("jpeg");
        QTest::newRow("jpeg in a file named .png, png given")
            << Source::File << jpeg << QByteArray("png") << u"png"_s << QByteArray("jpeg");
        QTest::newRow("png in a file named .svg") << Source::File << png << QByteArray() << u"svg"_s
                                                  << QByteArray("png");
        QTest::newRow("png bytes") << Source::Bytes << png << QByteArray() << QString() << QByteArray();
        QTest::newRow("jpeg bytes") << Source::Bytes << jpeg << QByteArray() << QString() << QByteArray();
    }

    // A raster picture is what its bytes say, whatever name or format came with it:
    // reading it with its own handler is safe, and a wrong label is common (a photo
    // saved with the wrong suffix, an answer with the wrong type).
    void rasterPicturesAreReadByTheirBytes()
    {
        QFETCH(Source, source);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, format);
        QFETCH(QString, suffix);
        QFETCH(QByteArray, readAs);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const Outcome outcome = readAsCaller(source, bytes, format, dir.path(), suffix);
        QVERIFY(outcome.raster);
        if (!readAs.isEmpty())
            QCOMPARE(outcome.format, readAs);
        QCOMPARE(outcome.image.size(), QSize(8, 6));
        const QColor middle = outcome.image.pixelColor(4, 3);
        // JPEG is lossy: near the colour is enough.
        QVERIFY2(qAbs(middle.red() - kRed.red()) < 16 && qAbs(middle.green() - kRed.green()) < 16
                     && qAbs(middle.blue() - kRed.blue()) < 16,
                 qPrintable(middle.name()));
    }

    void declaredAsTheDecoderReads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("format");

        QImage colour(13, 9, QImage::Format_ARGB32);
        for (int y = 0; y < colour.height(); ++y) {
            for (int x = 0; x < colour.width(); ++x)
                colour.setPixelColor(x, y, QColor(x * 19, y * 28, 90, 120 + x * 10));
        }
        const QImage opaque = colour.convertToFormat(QImage::Format_RGB32);
        using CraftedPictures::encoded;
        QTest::newRow("png") << encoded(opaque, "png") << QByteArray("png");
        QTest::newRow("png with alpha") << encoded(colour, "png") << QByteArray("png");
        QTest::newRow("png of 16 bits") << encoded(colour.convertToFormat(QImage::Format_RGBA64), "png")
                                        << QByteArray("png");
        QTest::newRow("png of indexed colours") << encoded(opaque.convertToFormat(QImage::Format_Indexed8), "png")
                                                << QByteArray("png");
        QTest::newRow("jpeg") << encoded(opaque, "jpeg") << QByteArray("jpeg");
        QTest::newRow("progressive jpeg") << encoded(opaque, "jpeg", true) << QByteArray("jpeg");
        QTest::newRow("grey jpeg") << encoded(opaque.convertToFormat(QImage::Format_Grayscale8), "jpeg")
                                   << QByteArray("jpeg");
        QTest::newRow("bmp") << encoded(opaque, "bmp") << QByteArray("bmp");
        QTest::newRow("gif") << TestSupport::fixture(u"fuzz/corpus/outside_picture/two-by-two.gif"_s)
                             << QByteArray("gif");
        // Metadata that deflate shrinks little (as the profiles some tools keep in text,
        // written in hexadecimal): counted as what it inflates to, not as the most
        // deflate could make of it.
        QByteArray letters(50'000, '\0');
        QRandomGenerator random(57);
        for (char &letter : letters)
            letter = char('a' + random.bounded(26));
        QTest::newRow("png with nine compressed texts of 50 KB")
            << CraftedPictures::pngWithCompressedText(9, letters)
            << QByteArray("png");
    }

    // A real picture declares the size its decoder makes, and reading it whole takes at
    // least the bytes of the picture made; the device stays where it was.
    void declaredAsTheDecoderReads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, format);
        QBuffer buffer;
        buffer.setData(bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const std::optional<OutsidePicture::Declared> declared = OutsidePicture::declared(&buffer, format);
        QVERIFY(declared);
        QCOMPARE(buffer.pos(), 0);
        const QImage image = OutsidePicture::decode(bytes);
        QVERIFY(!image.isNull());
        QCOMPARE(declared->size, image.size());
        QVERIFY(declared->memoryToRead({}) >= image.sizeInBytes());
    }

    void structureDeclaringMoreIsNoPicture_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        using namespace CraftedPictures;
        QImage opaque(8, 8, QImage::Format_RGB32);
        opaque.fill(Qt::darkCyan);
        const QByteArray jpeg = encoded(opaque, "jpeg");
        const QByteArray bmp = encoded(opaque, "bmp");
        QTest::newRow("png chunk a byte past the end") << png({}, lyingText("tEXt", 20));
        QTest::newRow("png cut inside a chunk's header") << png({}).chopped(5);
        QTest::newRow("png without its header chunk") << png({}).remove(8, 25);
        QTest::newRow("png of no width") << png({}).replace(16, 4, QByteArray(4, '\0'));
        QTest::newRow("png inflating a thousand times its texts")
            << TestSupport::fixture(u"fuzz/corpus/outside_picture/many-compressed-texts.png"_s);
        QTest::newRow("jpeg of no height") << jpegDeclaring(8, 0, false);
        QTest::newRow("jpeg cut inside its frame") << jpeg.left(jpeg.indexOf("\xff\xc0") + 6);
        QTest::newRow("jpeg ending before any scan") << jpeg.left(jpeg.indexOf("\xff\xda")) + "\xff\xd9";
        QTest::newRow("bmp without all its rows") << bmp.chopped(1);
        QTest::newRow("gif without a frame") << TestSupport::fixture(u"fuzz/corpus/outside_picture/two-by-two.gif"_s)
                                                    .left(13 + 6) + "\x3b";
    }

    // Refused before any decoder sees it, as a drawing is.
    void structureDeclaringMoreIsNoPicture()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!OutsidePicture::isRaster(bytes));
        QVERIFY(OutsidePicture::decode(bytes).isNull());
    }

    void checkIsLinearInTheBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("raster");
        // Far more segments than any real picture holds, each a start of work for libjpeg.
        QTest::newRow("empty table segments") << jpegOf20MB(QByteArray("\xff\xc4\x00\x02", 4), false) << false;
        QTest::newRow("restart markers between segments") << jpegOf20MB(QByteArray("\xff\xd0", 2), false) << true;
        QTest::newRow("fill bytes") << jpegOf20MB(QByteArray("\xff"), false) << true;
        QTest::newRow("coded data stuffed with 0xff") << jpegOf20MB(QByteArray("\xff\x00", 2), true) << true;
    }

    // A paste checks the picture on the window's thread: the walk over its structure
    // costs a few passes over the bytes, never a copy or a device read a segment. 20 MB
    // take a few milliseconds in a release build; the bound here holds under a sanitizer.
    void checkIsLinearInTheBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, raster);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"picture.jpg"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();

        const qint64 start = threadProcessorMs();
        const bool fromMemoryRaster = OutsidePicture::isRaster(bytes);
        const qint64 fromMemory = threadProcessorMs() - start;
        QImageReader reader(path);
        const bool fromFileRaster = OutsidePicture::isRaster(reader);
        const qint64 fromFile = threadProcessorMs() - start - fromMemory;
        QCOMPARE(fromMemoryRaster, raster);
        QCOMPARE(fromFileRaster, raster);
        qInfo("checked in %lld ms from memory, %lld ms from a file", fromMemory, fromFile);
        QVERIFY2(fromMemory < 1000 && fromFile < 1000, qPrintable(u"%1 ms, %2 ms"_s.arg(fromMemory).arg(fromFile)));
    }

    void noPictureIsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("not a picture at all");
        QTest::newRow("png cut after its signature") << encoded("PNG").left(8);
        QTest::newRow("plain drawing") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
                                                     "<rect width=\"4\" height=\"4\" fill=\"red\"/></svg>");
    }

    void noPictureIsRefused()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(OutsidePicture::decode(bytes).isNull());
    }
};

QTEST_MAIN(TestOutsidePicture)
#include "tst_outsidepicture.moc"
