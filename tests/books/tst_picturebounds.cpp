// Pictures whose headers declare gigabytes they do not hold, and real ones of many
// megapixels, read the three ways a picture from outside is read: decoded whole, decoded
// at a card's size, and read from a photo file. Each read runs in a child process of its
// own, which tells its peak memory: a picture is refused, or read within the bound of its
// way, whatever it declares; every real picture the photo read takes shows on a card.

#include "CraftedPictures.h"
#include "RealPictures.h"
#include "TestSupport.h"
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

enum class Way { Whole, Card, Photo };

// The child: reads the file one way and prints what came of it, how long it took and by
// how much its peak memory grew.
int readInChild(Way way, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray bytes = file.readAll();
    const long before = TestSupport::peakMemoryKiB();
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
    }
    const qint64 elapsed = timer.elapsed();
    std::printf("outcome=%s\nms=%lld\ngrown=%ld\n", qPrintable(outcome), elapsed, TestSupport::peakMemoryKiB() - before);
    return 0;
}

struct ChildRead {
    QString outcome;
    qint64 ms = -1;
    qint64 grownKiB = -1;
};

ChildRead readInAChild(Way way, const QString &path)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag),
                                                          QString::number(int(way)), path});
    ChildRead read;
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        child.kill();
        child.waitForFinished();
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
    read.grownKiB = field(u"grown"_s).toLongLong();
    return read;
}

ChildRead readBytesInAChild(Way way, const QByteArray &bytes)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return {u"no folder"_s};
    const QString path = dir.filePath(u"picture.bin"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {u"not written"_s};
    file.close();
    return readInAChild(way, path);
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
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"picture.bin"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();

        const ChildRead read = readInAChild(way, path);
        // A card's read may take what a photo's takes (one such read at a time).
        const qint64 bound = way == Way::Whole ? OutsidePicture::kCardBound : OutsidePicture::kPhotoBound;
        QVERIFY2(read.grownKiB >= 0 && read.grownKiB * 1024 <= bound,
                 qPrintable(u"%1: grew by %2 MiB in %3 ms"_s.arg(read.outcome).arg(read.grownKiB / 1024).arg(read.ms)));
        QVERIFY2(read.outcome.startsWith(outcome), qPrintable(read.outcome));
        qInfo("%s: %lld ms, grew by %lld KiB", qPrintable(read.outcome), read.ms, read.grownKiB);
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
        const ChildRead read = readBytesInAChild(way, bytes);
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
        }
        qInfo("%s", qPrintable(figures));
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
