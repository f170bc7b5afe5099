// Reading Douban book pages into a BookDetail, offline, from small pages of the
// site's shape.
#include "TestSupport.h"
#include "backend/APIClient.h"
#include "core/TextScan.h"
#include "douban/BookPageReader.h"
#include "douban/DoubanLookupSupport.h"
#include "douban/HtmlDocument.h"

#include <QRandomGenerator>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

// field_data and number_data use these optionals as table columns, where nullopt means that
// nothing was found.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// Decodes leniently, replacing invalid bytes, so the tests about bytes load the raw fixture
// instead.
QString page(const char *name)
{
    return QString::fromUtf8(TestSupport::fixture(u"douban/fixtures/"_s + QLatin1String(name)));
}

QStringList titles(const QList<CatalogItem> &catalog)
{
    QStringList result;
    for (const auto &item : catalog)
        result.append(item.title);
    return result;
}

// Contains a title because parseDetail throws for a page without one; a row that expects an empty
// catalogue could not be told from that failure otherwise.
QString catalogPage(const QString &lists)
{
    return u"<html><body><span property=\"v:itemreviewed\">书</span>"_s + lists + u"</body></html>"_s;
}

// Script and style blocks removed from the text with its Unicode case folding, as
// the page's text was once cleaned before parsing.
QByteArray removedFromText(const QString &html)
{
    const QString text = TextScan::withoutElements(html, {u"script"_s}, false);
    return TextScan::withoutElements(text, {u"style"_s}, false).toUtf8();
}

} // namespace

// The tests share no state: each builds or loads its own page and hands it to the static functions
// of BookPageReader.
class TestBookPageReader : public QObject {
    Q_OBJECT

private slots:
    void fullPage();
    void fallbackPage();
    void barePage();
    void untitledPageFails_data();
    void untitledPageFails();
    void field_data();
    void field();
    void number_data();
    void number();
    void catalogue_data();
    void catalogue();
    void brokenMarkupIsRead();
    void queriesAreNotInjectable();
    void parsesOnWorkerThreads();
    void scriptsAndStylesRemoved_data();
    void scriptsAndStylesRemoved();
    void removalAgreesWithTheTextOnes();
    void lettersFoldingToAsciiEndNoScript();
    void bytesReadAsTheirText_data();
    void bytesReadAsTheirText();
    void invalidUtf8IsRefused_data();
    void invalidUtf8IsRefused();
};

void TestBookPageReader::fullPage()
{
    // The ISBN passed in differs from the one expected below, which shows that the page's own ISBN
    // takes precedence over the caller's.
    const BookDetail book = BookPageReader::parseDetail(page("book_full.html"), u"2567698"_s, u"9780000000000"_s);
    QCOMPARE(book.id, u"2567698"_s);
    // The script's look-alike is gone before parsing; the page's element wins.
    QCOMPARE(book.title, u"三体"_s);
    QCOMPARE(book.isbn, u"9787536692930"_s);
    QCOMPARE(book.subtitle, u"地球往事 三部曲之一"_s);
    // The line breaks and indentation between two authors are kept as in the markup; whoever
    // displays the field has to deal with them.
    QCOMPARE(book.author, u"刘慈欣\n        /\n        宝树"_s);
    QCOMPARE(book.publisher, u"重庆出版社 & 科幻世界"_s);
    QCOMPARE(book.published, u"2008-1"_s);
    QCOMPARE(book.price, u"23.00元"_s);
    QCOMPARE(book.pages, u"302"_s);
    QCOMPARE(book.binding, u"平装"_s);
    QCOMPARE(book.cover, u"https://img.douban.test/view/subject/l/public/s2768378.jpg"_s);
    QCOMPARE(book.summary,
             u"文化大革命如火如荼进行的同时， 军方探寻外星文明的绝秘计划“红岸工程”取得了突破性进展。"_s);
    QCOMPARE(book.authorIntro, u"刘慈欣，1963年生，山西阳泉人。"_s);
    QCOMPARE(book.rating, 8.8);
    QCOMPARE(book.ratingCount, 12345);
    // Catalogue titles keep "&amp;" as written, unlike the publisher above, where it has become
    // "&".
    QCOMPARE(titles(book.catalog), QStringList({u"1. 疯狂年代"_s, u"2. 寂静的春天"_s, u"3. 红岸之一 &amp; 之二"_s}));
    // Entries get their position, counted from 1, as order and the same number as text for their
    // id.
    QCOMPARE(book.catalog.at(2).id, u"3"_s);
    QCOMPARE(book.catalog.at(2).order, 3);
    QCOMPARE(book.edition, std::nullopt);
    QCOMPARE(book.format, std::nullopt);
    QVERIFY(book.series.isEmpty());
    QVERIFY(!book.owned);
}

void TestBookPageReader::fallbackPage()
{
    // The result carries the ISBN given here by the caller.
    const BookDetail book = BookPageReader::parseDetail(page("book_fallbacks.html"), u"1000001"_s, u"9787000000001"_s);
    QCOMPARE(book.title, u"  球状闪电 "_s); // the tag's content as written
    QCOMPARE(book.isbn, u"9787000000001"_s);
    QCOMPARE(book.author, u"刘慈欣"_s);
    // The page count is kept as text, so "三百" is accepted although it is no number.
    QCOMPARE(book.pages, u"三百"_s);
    QCOMPARE(book.publisher, std::nullopt);
    QCOMPARE(book.subtitle, std::nullopt);
    QCOMPARE(book.cover, u"https://img.douban.test/og/ball.jpg"_s);
    QCOMPARE(book.summary, u"唯一的一段简介。"_s);
    // The blank paragraph after the heading is skipped; "introduction" is no "intro" class.
    QCOMPARE(book.authorIntro, u"不是 intro 类"_s);
    // The two differ on purpose: no rating is nullopt, while the count of ratings is 0.
    QCOMPARE(book.rating, std::nullopt);
    QCOMPARE(book.ratingCount, 0);
    QCOMPARE(titles(book.catalog), QStringList({u"第一章"_s, u"第二章"_s}));
}

void TestBookPageReader::barePage()
{
    // Neither the page nor the caller supplies an ISBN here, which is why the result below is an
    // empty string.
    const BookDetail book = BookPageReader::parseDetail(page("book_bare.html"), u"1000002"_s, std::nullopt);
    QCOMPARE(book.title, u"超新星纪元"_s);
    QCOMPARE(book.isbn, QString()); // empty, not absent
    QCOMPARE(book.summary, u"这是没有 intro 元素的 一段简介。 类名只是包含 intro 字样"_s);
    QCOMPARE(book.authorIntro, std::nullopt);
    QCOMPARE(book.cover, std::nullopt);
    QCOMPARE(book.rating, 9.0);
    QCOMPARE(book.ratingCount, 1); // "约 1.5 万": the first number, truncated
    // The folded list exists, so the plain one is never read.
    QCOMPARE(titles(book.catalog), QStringList({u"序章"_s}));
}

void TestBookPageReader::untitledPageFails_data()
{
    QTest::addColumn<QString>("html");
    QTest::newRow("no title element or tag") << page("book_untitled.html");
    // U+3000 is the ideographic space. It counts as white space, so an element holding nothing
    // else gives no title.
    QTest::newRow("blank title element") << u"<span property=\"v:itemreviewed\"> \u3000 </span>"_s;
    // An HTML parser accepts nearly any text, so a JSON error answer is recognised by its lack of
    // a title, not by a parsing failure.
    QTest::newRow("not html at all") << u"{\"msg\": \"rate limited\"}"_s;
}

void TestBookPageReader::untitledPageFails()
{
    QFETCH(QString, html);
    // Caught by hand so that kind and message can be compared; QFAIL covers the case in which
    // nothing is thrown.
    try {
        BookPageReader::parseDetail(html, u"1"_s, u"9787000000000"_s);
        QFAIL("a page without a title was read");
    } catch (const APIClientError &error) {
        QCOMPARE(error.kind(), APIClientError::Kind::Server);
        QCOMPARE(error.message(), u"返回了无法识别的图书详情"_s);
    }
}

void TestBookPageReader::field_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("markup");
    QTest::addColumn<std::optional<QString>>("expected");
    // The colon may stand after the label's span or inside it, in ASCII or full width; the value
    // is the same without it.
    QTest::newRow("colon after the span")
        << u"出版社"_s << u"<span class=\"pl\">出版社</span>: 译林出版社<br/>"_s << std::optional(u"译林出版社"_s);
    QTest::newRow("full-width colon in the span")
        << u"出版年"_s << u"<span class=\"pl\">出版年：</span> 2020-5<br>"_s << std::optional(u"2020-5"_s);
    // The value runs to the next line break or, where there is none, to the end of the markup.
    // White space around it is trimmed.
    QTest::newRow("single quotes, last line without break")
        << u"定价"_s << u"<span class='pl'>定价:</span> CNY 45.00 "_s << std::optional(u"CNY 45.00"_s);
    QTest::newRow("entities") << u"出版社"_s << u"<span class=\"pl\">出版社:</span>A&amp;B&nbsp;C<br/>"_s
                              << std::optional(u"A&B C"_s);
    // Just some entities are decoded: "&lt;" and "&gt;" remain as written, while "&amp;" in the
    // row before becomes "&".
    QTest::newRow("other entities stay") << u"装帧"_s << u"<span class=\"pl\">装帧:</span> &lt;精装&gt;<br/>"_s
                                        << std::optional(u"&lt;精装&gt;"_s);
    // The label must be matched literally. As a pattern, the parentheses would form a group and
    // look for "ISBN 13", missing this text.
    QTest::newRow("label with regex characters")
        << u"ISBN (13)"_s << u"<span class=\"pl\">ISBN (13):</span> 978<br/>"_s << std::optional(u"978"_s);
    // The class attribute has to be exactly "pl"; an element with a further class is not taken for
    // a label.
    QTest::newRow("class is more than pl") << u"作者"_s << u"<span class=\"pl big\">作者:</span> X<br/>"_s
                                          << std::optional<QString>();
    // Once the tags are removed nothing but white space is left, which gives nullopt and not an
    // empty string.
    QTest::newRow("empty value") << u"作者"_s << u"<span class=\"pl\">作者:</span> <a></a> <br/>"_s
                                 << std::optional<QString>();
    QTest::newRow("missing label") << u"译者"_s << u"<span class=\"pl\">作者:</span> X<br/>"_s
                                   << std::optional<QString>();
}

void TestBookPageReader::field()
{
    QFETCH(QString, label);
    QFETCH(QString, markup);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(BookPageReader::field(label, markup), expected);
}

void TestBookPageReader::number_data()
{
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<std::optional<double>>("expected");
    QTest::newRow("none") << std::optional<QString>() << std::optional<double>();
    QTest::newRow("rating") << std::optional(u" 8.5 "_s) << std::optional(8.5);
    // Commas between digits are skipped, so "12,345人评价" gives 12345 and not 12. The text after the
    // digits is ignored.
    QTest::newRow("thousands") << std::optional(u"12,345人评价"_s) << std::optional(12345.0);
    // Reading starts at the first digit, so the sign before it is lost and the result is 3.
    QTest::newRow("minus is not part") << std::optional(u"-3"_s) << std::optional(3.0);
    QTest::newRow("no digits") << std::optional(u"目前无人评价"_s) << std::optional<double>();
    // Digits are the ASCII ones here; full-width digits count as no number at all.
    QTest::newRow("full-width digits") << std::optional(u"８.５"_s) << std::optional<double>();
}

void TestBookPageReader::number()
{
    QFETCH(std::optional<QString>, text);
    QFETCH(std::optional<double>, expected);
    QCOMPARE(BookPageReader::number(text), expected);
}

void TestBookPageReader::catalogue_data()
{
    QTest::addColumn<QString>("lists");
    QTest::addColumn<QStringList>("expected");
    // The folded list comes first in the page and still loses to the full one. The closing "· ·
    // ·(收起)" line is a control of the page, not a chapter, and is dropped.
    QTest::newRow("full before folded")
        << u"<div id=\"dir_7_short\">甲<br/>· · ·(更多)</div><div id=\"dir_7_full\">甲<br>乙<br>丙<br>· · ·(收起)</div>"_s
        << QStringList{u"甲"_s, u"乙"_s, u"丙"_s};
    // Without a full list the folded one is used, likewise without its "· · ·(更多)" line.
    QTest::newRow("folded only") << u"<div id=\"dir_7_short\">甲<br/>乙<br/>· · ·(更多)</div>"_s
                                 << QStringList{u"甲"_s, u"乙"_s};
    // Line breaks split the entries, in either case of the tag, and other tags vanish within a
    // line: "<b>第二</b>部" is the single entry "第二部". Blank lines give no entry.
    QTest::newRow("plain only, blank lines and nested tags")
        << u"<div id=\"dir_7\"><p>第一部</p><br/><br/>  <b>第二</b>部  <BR>\n\n第三部</div>"_s
        << QStringList{u"第一部"_s, u"第二部"_s, u"第三部"_s};
    // The test reads the page as subject 7, so a list whose id names subject 8 does not belong to
    // the book.
    QTest::newRow("another book's list") << u"<div id=\"dir_8_full\">甲</div>"_s << QStringList{};
    QTest::newRow("none") << QString() << QStringList{};
}

void TestBookPageReader::catalogue()
{
    QFETCH(QString, lists);
    QFETCH(QStringList, expected);
    const BookDetail book = BookPageReader::parseDetail(catalogPage(lists), u"7"_s, std::nullopt);
    QCOMPARE(titles(book.catalog), expected);
    // Numbering follows the entries kept: dropped blank lines leave no gaps, so order and id run
    // from 1 without a break.
    for (qsizetype i = 0; i < book.catalog.size(); ++i) {
        QCOMPARE(book.catalog.at(i).order, i + 1);
        QCOMPARE(book.catalog.at(i).id, QString::number(i + 1));
    }
}

void TestBookPageReader::brokenMarkupIsRead()
{
    // Unclosed elements, a stray closing tag and a truncated end.
    const QString html = u"<html><body><h1><span property='v:itemreviewed'>残页</h1></div>"
                         "<div id='info'><span class='pl'>ISBN:</span> 9787111111111<br><span class='pl'>作者"_s;
    const BookDetail book = BookPageReader::parseDetail(html, u"5"_s, std::nullopt);
    QCOMPARE(book.title, u"残页"_s);
    QCOMPARE(book.isbn, u"9787111111111"_s);

    // An empty page has to end in an error with a message; which kind it is does not matter here.
    try {
        BookPageReader::parseDetail(QString(), u"5"_s, std::nullopt);
        QFAIL("an empty page was read");
    } catch (const AppError &error) {
        QVERIFY(!error.message().isEmpty());
    }
}

void TestBookPageReader::queriesAreNotInjectable()
{
    // A subject id is only ever put into a query when it is all digits.
    const QString html = catalogPage(u"<div id=\"dir_1_full\">甲</div>"_s);
    // Placed in an XPath string, this id would close the quotes and add a condition that is true
    // for any element. The page does hold a list, so an empty catalogue shows that the id was not
    // used in a query.
    const BookDetail book = BookPageReader::parseDetail(html, u"1' or '1'='1"_s, std::nullopt);
    QVERIFY(book.catalog.isEmpty());

    const HtmlDocument document = HtmlDocument::parse("<p>x</p>");
    QVERIFY_THROWS_EXCEPTION(HtmlDocumentError, document.select(u"//*["_s));
    QVERIFY_THROWS_EXCEPTION(HtmlDocumentError, document.select(u"count(//p)"_s));
    // The document still answers queries after the two that failed.
    QCOMPARE(document.select(u"//p"_s).size(), 1);
}

// Eight parses of one page may run at the same time, so the reader and the HTML parser below it
// must not keep state that threads would share unguarded.
void TestBookPageReader::parsesOnWorkerThreads()
{
    const QString html = page("book_full.html");
    QList<QFuture<QString>> futures;
    // Each task captures its own QString; the copies share one buffer with an atomic reference
    // count, so reading them from several threads is fine.
    for (int i = 0; i < 8; ++i)
        futures.append(QtConcurrent::run([html] {
            return BookPageReader::parseDetail(html, u"2567698"_s, std::nullopt).summary.value_or(QString());
        }));
    // result() waits for its task, so every task has finished before the test returns.
    for (auto &future : futures)
        QVERIFY(future.result().startsWith(u"文化大革命"_s));
}

void TestBookPageReader::scriptsAndStylesRemoved_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");
    // Whether the text's removal, with Unicode case folding, gives the same.
    QTest::addColumn<bool>("asBefore");
    QTest::newRow("nothing to remove") << u"<p>中文</p><scripture>"_s << u"<p>中文</p><scripture>"_s << true;
    // A script's content is not read as markup: "a<b" and the span in quotes go with it, up to the
    // closing tag.
    QTest::newRow("attributes and markup inside")
        << u"前<script type=\"x\">if (a<b) s = '<span>';</script>后"_s << u"前后"_s << true;
    QTest::newRow("any ASCII case") << u"a<SCRIPT>x</ScRiPt>b<Style>y</STYLE>c"_s << u"abc"_s << true;
    QTest::newRow("non-ASCII around the tags")
        << u"中<script>文</script>字<style>é</style>ä"_s << u"中字ä"_s << true;
    // Letters and the underscore after the name make it a different name, non-ASCII letters
    // included, so these elements stay.
    QTest::newRow("a letter after the name is no boundary")
        << u"<scripts>1</script><scriptä>2</script><script中>3</script><style_>4</style>"_s
        << u"<scripts>1</script><scriptä>2</script><script中>3</script><style_>4</style>"_s << true;
    // A space such as U+3000, a hyphen or a slash ends the name. "<style/>" does not close itself:
    // the element runs on to "</style>", so just "4" is left.
    QTest::newRow("other characters after the name are one")
        << u"<script\u3000a>1</script><script-x>2</script><style/>3</style>4"_s << u"4"_s << true;
    QTest::newRow("a non-ASCII letter before the name") << u"<中script>x</script>"_s << u"<中script>x</script>"_s
                                                        << true;
    QTest::newRow("letters only like the ASCII ones")
        << u"<scrıpt>1</script><scrİpt>2</script><ｓｃｒｉｐｔ>3</script>"_s
        << u"<scrıpt>1</script><scrİpt>2</script><ｓｃｒｉｐｔ>3</script>"_s << true;
    // "</script >" and the tag with U+3000 before the ">" do not end the script. It runs to the
    // plain "</script>", leaving "d".
    QTest::newRow("the closing tag's > right after the name")
        << u"<script>a</script >b</script\u3000>c</script>d"_s << u"d"_s << true;
    QTest::newRow("the first closing tag ends it") << u"<script>a<script>b</script>c</script>d"_s
                                                   << u"c</script>d"_s << true;
    // A script without an end stays in the page and does not stop the second pass from removing
    // the style after it.
    QTest::newRow("unclosed script, later style")
        << u"x<script>a</style><style>b</style>y"_s << u"x<script>a</style>y"_s << true;
    QTest::newRow("unclosed after a closed one")
        << u"<script>a</script><script>b<script>c"_s << u"<script>b<script>c"_s << true;
    QTest::newRow("no > after the name") << u"a<script type=\"x\""_s << u"a<script type=\"x\""_s << true;
    // The script takes the "</style>" inside it along, so the style has no end when its pass comes
    // and is kept.
    QTest::newRow("scripts go first") << u"<style>a<script></style>b</script>c"_s << u"<style>ac"_s << true;
    // Here the script has no end and survives the first pass; it then disappears as part of the
    // style around it.
    QTest::newRow("then styles of what is left") << u"<style>a<script>b</style>c"_s << u"c"_s << true;
    // Taking out "<script></script>" joins "<sty" and "le>" into a new style tag, which the second
    // pass finds. A single pass over both names could miss it.
    QTest::newRow("a style made by removing a script")
        << u"<sty<script></script>le>a</style>b"_s << u"b"_s << true;
    // Unicode folds "ſ" to "s"; an HTML parser matches tag names by ASCII case only.
    QTest::newRow("long s starts no script") << u"<ſcript>a</script>b<ſtyle>c</style>"_s
                                             << u"<ſcript>a</script>b<ſtyle>c</style>"_s << false;
    // The bytes' removal goes on to the real "</script>" and leaves "c". The text's removal would
    // stop at the long s and leave "b</script>c".
    QTest::newRow("long s ends no script") << u"<script>a</ſcript>b</script>c"_s << u"c"_s << false;
    QTest::newRow("empty") << QString() << QString() << true;
}

void TestBookPageReader::scriptsAndStylesRemoved()
{
    QFETCH(QString, html);
    QFETCH(QString, expected);
    QFETCH(bool, asBefore);
    QCOMPARE(BookPageReader::withoutScriptsAndStyles(html.toUtf8()), expected.toUtf8());
    // Compares agreement with the flag in both directions: a row marked false also fails if the
    // two removals give the same result.
    QCOMPARE(removedFromText(html) == expected.toUtf8(), asBefore);
}

void TestBookPageReader::removalAgreesWithTheTextOnes()
{
    // Pages made of the pieces the removal looks at: without letters that fold to
    // ASCII ones, the bytes' removal and the text's agree on every one.
    const QStringList pieces = {u"<script"_s, u"<SCRIPT"_s, u"</script"_s, u"</Script"_s, u"<style"_s,
                                u"</STYLE"_s, u">"_s,       u"<"_s,        u"/"_s,        u" "_s,
                                u"x"_s,       u"s"_s,       u"中"_s,       u"ä"_s,        u"\u3000"_s,
                                u"-"_s,       u"</style>"_s, u"<script>"_s, u"😀"_s};
    // A fixed seed makes the same pages in every run, so a failure can be repeated.
    QRandomGenerator random(41);
    for (int round = 0; round < 20000; ++round) {
        QString html;
        // The upper bound is exclusive, so a page has 1 to 23 pieces.
        const int count = random.bounded(1, 24);
        for (int i = 0; i < count; ++i)
            html += pieces.at(random.bounded(int(pieces.size())));
        QCOMPARE(BookPageReader::withoutScriptsAndStyles(html.toUtf8()), removedFromText(html));
    }
}

void TestBookPageReader::lettersFoldingToAsciiEndNoScript()
{
    // In a browser the script runs to its "</script>": the span inside it is no title.
    const QString html = u"<html><body><script>var s = '</ſcript><span property=\"v:itemreviewed\">假</span>';"
                         "</script><span property=\"v:itemreviewed\">真</span></body></html>"_s;
    QCOMPARE(BookPageReader::parseDetail(html, u"1"_s, std::nullopt).title, u"真"_s);
    // Text and bytes enter through different functions and have to agree on where the script ends.
    QCOMPARE(BookPageReader::parseDetailUtf8(html.toUtf8(), u"1"_s, std::nullopt).title, u"真"_s);
}

void TestBookPageReader::bytesReadAsTheirText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("full page") << TestSupport::fixture(u"douban/fixtures/book_full.html"_s);
    QTest::newRow("fallbacks") << TestSupport::fixture(u"douban/fixtures/book_fallbacks.html"_s);
    QTest::newRow("bare page") << TestSupport::fixture(u"douban/fixtures/book_bare.html"_s);
    // EF BF BF encodes U+FFFF, which is no character but is valid UTF-8, so strict decoding has to
    // let it through.
    const QByteArray small = "<html><head><style>p{}</style></head><body><script>x</script>"
                             "<span property=\"v:itemreviewed\">书\xEF\xBF\xBF</span></body></html>";
    // However a leading mark is treated when bytes become text, the direct path must come to the
    // same book. A second mark, or one inside the page, is ordinary content and is tested
    // separately.
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + small;
    QTest::newRow("two byte order marks") << "\xEF\xBB\xBF\xEF\xBB\xBF" + small;
    QTest::newRow("byte order mark inside") << "<p>\xEF\xBB\xBF</p>" + small;
    // The length is given because the constructor would otherwise stop at the NUL: 3 + 1 + 1 + 1 +
    // 4 = 10 bytes.
    QTest::newRow("NUL byte") << QByteArray("<p>a\0b</p>", 10) + small;
}

void TestBookPageReader::bytesReadAsTheirText()
{
    QFETCH(QByteArray, bytes);
    const std::optional<QString> text = DoubanLookupSupport::strictUtf8(bytes);
    // Checked before the optional is dereferenced; it also confirms that the sample is valid
    // UTF-8, without which the comparison would mean nothing.
    QVERIFY(text);
    const BookDetail fromText = BookPageReader::parseDetail(*text, u"2567698"_s, u"9780000000000"_s);
    QVERIFY(!fromText.title.isEmpty());
    // Compares the whole BookDetail, so a difference in any field its comparison covers fails the
    // row.
    QCOMPARE(BookPageReader::parseDetailUtf8(bytes, u"2567698"_s, u"9780000000000"_s), fromText);
}

void TestBookPageReader::invalidUtf8IsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Present in each row, so a refusal cannot come from a missing title, which is reported as
    // Server and not as InvalidResponse.
    const QByteArray title = "<span property=\"v:itemreviewed\">书</span>";
    // E4 announces three bytes, but just two are there.
    QTest::newRow("cut short at the end") << title + "\xE4\xB9";
    // The literal is split because a hex escape takes in as many hex digits as follow, and "b" is
    // one of them.
    QTest::newRow("stray continuation byte") << title + "a\x80" "b";
    // C0 AF spells "/" in two bytes where one would do, which UTF-8 forbids.
    QTest::newRow("overlong slash") << title + "\xC0\xAF";
    // ED A0 80 would be U+D800, a surrogate, and F4 90 80 80 in the next row U+110000, the first
    // value past the Unicode range.
    QTest::newRow("encoded surrogate") << title + "\xED\xA0\x80";
    QTest::newRow("beyond U+10FFFF") << title + "\xF4\x90\x80\x80";
    QTest::newRow("invalid byte") << "\xFF" + title;
    // C3 needs a continuation byte and 28 is "(". The script would be cut out anyway, so the row
    // shows that the check covers the bytes as received, not what remains after the removal.
    QTest::newRow("inside a script removed") << title + "<script>\xC3\x28</script>";
    QTest::newRow("inside a tag name") << "<scr\xC3ipt>x</script>" + title;
}

void TestBookPageReader::invalidUtf8IsRefused()
{
    QFETCH(QByteArray, bytes);
    // The check the other Douban pages get refuses them too.
    QCOMPARE(DoubanLookupSupport::strictUtf8(bytes), std::nullopt);
    try {
        BookPageReader::parseDetailUtf8(bytes, u"1"_s, std::nullopt);
        QFAIL("a page of invalid UTF-8 was read");
    } catch (const APIClientError &error) {
        QCOMPARE(error.kind(), APIClientError::Kind::InvalidResponse);
    }
}

// Needs no display; the QCoreApplication it creates is enough for parsing and for the thread pool.
QTEST_GUILESS_MAIN(TestBookPageReader)
#include "tst_bookpagereader.moc"
