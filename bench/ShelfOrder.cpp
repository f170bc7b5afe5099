// The shelf's order on 5,000 Chinese titles with 200 groups: the sort keys from an
// empty cache as the shelf computes them (on the pool) against one thread of bare
// Any-Latin, the sort with keys cached against a plain title sort, and the search.

#include "shelf/ShelfSort.h"
#include "shelf/ShelfStore.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>
#include <unicode/translit.h>

#include <algorithm>
#include <memory>

namespace {

ShelfSnapshot makeShelf()
{
    static const QString characters = QStringLiteral(
        "三体红楼梦西游记水浒传围城活着边城平凡的世界白鹿原长恨歌呐喊彷徨朝花夕拾骆驼祥子茶馆雷雨家春秋"
        "子夜倾城之恋金锁记许三观卖血记兄弟文化苦旅撒哈拉的故事百年孤独追风筝的人解忧杂货店人间失格");
    QRandomGenerator random(17);
    ShelfSnapshot shelf;
    for (int g = 0; g < 200; ++g)
        shelf.groups.append({QString::number(g), QStringLiteral("书组") + characters.mid(random.bounded(80), 3)});
    for (int i = 0; i < 5000; ++i) {
        UserBook book;
        book.id = QString::number(i);
        const int length = 2 + random.bounded(7);
        for (int c = 0; c < length; ++c)
            book.title.append(characters.at(random.bounded(characters.size())));
        book.title.append(QString::number(i)); // distinct titles: a cold cache misses every one
        book.author = characters.mid(random.bounded(90), 3);
        if (i % 5 == 0)
            book.groupId = QString::number(random.bounded(200));
        shelf.books.append(book);
    }
    return shelf;
}

QStringList titlesOf(const ShelfSnapshot &shelf)
{
    QStringList titles;
    for (const UserBook &book : shelf.books)
        titles.append(book.title);
    for (const ShelfGroup &group : shelf.groups)
        titles.append(group.name);
    return titles;
}

const ShelfSnapshot &shelf()
{
    static const ShelfSnapshot made = makeShelf();
    return made;
}

void BareTransform(benchmark::State &state)
{
    const QStringList titles = titlesOf(shelf());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> transliterator(
        icu::Transliterator::createInstance(icu::UnicodeString(u"Any-Latin"), UTRANS_FORWARD, status));
    for (auto _ : state) {
        for (const QString &title : titles) {
            icu::UnicodeString text(reinterpret_cast<const UChar *>(title.utf16()), int32_t(title.size()));
            transliterator->transliterate(text);
            benchmark::DoNotOptimize(text);
        }
    }
}

void KeysCold(benchmark::State &state)
{
    const QStringList titles = titlesOf(shelf());
    for (auto _ : state) {
        state.PauseTiming();
        ShelfSort::clearKeyCache();
        state.ResumeTiming();
        ShelfSort::prepareKeys(ShelfSort::uncachedTitles(titles)).waitForFinished();
    }
}

void BareSort(benchmark::State &state)
{
    const QList<ShelfItem> items = ShelfOrder::sortedShelfItems(shelf());
    for (auto _ : state) {
        QList<ShelfItem> sorted = items;
        std::stable_sort(sorted.begin(), sorted.end(), [](const ShelfItem &a, const ShelfItem &b) {
            return QString::compare(a.sortTitle(), b.sortTitle()) < 0;
        });
        benchmark::DoNotOptimize(sorted);
    }
}

void SortWarm(benchmark::State &state)
{
    ShelfSort::prepareKeys(ShelfSort::uncachedTitles(titlesOf(shelf()))).waitForFinished();
    for (auto _ : state)
        benchmark::DoNotOptimize(ShelfOrder::sortedShelfItems(shelf()));
}

void Search(benchmark::State &state)
{
    const QList<ShelfItem> sorted = ShelfOrder::sortedShelfItems(shelf());
    QHash<QString, QList<UserBook>> groupBooks;
    for (const UserBook &book : shelf().books) {
        if (book.groupId)
            groupBooks[*book.groupId].append(book);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ShelfStore::filterItems(sorted, groupBooks, QStringLiteral("红楼")));
}

} // namespace

BENCHMARK(BareTransform)->Unit(benchmark::kMillisecond);
BENCHMARK(KeysCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareSort)->Unit(benchmark::kMillisecond);
BENCHMARK(SortWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(Search)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
