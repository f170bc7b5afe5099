// The book inspector on a real display with a full book (cover, texts, twelve
// chapters, two series): with CORVANTA_SCREENSHOT_DIR set, pictures of the wide sheet
// light and dark, the narrow one and the series sheet. Without it, the same sheet is
// checked for what a reader sees first: the cover drawn and nothing overlapping.

#include "../state/AppStateFixture.h"
#include "books/BookDetailBlocks.h"
#include "books/BookInspectorView.h"
#include "books/SeriesView.h"
#include "ui/AppTheme.h"
#include "ui/RemoteImagePreview.h"
#include "ui/RemoteImage.h"
#include "ui/SheetCloseButton.h"

#include <QApplication>
#include <QBuffer>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

using namespace AppFixture;
using namespace Qt::StringLiterals;

namespace {

// Fixture signs this reader in and puts the book on the same reader's shelf, so the two uses must
// keep one id.
const QString kUser = u"reader-1"_s;

// Paints a 300 x 430 cover whose exact middle stays the fill colour: the bars take rows 60 to 149
// and 330 to 353, while the middle is row 215. wideSheet compares that middle pixel with 0x2E3B4E,
// so a bar moved across it would break the test.
QByteArray coverPng()
{
    QImage image(300, 430, QImage::Format_RGB32);
    image.fill(QColor(0x2E3B4E));
    QPainter painter(&image);
    painter.fillRect(QRect(30, 60, 240, 90), QColor(0xE8D5A8));
    painter.fillRect(QRect(30, 330, 160, 24), QColor(255, 255, 255, 180));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds the detail answer as the backend would send it. The two series hold three books and one,
// which makes the four rows seriesSheet counts. The first of them reuses `id`, so the book on the
// sheet is also a member of its own series; the third has no author, to cover a row without one.
QJsonObject fullBook(const QString &id, const QString &cover)
{
    QJsonArray catalog;
    const QStringList chapters{u"科学边界"_s, u"台球"_s,       u"射手和农场主"_s, u"三体、周文王、长夜"_s,
                               u"叶文洁"_s,   u"宇宙闪烁"_s,   u"大史"_s,         u"三体、墨子、烈焰"_s,
                               u"红岸之一"_s, u"三体、哥白尼、宇宙橄榄球、三日凌空"_s, u"红岸之二"_s,
                               u"三体、牛顿、冯·诺伊曼、秦始皇、三日连珠"_s};
    for (int i = 0; i < chapters.size(); ++i)
        catalog.append(QJsonObject{{u"id"_s, u"c%1"_s.arg(i)}, {u"title"_s, chapters.at(i)}});
    const QJsonArray series{
        QJsonObject{{u"id"_s, u"s1"_s},
                    {u"title"_s, u"地球往事三部曲"_s},
                    {u"books"_s, QJsonArray{QJsonObject{{u"id"_s, id}, {u"title"_s, u"三体"_s}, {u"author"_s, u"刘慈欣"_s}, {u"owned"_s, true}},
                                            QJsonObject{{u"id"_s, u"b2"_s}, {u"title"_s, u"三体Ⅱ：黑暗森林"_s}, {u"author"_s, u"刘慈欣"_s}},
                                            QJsonObject{{u"id"_s, u"b3"_s}, {u"title"_s, u"三体Ⅲ：死神永生"_s}}}}},
        QJsonObject{{u"id"_s, u"s2"_s},
                    {u"title"_s, u"中国科幻基石丛书"_s},
                    {u"books"_s, QJsonArray{QJsonObject{{u"id"_s, u"b4"_s}, {u"title"_s, u"球状闪电"_s}, {u"author"_s, u"刘慈欣"_s}}}}},
    };
    return QJsonObject{
        {u"id"_s, id},
        {u"title"_s, u"三体"_s},
        {u"subtitle"_s, u"地球往事三部曲之一"_s},
        {u"author"_s, u"刘慈欣"_s},
        {u"publisher"_s, u"重庆出版社"_s},
        {u"published"_s, u"2008-1"_s},
        {u"pages"_s, u"302"_s},
        {u"price"_s, u"23.00"_s},
        {u"rating_value"_s, 8.8},
        {u"cover"_s, cover},
        {u"summary"_s, u"文化大革命如火如荼进行的同时，军方探寻外星文明的绝秘计划“红岸工程”取得了突破性进展。"
                       u"但在按下发射键的那一刻，历经劫难的叶文洁没有意识到，她彻底改变了人类的命运。"
                       u"地球文明向宇宙发出的第一声啼鸣，以太阳为中心，以光速向宇宙深处飞驰……"_s},
        {u"authorIntro"_s, u"刘慈欣，1963 年生，山西阳泉人，中国科幻小说代表作家，多次获得中国科幻银河奖。"_s},
        {u"catalog"_s, catalog},
        {u"series"_s, series},
    };
}

// Holds one reader, one book and the sheet opened on it. A test calls open() first and then
// ready(), since the load and the cover download both need the event loop to run.
struct Fixture {
    Fixture()
    {
        h.build();
        h.signIn(kUser);
        QVERIFY2(images.listen(), "no image server");
        images.route("GET", u"/cover.png"_s, FakeResponse::bytes(coverPng(), "image/png"));
        id = h.backend.addCatalogueBook(QJsonObject{{u"title"_s, u"三体"_s}});
        h.backend.putOnShelf(kUser, id);
    }

    BookInspectorView *open(QSize size)
    {
        // Queued before the sheet exists, so that its request for the book gets the full answer.
        // The book added in the constructor has a title and nothing else.
        h.backend.interceptNext(
            "GET", u"/api/book/"_s + id,
            FakeResponse::json(QJsonDocument(QJsonObject{{u"code"_s, 200},
                                                         {u"data"_s, fullBook(id, images.url(u"/cover.png"_s).toString())}})
                                   .toJson()));
        sheet = new BookInspectorView(h.state.get(), makeBook(id, u"三体"_s));
        // The size is set before the first show, so the sheet is laid out for the width under test
        // from the start.
        sheet->resize(size);
        sheet->move(40, 40);
        sheet->show();
        return sheet;
    }

    // Waits up to ten seconds for two separate steps: the book's data and then the cover picture.
    // The order of the && terms matters, because the cover block is asked for its image after the
    // sheet and the block are known to exist. A timeout gives false.
    bool ready()
    {
        return QTest::qWaitFor(
            [&] {
                return sheet && !sheet->model()->isLoading() && sheet->coverBlock()
                       && sheet->coverBlock()->image()->image()->visiblePhase().isSuccess();
            },
            10'000);
    }

    ~Fixture()
    {
        // The sheet was given a raw pointer to the state inside `h`, so it has to go before the
        // members do. If it is gone already, the QPointer is null and the delete does nothing.
        delete sheet.data();
        // The palette belongs to the whole application: without this, the dark row would colour
        // the tests that follow.
        QApplication::setPalette(AppTheme::palette(false));
    }

    Harness h;
    FakeHttpServer images;
    QString id;
    QPointer<BookInspectorView> sheet;
};

// Copies the window's rectangle from the screen instead of rendering the widget, so the picture
// includes the window frame and whatever lies over it.
void writeScreenshot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    // Runs the event loop for a while, so that painting still under way reaches the screen before
    // the grab.
    QTest::qWait(600);
    const QRect frame = window->frameGeometry();
    window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(folder + u'/' + name);
}

} // namespace

class TestBookInspectorScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Fixes the default locale, so that text formatted with it does not depend on the machine
    // running the test.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void wideSheet_data();
    void wideSheet();
    void narrowSheet();
    void seriesSheet();
};

void TestBookInspectorScreen::wideSheet_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Checks the drawn cover in both palettes, then the close button's place. QRect::topRight() is the
// last pixel inside the rectangle: at a width of 1100 it must be x = 1083, which leaves columns
// 1084 to 1099, 16 pixels, free at the edge, matching the 16 rows free above.
void TestBookInspectorScreen::wideSheet()
{
    QFETCH(bool, dark);
    // Set before the Fixture builds the sheet, so the sheet starts out in these colours.
    QApplication::setPalette(AppTheme::palette(dark));
    Fixture f;
    f.open({1100, 820});
    QVERIFY(f.ready());
    QVERIFY(f.sheet->isWide());
    // The cover as drawn on the screen: the picture's colour in its middle.
    QTest::qWait(300);
    // The grab needs screen coordinates, so the block's own origin is mapped to global ones.
    const QRect cover(f.sheet->coverBlock()->mapToGlobal(QPoint()), f.sheet->coverBlock()->size());
    const QImage shown = f.sheet->screen()->grabWindow(0, cover.x(), cover.y(), cover.width(), cover.height()).toImage();
    // The mask drops the alpha byte, which a screen grab need not fill in the way QColor does.
    QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2).rgb() & 0xFFFFFF, QColor(0x2E3B4E).rgb() & 0xFFFFFF);
    // The close button lies over the top-trailing corner.
    QCOMPARE(f.sheet->closeButton()->geometry().topRight(), QPoint(f.sheet->width() - 17, 16));
    writeScreenshot(f.sheet, dark ? u"book-inspector-dark.png"_s : u"book-inspector.png"_s);
}

// At 780 pixels the sheet must choose its narrow layout, and at 1100 its wide one. The cover has a
// fixed size here, so a change to the narrow layout's cover has to be made in this test too.
void TestBookInspectorScreen::narrowSheet()
{
    Fixture f;
    f.open({780, 820});
    QVERIFY(f.ready());
    QVERIFY(!f.sheet->isWide());
    QCOMPARE(f.sheet->coverBlock()->size(), QSize(190, 274));
    writeScreenshot(f.sheet, u"book-inspector-narrow.png"_s);
}

void TestBookInspectorScreen::seriesSheet()
{
    Fixture f;
    f.open({1100, 820});
    QVERIFY(f.ready());
    f.sheet->seriesButton()->click();
    // Checked without waiting: the click itself has to create the series sheet.
    QVERIFY(f.sheet->seriesSheet());
    QVERIFY(QTest::qWaitForWindowExposed(f.sheet->seriesSheet()));
    // Three books from the first series and one from the second. The series titles do not count as
    // rows.
    QCOMPARE(f.sheet->seriesSheet()->rows().size(), 4);
    writeScreenshot(f.sheet->seriesSheet(), u"book-series.png"_s);
}

QTEST_MAIN(TestBookInspectorScreen)
#include "tst_bookinspector_xvfb.moc"
