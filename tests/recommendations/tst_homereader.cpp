// Reading the Douban book home page offline: which sections count as failed, which
// links survive, how pictures and texts are read.
#include "HomePageFixtures.h"
#include "TestSupport.h"
#include "douban/HtmlDocument.h"
#include "recommendations/DoubanHomeClient.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace HomePageFixtures;

// Lets an optional text be a column of a data table, where an empty optional means that no value
// is expected.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The production address is the base for relative links, which is why expected results name
// book.douban.com while most links in the fixtures use .test hosts. Nothing is fetched from it.
const QUrl kHome = DoubanHomeClient::homeURL(DoubanHosts::production());
// parse() is given the time instead of reading the clock, so fetchedAt can be compared exactly.
const QDateTime kNow(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);

// Keeps page order and duplicates, so one comparison checks which items survived and in what
// order.
QStringList ids(const QList<DoubanHomeItem> &items)
{
    QStringList result;
    for (const DoubanHomeItem &item : items)
        result << item.id;
    return result;
}

} // namespace

// Runs the static reading steps of DoubanHomeClient on plain strings, with no server or client
// object. Most tests go through parse() and look at the snapshot; the last three call the helpers
// for style images, white space and markup preparation directly, so an edge case there can be told
// from a fault in the section reading.
class TestHomeReader : public QObject {
    Q_OBJECT

private slots:
    void sections_data();
    void sections();
    void noContainerIsUnavailable();
    void bookLinks_data();
    void bookLinks();
    void eventLinks_data();
    void eventLinks();
    void itemFields();
    void nestedItemsReadAsFlat_data();
    void nestedItemsReadAsFlat();
    void fieldsBelowTheItem();
    void styleImage_data();
    void styleImage();
    void whitespace_data();
    void whitespace();
    void markupPreparation_data();
    void markupPreparation();
};

void TestHomeReader::sections_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("books");
    QTest::addColumn<int>("activities");
    QTest::addColumn<int>("articles");
    // The issues are the display names of the failed sections, in the fixed order books,
    // activities, articles. A section fails when its container is missing or when it has items but
    // none can be read. An empty container is a valid answer and adds no issue.
    QTest::addColumn<QStringList>("issues");

    const QString twoBooks = container(u"books-express"_s, {book(u"/subject/1/"_s, u"甲"_s), book(u"/subject/2/"_s, u"乙"_s)});
    const QString oneEvent = container(u"books-activities"_s, {activity(u"https://www.douban.test/event/1/"_s, u"会"_s)});
    const QString oneNews = container(u"book_information"_s, {article(u"/review/9/"_s, u"讯"_s)});

    QTest::newRow("all three") << page(twoBooks + oneEvent + oneNews) << 2 << 1 << 1 << QStringList();
    QTest::newRow("only books") << page(twoBooks) << 2 << 0 << 0 << QStringList{u"读书活动"_s, u"图书资讯"_s};
    QTest::newRow("empty container is no failure")
        << page(container(u"books-express"_s, {}) + oneEvent + oneNews) << 0 << 1 << 1 << QStringList();
    // The link is a good one, but its text is two blanks, which fold to nothing. One item was
    // found and none was readable, so the section fails, unlike the empty container above.
    QTest::newRow("items without title fail their section")
        << page(container(u"books-express"_s, {u"<li><h4 class=\"title\"><a href=\"/subject/3/\">  </a></h4></li>"_s})
                + oneEvent + oneNews)
        << 0 << 1 << 1 << QStringList{u"新书速递"_s};
    // An event item is only an item with a book-activity link; others do not count.
    QTest::newRow("event container without event links")
        << page(twoBooks + container(u"books-activities"_s, {u"<li><a href=\"/x\">x</a></li>"_s}) + oneNews) << 2
        << 0 << 1 << QStringList();
    // The first container holds one book and the second holds two. The expected count of 1 shows
    // that the two are neither merged nor swapped.
    QTest::newRow("class words split by any white space; the first container counts")
        << page(u"<div class=\"side\n\tbooks-express\"><ul>"_s + book(u"/subject/1/"_s, u"甲"_s) + u"</ul></div>"_s
                + twoBooks)
        << 1 << 0 << 0 << QStringList{u"读书活动"_s, u"图书资讯"_s};
    // The class has to match as a whole word: books-express-old contains books-express but must
    // not be taken for it, so the book section counts as missing.
    QTest::newRow("a longer class word is another class")
        << page(container(u"books-express-old"_s, {book(u"/subject/1/"_s, u"甲"_s)}) + oneEvent) << 0 << 1 << 0
        << QStringList{u"新书速递"_s, u"图书资讯"_s};
    QTest::newRow("script blocks hide no items and add none")
        << page(u"<script>document.write('<div class=\"book_information\"><li class=\"info-block\">')</script>"_s
                + twoBooks)
        << 2 << 0 << 0 << QStringList{u"读书活动"_s, u"图书资讯"_s};
}

void TestHomeReader::sections()
{
    QFETCH(QString, html);
    const DoubanHomeSnapshot snapshot = DoubanHomeClient::parse(html, kHome, kNow);
    QFETCH(int, books);
    QFETCH(int, activities);
    QFETCH(int, articles);
    QFETCH(QStringList, issues);
    QCOMPARE(snapshot.books.size(), books);
    QCOMPARE(snapshot.activities.size(), activities);
    QCOMPARE(snapshot.articles.size(), articles);
    // The comparison covers the order of the names as well as the names themselves.
    QCOMPARE(snapshot.issues, issues);
    QCOMPARE(snapshot.fetchedAt, kNow);
}

void TestHomeReader::noContainerIsUnavailable()
{
    const QString html = page(u"<p>维护中</p>"_s);
    // The lambda turns the outcome into a value: the exception if parse() throws, null if it
    // returns. A page with none of the three containers must throw, whereas a single container is
    // enough for a snapshot with issues.
    const std::exception_ptr failure = [&]() -> std::exception_ptr {
        try {
            DoubanHomeClient::parse(html, kHome, kNow);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }();
    QVERIFY(TestSupport::holds<DoubanHomeError>(failure));
    QCOMPARE(TestSupport::messageOf(failure), u"暂时无法读取豆瓣推荐，请稍后刷新，或打开豆瓣首页查看。"_s);
}

void TestHomeReader::bookLinks_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("id");  // empty: dropped
    QTest::addColumn<QString>("url");

    // The id is the number after subject, and the url is the link resolved against the home
    // address.
    QTest::newRow("relative subject") << u"/subject/1234567/"_s << u"1234567"_s
                                      << u"https://book.douban.com/subject/1234567/"_s;
    // The query stays in the url but takes no part in the id.
    QTest::newRow("absolute with query") << u"https://book.douban.com/subject/42/?icn=index"_s << u"42"_s
                                         << u"https://book.douban.com/subject/42/?icn=index"_s;
    QTest::newRow("letters in the id") << u"/subject/12a4/"_s << QString() << QString();
    // These are digits to Unicode, and QChar::isDigit() would accept them. Only the ASCII digits 0
    // to 9 make an id.
    QTest::newRow("full-width digits") << u"/subject/１２３/"_s << QString() << QString();
    QTest::newRow("no subject component") << u"/review/1234/"_s << QString() << QString();
    QTest::newRow("nothing after subject") << u"/subject/"_s << QString() << QString();
    // This link and the next contain subject/1/ in their text, so a plain search for that pattern
    // would accept them. Neither is a web address, and both must be dropped.
    QTest::newRow("javascript") << u"javascript:alert(1)//subject/1/"_s << QString() << QString();
    QTest::newRow("mail") << u"mailto:a@douban.com?subject/1/"_s << QString() << QString();
}

void TestHomeReader::bookLinks()
{
    QFETCH(QString, href);
    QFETCH(QString, id);
    QFETCH(QString, url);
    // Book 7 is valid in every row. When the tested link is dropped, the section still has a
    // readable item, so the result is a list with 7 alone and not a failed section.
    const QString html = page(container(u"books-express"_s, {book(href, u"书"_s), book(u"/subject/7/"_s, u"另一本"_s)})
                              + container(u"books-activities"_s, {}));
    const DoubanHomeSnapshot snapshot = DoubanHomeClient::parse(html, kHome, kNow);
    if (id.isEmpty()) {
        QCOMPARE(ids(snapshot.books), QStringList{u"7"_s});
        return;
    }
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(ids(snapshot.books), (QStringList{id, u"7"_s}));
    QCOMPARE(snapshot.books.first().url, QUrl(url));
}

void TestHomeReader::eventLinks_data()
{
    QTest::addColumn<QStringList>("hrefs");
    QTest::addColumn<QStringList>("ids");

    // An event's id is the host and path of its link, without the scheme. Events 1, 2, 1 give 1,
    // 2: the repeat is dropped and does not move the first one.
    QTest::newRow("same link twice keeps the first at its place")
        << QStringList{u"https://www.douban.test/event/1/"_s, u"https://www.douban.test/event/2/"_s,
                       u"https://www.douban.test/event/1/"_s}
        << QStringList{u"www.douban.test/event/1/"_s, u"www.douban.test/event/2/"_s};
    QTest::newRow("differing only in query and fragment")
        << QStringList{u"https://www.douban.test/event/1/?from=home"_s, u"https://www.douban.test/event/1/?from=b#x"_s}
        << QStringList{u"www.douban.test/event/1/"_s};
    // The relative link is the only one left, and its id takes the host from the home address.
    QTest::newRow("script and mail links dropped")
        << QStringList{u"javascript:void(0)"_s, u"mailto:x@douban.test"_s, u"/event/3/"_s}
        << QStringList{u"book.douban.com/event/3/"_s};
}

void TestHomeReader::eventLinks()
{
    QFETCH(QStringList, hrefs);
    QFETCH(QStringList, ids);
    QStringList items;
    // The titles differ by index, so items with the same link are duplicates by link alone.
    for (int i = 0; i < hrefs.size(); ++i)
        items << activity(hrefs.at(i), u"活动%1"_s.arg(i));
    const DoubanHomeSnapshot snapshot =
        DoubanHomeClient::parse(page(container(u"books-activities"_s, items)), kHome, kNow);
    // The fetched column hides the helper of the same name, so the helper is called with a leading
    // ::.
    QCOMPARE(::ids(snapshot.activities), ids);
}

void TestHomeReader::itemFields()
{
    // The book and the article are written by hand because the fixtures always add an author, a
    // cover or an abstract, and this test needs items without them. The book's title element is a
    // div here where the fixture uses an h4, so the class counts and not the tag. In an article
    // the title lies inside the link; in a book the link lies inside the title.
    const QString html = page(
        container(u"books-express"_s,
                  {u"<li><img src=\"//img9.doubanio.test/view/s1.jpg\"><div class=\"title\"><a href=\"/subject/5/\">"
                   "&lt;b&gt;三体</a></div><div class=\"abstract\">  第一部\n  地球往事 </div></li>"_s})
        + container(u"books-activities"_s,
                    {activity(u"https://www.douban.test/event/8/"_s, u"读书会"_s,
                              u"background-image: url( 'https://img.douban.test/e.jpg' )"_s)})
        + container(u"book_information"_s,
                    {u"<li class=\"info-block\"><a href=\"https://book.douban.com/review/3/\"><h3 class=\"title\">"
                     "资讯</h3></a></li>"_s}));
    const DoubanHomeSnapshot snapshot = DoubanHomeClient::parse(html, kHome, kNow);

    const DoubanHomeItem &book = snapshot.books.first();
    QCOMPARE(book.title, u"<b>三体"_s); // markup in text stays text
    // The source begins with // and takes its scheme, https, from the home address.
    QCOMPARE(book.image, std::optional(u"https://img9.doubanio.test/view/s1.jpg"_s));
    // A field whose element is absent is an empty optional, not an empty string.
    QCOMPARE(book.subtitle, std::nullopt);
    // The line break and the blanks around it fold to one space, and the blanks at both ends go.
    QCOMPARE(book.summary, std::optional(u"第一部 地球往事"_s));
    QCOMPARE(book.dateText, std::nullopt);

    const DoubanHomeItem &event = snapshot.activities.first();
    // The blanks and quotes inside url( ) are not part of the address.
    QCOMPARE(event.image, std::optional(u"https://img.douban.test/e.jpg"_s));
    // For an event the label becomes the subtitle and the time becomes the date text.
    QCOMPARE(event.subtitle, std::optional(u"讲座"_s));
    QCOMPARE(event.dateText, std::optional(u"5月1日"_s));
    QCOMPARE(event.summary, std::nullopt);

    const DoubanHomeItem &news = snapshot.articles.first();
    QCOMPARE(news.id, u"book.douban.com/review/3/"_s);
    QCOMPARE(news.image, std::nullopt);
    QCOMPARE(news.subtitle, std::nullopt);
    QCOMPARE(news.summary, std::nullopt);
}

void TestHomeReader::nestedItemsReadAsFlat_data()
{
    QTest::addColumn<QStringList>("books");
    QTest::addColumn<QStringList>("activities");
    QTest::addColumn<QStringList>("articles");

    QStringList activities, articles;
    for (int i = 0; i < 4; ++i) {
        // Each activity gets its own picture, so a nested item that picked up the picture of
        // another one would show in the comparison.
        activities << activity(u"https://www.douban.test/event/%1/"_s.arg(i), u"活动%1"_s.arg(i),
                               u"background-image:url(/e%1.jpg)"_s.arg(i));
        articles << article(u"https://book.douban.test/review/%1/"_s.arg(i), u"资讯%1"_s.arg(i));
    }
    QTest::newRow("every section") << booksWithBreaks(6, 3) << activities << articles;
    // Once nested, 126 items open 126 li and 126 ul elements inside one another, 252 levels as
    // written, and the abstracts add 126 times 40, or 5040, line breaks. The two empty lists still
    // give containers, so those sections are empty and not failed.
    QTest::newRow("a page of long abstracts") << booksWithBreaks(126, 40) << QStringList() << QStringList();
}

void TestHomeReader::nestedItemsReadAsFlat()
{
    QFETCH(QStringList, books);
    QFETCH(QStringList, activities);
    QFETCH(QStringList, articles);
    // Builds the same page from the same items twice, once as they are and once through nested(),
    // so the shape of the lists is the only difference.
    const auto pageOf = [&](const std::function<QStringList(const QStringList &)> &shape) {
        return page(container(u"books-express"_s, shape(books)) + container(u"books-activities"_s, shape(activities))
                    + container(u"book_information"_s, shape(articles)));
    };
    const DoubanHomeSnapshot flat = DoubanHomeClient::parse(pageOf([](const QStringList &items) { return items; }),
                                                            kHome, kNow);
    const DoubanHomeSnapshot deep = DoubanHomeClient::parse(pageOf(nested), kHome, kNow);
    // The flat reading is checked against the input first. Without this, two readings that lost
    // the same items would still be equal below.
    QCOMPARE(flat.books.size(), books.size());
    QCOMPARE(flat.activities.size(), activities.size());
    QCOMPARE(flat.articles.size(), articles.size());
    // Both readings were given the same time, so fetchedAt cannot make them differ.
    QCOMPARE(deep, flat);
}

void TestHomeReader::fieldsBelowTheItem()
{
    // Each field is the first of its kind anywhere below the item, in page order, items
    // nested in it included; the item itself is not below itself.
    const QString books = container(
        u"books-express"_s,
        {// Its own class does not make its link a title link; the nested item's is, and
         // the nested item is then the same book.
         u"<li class=\"title\"><a href=\"/subject/1/\">不算</a><img alt=\"\"><div><img src=\"/i/2.jpg\"></div>"
         "<ul><li><h4 class=\"title\"><a href=\"/subject/2/\">乙</a></h4><span class=\"author\">作者乙</span>"
         "</li></ul></li>"_s,
         // A link deeper than a child of the title element is no title link.
         u"<li><h4 class=\"title\"><span><a href=\"/subject/3/\">深</a></span></h4>"
         "<div class=\"title\"><a href=\"/subject/4/\">丁</a></div></li>"_s,
         // The link is the first title link with an address, the title the first title link.
         u"<li><div class=\"title\"><a>无链接</a></div><div class=\"title\"><a href=\"/subject/5/\">戊</a></div>"
         "<img src=\"\"><img src=\"/i/5.jpg\"></li>"_s});
    // The outer item has only a plain link of its own. It counts as an event because a
    // book-activity link lies somewhere below it, in the nested item.
    const QString activities = container(
        u"books-activities"_s,
        {u"<li><a href=\"/event/1/\">普通链接</a><span class=\"book-activity-title\">外</span>"
         "<ul><li><a class=\"book-activity\" href=\"/event/2/\" style=\"background:url(/e2.jpg)\">"
         "<span class=\"book-activity-title\">内</span></a></li></ul></li>"_s});
    const DoubanHomeSnapshot snapshot = DoubanHomeClient::parse(page(books + activities), kHome, kNow);

    // The first item and the one nested in it both lead to book 2 and are kept once. Book 1 is
    // missing because its link is a child of the item itself and not of a title element below it.
    // Book 3 is missing because a span stands between the title element and the link.
    QCOMPARE(ids(snapshot.books), (QStringList{u"2"_s, u"4"_s, u"5"_s}));
    QCOMPARE(snapshot.books.at(0).title, u"乙"_s);
    // The first img has no src attribute at all and is passed over, so the picture comes from the
    // second one.
    QCOMPARE(snapshot.books.at(0).image, std::optional(u"https://book.douban.com/i/2.jpg"_s));
    QCOMPARE(snapshot.books.at(0).subtitle, std::optional(u"作者乙"_s));
    QCOMPARE(snapshot.books.at(1).title, u"丁"_s);
    // Title and address may come from different links: the first title link has no href but gives
    // the text, and the second gives the address with id 5.
    QCOMPARE(snapshot.books.at(2).title, u"无链接"_s);
    // An empty src still counts as the first source, so /i/5.jpg is not tried. This differs from
    // an img without the attribute, as in the first book.
    QCOMPARE(snapshot.books.at(2).image, std::nullopt); // the first source is empty

    // The outer item takes the first link with an address, although it is not a book-activity
    // link. The nested item is then read again as an event of its own.
    QCOMPARE(ids(snapshot.activities), (QStringList{u"book.douban.com/event/1/"_s, u"book.douban.com/event/2/"_s}));
    QCOMPARE(snapshot.activities.at(0).title, u"外"_s);
    // The outer item has no style, so the first one below it is used, which belongs to the nested
    // link.
    QCOMPARE(snapshot.activities.at(0).image, std::optional(u"https://book.douban.com/e2.jpg"_s));
    QCOMPARE(snapshot.activities.at(1).title, u"内"_s);
}

void TestHomeReader::styleImage_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<std::optional<QString>>("image");

    // Blanks around the quoted address are dropped, while the one inside it is kept and encoded as
    // %20.
    QTest::newRow("quoted with blanks") << u"background-image:url(  \"https://img.douban.test/a b.jpg\"  )"_s
                                        << std::optional(u"https://img.douban.test/a%20b.jpg"_s);
    // In the shorthand form only the url( ) part is read; the colour before it and the keyword
    // after it are ignored.
    QTest::newRow("single quotes") << u"background: #fff url('https://img.douban.test/a.jpg') no-repeat"_s
                                   << std::optional(u"https://img.douban.test/a.jpg"_s);
    QTest::newRow("relative path") << u"background-image:url(/pics/a.png)"_s
                                   << std::optional(u"https://book.douban.com/pics/a.png"_s);
    QTest::newRow("protocol-relative") << u"background-image:url(//img3.doubanio.test/a.jpg)"_s
                                       << std::optional(u"https://img3.doubanio.test/a.jpg"_s);
    QTest::newRow("no url") << u"background-color: red"_s << std::optional<QString>();
    // A style can name a script just as a link can. It gives no picture, the same as a style
    // without an address.
    QTest::newRow("script url") << u"background:url(javascript:alert(1))"_s << std::optional<QString>();
}

void TestHomeReader::styleImage()
{
    QFETCH(QString, style);
    QFETCH(std::optional<QString>, image);
    // The address comes back as absolute text, already resolved against the home address.
    QCOMPARE(DoubanHomeClient::backgroundImage(style, kHome), image);
}

void TestHomeReader::whitespace_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("folded");

    // Every run of white space becomes a single space, whatever characters it is made of, and the
    // ends are trimmed.
    QTest::newRow("line breaks and runs") << u"\n   三体 \n\t  黑暗森林  "_s << std::optional(u"三体 黑暗森林"_s);
    // The ideographic space U+3000 is white space too: two of them become one ordinary space.
    QTest::newRow("ideographic space") << u"刘慈欣\u3000\u3000著"_s << std::optional(u"刘慈欣 著"_s);
    // Text with nothing left after folding gives no value instead of an empty string, which is how
    // a blank title can be told from a real one.
    QTest::newRow("only white space") << u" \n\t\u3000 "_s << std::optional<QString>();
}

void TestHomeReader::whitespace()
{
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, folded);
    QCOMPARE(DoubanHomeClient::foldedText(text), folded);
}

void TestHomeReader::markupPreparation_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("prepared");

    const QString meta = u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"_s;
    // The charset declaration goes directly after the opening head tag, ahead of the title, so it
    // comes before any text that depends on it.
    QTest::newRow("head gets the charset") << u"<html><head><title>t</title></head></html>"_s
                                           << u"<html><head>"_s + meta + u"<title>t</title></head></html>"_s;
    // The head tag is matched in lower case only, so this page gets no declaration. Script and
    // style tags are matched in any case, as the next row shows.
    QTest::newRow("capital HEAD untouched") << u"<HTML><HEAD></HEAD></HTML>"_s << u"<HTML><HEAD></HEAD></HTML>"_s;
    // The style tag inside the script is script text and opens nothing, so the script ends at its
    // own closing tag. Removing script, STYLE and script leaves a, b and c.
    QTest::newRow("scripts and styles end at their first closing tag")
        << u"a<script type=\"x\">var s = '<style>';</script>b<STYLE>p{}</style>c<script>1</script>"_s
        << u"abc"_s;
    QTest::newRow("a script word inside a tag name is no script") << u"<scripts>x</scripts>"_s
                                                                   << u"<scripts>x</scripts>"_s;
    // The script never closes, so its tag and the a after it stay. The scan then goes on behind
    // that tag, finds the closed style and removes it, leaving the c.
    QTest::newRow("an unclosed script stays, a closed style after it goes")
        << u"<script>a<style>b</style>c"_s << u"<script>ac"_s;
    // One pass: each unclosed element once rescanned the rest of the page (minutes).
    const QString unclosed = u"<script>"_s.repeated(40000) + u"<div>x</div>"_s;
    // The input is 40,000 tags of 8 characters, 320,000 in all, and has to come back unchanged,
    // since none of them is closed.
    QTest::newRow("40,000 unclosed scripts") << unclosed << unclosed;
}

void TestHomeReader::markupPreparation()
{
    QFETCH(QString, html);
    QFETCH(QString, prepared);
    // The exact text is compared, so a stray space or a moved tag fails the row.
    QCOMPARE(DoubanHomeClient::prepareMarkup(html), prepared);
}

QTEST_GUILESS_MAIN(TestHomeReader)
#include "tst_homereader.moc"
