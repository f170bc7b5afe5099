// Reading a 200 KB page shaped like the Douban book home page (three sections, 30
// script blocks between them), against building the document of the same bytes
// alone. Target: ReadHomePage at most 2 x ParseOnly.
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

void ReadHomePage(benchmark::State &state)
{
    const QString text = page();
    const QUrl home = DoubanHomeClient::homeURL(DoubanHosts::production());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto _ : state) {
        DoubanHomeSnapshot snapshot = DoubanHomeClient::parse(text, home, now);
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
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

} // namespace

BENCHMARK(PrepareMarkup)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadHomePage)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
