// Decoding a 10,000-book answer of GET /api/book, against parsing the same bytes alone
// with QJsonDocument. Target: WholeDecode at most 1.5 x ParseOnly.
#include "backend/BookListDecoder.h"
#include "backend/JsonReading.h"
#include "backend/ShelfRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

QByteArray booksAnswer(int count)
{
    QJsonArray books;
    for (int i = 0; i < count; ++i) {
        QJsonObject book{
            {QStringLiteral("id"), i + 1},
            {QStringLiteral("title"), QStringLiteral("书名 %1").arg(i)},
            {QStringLiteral("author"), QStringLiteral("作者 %1").arg(i % 300)},
            {QStringLiteral("publisher"), QStringLiteral("人民文学出版社")},
            {QStringLiteral("pubdate"), QStringLiteral("2019-%1").arg(i % 12 + 1)},
            {QStringLiteral("price"), QStringLiteral("%1.00元").arg(20 + i % 80)},
            {QStringLiteral("cover"), QStringLiteral("https://img.example.com/s%1.jpg").arg(i)},
            {QStringLiteral("isRead"), i % 3 == 0},
            {QStringLiteral("readingSeconds"), QString::number(i * 17)},
        };
        if (i % 5 == 0)
            book.insert(QStringLiteral("groupId"), i / 5);
        books.append(book);
    }
    const QJsonObject envelope{{QStringLiteral("code"), 200},
                               {QStringLiteral("msg"), QStringLiteral("ok")},
                               {QStringLiteral("data"), books}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

const QByteArray &answer_bytes()
{
    static const QByteArray bytes = booksAnswer(10'000);
    return bytes;
}

void ParseOnly(benchmark::State &state)
{
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(answer_bytes());
        benchmark::DoNotOptimize(document);
    }
    state.SetLabel(std::to_string(answer_bytes().size()) + " bytes");
}

// What the client does with a book-list answer: the one-pass reader (falling back
// to the general route for unusual answers).
void WholeDecode(benchmark::State &state)
{
    for (auto _ : state) {
        BookListAnswer answer = decodeBookListAnswer(answer_bytes());
        benchmark::DoNotOptimize(answer);
    }
}

// The general route alone: a JSON document, then the record decoder.
void ParseAndDecode(benchmark::State &state)
{
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(answer_bytes());
        QList<UserBook> books = Json::decodeList<UserBook>(document.object().value(QStringLiteral("data")),
                                                           QStringLiteral("data"));
        benchmark::DoNotOptimize(books);
    }
}

} // namespace

BENCHMARK(ParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(WholeDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseAndDecode)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
