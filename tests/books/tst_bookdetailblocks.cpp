// The plain rules under the book detail screens: the metadata lines of both screens,
// the catalogue's columns, and where cascaded Douban book windows go.

#include "books/BookDetailBlocks.h"
#include "books/CatalogueView.h"
#include "books/DoubanBookDetailWindowController.h"

#include <QLocale>
#include <QTest>

using namespace Qt::StringLiterals;
using Entries = QList<BookDetailBlocks::MetadataEntry>;

// The data tables keep each column value in a QVariant, so BookDetail must be known to the
// meta-type system before addColumn<BookDetail>() and QFETCH can use it. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(BookDetail)

namespace {

// Only the title is set. The tables depend on the other fields staying unset, since an unset
// author and an author set to an empty string give different lines.
BookDetail bare()
{
    BookDetail detail;
    detail.title = u"书"_s;
    return detail;
}

} // namespace

// Qt Test calls each _data slot first and then runs the slot of the same name once per row, so a
// new case usually needs only a new row.
class TestBookDetailBlocks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before all tests. Fixing the default locale keeps expected numbers such as "8.0"
    // from depending on the decimal sign of the machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void inspectorMetadata_data();
    void inspectorMetadata();
    void priceLine_data();
    void priceLine();
    void doubanMetadata_data();
    void doubanMetadata();
    void catalogueColumns_data();
    void catalogueColumns();
    void cascade_data();
    void cascade();
    void cascadeFromTheBottom();
};

// An entry is a text, a symbol name and a flag that is true here for the rating alone. Author and
// publisher appear in every row, with a fallback text when unset; the other lines appear only when
// their field is set.
void TestBookDetailBlocks::inspectorMetadata_data()
{
    QTest::addColumn<BookDetail>("detail");
    QTest::addColumn<Entries>("expected");

    QTest::newRow("absent author and publisher")
        << bare() << Entries{{u"未知作者"_s, u"person"_s}, {u"未知出版社"_s, u"building.columns"_s}};

    // Set but empty is not the same as unset: the author line keeps its empty text instead of the
    // fallback, and an empty price still gives a line holding just "¥".
    BookDetail empty = bare();
    empty.author = QString();
    empty.publisher = QString();
    empty.price = QString();
    QTest::newRow("empty author, publisher and price stay empty")
        << empty
        << Entries{{QString(), u"person"_s}, {QString(), u"building.columns"_s}, {u"¥"_s, u"yensign"_s}};

    BookDetail full = bare();
    full.author = u"刘慈欣"_s;
    full.publisher = u"重庆出版社"_s;
    full.published = u"2008-1"_s;
    full.pages = u"320"_s;
    full.price = u"45.00"_s;
    full.rating = 8;
    full.isbn = u"9787536692930"_s;
    QTest::newRow("every line, rating 8 as 8.0")
        << full
        << Entries{{u"刘慈欣"_s, u"person"_s},          {u"重庆出版社"_s, u"building.columns"_s},
                   {u"2008-1"_s, u"calendar"_s},        {u"320 页"_s, u"doc.text"_s},
                   {u"¥45.00"_s, u"yensign"_s},         {u"8.0"_s, u"star.fill"_s, true}};

    BookDetail rounded = bare();
    // 7.96 rounds up to "8.0"; cutting off the second decimal would give 7.9 and fail.
    rounded.rating = 7.96;
    QTest::newRow("one decimal, rounded")
        << rounded
        << Entries{{u"未知作者"_s, u"person"_s}, {u"未知出版社"_s, u"building.columns"_s}, {u"8.0"_s, u"star.fill"_s, true}};
}

void TestBookDetailBlocks::inspectorMetadata()
{
    QFETCH(BookDetail, detail);
    QFETCH(Entries, expected);
    // Whole lists are compared, so an extra, missing or reordered line fails as well as a wrong
    // text.
    QCOMPARE(BookDetailBlocks::inspectorMetadata(detail), expected);
}

// The price line says "¥" once, whatever currency mark the price itself carries.
void TestBookDetailBlocks::priceLine_data()
{
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain") << u"28.00"_s << u"¥28.00"_s;
    QTest::newRow("yen sign") << u"¥28.00"_s << u"¥28.00"_s;
    // The full-width sign is a different character from the "¥" of the line, so it has to be
    // replaced, not merely recognised.
    QTest::newRow("full-width yen sign") << u"￥28.00"_s << u"¥28.00"_s;
    // The space after the letters goes with them; otherwise the line would read "¥ 45.50".
    QTest::newRow("CNY") << u"CNY 45.50"_s << u"¥45.50"_s;
    QTest::newRow("rmb, lower case") << u"rmb45"_s << u"¥45"_s;
    QTest::newRow("yuan after the amount") << u"39.00元"_s << u"¥39.00"_s;
    // Here 元 is followed by a note and stays, while in the row above it ends the text and is
    // dropped.
    QTest::newRow("a note stays") << u"128.00元（全3册）"_s << u"¥128.00元（全3册）"_s;
    QTest::newRow("words stay") << u"免费"_s << u"¥免费"_s;
    QTest::newRow("empty") << QString() << u"¥"_s;
}

void TestBookDetailBlocks::priceLine()
{
    QFETCH(QString, price);
    QFETCH(QString, line);
    // bare() has no rating, and the rating is the one line that follows the price, so the price
    // line is the last entry.
    BookDetail detail = bare();
    detail.price = price;
    const Entries entries = BookDetailBlocks::inspectorMetadata(detail);
    QCOMPARE(entries.last(), (BookDetailBlocks::MetadataEntry{line, u"yensign"_s}));
    QCOMPARE(entries.last().text.count(u'¥'), 1);
}

// Differs from the inspector's list in two ways: the ISBN gets a line between date and pages, and
// the price gets none.
void TestBookDetailBlocks::doubanMetadata_data()
{
    QTest::addColumn<BookDetail>("detail");
    QTest::addColumn<Entries>("expected");

    BookDetail none = bare();
    // An empty ISBN drops its line, unlike an empty publisher, which keeps a line without text in
    // the full row below.
    none.isbn = QString();
    none.price = u"45.00"_s; // never shown in the Douban window
    QTest::newRow("no author, publisher, ISBN, date, pages or rating")
        << none << Entries{{u"未知作者"_s, u"person"_s}, {u"未知出版社"_s, u"building.columns"_s}};

    BookDetail full = bare();
    full.author = u"刘慈欣"_s;
    full.publisher = QString();
    full.published = u"2008-1"_s;
    full.isbn = u"9787536692930"_s;
    full.pages = u"302"_s;
    full.rating = 8;
    // The number of ratings is set to show that it adds nothing to the lines: the rating still
    // reads "8.0".
    full.ratingCount = 1200;
    QTest::newRow("every line, ISBN after the date")
        << full
        << Entries{{u"刘慈欣"_s, u"person"_s},
                   {QString(), u"building.columns"_s},
                   {u"2008-1"_s, u"calendar"_s},
                   {u"ISBN 9787536692930"_s, u"barcode"_s},
                   {u"302 页"_s, u"doc.text"_s},
                   {u"8.0"_s, u"star.fill"_s, true}};
}

void TestBookDetailBlocks::doubanMetadata()
{
    QFETCH(BookDetail, detail);
    QFETCH(Entries, expected);
    QCOMPARE(BookDetailBlocks::doubanMetadata(detail), expected);
}

void TestBookDetailBlocks::catalogueColumns_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("columnWidth");

    // The expected values agree with a gap of 12 and one spare pixel. For 787, three steps of 250
    // + 12 take 786, which leaves that pixel; at 786 the third column no longer fits, and the two
    // left are capped at 340.
    QTest::newRow("narrower than one column") << 200 << 1 << 187;
    QTest::newRow("one column, capped at 340") << 500 << 1 << 340;
    QTest::newRow("two columns") << 600 << 2 << 287;
    QTest::newRow("one pixel short of three") << 786 << 2 << 340;
    QTest::newRow("three columns of the minimum") << 787 << 3 << 250;
    QTest::newRow("five columns") << 1400 << 5 << 267;
}

void TestBookDetailBlocks::catalogueColumns()
{
    QFETCH(int, width);
    QFETCH(int, columns);
    QFETCH(int, columnWidth);
    QCOMPARE(CatalogueView::columnCount(width), columns);
    QCOMPARE(CatalogueView::columnWidth(width), columnWidth);
    // The grid steps (cell and gap) always fit the width they were made for.
    if (width >= CatalogueView::kMinColumn + CatalogueView::kGap)
        QVERIFY(columns * (columnWidth + CatalogueView::kGap) < width);
}

void TestBookDetailBlocks::cascade_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("topLeft");

    // The usable area runs from y 25 up to 1024, so a 960 x 720 window fits while its left edge is
    // at most 320 and its top edge at most 304. The rows go beyond one limit, both or neither.
    const QRect screen(0, 25, 1280, 999); // a menu bar at the top
    const QSize window(960, 720);
    QTest::newRow("fits: placed as asked") << QPoint(160, 264) << window << screen << QPoint(160, 264);
    // Each axis is corrected on its own: 400 + 960 = 1360 exceeds 1280, so x returns to 0 while y
    // keeps its 100.
    QTest::newRow("past the right edge: back to the left") << QPoint(400, 100) << window << screen << QPoint(0, 100);
    QTest::newRow("past the bottom: back to the top") << QPoint(160, 400) << window << screen << QPoint(160, 25);
    QTest::newRow("past both") << QPoint(500, 500) << window << screen << QPoint(0, 25);
    QTest::newRow("above the top") << QPoint(160, 0) << window << screen << QPoint(160, 25);
    QTest::newRow("larger than the screen: pinned")
        << QPoint(160, 264) << QSize(1400, 1100) << screen << QPoint(0, 25);
    QTest::newRow("second screen to the right")
        << QPoint(1290, 40) << window << QRect(1280, 0, 1920, 1080) << QPoint(1290, 40);
}

void TestBookDetailBlocks::cascade()
{
    QFETCH(QPoint, point);
    QFETCH(QSize, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, topLeft);

    const CascadePlacement placement = WindowCascade::place(point, frame, available);
    QCOMPARE(placement.topLeft, topLeft);
    // The next point is counted from where the window really went, not from the point asked for,
    // so a cascade sent back to an edge goes on from there.
    QCOMPARE(placement.next, topLeft + QPoint(WindowCascade::kStep, WindowCascade::kStep));
    if (frame.width() <= available.width() && frame.height() <= available.height())
        QVERIFY(available.contains(QRect(placement.topLeft, frame)));

    // A long run of windows never leaves the screen.
    QPoint next = point;
    // Feeding each next point back in drives the cascade through repeated returns to the edges.
    // Frames larger than the area skip the containment check, which they could not meet.
    for (int i = 0; i < 60; ++i) {
        const CascadePlacement step = WindowCascade::place(next, frame, available);
        if (frame.width() <= available.width() && frame.height() <= available.height())
            QVERIFY2(available.contains(QRect(step.topLeft, frame)), qPrintable(QString::number(i)));
        next = step.next;
    }
}

void TestBookDetailBlocks::cascadeFromTheBottom()
{
    // (160, 760) counted from the bottom of a 1280 x 1024 screen.
    QCOMPARE(WindowCascade::fromBottomOrigin(WindowCascade::kFirstPointFromBottom, QRect(0, 0, 1280, 1024)),
             QPoint(160, 264));
    // A screen that does not start at zero shows that its origin is added: x is 100 + 10 and y is
    // 50 + 600 - 0 = 650. QRect::bottom() would be one less, 649.
    QCOMPARE(WindowCascade::fromBottomOrigin(QPoint(10, 0), QRect(100, 50, 800, 600)), QPoint(110, 650));
}

QTEST_MAIN(TestBookDetailBlocks)
#include "tst_bookdetailblocks.moc"
