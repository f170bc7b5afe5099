// Reading a 200 KB page shaped like the Douban book home page (three sections, 30
// script blocks between them), against building the document of the same bytes
// alone. Target: ReadHomePage at most 2 x ParseOnly.
// And 126 new books with long abstracts, their items nested one in another (each
// leaves a list open) against the same items side by side, at about 66, 130 and
// 290 KB. Target: ReadNestedBooks at most 2 x ReadFlatBooks of the same size.
#include "HomePageFixtures.h"
#include "douban/HtmlDocument.h"
#include "recommendations/DoubanHomeClient.h"

#include <benchmark/benchmark.h>

namespace {

QString homePage()
{
    QString scripts;
    for (int i = 0; i < 30; ++i)
        scripts += QStringLiteral("<script type=\"text/javascript\">var data%1 = {items: [%2]};"
                                  "document.write('<li class=\"info-block\">');</script>")
                       .arg(i)
                       .arg(QStringLiteral("'x', ").repeated(60));
    QString books;
    for (int i = 0; i < 40; ++i)
        books += QStringLiteral("<li><div class=\"cover\"><a href=\"/subject/%1/\"><img src=\"https://img9.doubanio.com/"
                                "view/subject/s/public/s%1.jpg\"></a></div><div class=\"info\"><h4 class=\"title\">"
                                "<a href=\"/subject/%1/\">  新书 %1\n </a></h4><span class=\"author\">作者 %1</span>"
                                "<p class=\"abstract\">一段不短的内容简介，讲的是一本书 %1 的故事。</p></div></li>")
                     .arg(3600000 + i);
    QString events;
    for (int i = 0; i < 12; ++i)
        events += QStringLiteral("<li><a class=\"book-activity\" href=\"https://www.douban.com/event/%1/\" "
                                 "style=\"background-image: url('https://img.doubanio.com/event/%1.jpg')\">"
                                 "<span class=\"book-activity-title\">读书活动 %1</span></a>"
                                 "<span class=\"book-activity-label\">讲座</span>"
                                 "<span class=\"book-activity-time\">4月%1日</span></li>")
                      .arg(i + 1);
    QString news;
    for (int i = 0; i < 10; ++i)
        news += QStringLiteral("<li class=\"info-block\"><div class=\"cover\" style=\"background-image:url(https://img."
                               "doubanio.com/news/%1.jpg)\"></div><a href=\"https://book.douban.com/review/%1/\">"
                               "<h3 class=\"title\">资讯 %1</h3></a><p class=\"meta\">豆瓣读书</p>"
                               "<p class=\"abstract\">摘要 %1</p></li>")
                    .arg(i);
    QString page = QStringLiteral("<!DOCTYPE html><html><head><title>豆瓣读书</title></head><body>")
                   + QStringLiteral("<div class=\"section books-express\"><ul>") + books + QStringLiteral("</ul></div>")
                   + scripts.left(scripts.size() / 2)
                   + QStringLiteral("<div class=\"section books-activities\"><ul>") + events
                   + QStringLiteral("</ul></div>") + scripts.mid(scripts.size() / 2)
                   + QStringLiteral("<div class=\"book_information\"><ul>") + news + QStringLiteral("</ul></div>");
    // Filler markup up to about 200 KB, as the rest of the real page.
    const QString filler = QStringLiteral("<div class=\"aside\"><p>推荐 <a href=\"/tag/小说\">小说</a></p></div>");
    while (page.toUtf8().size() < 200 * 1024)
        page += filler;
    return page + QStringLiteral("</body></html>");
}

const QString &page()
{
    static const QString text = homePage();
    return text;
}

void ParseOnly(benchmark::State &state)
{
    const QByteArray bytes = page().toUtf8();
    for (auto _ : state) {
        HtmlDocument document = HtmlDocument::parse(bytes);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// Reads `text` in every turn; returns the last snapshot.
DoubanHomeSnapshot readPage(benchmark::State &state, const QString &text)
{
    const QUrl home = DoubanHomeClient::homeURL(DoubanHosts::production());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    DoubanHomeSnapshot snapshot;
    for (auto _ : state) {
        snapshot = DoubanHomeClient::parse(text, home, now);
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
    return snapshot;
}

void ReadHomePage(benchmark::State &state)
{
    readPage(state, page());
}

// The text step alone: script and style blocks out, the charset in.
void PrepareMarkup(benchmark::State &state)
{
    const QString text = page();
    for (auto _ : state) {
        QString prepared = DoubanHomeClient::prepareMarkup(text);
        benchmark::DoNotOptimize(prepared);
    }
}

// A page of 126 books whose abstracts are padded with line breaks to about `kilobytes`.
QString booksPage(int kilobytes, bool nested)
{
    using namespace HomePageFixtures;
    constexpr int books = 126;
    const auto pageOf = [&](int breaks) {
        const QStringList items = booksWithBreaks(books, breaks);
        const QString section =
            container(QStringLiteral("books-express"), nested ? HomePageFixtures::nested(items) : items);
        return HomePageFixtures::page(section);
    };
    const qsizetype bare = pageOf(0).toUtf8().size();
    const qsizetype breakBytes = QByteArrayLiteral("<br>").size();
    return pageOf(int(std::max<qsizetype>(0, kilobytes * 1024 - bare) / (books * breakBytes)));
}

void readBooks(benchmark::State &state, bool nested)
{
    const QString text = booksPage(int(state.range(0)), nested);
    const DoubanHomeSnapshot snapshot = readPage(state, text);
    state.counters["KB"] = double(text.toUtf8().size()) / 1024;
    state.counters["books"] = double(snapshot.books.size());
}

void ReadNestedBooks(benchmark::State &state)
{
    readBooks(state, true);
}

void ReadFlatBooks(benchmark::State &state)
{
    readBooks(state, false);
}

} // namespace

BENCHMARK(ReadFlatBooks)->Arg(66)->Arg(130)->Arg(290)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadNestedBooks)->Arg(66)->Arg(130)->Arg(290)->Unit(benchmark::kMillisecond);
BENCHMARK(PrepareMarkup)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadHomePage)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
