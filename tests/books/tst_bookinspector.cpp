// The book inspector sheet against the in-memory backend: its answers and states,
// the blocks it shows or leaves out, the actions, the two arrangements, the series
// sheet, and a sheet closed while its work is on the way.

#include "../state/AppStateFixture.h"
#include "books/BookDetailBlocks.h"
#include "books/BookInspectorView.h"
#include "books/CatalogueView.h"
#include "books/SeriesView.h"
#include "ui/RemoteImagePreview.h"
#include "ui/SheetCloseButton.h"

#include <QBuffer>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

using namespace AppFixture;
using namespace Qt::StringLiterals;

namespace {

// Signing in, filling the shelf and the expected x-user-id header all use this one id, so a book
// seeded here belongs to the signed-in reader.
const QString kUser = u"reader-1"_s;

// The fields as the backend sends them, without an id: the backend hands one out when the book is
// added. Tests that write their own answer insert that id themselves.
QJsonObject fullBook()
{
    return QJsonObject{
        {u"title"_s, u"三体"_s},
        {u"subtitle"_s, u"地球往事"_s},
        {u"author"_s, u"刘慈欣"_s},
        {u"publisher"_s, u"重庆出版社"_s},
        {u"published"_s, u"2008-1"_s},
        {u"pages"_s, u"320"_s},
        {u"price"_s, u"45.00"_s},
        {u"rating_value"_s, 8},
        {u"summary"_s, u"文化大革命如火如荼进行的同时，军方探寻外星文明的绝秘计划取得了突破性进展。"_s},
        {u"authorIntro"_s, u"刘慈欣，中国科幻小说代表作家。"_s},
    };
}

// Two series with three books in all. The first book is owned and has an author, the second has
// neither; seriesSheet() counts on exactly these differences and on the order.
QJsonArray seriesJson()
{
    return QJsonArray{
        QJsonObject{{u"id"_s, u"s1"_s},
                    {u"title"_s, u"地球往事三部曲"_s},
                    {u"books"_s, QJsonArray{QJsonObject{{u"id"_s, u"b1"_s}, {u"title"_s, u"三体"_s},
                                                        {u"author"_s, u"刘慈欣"_s}, {u"owned"_s, true}},
                                            QJsonObject{{u"id"_s, u"b2"_s}, {u"title"_s, u"黑暗森林"_s},
                                                        {u"owned"_s, false}}}}},
        QJsonObject{{u"id"_s, u"s2"_s},
                    {u"title"_s, u"中国科幻基石丛书"_s},
                    {u"books"_s, QJsonArray{QJsonObject{{u"id"_s, u"b3"_s}, {u"title"_s, u"球状闪电"_s},
                                                        {u"author"_s, u"刘慈欣"_s}, {u"owned"_s, false}}}}},
    };
}

// Wraps the data in the code, msg and data object the app expects. The data may be an object or an
// array, and an empty array still goes out with code 200.
FakeResponse answer(const QJsonValue &data)
{
    return FakeResponse::json(QJsonDocument(QJsonObject{{u"code"_s, 200}, {u"msg"_s, u"ok"_s}, {u"data"_s, data}}).toJson());
}

// Searches all descendants, hidden ones included, so a missing text means that no such label
// exists, not just that it is out of sight. Labels without text add empty strings.
QStringList labelTexts(QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

struct Fixture {
    // The harness is built before the sign-in, and both happen here, so options such as the stored
    // base URL must be complete before a Fixture is made.
    explicit Fixture(Harness::Options options = {}) : h(std::move(options))
    {
        h.build();
        h.signIn(kUser);
    }

    // A book on the shelf with these fields; returns the copy the shelf would open.
    UserBook seed(const QJsonObject &fields, bool isRead = false)
    {
        const QString id = h.backend.addCatalogueBook(fields);
        h.backend.putOnShelf(kUser, id, isRead);
        // The copy is made from the id, the title and the read flag alone. What else a test
        // expects on the sheet has to come from the backend's answer.
        UserBook book = makeBook(id, fields.value(u"title"_s).toString());
        book.isRead = isRead;
        return book;
    }

    // The sheet deletes itself when closed, which is why the fixture keeps a QPointer: it turns
    // null then, and tests use that to see the sheet go. Call this once per fixture, since a
    // second call would lose track of the first sheet.
    BookInspectorView *open(const UserBook &book, QSize size = {1000, 700})
    {
        sheet = new BookInspectorView(h.state.get(), book);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->resize(size);
        sheet->show();
        return sheet;
    }

    // True as soon as loading has ended, also when it ended in a failure, so tests still have to
    // check which panel shows. If the sheet is gone, it waits the full ten seconds and returns
    // false.
    bool loaded() { return QTest::qWaitFor([&] { return sheet && !sheet->model()->isLoading(); }, 10'000); }

    // The sheet works on the state inside h, so it is deleted here, before the members are
    // destroyed. After a test that closed the sheet the pointer is null and the delete does
    // nothing.
    ~Fixture() { delete sheet.data(); }

    Harness h;
    QPointer<BookInspectorView> sheet;
};

} // namespace

// Tests that open a sheet make their own Fixture, so shelf contents, recorded requests and answers
// queued for one test do not reach the next.
class TestBookInspector : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void loadsObjectAndListAnswers_data();
    void loadsObjectAndListAnswers();
    void metadataAndSeriesButton_data();
    void metadataAndSeriesButton();
    void cardsOnlyForTexts_data();
    void cardsOnlyForTexts();
    void failurePanel_data();
    void failurePanel();
    void retryShowsLoadingThenContent();
    void markupShowsAsTyped();
    void coverThatFailsShowsThePlaceholder();
    void coverOpensThePreview();
    void startReadingCloses_data();
    void startReadingCloses();
    void arrangementFollowsWidth_data();
    void arrangementFollowsWidth();
    void metadataLineOrColumn();
    void seriesSheet();
    void longCatalogue_data();
    void longCatalogue();
    void readToggleFollowsTheLiveFlag();
    void readToggleWithoutListEntry();
    void closedDuringLoad();
    void closedDuringToggle();
};

void TestBookInspector::loadsObjectAndListAnswers_data()
{
    QTest::addColumn<bool>("asList");
    QTest::newRow("object") << false;
    QTest::newRow("list: the first counts") << true;
}

void TestBookInspector::loadsObjectAndListAnswers()
{
    QFETCH(bool, asList);
    Fixture f;
    const UserBook book = f.seed(fullBook());
    // Both list entries carry the id of the book and differ only in title, so the title on the
    // sheet tells which entry was used.
    if (asList) {
        QJsonObject first = fullBook();
        first.insert(u"id"_s, book.id);
        first.insert(u"title"_s, u"列表里的第一本"_s);
        QJsonObject second = first;
        second.insert(u"title"_s, u"第二本"_s);
        f.h.backend.interceptNext("GET", u"/api/book/"_s + book.id, answer(QJsonArray{first, second}));
    }
    // Nothing waits between opening and the next checks, so they see the sheet before its request
    // is answered.
    f.open(book);
    // The loading text shows before the answer.
    QCOMPARE(f.sheet->stack()->currentWidget(), static_cast<QWidget *>(f.sheet->loadingPanel()));
    QVERIFY(labelTexts(f.sheet->loadingPanel()).contains(u"正在加载图书详情…"_s));
    QVERIFY(f.loaded());
    QCOMPARE(f.sheet->stack()->currentWidget(), static_cast<QWidget *>(f.sheet->scrollArea()));
    auto *title = f.sheet->findChild<QLabel *>(u"bookTitle"_s);
    QVERIFY(title);
    QCOMPARE(title->text(), asList ? u"列表里的第一本"_s : u"三体"_s);
    QCOMPARE(f.h.lastRequest("GET", u"/api/book/"_s + book.id).header("x-user-id"), kUser.toUtf8());
}

void TestBookInspector::metadataAndSeriesButton_data()
{
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("seriesButton"); // empty: none

    QJsonObject absent{{u"title"_s, u"无名"_s}};
    QTest::newRow("absent author and publisher") << absent << QStringList{u"未知作者"_s, u"未知出版社"_s} << QString();

    QJsonObject empty{{u"title"_s, u"空"_s}, {u"author"_s, QString()}, {u"publisher"_s, QString()}};
    QTest::newRow("empty author and publisher") << empty << QStringList{QString(), QString()} << QString();

    QJsonObject full = fullBook();
    full.insert(u"series"_s, seriesJson());
    QTest::newRow("every line, two series")
        << full << QStringList{u"刘慈欣"_s, u"重庆出版社"_s, u"2008-1"_s, u"320 页"_s, u"¥45.00"_s, u"8.0"_s}
        << u"所属丛书（2）"_s;
}

void TestBookInspector::metadataAndSeriesButton()
{
    QFETCH(QJsonObject, fields);
    QFETCH(QStringList, labels);
    QFETCH(QString, seriesButton);

    Fixture f;
    // The shelf copy gets just a title, and the fields under test go out exactly as written in the
    // queued answer. An absent author therefore stays absent and an empty one stays empty on the
    // way to the sheet.
    const UserBook book = f.seed(QJsonObject{{u"title"_s, fields.value(u"title"_s)}});
    QJsonObject answered = fields;
    answered.insert(u"id"_s, book.id);
    f.h.backend.interceptNext("GET", u"/api/book/"_s + book.id, answer(answered));
    f.open(book);
    QVERIFY(f.loaded());

    QStringList shown;
    for (const SymbolLabel *label : f.sheet->metadataRow()->labels())
        shown.append(label->text());
    QCOMPARE(shown, labels);
    // Only the full row has six labels, and there the rating comes last. It is the label with a
    // symbol and colour of its own to check.
    if (labels.size() == 6) {
        const SymbolLabel *rating = f.sheet->metadataRow()->labels().last();
        QCOMPARE(rating->symbol(), u"star.fill"_s);
        QCOMPARE(rating->color(), BookDetailBlocks::ratingColor());
    }
    // Without series there is no button at all, not a hidden or disabled one. With them, its
    // number counts the series, two here, and not the three books inside.
    if (seriesButton.isEmpty()) {
        QVERIFY(!f.sheet->seriesButton());
    } else {
        QVERIFY(f.sheet->seriesButton());
        QCOMPARE(f.sheet->seriesButton()->text(), seriesButton);
    }
}

void TestBookInspector::cardsOnlyForTexts_data()
{
    QTest::addColumn<QJsonValue>("text"); // given to summary, introduction, subtitle and catalogue
    QTest::addColumn<bool>("shown");

    // An undefined value stands for a key that is left out of the answer, as opposed to one sent
    // with an empty string. Neither may produce a card.
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("empty") << QJsonValue(QString()) << false;
    QTest::newRow("present") << QJsonValue(u"有内容"_s) << true;
}

void TestBookInspector::cardsOnlyForTexts()
{
    QFETCH(QJsonValue, text);
    QFETCH(bool, shown);

    Fixture f;
    const UserBook book = f.seed(QJsonObject{{u"title"_s, u"书"_s}});
    QJsonObject fields{{u"id"_s, book.id}, {u"title"_s, u"书"_s}};
    if (!text.isUndefined()) {
        for (const QString &key : {u"summary"_s, u"authorIntro"_s, u"subtitle"_s})
            fields.insert(key, text);
    }
    // A catalogue of one entry when shown, an empty list otherwise.
    fields.insert(u"catalog"_s, shown ? QJsonArray{QJsonObject{{u"id"_s, u"c1"_s}, {u"title"_s, u"第一章"_s}}} : QJsonArray());
    f.h.backend.interceptNext("GET", u"/api/book/"_s + book.id, answer(fields));
    f.open(book);
    QVERIFY(f.loaded());

    const QStringList texts = labelTexts(f.sheet);
    QCOMPARE(texts.contains(u"内容简介"_s), shown);
    QCOMPARE(texts.contains(u"作者简介"_s), shown);
    // findChild also finds hidden widgets, so these comparisons require that a section without
    // text is never created.
    QCOMPARE(f.sheet->findChild<QLabel *>(u"bookSubtitle"_s) != nullptr, shown);
    QCOMPARE(f.sheet->findChild<QWidget *>(u"catalogSection"_s) != nullptr, shown);
    if (shown)
        QCOMPARE(f.sheet->findChild<QLabel *>(u"catalogCount"_s)->text(), u"1 章"_s);
}

void TestBookInspector::failurePanel_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("banner");

    // The server's msg appears both in the panel and in the banner. An empty list is an answered
    // request without a book, so it has a text of its own and leaves the banner empty.
    QTest::newRow("500 with msg") << u"500"_s << u"数据库暂时不可用"_s << u"数据库暂时不可用"_s;
    QTest::newRow("empty list: panel only") << u"empty"_s << u"服务器返回了无法识别的数据"_s << QString();
    QTest::newRow("unusable address") << u"address"_s << u"API 地址无效，请在设置中检查"_s
                                      << u"API 地址无效，请在设置中检查"_s;
}

void TestBookInspector::failurePanel()
{
    QFETCH(QString, fault);
    QFETCH(QString, panel);
    QFETCH(QString, banner);

    Harness::Options options;
    // This address has no scheme. It must be in the options before the fixture exists, because the
    // constructor already builds the harness from them.
    if (fault == u"address"_s)
        options.storedBaseURL = u"corvanta.example/api"_s;
    Fixture f(std::move(options));
    const UserBook book = f.seed(fullBook());
    // The address case queues nothing, as its fault already lies in the options. The other two
    // must be queued before open() starts the load.
    if (fault == u"500"_s)
        f.h.backend.failNext("GET", u"/api/book/"_s + book.id, 500, u"数据库暂时不可用"_s);
    else if (fault == u"empty"_s)
        f.h.backend.interceptNext("GET", u"/api/book/"_s + book.id, answer(QJsonArray()));
    f.open(book);
    // The wait succeeds although the load failed, because it only asks whether loading is over.
    QVERIFY(f.loaded());

    QCOMPARE(f.sheet->stack()->currentWidget(), static_cast<QWidget *>(f.sheet->failurePanel()));
    QVERIFY(labelTexts(f.sheet->failurePanel()).contains(u"详情加载失败"_s));
    QCOMPARE(f.sheet->failurePanel()->description(), panel);
    QCOMPARE(f.h.bannerText(), banner);
    QCOMPARE(f.sheet->failurePanel()->retryButton()->text(), u"重新加载"_s);
}

void TestBookInspector::retryShowsLoadingThenContent()
{
    Fixture f;
    const UserBook book = f.seed(fullBook());
    f.h.backend.failNext("GET", u"/api/book/"_s + book.id, 500, u"数据库暂时不可用"_s);
    f.open(book);
    QVERIFY(f.loaded());
    QCOMPARE(f.sheet->failurePanel()->description(), u"数据库暂时不可用"_s);

    // The failure queued above served one request only, so the retry gets the real book. The delay
    // of 300 ms keeps the loading panel up long enough to be seen.
    f.h.backend.delayNext("GET", u"/api/book/"_s + book.id, 300);
    // The loading panel is checked right after the click without a wait, so the retry has to
    // switch panels within the click itself.
    f.sheet->failurePanel()->retryButton()->click();
    QCOMPARE(f.sheet->stack()->currentWidget(), static_cast<QWidget *>(f.sheet->loadingPanel()));
    QVERIFY(f.loaded());
    QCOMPARE(f.sheet->stack()->currentWidget(), static_cast<QWidget *>(f.sheet->scrollArea()));
    QCOMPARE(f.sheet->findChild<QLabel *>(u"bookTitle"_s)->text(), u"三体"_s);
    // One request for the failed load and one for the retry: the sheet neither repeats a request
    // by itself nor sends two for one click.
    QCOMPARE(f.h.requests("GET", u"/api/book/"_s + book.id), 2);
}

void TestBookInspector::markupShowsAsTyped()
{
    const QString markup = u"<img src=file:///etc/passwd><b>粗</b>"_s;
    Fixture f;
    QJsonObject fields = fullBook();
    fields.insert(u"title"_s, markup);
    fields.insert(u"summary"_s, markup);
    fields.insert(u"authorIntro"_s, u"<i>作者</i>"_s);
    const UserBook book = f.seed(fields);
    f.open(book);
    QVERIFY(f.loaded());

    auto *title = f.sheet->findChild<QLabel *>(u"bookTitle"_s);
    QCOMPARE(title->text(), markup);
    // A QLabel left on automatic format would take the tags for rich text and render them, even
    // though text() would still return the same string.
    QCOMPARE(title->textFormat(), Qt::PlainText);
    QStringList paragraphs;
    // toHtml() writes a typed "<" as an entity, so "<img" can appear only if the text was parsed
    // as markup. The list below also fixes the order: summary first, then the author's
    // introduction.
    for (const ParagraphText *text : f.sheet->findChildren<ParagraphText *>()) {
        paragraphs.append(text->toPlainText());
        // Nothing of the markup became a picture.
        QVERIFY(!text->toHtml().contains(u"<img"_s));
    }
    QCOMPARE(paragraphs, (QStringList{markup, u"<i>作者</i>"_s}));
}

void TestBookInspector::coverThatFailsShowsThePlaceholder()
{
    Fixture f;
    FakeHttpServer images;
    QVERIFY(images.listen());
    images.route("GET", u"/missing.png"_s, FakeResponse::empty(404));
    QJsonObject fields = fullBook();
    fields.insert(u"cover"_s, images.url(u"/missing.png"_s).toString());
    const UserBook book = f.seed(fields);
    f.open(book);
    QVERIFY(f.loaded());
    // The cover is fetched apart from the book, so it may still be on its way when loaded()
    // returns and needs its own wait.
    QVERIFY(QTest::qWaitFor([&] { return f.sheet->coverBlock()->findChild<CoverFailure *>() != nullptr; }, 10'000));
    // The placeholder takes the same 250 x 360 as the cover of a wide sheet, so a failed picture
    // does not shift the texts beside it.
    QCOMPARE(f.sheet->coverBlock()->size(), QSize(250, 360));
}

void TestBookInspector::coverOpensThePreview()
{
    Fixture f;
    FakeHttpServer images;
    QVERIFY(images.listen());
    // The picture is drawn and encoded in memory, so the test needs no image file. The format is
    // named because a buffer has no file suffix to derive it from.
    QImage picture(40, 60, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    images.route("GET", u"/cover.png"_s, FakeResponse::bytes(png, "image/png"));
    QJsonObject fields = fullBook();
    fields.insert(u"cover"_s, images.url(u"/cover.png"_s).toString());
    const UserBook book = f.seed(fields);
    f.open(book);
    QVERIFY(f.loaded());
    PreviewableRemoteImage *cover = f.sheet->coverBlock()->image();
    // The click has to wait for the picture: the preview is tried only once the cover shows a
    // loaded image and is enabled.
    QVERIFY(QTest::qWaitFor([&] { return cover->image()->visiblePhase().isSuccess(); }, 10'000));
    QVERIFY(cover->isEnabled());
    QTest::mouseClick(cover, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return cover->showsPreview(); }));
    // Nothing else in this test closes the preview, so it is closed by hand before the fixture
    // goes.
    cover->preview()->close();
}

void TestBookInspector::startReadingCloses_data()
{
    QTest::addColumn<bool>("sessionRuns");
    QTest::newRow("no session: starts one") << false;
    QTest::newRow("a session runs: ignored, closes anyway") << true;
}

void TestBookInspector::startReadingCloses()
{
    QFETCH(bool, sessionRuns);
    Fixture f;
    const UserBook book = f.seed(fullBook());
    // The session of another book starts before the sheet opens. Pressing the button must then
    // leave that session alone, so its book is still "other" at the end.
    if (sessionRuns)
        f.h.state->startReading(makeBook(u"other"_s, u"别的书"_s));
    f.open(book);
    QVERIFY(f.loaded());
    QCOMPARE(f.sheet->startReadingButton()->text(), u"开始阅读"_s);
    f.sheet->startReadingButton()->click();
    // Closing deletes the sheet, but only once the event loop runs again, hence the wait for the
    // null pointer instead of a direct check.
    QVERIFY(QTest::qWaitFor([&] { return f.sheet.isNull(); }));
    QVERIFY(f.h.state->readingSession());
    QCOMPARE(f.h.state->readingSession()->book.id, sessionRuns ? u"other"_s : book.id);
}

void TestBookInspector::arrangementFollowsWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<QSize>("cover");

    // The switch lies somewhere between the two widths. The row fixes the cover size too, since
    // each arrangement has its own.
    QTest::newRow("at the minimum: narrow") << 780 << false << QSize(190, 274);
    QTest::newRow("wide window") << 1200 << true << QSize(250, 360);
}

void TestBookInspector::arrangementFollowsWidth()
{
    QFETCH(int, width);
    QFETCH(bool, wide);
    QFETCH(QSize, cover);

    Fixture f;
    const UserBook book = f.seed(fullBook());
    f.open(book, {width, 700});
    QVERIFY(f.loaded());
    // The arrangement follows the layout and may settle only after some events, so it is polled;
    // the cover size is compared after that.
    QTRY_COMPARE(f.sheet->isWide(), wide);
    QCOMPARE(f.sheet->coverBlock()->size(), cover);
    auto *summary = f.sheet->findChild<ParagraphText *>(u"sectionText"_s);
    QVERIFY(summary);
    // Cover and summary have different parents, so both are mapped to the sheet before comparing.
    // QRect's right() and bottom() are the last pixels inside, so being greater means no overlap.
    const QRect coverRect(f.sheet->coverBlock()->mapTo(f.sheet, QPoint()), f.sheet->coverBlock()->size());
    const QPoint summaryAt = summary->mapTo(f.sheet, QPoint());
    // Wide: the texts beside the cover; narrow: below it.
    if (wide)
        QVERIFY(summaryAt.x() > coverRect.right());
    else
        QVERIFY(summaryAt.y() > coverRect.bottom());

    // The other way round after a resize.
    f.sheet->resize(wide ? 780 : 1200, 700);
    // Both rows cross the switch again in the opposite direction, so a sheet that picks its
    // arrangement only once, on opening, fails here.
    QTRY_COMPARE(f.sheet->isWide(), !wide);
    QTRY_COMPARE(f.sheet->coverBlock()->size(), wide ? QSize(190, 274) : QSize(250, 360));
}

void TestBookInspector::metadataLineOrColumn()
{
    // With pages and price unset this gives four labels: author, publisher, date and rating. The
    // index 3 used below is therefore the rating.
    BookDetail detail;
    detail.author = u"刘慈欣"_s;
    detail.publisher = u"重庆出版社"_s;
    detail.published = u"2008-1"_s;
    detail.rating = 9.1;
    MetadataRow row(BookDetailBlocks::inspectorMetadata(detail), 12);
    row.show();
    // The hinted width is exactly what one line needs, which makes it the limit: at this width the
    // row stays on one line, and one pixel less turns it into a column.
    const int line = row.sizeHint().width();
    row.resize(line, row.heightForWidth(line));
    QVERIFY(row.isOneLine());
    const QList<SymbolLabel *> labels = row.labels();
    // Labels on one line may differ in height, so equal centres count as well as equal top edges.
    QCOMPARE(labels.at(0)->y() == labels.at(1)->y() || labels.at(0)->geometry().center().y() == labels.at(1)->geometry().center().y(), true);

    row.resize(line - 1, row.heightForWidth(line - 1));
    QVERIFY(!row.isOneLine());
    QCOMPARE(labels.at(0)->x(), labels.at(3)->x());
    // bottom() is the last pixel row of the first label, so 1 leads to the first row below it and
    // 7 is the space between two labels.
    QCOMPARE(labels.at(1)->y(), labels.at(0)->geometry().bottom() + 1 + 7);
    QVERIFY(row.heightForWidth(line - 1) > row.heightForWidth(line));
}

void TestBookInspector::seriesSheet()
{
    Fixture f;
    QJsonObject fields = fullBook();
    const UserBook book = f.seed(fields);
    fields.insert(u"id"_s, book.id);
    fields.insert(u"series"_s, seriesJson());
    f.h.backend.interceptNext("GET", u"/api/book/"_s + book.id, answer(fields));
    f.open(book);
    QVERIFY(f.loaded());
    f.sheet->seriesButton()->click();
    QVERIFY(f.sheet->seriesSheet());
    SeriesView *series = f.sheet->seriesSheet();
    QVERIFY(series->minimumWidth() >= 600 && series->minimumHeight() >= 520);

    QStringList headers;
    // The headers must come in the order of the answer, since the list is compared without
    // sorting.
    for (const QLabel *header : series->findChildren<QLabel *>(u"seriesHeader"_s))
        headers.append(header->text());
    QCOMPARE(headers, (QStringList{u"地球往事三部曲"_s, u"中国科幻基石丛书"_s}));

    const QList<QWidget *> rows = series->rows();
    // The rows of all series form one list: two from the first series and one from the second.
    QCOMPARE(rows.size(), 3);
    // Owned: the green check and "已收藏"; the book without author shows its title alone.
    QCOMPARE(labelTexts(rows.at(0)).filter(QRegularExpression(u"."_s)),
             (QStringList{u"三体"_s, u"刘慈欣"_s, u"已收藏"_s}));
    // The symbol is found through its accessible name, because the label carries no text that
    // could be compared.
    QCOMPARE(rows.at(0)->findChild<QLabel *>(u"rowSymbol"_s)->accessibleName(), u"checkmark.circle.fill"_s);
    // The pattern "." keeps only texts with at least one character, which drops the empty text of
    // the symbol label. What is left shows that a missing author adds no line and a book not owned
    // gets no mark.
    QCOMPARE(labelTexts(rows.at(1)).filter(QRegularExpression(u"."_s)), QStringList{u"黑暗森林"_s});
    QCOMPARE(rows.at(1)->findChild<QLabel *>(u"rowSymbol"_s)->accessibleName(), u"book.closed"_s);

    // Its close button closes only the series sheet.
    series->closeButton()->click();
    // The sheet goes away in its own time, so its absence is polled; the inspector must still be
    // open afterwards.
    QTRY_VERIFY(!f.sheet->seriesSheet());
    QVERIFY(f.sheet && f.sheet->isVisible());
}

void TestBookInspector::longCatalogue_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("narrow sheet") << 780;
    QTest::newRow("wide sheet") << 1200;
}

void TestBookInspector::longCatalogue()
{
    QFETCH(int, width);
    Fixture f;
    QJsonObject fields = fullBook();
    const UserBook book = f.seed(fields);
    // Two thousand titles too long for one line put the height calculation to the test: an error
    // of one pixel per row would add up to hundreds.
    QJsonArray catalog;
    for (int i = 0; i < 2000; ++i)
        catalog.append(QJsonObject{{u"id"_s, u"c%1"_s.arg(i)}, {u"title"_s, u"第 %1 章 很长很长的章节标题，长到一行放不下，需要折成两行甚至更多行才能显示完整"_s.arg(i + 1)}});
    fields.insert(u"id"_s, book.id);
    fields.insert(u"catalog"_s, catalog);
    f.h.backend.interceptNext("GET", u"/api/book/"_s + book.id, answer(fields));
    f.open(book, {width, 800});
    QVERIFY(f.loaded());
    CatalogueView *view = f.sheet->catalogueView();
    QVERIFY(view);
    QCOMPARE(view->model()->rowCount(), 2000);
    QCOMPARE(f.sheet->findChild<QLabel *>(u"catalogCount"_s)->text(), u"2000 章"_s);
    // Numbered from 1; as tall as its rows, so the page scrolls and the list does not.
    QCOMPARE(view->model()->index(0, 0).data(CatalogueModel::PositionRole).toInt(), 1);
    QCOMPARE(view->model()->index(1999, 0).data(CatalogueModel::PositionRole).toInt(), 2000);
    // The final width is known only after the layout has run, and the height depends on it, so the
    // two are polled until they agree.
    QTRY_COMPARE(view->height(), view->heightForWidth(view->width()));
    const int columns = CatalogueView::columnCount(view->width());
    // Even the narrow sheet must reach two columns; with one, the side-by-side check below would
    // compare the first cell with itself.
    QVERIFY(columns >= 2);
    // The division rounds up, so a partly filled last row counts: three columns give 2002 / 3 =
    // 667 rows. Each row brings a gap, and the one after the last row is taken off.
    QCOMPARE(view->height(), (2000 + columns - 1) / columns * (view->cellHeight() + CatalogueView::kGap) - CatalogueView::kGap);
    QVERIFY(f.sheet->scrollArea()->verticalScrollBar()->maximum() > view->height() / 2);
    // The list lays out as many columns as the grid counts: a row of them side by
    // side, then the next row.
    const QRect first = view->visualRect(view->model()->index(0, 0));
    // Index columns - 1 is the last cell of the first row and index columns the first cell of the
    // second. One column more or less in the list would break one of the two checks.
    QCOMPARE(view->visualRect(view->model()->index(columns - 1, 0)).top(), first.top());
    QCOMPARE(view->visualRect(view->model()->index(columns, 0)).top(), first.top() + view->cellHeight() + CatalogueView::kGap);
    QVERIFY(CatalogueView::columnWidth(view->width()) >= 250 && CatalogueView::columnWidth(view->width()) <= 340);
}

// Mended: the read toggle reads the flag of the book as AppState holds it now, so a
// second press sends the opposite of the first.
void TestBookInspector::readToggleFollowsTheLiveFlag()
{
    Fixture f;
    const UserBook book = f.seed(fullBook(), false);
    // Loading the list gives AppState its own entry for the book, and the toggle then follows that
    // entry. Without this line the copy handed to the sheet would decide, as in the next test.
    TestSupport::await(f.h.state->loadBooks());
    f.open(book);
    QVERIFY(f.loaded());
    QPushButton *toggle = f.sheet->readToggleButton();
    QCOMPARE(toggle->text(), u"标记为已读"_s);

    toggle->click();
    QTRY_COMPARE(f.h.backend.shelfEntry(kUser, book.id)->isRead, true);
    QTRY_COMPARE(f.sheet->readToggleButton()->text(), u"标记为未读"_s);
    // A click on a disabled button does nothing, so the second press has to wait until the first
    // change is finished.
    QTRY_VERIFY(f.sheet->readToggleButton()->isEnabled());

    f.sheet->readToggleButton()->click();
    QTRY_COMPARE(f.h.backend.shelfEntry(kUser, book.id)->isRead, false);
    QTRY_COMPARE(f.sheet->readToggleButton()->text(), u"标记为已读"_s);
    QCOMPARE(f.h.requests("PATCH", u"/api/userBook"_s), 2);
    const QJsonObject last = QJsonDocument::fromJson(f.h.lastRequest("PATCH", u"/api/userBook"_s).body).object();
    // The fallback is true, so a request without the field fails here instead of passing for
    // false.
    QCOMPARE(last.value(u"isRead"_s).toBool(true), false);
}

void TestBookInspector::readToggleWithoutListEntry()
{
    // No list loaded: the copy the sheet was opened with decides.
    Fixture f;
    // The book starts as read, both on the shelf and in the copy, so the first press has to send
    // false.
    const UserBook book = f.seed(fullBook(), true);
    f.open(book);
    QVERIFY(f.loaded());
    QCOMPARE(f.sheet->readToggleButton()->text(), u"标记为未读"_s);
    f.sheet->readToggleButton()->click();
    QTRY_COMPARE(f.h.backend.shelfEntry(kUser, book.id)->isRead, false);
    // The sheet follows the flag the backend answered: the next press undoes.
    QTRY_VERIFY(!f.sheet->model()->isToggling());
    // The backend changes its flag before its answer reaches the sheet. That is why the end of the
    // toggling is awaited before the sheet's own flag is read.
    QVERIFY(!f.sheet->model()->isRead());
    QCOMPARE(f.sheet->readToggleButton()->text(), u"标记为已读"_s);
    f.sheet->readToggleButton()->click();
    QTRY_COMPARE(f.h.backend.shelfEntry(kUser, book.id)->isRead, true);
    QTRY_VERIFY(!f.sheet->model()->isToggling());
    QVERIFY(f.sheet->model()->isRead());
    QCOMPARE(f.sheet->readToggleButton()->text(), u"标记为未读"_s);
    // What went out: false, then true.
    QList<bool> sent;
    // The server records all requests in order of arrival, the loads too, so they are filtered by
    // method and path. Checking the values sent catches a second press that repeats the first,
    // which the final state alone might not explain.
    for (const RecordedRequest &request : f.h.backend.server().requests()) {
        if (request.method == "PATCH" && request.path == u"/api/userBook")
            sent.append(QJsonDocument::fromJson(request.body).object().value(u"isRead"_s).toBool());
    }
    QCOMPARE(sent, (QList<bool>{false, true}));
}

// Mended: a sheet closed during its load touches nothing when the answer comes.
void TestBookInspector::closedDuringLoad()
{
    Fixture f;
    const UserBook book = f.seed(fullBook());
    f.h.backend.delayNext("GET", u"/api/book/"_s + book.id, 400);
    f.open(book);
    // 50 ms let the request go out while the answer is still held back for 400 ms; the next line
    // makes sure that the load is really under way.
    QTest::qWait(50);
    QVERIFY(f.sheet->model()->isLoading());
    f.sheet->close();
    QTRY_VERIFY(f.sheet.isNull());
    // Waits well beyond the 400 ms, so the late answer arrives while no sheet exists. An access to
    // the deleted sheet or an error banner would show up here.
    QTest::qWait(600);
    QCOMPARE(f.h.bannerText(), QString());
}

// Mended: closing during a toggle: the flag still lands in AppState's list, and the
// closed sheet is not touched.
void TestBookInspector::closedDuringToggle()
{
    Fixture f;
    const UserBook book = f.seed(fullBook(), false);
    TestSupport::await(f.h.state->loadBooks());
    f.open(book);
    QVERIFY(f.loaded());
    // The delay keeps the answer away until the sheet is closed and deleted; without it the toggle
    // could finish first and the case would not arise.
    f.h.backend.delayNext("PATCH", u"/api/userBook"_s, 300);
    f.sheet->readToggleButton()->click();
    // The button is locked while a change is on its way, so a second press cannot send a competing
    // one.
    QVERIFY(!f.sheet->readToggleButton()->isEnabled());
    f.sheet->close();
    QTRY_VERIFY(f.sheet.isNull());
    // The shelf holds this one book, so it is entry 0. The change must reach AppState's list
    // although the sheet that asked for it no longer exists.
    QTRY_VERIFY(f.h.state->books().value(0).isRead);
    QCOMPARE(f.h.backend.shelfEntry(kUser, book.id)->isRead, true);
}

// Supplies main() with an application object and runs the class. The moc file is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestBookInspector)
#include "tst_bookinspector.moc"
