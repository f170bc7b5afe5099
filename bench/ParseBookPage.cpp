// Reading a 150 KB Douban book page into a BookDetail, against libxml2's parse of the
// same bytes alone: the reader's queries and patterns should cost at most as much
// again as the parse. "faults" is the minor page faults per call: a copy of the whole
// page in memory fresh from the system costs one a page. On the main thread they also
// follow how the heap stands: when glibc hands the heap's top back between calls,
// each call faults the parsed tree in again (run a benchmark alone to see it). The
// client reads pages on a pool thread, with a heap of the thread's own: "OnWorker".
#include "douban/BookPageReader.h"
#include "douban/HtmlDocument.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <thread>

namespace {

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Counts the page faults of the timed loop that follows, per iteration.
class FaultCount {
public:
    explicit FaultCount(benchmark::State &state) : m_state(state), m_start(minorFaults()) {}
    ~FaultCount()
    {
        m_state.counters["faults"] = benchmark::Counter(double(minorFaults() - m_start), benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State &m_state;
    long m_start;
};

// A book page of about 150 KB: the landmarks the reader uses, then the bulk of a real
// page (comments, related books, scripts) around them.
QString bookPage()
{
    QString filler;
    int i = 0;
    while (filler.size() < 140'000) {
        filler += QStringLiteral(
                      "<li class=\"comment-item\" data-cid=\"%1\"><div class=\"comment\"><h3><span class=\"comment-vote\">"
                      "<span class=\"vote-count\">%1</span><a href=\"javascript:;\" class=\"j a_show_login\">有用</a></span>"
                      "<span class=\"comment-info\"><a href=\"https://www.douban.com/people/%1/\">读者%1</a>"
                      "<span class=\"user-stars allstar40 rating\" title=\"推荐\"></span><span>2023-01-01</span></span></h3>"
                      "<p class=\"comment-content\"><span class=\"short\">这是第%1条短评，讲述了读后的一些感受。</span></p>"
                      "</div></li>\n")
                      .arg(++i);
        if (i % 20 == 0)
            filler += QStringLiteral("<script>var c%1 = '<span property=\"v:itemreviewed\">x</span>';</script>\n").arg(i);
    }
    return QStringLiteral(
               "<html><head><meta property=\"og:title\" content=\"三体\"><style>.intro p{text-indent:2em}</style></head>"
               "<body><h1><span property=\"v:itemreviewed\">三体</span></h1>"
               "<div id=\"mainpic\"><a href=\"https://img.example/l.jpg\"><img src=\"s.jpg\"></a></div>"
               "<div id=\"info\"><span><span class=\"pl\">作者</span>: <a href=\"/author/1\">刘慈欣</a></span><br/>"
               "<span class=\"pl\">出版社:</span> 重庆出版社<br/><span class=\"pl\">出版年:</span> 2008-1<br/>"
               "<span class=\"pl\">页数:</span> 302<br/><span class=\"pl\">定价:</span> 23.00元<br/>"
               "<span class=\"pl\">装帧:</span> 平装<br/><span class=\"pl\">ISBN:</span> 9787536692930<br/></div>"
               "<div id=\"interest_sectl\"><strong class=\"ll rating_num\">8.8</strong>"
               "<span property=\"v:votes\">12,345</span></div>"
               "<div id=\"link-report\"><span class=\"short\"><div class=\"intro\"><p>短</p></div></span>"
               "<span class=\"all hidden\"><div class=\"intro\"><p>长的简介。</p></div></span></div>"
               "<h2><span>作者简介</span></h2><div class=\"indent\"><div class=\"intro\"><p>刘慈欣。</p></div></div>"
               "<div id=\"dir_2567698_full\">一<br/>二<br/>三<br/>· · ·(收起)</div><ul>")
           + filler + QStringLiteral("</ul></body></html>");
}

const QString &page()
{
    static const QString text = bookPage();
    return text;
}

void parseOnly(benchmark::State &state)
{
    const QByteArray bytes = page().toUtf8();
    const FaultCount faults(state);
    for (auto _ : state) {
        HtmlDocument document = HtmlDocument::parse(bytes);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The page's bytes as they come from the network, as the application reads them.
void readBookPage(benchmark::State &state)
{
    const QByteArray bytes = page().toUtf8();
    const FaultCount faults(state);
    for (auto _ : state) {
        BookDetail detail = BookPageReader::parseDetailUtf8(bytes, QStringLiteral("2567698"), std::nullopt);
        benchmark::DoNotOptimize(detail);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// readBookPage on a thread of its own, as the client reads pages.
void readBookPageOnWorker(benchmark::State &state)
{
    const QByteArray bytes = page().toUtf8();
    std::thread worker([&] {
        const FaultCount faults(state);
        for (auto _ : state) {
            BookDetail detail = BookPageReader::parseDetailUtf8(bytes, QStringLiteral("2567698"), std::nullopt);
            benchmark::DoNotOptimize(detail);
        }
    });
    worker.join();
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// parseOnly on a thread of its own.
void parseOnlyOnWorker(benchmark::State &state)
{
    const QByteArray bytes = page().toUtf8();
    std::thread worker([&] {
        const FaultCount faults(state);
        for (auto _ : state) {
            HtmlDocument document = HtmlDocument::parse(bytes);
            benchmark::DoNotOptimize(document);
        }
    });
    worker.join();
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The page's copy without script and style blocks parsed: what the reader adds to
// the parse before its queries.
void cleanAndParse(benchmark::State &state)
{
    const QByteArray bytes = page().toUtf8();
    const FaultCount faults(state);
    for (auto _ : state) {
        HtmlDocument document = HtmlDocument::parse(BookPageReader::withoutScriptsAndStyles(bytes));
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The page's text, already decoded.
void readBookPageText(benchmark::State &state)
{
    const QString text = page();
    const FaultCount faults(state);
    for (auto _ : state) {
        BookDetail detail = BookPageReader::parseDetail(text, QStringLiteral("2567698"), std::nullopt);
        benchmark::DoNotOptimize(detail);
    }
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}

QString repeated(const QString &piece, qsizetype size)
{
    QString text;
    while (text.size() < size)
        text += piece;
    return text;
}

// Pages built against the reader's patterns and queries: each step must stay linear.
// One tag of 256 KB repeating the label class (the field pattern's backtracking).
void hostileLabelTag(benchmark::State &state)
{
    const QString page = QStringLiteral("<html><body><h1><span property=\"v:itemreviewed\">书</span></h1>"
                                        "<div id=\"info\"><span data-x=\"")
                         + repeated(QStringLiteral("class='pl' "), 256 * 1024) + QStringLiteral("\">x</span></div></body></html>");
    for (auto _ : state) {
        BookDetail detail = BookPageReader::parseDetail(page, QStringLiteral("1"), std::nullopt);
        benchmark::DoNotOptimize(detail);
    }
}

// An author introduction of 256 KB of style elements that never close.
void unclosedStyles(benchmark::State &state)
{
    const QString intro = repeated(QStringLiteral("<style>"), 256 * 1024);
    for (auto _ : state) {
        auto cleaned = BookDetail::cleanedAuthorIntro(intro);
        benchmark::DoNotOptimize(cleaned);
    }
}

// 512 KB of author-introduction headings side by side.
void manyIntroductionHeadings(benchmark::State &state)
{
    const QString page = QStringLiteral("<html><body><h1><span property=\"v:itemreviewed\">书</span></h1>")
                         + repeated(QStringLiteral("<h2><span>作者简介</span></h2>"), 512 * 1024)
                         + QStringLiteral("</body></html>");
    for (auto _ : state) {
        BookDetail detail = BookPageReader::parseDetail(page, QStringLiteral("1"), std::nullopt);
        benchmark::DoNotOptimize(detail);
    }
}

} // namespace

BENCHMARK(parseOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(cleanAndParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(readBookPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(readBookPageText)->Unit(benchmark::kMicrosecond);
BENCHMARK(parseOnlyOnWorker)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(readBookPageOnWorker)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(hostileLabelTag)->Unit(benchmark::kMillisecond);
BENCHMARK(unclosedStyles)->Unit(benchmark::kMillisecond);
BENCHMARK(manyIntroductionHeadings)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
