// A book detail's table of contents of 2,000 entries: decoding the detail answer,
// against making the catalogue grid, laying it out and drawing what a sheet shows of
// it (the first 700 pixels). The grid is drawn lazily, so the second stays of the
// order of the first.
#include "backend/BookDetail.h"
#include "books/CatalogueView.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

QByteArray detailAnswer(int count)
{
    QJsonArray catalog;
    for (int i = 0; i < count; ++i)
        catalog.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("c%1").arg(i)},
                                   {QStringLiteral("title"), QStringLiteral("第 %1 章 长长的章节标题，长到一行放不下的时候折成两行").arg(i + 1)},
                                   {QStringLiteral("sort_no"), i + 1}});
    return QJsonDocument(QJsonObject{{QStringLiteral("id"), QStringLiteral("b1")},
                                     {QStringLiteral("title"), QStringLiteral("书")},
                                     {QStringLiteral("catalog"), catalog}})
        .toJson(QJsonDocument::Compact);
}

void Decode(benchmark::State &state)
{
    const QByteArray bytes = detailAnswer(2000);
    for (auto _ : state) {
        BookDetail detail = BookDetail::fromJson(QJsonDocument::fromJson(bytes).object());
        benchmark::DoNotOptimize(detail);
    }
}
BENCHMARK(Decode)->Unit(benchmark::kMillisecond);

void OpenGrid(benchmark::State &state)
{
    const BookDetail detail = BookDetail::fromJson(QJsonDocument::fromJson(detailAnswer(2000)).object());
    QImage target(1000, 700, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        CatalogueView view(detail.catalog, CatalogueView::Style::Grid);
        view.resize(1000, view.heightForWidth(1000));
        QPainter painter(&target);
        view.render(&painter, QPoint(), QRegion(0, 0, 1000, 700));
        benchmark::DoNotOptimize(target.bits());
    }
}
BENCHMARK(OpenGrid)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
