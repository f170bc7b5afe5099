// What the photo source hands over (QMimeData), the limits of a pasted picture, and
// the private folder it is saved in.

#include "CraftedPictures.h"
#include "FileSizeLimit.h"
#include "TestSupport.h"
#include "books/ContinuityCameraPicker.h"
#include "books/CoverPhotoFolder.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Encodes a plain one-colour picture in the named format. Tests that don't care about the size get
// 40 x 60.
QByteArray encoded(const char *format, QSize size = {40, 60})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The headers of a 24-bit BMP of `width` x `height` pixels and nothing more: enough to
// tell its size, far too little to decode.
QByteArray bmpHeader(quint32 width, quint32 height)
{
    // 54 bytes are the 14 of the file header and the 40 of the info header. They start as zero, so
    // the fields not written below stay zero.
    QByteArray bytes(54, '\0');
    // Writes `size` bytes of `value` at offset `at`, lowest byte first as BMP wants it: put(18,
    // 10000, 4) stores 10 27 00 00, since 10000 is 0x2710.
    const auto put = [&bytes](int at, quint32 value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + i] = char((value >> (8 * i)) & 0xff);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, 54, 4);  // file size as the header says
    put(10, 54, 4); // pixels start
    put(14, 40, 4); // info header size
    put(18, width, 4);
    put(22, height, 4);
    put(26, 1, 2);  // planes
    put(28, 24, 2); // bits per pixel
    return bytes;
}

} // namespace

// Every test that saves does so under its own QTemporaryDir, so no photo passes from one test or
// row to the next.
class TestCoverPhotoFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void capturedData_data();
    void capturedData();
    void imageOnlyIsReencoded();
    void pastedPictureLimits_data();
    void pastedPictureLimits();
    void savesPrivately();
    void unwritableFolder();
    void fullDisk_data();
    void fullDisk();
    void removesOnlyItsPhotos();
};

// `formats` and `data` are parallel lists: entry i of one belongs to entry i of the other, and
// `winner` points into both. Where it is -1 the suffix is not looked at.
void TestCoverPhotoFolder::capturedData_data()
{
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<QList<QByteArray>>("data");
    QTest::addColumn<int>("winner"); // index into formats, -1: none
    QTest::addColumn<QString>("suffix");
    const QByteArray png = encoded("PNG");
    const QByteArray jpeg = encoded("JPEG");
    QTest::newRow("PNG bytes kept") << QStringList{u"image/png"_s} << QList<QByteArray>{png} << 0 << u"png"_s;
    QTest::newRow("JPEG") << QStringList{u"image/jpeg"_s} << QList<QByteArray>{jpeg} << 0 << u"jpg"_s;
    QTest::newRow("text before the image") << QStringList{u"text/plain"_s, u"image/png"_s}
                                           << QList<QByteArray>{"book:7", png} << 1 << u"png"_s;
    // An entry that promises a picture but carries no bytes must not end the search: the PNG after
    // it wins.
    QTest::newRow("empty image data passed over") << QStringList{u"image/jpeg"_s, u"image/png"_s}
                                                  << QList<QByteArray>{{}, png} << 1 << u"png"_s;
    // The unknown type carries real PNG bytes, so its type name is the one reason to pass it over.
    QTest::newRow("unknown type skipped") << QStringList{u"image/x-corvanta-none"_s, u"image/jpeg"_s}
                                          << QList<QByteArray>{png, jpeg} << 1 << u"jpg"_s;
    QTest::newRow("suffix from the type, not the format text") << QStringList{u"image/pjpeg"_s}
                                                               << QList<QByteArray>{jpeg} << 0 << u"jpg"_s;
    // A drawing may name files of this disk that it would draw: it is no photo.
    const QByteArray drawing = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"60\">"
                               "<rect width=\"40\" height=\"60\" fill=\"red\"/></svg>";
    QTest::newRow("SVG drawing") << QStringList{u"image/svg+xml"_s} << QList<QByteArray>{drawing} << -1 << QString();
    // The type claims a PNG while the bytes are SVG, so this row fails if the type name alone is
    // believed.
    QTest::newRow("SVG drawing named as a PNG") << QStringList{u"image/png"_s} << QList<QByteArray>{drawing} << -1
                                                << QString();
    // A drawing is passed over like any other unusable entry and does not spoil the photo offered
    // next to it.
    QTest::newRow("photo beside a drawing") << QStringList{u"image/svg+xml"_s, u"image/png"_s}
                                            << QList<QByteArray>{drawing, png} << 1 << u"png"_s;
    QTest::newRow("a book card's text") << QStringList{u"text/plain"_s} << QList<QByteArray>{"book:42"} << -1
                                        << QString();
    QTest::newRow("nothing") << QStringList{} << QList<QByteArray>{} << -1 << QString();
}

// Rebuilds the offer from the row and checks which entry is picked. The bytes must be those of the
// winning entry unchanged, which shows that encoded pictures are handed on without being encoded
// again.
void TestCoverPhotoFolder::capturedData()
{
    QFETCH(QStringList, formats);
    QFETCH(QList<QByteArray>, data);
    QFETCH(int, winner);
    QFETCH(QString, suffix);
    QMimeData mime;
    // The formats are set in the row's order, which is the order QMimeData lists them in. The rows
    // with several entries depend on it.
    for (qsizetype i = 0; i < formats.size(); ++i)
        mime.setData(formats.at(i), data.at(i));
    const std::optional<CapturedImage> captured = capturedImageData(&mime);
    if (winner < 0) {
        QVERIFY(!captured);
        return;
    }
    QVERIFY(captured);
    QCOMPARE(captured->bytes, data.at(winner));
    QCOMPARE(captured->suffix, suffix);
}

// Here the source offers a QImage and no encoded bytes, so capturedImageData() has to encode it
// itself, as JPEG.
void TestCoverPhotoFolder::imageOnlyIsReencoded()
{
    QImage image(30, 50, QImage::Format_RGB32);
    image.fill(Qt::red);
    QMimeData mime;
    mime.setImageData(image);
    const std::optional<CapturedImage> captured = capturedImageData(&mime);
    QVERIFY(captured);
    QCOMPARE(captured->suffix, u"jpg"_s);
    // FF D8 are the two bytes that open a JPEG file. JPEG loses detail, so the next check compares
    // the size and not the pixels.
    QVERIFY(captured->bytes.startsWith("\xFF\xD8"));
    QCOMPARE(QImage::fromData(captured->bytes).size(), QSize(30, 50));
}

// Pairs of rows sit on either side of each limit, and both limits are inclusive: exactly 20 MB and
// exactly 100 megapixels are taken.
void TestCoverPhotoFolder::pastedPictureLimits_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("taken");
    constexpr qsizetype limit = 20LL * 1024 * 1024;
    const QByteArray png = encoded("PNG");
    // Zero bytes after the PNG's end bring it to exactly 20,971,520 bytes. They lie outside the
    // picture, so it still reads as a PNG; the next row has one byte more and is refused.
    QTest::newRow("20 MB") << u"image/png"_s << png + QByteArray(limit - png.size(), '\0') << true;
    QTest::newRow("over 20 MB") << u"image/png"_s << png + QByteArray(limit - png.size() + 1, '\0') << false;
    QTest::newRow("100 megapixels") << u"image/jpeg"_s << CraftedPictures::jpegDeclaring(10000, 10000, false) << true;
    // 20000 x 5001 is 100,020,000 pixels, just over the limit, while 10000 x 10000 in the row
    // above meets it exactly.
    QTest::newRow("over 100 megapixels") << u"image/jpeg"_s << CraftedPictures::jpegDeclaring(20000, 5001, false)
                                         << false;
    // Rows it does not hold, or more than one picture's decode may take.
    QTest::newRow("BMP declaring 100 megapixels") << u"image/bmp"_s << bmpHeader(10000, 10000) << false;
    // At three bytes a pixel this header announces about 300 MB of rows, and the data holds none
    // of them.
    QTest::newRow("BMP declaring over 100 megapixels") << u"image/bmp"_s << bmpHeader(20000, 5001) << false;
    // 16,000 x 16,000 makes 256 million pixels, although neither side is longer than the 20,000
    // used above.
    QTest::newRow("progressive, 16,000 px a side")
        << u"image/jpeg"_s << CraftedPictures::jpegDeclaring(16000, 16000, true) << false;
}

// Goes the reader's way: the picture lies on the clipboard, the menu is made, and its paste action
// is triggered. The outcome arrives through the two callbacks, and exactly one of them must
// report.
void TestCoverPhotoFolder::pastedPictureLimits()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, taken);
    QTemporaryDir root;
    // Declared before the picker, which is handed its address, so that the folder is destroyed
    // after it.
    CoverPhotoFolder folder(root.filePath(u"photos"_s));
    ContinuityCameraPicker picker(u"手机相机拍照"_s, u"iphone.gen3.camera"_s, &folder);
    QStringList photos;
    QStringList errors;
    // The callbacks collect into lists instead of setting a flag, so a photo or an error reported
    // twice shows up as well.
    picker.setOnImage([&photos](const QString &path) { photos << path; });
    picker.setOnError([&errors](const QString &text) { errors << text; });

    auto *mime = new QMimeData;
    mime->setData(format, bytes);
    // The clipboard takes ownership of `mime`, so it is not deleted here. It is filled before the
    // menu is made, because the paste action has to be enabled for a picture that is already
    // there.
    QGuiApplication::clipboard()->setMimeData(mime);
    std::unique_ptr<QMenu> menu(picker.makeMenu());
    QAction *paste = nullptr;
    // Finds the action by its visible text. If none matches, `paste` stays null and the check
    // below stops the test before it is used.
    for (QAction *action : menu->actions())
        paste = action->text() == u"粘贴图片"_s ? action : paste;
    QVERIFY(paste && paste->isEnabled());
    // The results are read straight after this call, so the paste has to finish inside trigger().
    paste->trigger();

    if (taken) {
        QCOMPARE(errors, QStringList());
        QCOMPARE(photos.size(), 1);
        QFile saved(photos.first());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The saved file equals the pasted bytes, including the 20 MB row's zero padding: a paste
        // is stored as it came.
        QCOMPARE(saved.readAll(), bytes);
    } else {
        // Refused before anything is decoded or saved, with the photo's own message.
        QCOMPARE(errors, QStringList{u"未能读取手机拍摄的照片，请重试"_s});
        QCOMPARE(photos, QStringList());
        // A folder that was never created lists as empty too, so this holds whether or not the
        // refusal came before the folder was made.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
    }
    // The clipboard outlives the row, so its picture of up to 20 MB is dropped here.
    QGuiApplication::clipboard()->clear();
}

void TestCoverPhotoFolder::savesPrivately()
{
    QTemporaryDir root;
    // Neither `cache` nor `photos` exists yet: save() has to create both levels.
    const CoverPhotoFolder folder(root.filePath(u"cache/photos"_s));
    const CapturedImage image{encoded("PNG"), u"png"_s};
    // The same picture is saved twice to show that the name does not come from its content and
    // that the second save does not replace the first.
    const auto first = folder.save(image);
    const auto second = folder.save(image);
    QVERIFY(first.succeeded());
    QVERIFY(second.succeeded());
    const QString a = first.path;
    const QString b = second.path;
    QVERIFY(a != b);
    // The name is a fixed prefix and a UUID in upper-case hex, in groups of 8, 4, 4, 4 and 12
    // digits, followed by the image's suffix.
    static const QRegularExpression name(u"^book-cover-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$"_s);
    QVERIFY2(name.match(QFileInfo(a).fileName()).hasMatch(), qPrintable(a));
    QCOMPARE(QFileInfo(a).absolutePath(), folder.path());
    QFile file(a);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), image.bytes);
    // Octal modes: 0600 lets the owner alone read and write the photo, and 0700 lets the owner
    // alone enter the folder.
    QCOMPARE(TestSupport::fileMode(a), 0600u);
    QCOMPARE(TestSupport::fileMode(folder.path()), 0700u);
    // Nothing else than the two photos (no stray temporary file).
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// Blocks the folder by putting a file in its path. Unlike a read-only directory, this also fails
// for a root user, whom permission bits don't stop.
void TestCoverPhotoFolder::unwritableFolder()
{
    QTemporaryDir root;
    QFile blocker(root.filePath(u"cache"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder's parent should be
    blocker.close();
    const CoverPhotoFolder folder(root.filePath(u"cache/photos"_s));
    const auto saved = folder.save({encoded("PNG"), u"png"_s});
    QVERIFY(!saved.succeeded());
    // Just the opening words are compared, which leaves the reason after them free to vary.
    QVERIFY2(saved.error.startsWith(u"保存手机照片失败："_s), qPrintable(saved.error));
}

// The photo is 15,000 bytes long, so 7534 lets a little over half of it through and 0 lets nothing
// through.
void TestCoverPhotoFolder::fullDisk_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("room for half the photo") << 7534;
    QTest::newRow("no room at all") << 0;
}

// A photo small enough to sit in a write buffer, and a disk that fills up while it is
// written: the save fails, and no short photo is left to pass for the real one.
void TestCoverPhotoFolder::fullDisk()
{
    QFETCH(int, limit);
    QTemporaryDir root;
    const CoverPhotoFolder folder(root.filePath(u"photos"_s));
    // The folder is made before the limit applies, so that the failure comes from writing the
    // photo and not from creating its folder.
    QVERIFY(QDir().mkpath(folder.path()));
    CoverPhotoFolder::Saved saved;
    {
        // The inner block ends `full` right after the save, so the checks below run without the
        // limit.
        const FileSizeLimit full{rlim_t(limit)};
        saved = folder.save({QByteArray(15000, 'p'), u"jpg"_s});
    }
    QVERIFY(!saved.succeeded());
    QVERIFY2(saved.error.startsWith(u"保存手机照片失败："_s), qPrintable(saved.error));
    // Hidden files are listed too, so a temporary file with a leading dot would be found.
    QVERIFY(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Ownership takes both the place and the name: `picked` has a photo's prefix but lies outside the
// folder, and `other` lies inside but has a different name. Both must survive remove() as well as
// removeLeftovers().
void TestCoverPhotoFolder::removesOnlyItsPhotos()
{
    QTemporaryDir root;
    const CoverPhotoFolder folder(root.filePath(u"photos"_s));
    const QString photo = folder.save({encoded("PNG"), u"png"_s}).path;
    const QString leftover = folder.save({encoded("PNG"), u"png"_s}).path;
    // A file the reader picked, even one named like a photo, is never removed.
    const QString picked = root.filePath(u"book-cover-picked.png"_s);
    QFile pickedFile(picked);
    QVERIFY(pickedFile.open(QIODevice::WriteOnly));
    pickedFile.close();
    const QString other = QDir(folder.path()).filePath(u"notes.txt"_s);
    QFile otherFile(other);
    QVERIFY(otherFile.open(QIODevice::WriteOnly));
    otherFile.close();

    QVERIFY(folder.owns(photo));
    QVERIFY(!folder.owns(picked));
    QVERIFY(!folder.owns(other));
    folder.remove(picked);
    folder.remove(other);
    folder.remove(photo);
    QVERIFY(QFile::exists(picked));
    QVERIFY(QFile::exists(other));
    QVERIFY(!QFile::exists(photo));
    // remove() takes the one path it is given: the second photo stays until removeLeftovers()
    // clears it.
    QVERIFY(QFile::exists(leftover));
    folder.removeLeftovers();
    QVERIFY(!QFile::exists(leftover));
    QVERIFY(QFile::exists(other));
}

QTEST_MAIN(TestCoverPhotoFolder)
#include "tst_coverphotofolder.moc"
