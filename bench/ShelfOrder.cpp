// The shelf's order on 5,000 Chinese titles with 200 groups: the sort keys from an
// empty cache as the shelf computes them (on the pool) against one thread of ICU's own
// Any-Latin (BareTransform) and against ICU's own Any-Latin on the pool, one instance
// per thread (IcuTransformOnPool); the sort with keys cached against a plain title
// sort, and the search. ICU's instances are made, and have compiled their Han rules,
// before anything is timed: that one-time compilation (about 0.1 s) is no part of a
// figure. For figures that can be compared, run the sides alternated:
//   bench_shelf_order --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true

#include "shelf/ShelfSort.h"
#include "shelf/ShelfStore.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <benchmark/benchmark.h>
#include <unicode/translit.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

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

// ICU's own Any-Latin, one instance per thread of the pool and one more, made at the
// start, before the shelf's keys set up their own transform.
std::vector<std::unique_ptr<icu::Transliterator>> &icuInstances()
{
    static std::vector<std::unique_ptr<icu::Transliterator>> instances = [] {
        std::vector<std::unique_ptr<icu::Transliterator>> made;
        for (int i = 0; i <= QThread::idealThreadCount(); ++i) {
            UErrorCode status = U_ZERO_ERROR;
            made.emplace_back(
                icu::Transliterator::createInstance(icu::UnicodeString(u"Any-Latin"), UTRANS_FORWARD, status));
            icu::UnicodeString warm(u"中");
            made.back()->transliterate(warm);
        }
        return made;
    }();
    return instances;
}

icu::Transliterator *icuInstanceOfThisThread()
{
    static std::atomic<size_t> next{1};
    thread_local icu::Transliterator *instance = icuInstances().at(next++).get();
    return instance;
}

void BareTransform(benchmark::State &state)
{
    const QStringList titles = titlesOf(shelf());
    icu::Transliterator *transliterator = icuInstances().front().get();
    for (auto _ : state) {
        for (const QString &title : titles) {
            icu::UnicodeString text(reinterpret_cast<const UChar *>(title.utf16()), int32_t(title.size()));
            transliterator->transliterate(text);
            benchmark::DoNotOptimize(text);
        }
    }
}

void IcuTransformOnPool(benchmark::State &state)
{
    const QStringList titles = titlesOf(shelf());
    for (auto _ : state) {
        benchmark::DoNotOptimize(QtConcurrent::blockingMapped(titles, [](const QString &title) {
            icu::UnicodeString text(reinterpret_cast<const UChar *>(title.utf16()), int32_t(title.size()));
            icuInstanceOfThisThread()->transliterate(text);
            return text.length();
        }));
    }
}

void KeysCold(benchmark::State &state)
{
    const QStringList titles = titlesOf(shelf());
    for (auto _ : state) {
        state.PauseTiming();
        ShelfSort::clearKeyCache();
        state.ResumeTiming();
        ShelfSort::prepareKeysNow(titles);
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
    ShelfSort::prepareKeysNow(titlesOf(shelf()));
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

BENCHMARK(BareTransform)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(IcuTransformOnPool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KeysCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareSort)->Unit(benchmark::kMillisecond);
BENCHMARK(SortWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(Search)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    icuInstances();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
