// Pictures whose headers declare gigabytes they do not hold, read the ways a picture from
// outside is read: decoded whole, decoded at a card's size, read from a photo file, and
// scanned for a barcode. Each read runs in a child process of its own, which tells its
// peak memory and its processor time: a picture is refused, or read within the bound of
// its way, whatever it declares, and no picture holds a decoder for long.

#include "CraftedPictures.h"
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

#include <sys/resource.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr char kChildFlag[] = "--read-picture";

enum class Way { Whole, Card, Photo, Scanner };

// The processor time this process has taken, in milliseconds.
qint64 processorMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return qint64(t.tv_sec) * 1000 + t.tv_usec / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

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
    const qint64 processorBefore = processorMs();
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
                processorMs() - processorBefore, TestSupport::peakMemoryKiB() - before);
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
    const auto field = [&output](const QString &name) {
        const QRegularExpressionMatch match =
            QRegularExpression(u"^"_s + name + u"=(.*)$"_s, QRegularExpression::MultilineOption).match(output);
        return match.hasMatch() ? match.captured(1) : QString();
    };
    read.outcome = field(u"outcome"_s);
    read.ms = field(u"ms"_s).toLongLong();
    read.processorMs = field(u"processorMs"_s).toLongLong();
    read.grownKiB = field(u"grown"_s).toLongLong();
    return read;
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
            // Read at an eighth, grey, within both bounds; at a card's size the copy that
            // scaling makes would not fit.
            {"baseline JPEG of 45,000 px a side", CraftedPictures::jpegDeclaring(45000, 45000, false), "read 5625x5625",
             "refused", "read 5625x5625"},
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

private:
    // Far above what a refusal takes, under a sanitizer on a loaded machine too; the
    // pictures above held a decoder for 10 s to minutes.
    static constexpr qint64 kSlowReadMs = 2000;

    static qint64 boundOf(Way way)
    {
        return way == Way::Photo || way == Way::Scanner ? OutsidePicture::kPhotoBound : OutsidePicture::kCardBound;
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
