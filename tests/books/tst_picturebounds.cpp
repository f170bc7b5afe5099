// Pictures whose headers declare gigabytes they do not hold, and real ones of many
// megapixels, read the ways a picture from outside is read: decoded whole, decoded at a
// card's size, read from a photo file, and scanned for a barcode. Each read runs in a
// child process of its own, which tells its peak memory and its processor time: a picture
// is refused, or read within the bound of its way, whatever it declares; no picture holds
// a decoder for long; every real picture the photo read takes shows on a card.

#include "CraftedPictures.h"
#include "RealPictures.h"
#include "TestSupport.h"
#include "books/ISBNBarcodeScanner.h"
#include "core/OutsidePicture.h"
#include "ui/ImageLoader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr char kChildFlag[] = "--read-picture";

enum class Way { Whole, Card, Photo, Scanner };

// A child that has not ended by then is taken as hanging.
constexpr int kChildLimitMs = 20000;

// The child: reads the file one way and prints what came of it, how long it took (on the
// clock and in processor time) and by how much its peak memory grew.
int readInChild(Way way, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray bytes = file.readAll();
    const long before = TestSupport::peakMemoryKiB();
    const double processorBefore = TestSupport::processorMs();
    QElapsedTimer timer;
    timer.start();
    QString outcome;
    switch (way) {
    case Way::Whole: {
        const QImage image = OutsidePicture::decode(bytes);
        outcome = image.isNull() ? u"refused"_s : u"read %1x%2"_s.arg(image.width()).arg(image.height());
        break;
    }
    case Way::Card: {
        const ImagePhase phase = ImageLoader::decode(bytes, QSize(240, 320));
        outcome = phase.isSuccess() ? u"read %1x%2"_s.arg(phase.image.width()).arg(phase.image.height())
                                    : u"refused"_s;
        break;
    }
    case Way::Photo: {
        // As the barcode scanner and the cover photo read a file: by seeking through it.
        QImageReader reader(path);
        OutsidePicture::BoundedRead bounded(reader, OutsidePicture::kPhotoBound);
        const QImage image = bounded.readAt() ? reader.read() : QImage();
        outcome = image.isNull() ? u"refused"_s : u"read %1x%2"_s.arg(image.width()).arg(image.height());
        break;
    }
    case Way::Scanner:
        try {
            outcome = u"read, ISBN "_s + ISBNBarcodeScanner::scanNow(path);
        } catch (const ISBNBarcodeScannerError &) {
            outcome = u"read, no ISBN"_s;
        } catch (const AppError &) {
            outcome = u"refused"_s;
        }
        break;
    }
    const qint64 elapsed = timer.elapsed();
    std::printf("outcome=%s\nms=%lld\nprocessorMs=%lld\ngrown=%ld\n", qPrintable(outcome), elapsed,
                qint64(TestSupport::processorMs() - processorBefore), TestSupport::peakMemoryKiB() - before);
    return 0;
}

struct ChildRead {
    QString outcome;
    qint64 ms = -1;
    qint64 processorMs = -1;
    qint64 grownKiB = -1;
};

ChildRead readInAChild(Way way, const QString &path)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag),
                                                          QString::number(int(way)), path});
    ChildRead read;
    if (!child.waitForFinished(kChildLimitMs)) {
        child.kill();
        child.waitForFinished();
        read.outcome = u"the child still read after %1 ms"_s.arg(kChildLimitMs);
        return read;
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        read.outcome = u"the child ended badly: "_s + QString::number(child.exitCode());
        return read;
    }
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    const auto field = [&output](const QString &name) { return TestSupport::printedValue(output, name); };
    read.outcome = field(u"outcome"_s);
    read.ms = field(u"ms"_s).toLongLong();
    read.processorMs = field(u"processorMs"_s).toLongLong();
    read.grownKiB = field(u"grown"_s).toLongLong();
    return read;
}

QSize sizeRead(const QString &outcome)
{
    const QRegularExpressionMatch match = QRegularExpression(u"^read (\\d+)x(\\d+)$"_s).match(outcome);
    return match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
}

} // namespace

Q_DECLARE_METATYPE(Way)

class TestPictureBounds : public QObject {
    Q_OBJECT

private slots:
    void declaredSizesStayWithinTheBound_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Way>("way");
        QTest::addColumn<QString>("outcome"); // how it starts

        constexpr qint64 kGigabytes = 1'313'079'333;
        using CraftedPictures::lyingText;
        using CraftedPictures::png;
        struct Picture {
            const char *name;
            QByteArray bytes;
            const char *whole, *card, *photo;
        };
        // The text chunk after the image data declares one byte more than is left of the
        // file (its own eleven and the end chunk's twelve, less its checksum's four).
        const QList<Picture> pictures{
            {"PNG tEXt of 1.3 GB before the image data", png(lyingText("tEXt", kGigabytes)), "refused", "refused",
             "refused"},
            {"PNG tEXt of 1.3 GB after the image data", png({}, lyingText("tEXt", kGigabytes)), "refused",
             "refused", "refused"},
            {"PNG iTXt of 1.3 GB before the image data", png(lyingText("iTXt", kGigabytes)), "refused", "refused",
             "refused"},
            {"PNG iTXt of 1.3 GB after the image data", png({}, lyingText("iTXt", kGigabytes)), "refused",
             "refused", "refused"},
            {"PNG tEXt a byte past the end", png({}, lyingText("tEXt", 11 + 12 - 4 + 1)), "refused", "refused",
             "refused"},
            {"PNG chunk past 2^31-1", png(lyingText("tEXt", 0x80000010LL)), "refused", "refused", "refused"},
            {"progressive JPEG of 20,000 px a side", CraftedPictures::jpegDeclaring(20000, 20000, true), "refused",
             "refused", "refused"},
            {"progressive JPEG of 45,000 px a side", CraftedPictures::jpegDeclaring(45000, 45000, true), "refused",
             "refused", "refused"},
            // Read at an eighth, grey, within every bound; at a card's size with the copy
            // that scaling makes, past the card bound and within the photo's.
            {"baseline JPEG of 45,000 px a side", CraftedPictures::jpegDeclaring(45000, 45000, false), "read 5625x5625",
             "read 320x320", "read 5625x5625"},
        };
        for (const Picture &picture : pictures) {
            QVERIFY(!picture.bytes.isEmpty());
            QTest::addRow("%s, whole", picture.name) << picture.bytes << Way::Whole << QString::fromUtf8(picture.whole);
            QTest::addRow("%s, card", picture.name) << picture.bytes << Way::Card << QString::fromUtf8(picture.card);
            QTest::addRow("%s, photo", picture.name) << picture.bytes << Way::Photo << QString::fromUtf8(picture.photo);
        }
    }

    // Before any decoder sees it, the picture's structure is checked against what it
    // declares: the child's peak memory grows by the bound of its way at most.
    void declaredSizesStayWithinTheBound()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Way, way);
        QFETCH(QString, outcome);
        const ChildRead read = readThroughAChild(bytes, way);
        QVERIFY2(read.grownKiB >= 0 && read.grownKiB * 1024 <= boundOf(way),
                 qPrintable(u"%1: grew by %2 MiB in %3 ms"_s.arg(read.outcome).arg(read.grownKiB / 1024).arg(read.ms)));
        QVERIFY2(read.outcome.startsWith(outcome), qPrintable(read.outcome));
        qInfo("%s: %lld ms, grew by %lld KiB", qPrintable(read.outcome), read.ms, read.grownKiB);
    }

    void slowPicturesAreRefusedQuickly_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Way>("way");

        using namespace CraftedPictures;
        EmptyScans progressive;
        progressive.width = progressive.height = 5000;
        progressive.scans = 4000;
        EmptyScans arithmetic;
        arithmetic.width = arithmetic.height = 3000;
        arithmetic.arithmetic = true;
        arithmetic.restartInterval = 1;
        arithmetic.scans = 2000;
        const QList<std::pair<const char *, QByteArray>> pictures{
            {"JPEG with 200,000 empty comments", jpegWithComments(200'000, 0)},
            {"JPEG with 200,000 empty comments after its scan", jpegWithComments(0, 200'000)},
            {"progressive grey JPEG of 5,000 px a side in 4,000 empty scans", jpegWithEmptyScans(progressive)},
            {"arithmetic-coded JPEG of 3,000 px a side, a restart a block, 2,000 empty scans",
             jpegWithEmptyScans(arithmetic)},
            {"GIF of one pixel with 1.9 MB of LZW data", gifExpanding(1'900'000)},
            {"PNG of one pixel with eight texts inflating to 7.9 MB", pngWithCompressedText(8, QByteArray(7'900'000, 'a'))},
        };
        for (const auto &[name, bytes] : pictures) {
            QVERIFY(!bytes.isEmpty());
            QTest::addRow("%s, whole", name) << bytes << Way::Whole;
            QTest::addRow("%s, card", name) << bytes << Way::Card;
            QTest::addRow("%s, photo", name) << bytes << Way::Photo;
            QTest::addRow("%s, scanner", name) << bytes << Way::Scanner;
        }
    }

    // A picture whose structure makes its decoder work far past what a real picture
    // needs (the square of its metadata segments, every block of a large frame once a
    // scan, LZW data expanding far past its frame, compressed text) is refused: the child
    // takes little processor time and stays within the memory bound of its way.
    void slowPicturesAreRefusedQuickly()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Way, way);
        const ChildRead read = readThroughAChild(bytes, way);
        qInfo("%s: %lld ms of processor, grew by %lld KiB", qPrintable(read.outcome), read.processorMs,
              read.grownKiB);
        QVERIFY2(read.outcome == u"refused"_s, qPrintable(read.outcome));
        QVERIFY2(read.processorMs >= 0 && read.processorMs <= kSlowReadMs,
                 qPrintable(u"%1 ms of processor"_s.arg(read.processorMs)));
        QVERIFY2(read.grownKiB >= 0 && read.grownKiB * 1024 <= boundOf(way),
                 qPrintable(u"grew by %1 MiB"_s.arg(read.grownKiB / 1024)));
    }

    void realPicturesReadEveryWay_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Way>("way");
        struct Picture {
            const char *name;
            QByteArray bytes;
            QSize size;
        };
        using namespace RealPictures;
        const QList<Picture> pictures{
            {"progressive JPEG 4:4:4, a 3,840 x 2,400 wallpaper", progressiveJpeg444(3840, 2400), {3840, 2400}},
            {"progressive JPEG 4:4:4, 4,096 x 4,096", progressiveJpeg444(4096, 4096), {4096, 4096}},
            {"progressive JPEG 4:4:4, 24 megapixels", progressiveJpeg444(6000, 4000), {6000, 4000}},
            {"progressive JPEG 4:2:0, a 24-megapixel photo", progressiveJpeg420(6000, 4000), {6000, 4000}},
            {"progressive JPEG 4:2:0 at quality 95, 16 megapixels", progressiveJpeg420(4608, 3456, 95), {4608, 3456}},
            {"RGBA PNG, a 3,700 x 2,400 wallpaper", rgbaPng(3700, 2400), {3700, 2400}},
            {"RGBA PNG, 12 megapixels", rgbaPng(4000, 3000), {4000, 3000}},
        };
        for (const Picture &picture : pictures) {
            QVERIFY(!picture.bytes.isEmpty());
            for (const auto &[way, name] : {std::pair{Way::Whole, "whole"}, {Way::Card, "card"}, {Way::Photo, "photo"}})
                QTest::addRow("%s, %s", picture.name, name) << picture.bytes << picture.size << way;
        }
    }

    // Every real picture the photo read takes shows on a card and whole: a card's read
    // makes the card's size, a whole read a picture within the card bound (the largest
    // eighth of a JPEG that fits), and none takes more than a photo's bound.
    void realPicturesReadEveryWay()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(Way, way);
        const ChildRead read = readThroughAChild(bytes, way);
        const QString figures = u"%1: %2 ms, grew by %3 MiB"_s.arg(read.outcome).arg(read.ms).arg(read.grownKiB / 1024);
        const QSize made = sizeRead(read.outcome);
        QVERIFY2(made.isValid(), qPrintable(figures));
        QVERIFY2(read.grownKiB >= 0, qPrintable(figures));
        if (TestSupport::kPeakMemoryIsTheProgramsOwn)
            QVERIFY2(read.grownKiB * 1024 <= OutsidePicture::kPhotoBound, qPrintable(figures));
        switch (way) {
        case Way::Whole:
            QVERIFY2(qint64(made.width()) * made.height() * 4 <= OutsidePicture::kCardBound, qPrintable(figures));
            QVERIFY2(made.width() * 8 >= size.width(), qPrintable(figures));
            break;
        case Way::Card:
            QCOMPARE(made, ImageLoader::coverSize(size, QSize(240, 320)));
            break;
        case Way::Photo:
            QVERIFY2(made == size, qPrintable(figures));
            break;
        case Way::Scanner:
            QFAIL("no row of real pictures is scanned");
        }
        qInfo("%s", qPrintable(figures));
    }

private:
    // Far above what a refusal takes, under a sanitizer on a loaded machine too; the
    // pictures above held a decoder for 10 s to minutes.
    static constexpr qint64 kSlowReadMs = 2000;

    static qint64 boundOf(Way way)
    {
        // A card's read may take what a photo's takes (one such read at a time).
        return way == Way::Whole ? OutsidePicture::kCardBound : OutsidePicture::kPhotoBound;
    }

    static ChildRead readThroughAChild(const QByteArray &bytes, Way way)
    {
        QTemporaryDir dir;
        if (!dir.isValid())
            return {u"no temporary folder"_s};
        const QString path = dir.filePath(u"picture.bin"_s);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {u"the picture was not written"_s};
        file.close();
        return readInAChild(way, path);
    }
};

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], kChildFlag) == 0) {
        QCoreApplication app(argc, argv);
        return readInChild(Way(atoi(argv[2])), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    TestPictureBounds test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_picturebounds.moc"
