// First layout and paint of the two author grids at 1180 x 760, offscreen, with
// 2,000 cards against 20, and of the category grid with 5,000 against 20, and the
// picture requests each sends: they should stay within the visible cards plus one
// row. One run; prints the figures.
// Targets: the large grid costs at most 2 x 20; requests <= (visible rows + 1) x columns.
#include "FakeHttpServer.h"
#include "authors/AuthorGrids.h"
#include "authors/CategoryView.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include <cstdio>
#include <functional>

namespace {

QByteArray picture()
{
    QImage image(120, 170, QImage::Format_RGB32);
    image.fill(QColor(180, 140, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Figures {
    double firstPaintMs = 0;
    int requests = 0;
    int allowed = 0;
};

// Builds a grid of `count` cards through `fill`, lays it out and paints it once, then
// lets the picture requests of that first frame go out.
Figures measure(FakeHttpServer &server, const CardGridMetrics &metrics,
                const std::function<std::function<void(LazyCardGrid &)>(int)> &prepare, int count)
{
    const int before = int(server.requests().size());
    LazyCardGrid grid(metrics);
    grid.resize(1180, 760);
    // The records are made before the clock starts: the page has them already.
    const std::function<void(LazyCardGrid &)> fill = prepare(count);
    QElapsedTimer timer;
    timer.start();
    fill(grid);
    grid.show();
    grid.grab(); // layout and one full paint of what is in view
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QTest::qWait(600);
    const CardGridLayout &layout = grid.gridLayout();
    const int visibleRows = (760 + layout.cardHeight + layout.gap - 1) / (layout.cardHeight + layout.gap);
    Figures figures;
    figures.firstPaintMs = ms;
    figures.requests = int(server.requests().size()) - before;
    figures.allowed = std::min(count, (visibleRows + 1) * layout.columns);
    return figures;
}

void report(const char *name, const Figures &small, const Figures &large, int largeCount = 2000)
{
    std::printf("%-13s first layout+paint: 20 cards %.2f ms, %d cards %.2f ms (x%.2f, target <= 2)\n", name,
                small.firstPaintMs, largeCount, large.firstPaintMs,
                large.firstPaintMs / std::max(0.001, small.firstPaintMs));
    std::printf("%-13s picture requests:   20 cards %d (allowed %d), %d cards %d (allowed %d)\n", name,
                small.requests, small.allowed, largeCount, large.requests, large.allowed);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FakeHttpServer server;
    if (!server.listen())
        return 1;
    server.route("GET", QStringLiteral("/img/*"), FakeResponse::bytes(picture(), "image/png"));
    const QString base = server.baseUrl().toString();
    int run = 0;

    AuthorsGridModel authors;
    const auto fillAuthors = [&](int count) -> std::function<void(LazyCardGrid &)> {
        QList<CategoryGroup> list;
        for (int i = 0; i < count; ++i) {
            CategoryGroup group;
            group.id = QString::number(i);
            group.name = QStringLiteral("作家 %1").arg(i);
            group.authorId = QString::number(1000 + i);
            group.authorAvatarURL = QStringLiteral("%1/img/a%2-%3.png").arg(base).arg(run).arg(i);
            group.worksCount = i % 40;
            list.append(group);
        }
        return [&authors, list](LazyCardGrid &grid) {
            grid.setModel(&authors);
            grid.setKeyRole(AuthorsGridModel::KeyRole);
            grid.setItemDelegate(new AuthorsGridDelegate(&grid, &authors));
            authors.setAuthors(list);
        };
    };
    WorksGridModel works;
    const auto fillWorks = [&](int count) -> std::function<void(LazyCardGrid &)> {
        QList<AuthorWork> list;
        for (int i = 0; i < count; ++i) {
            AuthorWork work;
            work.subjectId = QString::number(i);
            work.title = QStringLiteral("作品 %1").arg(i);
            work.author = QStringLiteral("作家");
            work.published = QStringLiteral("2008-1");
            work.publisher = QStringLiteral("出版社");
            work.rating = 8.5;
            work.cover = QStringLiteral("%1/img/w%2-%3.png").arg(base).arg(run).arg(i);
            list.append(work);
        }
        return [&works, list](LazyCardGrid &grid) {
            grid.setModel(&works);
            grid.setKeyRole(WorksGridModel::KeyRole);
            grid.setItemDelegate(new WorksGridDelegate(&grid, &works));
            works.setWorks(list);
        };
    };

    CategoryGridModel categories;
    const auto fillCategories = [&](int count) -> std::function<void(LazyCardGrid &)> {
        QList<CategoryGroup> list;
        for (int i = 0; i < count; ++i) {
            CategoryGroup group;
            group.id = QString::number(i);
            group.name = QStringLiteral("丛书 %1").arg(i);
            group.bookCount = i % 30;
            list.append(group);
        }
        return [&categories, list](LazyCardGrid &grid) {
            grid.setModel(&categories);
            grid.setKeyRole(CategoryGridModel::KeyRole);
            grid.setItemDelegate(
                new CategoryGridDelegate(&grid, &categories, [] { return QStringLiteral("books.vertical"); }));
            categories.setGroups(list);
        };
    };

    // A warm-up of each, so the first measured frame does not pay for fonts and symbols.
    measure(server, authorsGridMetrics(), fillAuthors, 20);
    measure(server, worksGridMetrics(), fillWorks, 20);
    measure(server, categoryGridMetrics(), fillCategories, 20);
    ++run;
    const Figures authorsSmall = measure(server, authorsGridMetrics(), fillAuthors, 20);
    ++run;
    const Figures authorsLarge = measure(server, authorsGridMetrics(), fillAuthors, 2000);
    ++run;
    const Figures worksSmall = measure(server, worksGridMetrics(), fillWorks, 20);
    ++run;
    const Figures worksLarge = measure(server, worksGridMetrics(), fillWorks, 2000);
    ++run;
    const Figures categoriesSmall = measure(server, categoryGridMetrics(), fillCategories, 20);
    ++run;
    const Figures categoriesLarge = measure(server, categoryGridMetrics(), fillCategories, 5000);
    report("authors grid", authorsSmall, authorsLarge);
    report("works grid", worksSmall, worksLarge);
    report("category grid", categoriesSmall, categoriesLarge, 5000);
    return 0;
}
