// The barcode scanner on pictures made here, and the ISBN rules of the scanner and
// of the sheet (one shared character rule).

#include "BarcodeImages.h"
#include "CraftedPictures.h"
#include "TestSupport.h"
#include "books/AddBookModel.h"
#include "books/ISBNBarcodeScanner.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks the ISBN validators, the payload normaliser, the add-book model and the whole image scan
// against tables of input and expected result. Each slot ending in _data builds the rows that the
// slot of the same name fetches column by column. The scan tests go through real files, since the
// scanner takes a path: they share one temporary folder, so file names must differ between rows,
// and the row for a missing file relies on nothing else writing its name. Failures are told apart
// by exception type and message.
class TestISBNBarcodeScanner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A failure here makes Qt Test skip every test function, so no test writes into a folder that
    // was never created.
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void validISBN13_data();
    void validISBN13();
    void validISBN10_data();
    void validISBN10();
    void payload_data();
    void payload();
    void typedISBN_data();
    void typedISBN();
    void scanImage_data();
    void scanImage();
    void scanPhoto_data();
    void scanPhoto();
    void scanFailures_data();
    void scanFailures();

private:
    // The suffix of the name picks the image format. A failed save aborts the program, because
    // QVERIFY returns without a value and so cannot be used in a function that returns a string.
    QString write(const QImage &image, const QString &name)
    {
        const QString path = m_dir.filePath(name);
        if (!image.save(path))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    QTemporaryDir m_dir;
};

void TestISBNBarcodeScanner::validISBN13_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // Weighted 1, 3, 1, 3 and so on, the first twelve digits add up to 130, already a multiple of
    // ten, so the check digit is 0. The wrong row below ends in 1 and totals 131.
    QTest::newRow("978 book") << u"9787536692930"_s << true;
    QTest::newRow("979 book") << u"9791032305690"_s << true;
    QTest::newRow("check digit 0") << u"9780306406157"_s << true;
    QTest::newRow("wrong check digit") << u"9787536692931"_s << false;
    // The weighted sum is 89 and the check digit 1 makes it 90, so the checksum holds and only the
    // prefix can turn this number down.
    QTest::newRow("valid EAN, no book prefix") << u"4006381333931"_s << false;
    QTest::newRow("twelve digits") << u"978753669293"_s << false;
    QTest::newRow("X inside") << u"97875366929X0"_s << false;
    // The validator takes text that is already normalised. Turning full-width digits into ASCII
    // belongs to normalizedISBN, which accepts this same number in the payload rows.
    QTest::newRow("full-width digits are not kept digits") << u"９７８７５３６６９２９３０"_s << false;
}

void TestISBNBarcodeScanner::validISBN13()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(ISBNBarcodeScanner::isValidISBN13(text), valid);
}

void TestISBNBarcodeScanner::validISBN10_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("digits") << u"0306406152"_s << true;
    // With weights 10 down to 1 the nine digits give 199; X counts as 10, and 209 is 19 times 11.
    QTest::newRow("X last") << u"080442957X"_s << true;
    QTest::newRow("X first") << u"X804429575"_s << false;
    QTest::newRow("X in the middle") << u"08044X9575"_s << false;
    QTest::newRow("lower-case x is not X") << u"080442957x"_s << false;
    QTest::newRow("wrong check") << u"0306406153"_s << false;
    QTest::newRow("nine") << u"030640615"_s << false;
}

void TestISBNBarcodeScanner::validISBN10()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(ISBNBarcodeScanner::isValidISBN10(text), valid);
}

void TestISBNBarcodeScanner::payload_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<std::optional<QString>>("isbn");
    // A column accepts only values of its exact type, so a plain QString must be wrapped before it
    // goes into an optional column.
    const auto some = [](const QString &text) { return std::optional<QString>(text); };
    QTest::newRow("EAN-13") << u"9787536692930"_s << some(u"9787536692930"_s);
    QTest::newRow("QR text around") << u"ISBN: 978-7-5366-9293-0."_s << some(u"9787536692930"_s);
    QTest::newRow("ISBN-10 lower x") << u"isbn 0-8044-2957-x"_s << some(u"080442957X"_s);
    QTest::newRow("full-width") << u"９７８７５３６６９２９３０"_s << some(u"9787536692930"_s);
    QTest::newRow("Han numerals are no digits") << u"九七八七五三六六九二九三〇"_s << std::optional<QString>();
    // The check digit of this book is 0, so reading the Han zero as a digit would give a valid
    // ISBN. Left out, it leaves twelve digits and no result.
    QTest::newRow("Han numeral in place of a digit") << u"978753669293〇"_s << std::optional<QString>();
    QTest::newRow("wrong check") << u"9787536692931"_s << std::optional<QString>();
    // The digits are joined across the whole payload, giving fifteen here; no ISBN is searched for
    // inside a longer run.
    QTest::newRow("other digits beside") << u"9787536692930 price 45"_s << std::optional<QString>();
    // The X of EXTRA survives the character rule and stands before the ten digits, which makes
    // eleven characters and no ISBN.
    QTest::newRow("X of a word joins") << u"EXTRA 0306406152"_s << std::optional<QString>();
    QTest::newRow("no book") << u"4006381333931"_s << std::optional<QString>();
}

void TestISBNBarcodeScanner::payload()
{
    QFETCH(QString, payload);
    QFETCH(std::optional<QString>, isbn);
    QCOMPARE(ISBNBarcodeScanner::normalizedISBN(payload), isbn);
}

// The sheet looks up what the reader typed with the same character rule.
void TestISBNBarcodeScanner::typedISBN_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("normalized");
    QTest::newRow("hyphens and blanks") << u" 978-7-5366 9293-0 "_s << u"9787536692930"_s;
    QTest::newRow("ideographic space") << u"978\u30007536692930"_s << u"9787536692930"_s;
    QTest::newRow("lower x") << u"0-8044-2957-x"_s << u"080442957X"_s;
    // The model only filters characters; unlike the scanner's normalizedISBN it returns text of
    // any length, with X in any place.
    QTest::newRow("X kept where it is") << u"08X4"_s << u"08X4"_s;
    QTest::newRow("full-width") << u"９７８－７５３６６９２９３０"_s << u"9787536692930"_s;
    QTest::newRow("Han numerals dropped") << u"九七八7536692930"_s << u"7536692930"_s;
    QTest::newRow("letters dropped") << u"ISBN abc"_s << u""_s;
}

void TestISBNBarcodeScanner::typedISBN()
{
    QFETCH(QString, typed);
    QFETCH(QString, normalized);
    AddBookModel model(nullptr, nullptr);
    model.setISBN(typed);
    QCOMPARE(model.normalizedISBN(), normalized);
}

void TestISBNBarcodeScanner::scanImage_data()
{
    using ZXing::BarcodeFormat;
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QString>("isbn");
    QTest::newRow("EAN-13") << BarcodeImages::code(BarcodeFormat::EAN13, u"9787536692930"_s, 400, 160)
                            << u"9787536692930"_s;
    QTest::newRow("QR ISBN-10 with x") << BarcodeImages::code(BarcodeFormat::QRCode, u"ISBN 080442957x"_s, 300, 300)
                                       << u"080442957X"_s;
    QTest::newRow("Code 128") << BarcodeImages::code(BarcodeFormat::Code128, u"978-0-306-40615-7"_s, 600, 160)
                              << u"9780306406157"_s;
    // The first code decodes well but is no book, so the scan has to go on to further codes
    // instead of stopping at the first one read.
    QTest::newRow("an invalid code before a valid one")
        << BarcodeImages::stacked({BarcodeImages::code(BarcodeFormat::EAN13, u"4006381333931"_s, 400, 160),
                                   BarcodeImages::code(BarcodeFormat::EAN13, u"9787536692930"_s, 400, 160)})
        << u"9787536692930"_s;
}

void TestISBNBarcodeScanner::scanImage()
{
    QFETCH(QImage, image);
    QFETCH(QString, isbn);
    // The row's tag becomes the file name, which keeps the pictures apart as long as the tags
    // differ.
    const QString path = write(image, QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') + u".png"_s);
    QCOMPARE(TestSupport::await(ISBNBarcodeScanner::scan(path)), isbn);
}

// Phone photos are large; the reader must neither crash on them nor miss the code.
void TestISBNBarcodeScanner::scanPhoto_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<qreal>("degrees");
    QTest::addColumn<int>("copies");
    QTest::newRow("640 px") << 640 << 0.0 << 1;
    QTest::newRow("1200 px straight") << 1200 << 0.0 << 1;
    QTest::newRow("1200 px tilted") << 1200 << 3.0 << 1;
    QTest::newRow("1200 px tilted, two copies") << 1200 << -3.0 << 2;
    QTest::newRow("3000 px straight") << 3000 << 0.0 << 1;
    QTest::newRow("3000 px tilted") << 3000 << 3.0 << 1;
    QTest::newRow("3000 px straight, two copies") << 3000 << 0.0 << 2;
    // 50 megapixels: more than one picture may take whole, read at a smaller size.
    QTest::newRow("8160 px straight") << 8160 << 0.0 << 1;
}

void TestISBNBarcodeScanner::scanPhoto()
{
    QFETCH(int, width);
    QFETCH(qreal, degrees);
    QFETCH(int, copies);
    const QImage photo = BarcodeImages::photo(u"9787536692930"_s, width, degrees, copies);
    // Guards the row itself: a picture of another width would leave the intended size untested.
    QCOMPARE(photo.width(), width);
    // All three parameters are in the name, as in photo-3000-0-2.jpg, so no row overwrites the
    // picture of another.
    const QString path = m_dir.filePath(u"photo-%1-%2-%3.jpg"_s.arg(width).arg(degrees).arg(copies));
    QVERIFY(photo.save(path, "JPEG", 90));
    QCOMPARE(TestSupport::await(ISBNBarcodeScanner::scan(path)), u"9787536692930"_s);
}

void TestISBNBarcodeScanner::scanFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // True means the picture was read but held no ISBN; false means it could not be read at all.
    QTest::addColumn<bool>("notFound");
    QImage blank(400, 300, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        blank.save(&buffer, "PNG");
    }
    QTest::newRow("blank picture") << u"blank.png"_s << png << true;
    // A large photo whose code is taped over in the middle: every pass, none reads.
    QByteArray covered;
    {
        QBuffer buffer(&covered);
        buffer.open(QIODevice::WriteOnly);
        BarcodeImages::photo(u"9787536692930"_s, 3000, 3.0, 2, true).save(&buffer, "JPEG", 90);
    }
    QTest::newRow("large photo, code covered") << u"covered.jpg"_s << covered << true;
    QTest::newRow("text file") << u"notes.png"_s << QByteArray("not a picture") << false;
    // Qt 6.4 decodes no HEIC: such a photo is unreadable, not a photo without a code.
    QTest::newRow("HEIC") << u"photo.heic"_s << QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0", 16) << false;
    QTest::newRow("missing file") << u"missing.jpg"_s << QByteArray() << false;
    // Declaring more than they hold, or than one photo's decode may take.
    QTest::newRow("PNG text declaring 1.3 GB")
        << u"text.png"_s << CraftedPictures::png(CraftedPictures::lyingText("tEXt", 1'313'079'333)) << false;
    QTest::newRow("progressive JPEG of 45,000 px a side")
        << u"large.jpg"_s << CraftedPictures::jpegDeclaring(45000, 45000, true) << false;
    // Drawings are not read: they may name files of this disk that they would draw.
    const QByteArray drawing = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"300\">"
                               "<rect width=\"400\" height=\"300\" fill=\"white\"/></svg>";
    QTest::newRow("SVG drawing") << u"code.svg"_s << drawing << false;
    // The same bytes under a photo's suffix: the refusal must not depend on the file name.
    QTest::newRow("SVG drawing named as a photo") << u"code.jpg"_s << drawing << false;
}

void TestISBNBarcodeScanner::scanFailures()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, notFound);
    const QString path = m_dir.filePath(name);
    // An empty array stands for a file that does not exist. Otherwise the block's end closes the
    // file, so its bytes are on disk before the scan opens it.
    if (!bytes.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const std::exception_ptr failure = TestSupport::failureOf(ISBNBarcodeScanner::scan(path));
    QVERIFY(failure);
    // Compared both ways: an unreadable file must not be reported as a picture without a code, nor
    // the reverse.
    QCOMPARE(TestSupport::holds<ISBNBarcodeScannerError>(failure), notFound);
    if (notFound)
        QCOMPARE(TestSupport::messageOf(failure), ISBNBarcodeScannerError::notFound().message());
    else
        QVERIFY2(TestSupport::messageOf(failure).contains(name), qPrintable(TestSupport::messageOf(failure)));
}

QTEST_MAIN(TestISBNBarcodeScanner)
#include "tst_isbnbarcodescanner.moc"
