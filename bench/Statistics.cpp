// Every figure of the statistics page over 5,000 books, against decoding the same
// books' GET /api/book answer. Target: Snapshot at most 2 x Decode.
#include "backend/BookListDecoder.h"
#include "reading/BookStatistics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

// Builds one fixed JSON answer of 5,000 varied books, then times two things over it: decoding the
// bytes, and computing the statistics from books already decoded. Both benchmarks take the same
// bytes, built once and kept, so their times can be set against each other. Each field follows
// from the book's index alone, so every run sees the same data.
QByteArray booksAnswer(int count)
{
    // Nine names and the suffix i % 400 share no factor, so 5,000 books hold 3,600 distinct
    // authors; another list length changes that count.
    const QStringList authors{
        QStringLiteral("余华"),          QStringLiteral("村上春树"), QStringLiteral("[英] 乔治·奥威尔"),
        QStringLiteral("Jorge Luis Borges"), QStringLiteral("张爱玲"), QStringLiteral(" "),
        QStringLiteral("刘慈欣"),        QStringLiteral("Café Müller"), QStringLiteral("汪曾祺"),
    };
    const QStringList publishers{
        QStringLiteral("人民文学出版社"), QStringLiteral("上海译文出版社"), QStringLiteral("生活·读书·新知三联书店"),
        QStringLiteral("重庆出版社"),     QString(),                     QStringLiteral("Penguin Classics"),
    };
    // Six patterns divide the twelve months, so each meets just two numbers: book 2 gives "2003",
    // book 8 "2009", book 14 "2003" again.
    const QStringList dates{
        QStringLiteral("2019-%1"),   QStringLiteral("1998年%1月"), QStringLiteral("20%1"),
        QStringLiteral("未知 %1"),   QStringLiteral("2008-%1-1"),  QStringLiteral("1987/%1"),
    };
    // The number runs from 10 to 199: book 4 gets "1,14.00", book 94 "1,104.00".
    const QStringList prices{
        QStringLiteral("%1.00元"),   QStringLiteral("¥%1.80"),       QStringLiteral("%1.00元（全2册）"),
        QStringLiteral("CNY %1"),    QStringLiteral("1,%1.00"),      QStringLiteral("免费"),
    };
    QJsonArray books;
    for (int i = 0; i < count; ++i) {
        QJsonObject book{
            {QStringLiteral("id"), i + 1},
            {QStringLiteral("title"), QStringLiteral("书名 %1").arg(i)},
            {QStringLiteral("author"), authors[i % authors.size()] + QString::number(i % 400)},
            {QStringLiteral("pubdate"), dates[i % dates.size()].arg(i % 12 + 1, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("price"), prices[i % prices.size()].arg(10 + i % 190)},
            {QStringLiteral("cover"), QStringLiteral("https://img.example.com/s%1.jpg").arg(i)},
            {QStringLiteral("isRead"), i % 3 == 0},
            {QStringLiteral("readingSeconds"), QString::number(i * 17)},
        };
        const QString publisher = publishers[i % publishers.size()];
        // A null publisher (book 4, 10, ...) leaves the key out; inserted, it would become an
        // empty string.
        if (!publisher.isNull())
            book.insert(QStringLiteral("publisher"), publisher);
        // Each group holds a single book: 5,000 books give groups 0 to 999.
        if (i % 5 == 0)
            book.insert(QStringLiteral("groupId"), i / 5);
        books.append(book);
    }
    const QJsonObject envelope{{QStringLiteral("code"), 200},
                               {QStringLiteral("msg"), QStringLiteral("ok")},
                               {QStringLiteral("data"), books}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

const QByteArray &answerBytes()
{
    static const QByteArray bytes = booksAnswer(5'000);
    return bytes;
}

void Decode(benchmark::State &state)
{
    for (auto _ : state) {
        // Declared inside the loop, so freeing the answer is timed too.
        BookListAnswer answer = decodeBookListAnswer(answerBytes());
        benchmark::DoNotOptimize(answer);
    }
}

void Snapshot(benchmark::State &state)
{
    // Decoded before the loop, so that only the statistics are timed.
    const QList<UserBook> books = decodeBookListAnswer(answerBytes()).books;
    for (auto _ : state) {
        BookStatistics::Snapshot figures = BookStatistics::snapshot(books);
        benchmark::DoNotOptimize(figures);
    }
    state.SetLabel(std::to_string(books.size()) + " books");
}

} // namespace

BENCHMARK(Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(Snapshot)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
