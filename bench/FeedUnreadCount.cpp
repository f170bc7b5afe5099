// The unread badge's count on a feed of 5,000 entries and 50 subscribed authors:
// a bare pass of prepared matchers over the entries (the floor), the store's recount
// after a read mark, a cached read, and the save a read mark costs.
// Targets: RecountAfterMarkRead at most 1.5 x BareMatcherPass; CachedRead at most
// 0.01 x BareMatcherPass.
#include "subscriptions/AuthorMatcher.h"
#include "subscriptions/SubscriptionFeedStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

const QString kBase = QStringLiteral("https://api.example.com");
const QString kUser = QStringLiteral("bench");

QList<SubscribedAuthor> authors()
{
    QList<SubscribedAuthor> list;
    for (int i = 0; i < 25; ++i)
        list.append({QString::number(1000 + i), QStringLiteral("作家%1号").arg(QChar(u'甲' + i))});
    for (int i = 25; i < 50; ++i)
        list.append({QString::number(1000 + i), QStringLiteral("Writer %1").arg(QChar(u'A' + i - 25))});
    return list;
}

// Events that name an author in about a third of them, and every tenth a post.
QList<SubscriptionFeedItem> entries(const QList<SubscribedAuthor> &authors)
{
    QList<SubscriptionFeedItem> list;
    for (int i = 0; i < 5000; ++i) {
        const SubscribedAuthor &author = authors.at(i % authors.size());
        SubscriptionFeedItem item;
        item.url = QUrl(QStringLiteral("https://events.example.com/%1").arg(i));
        item.sourceName = QStringLiteral("events.example.com");
        if (i % 10 == 9) {
            item.kind = SubscriptionContentKind::Personal;
            item.sourceID = QStringLiteral("exa:answer:2025:%1:personal").arg(author.id);
            item.title = QStringLiteral("新帖 %1").arg(i);
            item.summary = QStringLiteral("近况");
            item.publishedAt = QDateTime(QDate(2025, 4, 2), QTime(0, 0), QTimeZone::utc());
            item.personalUpdate = PersonalUpdateDetails{author.id, author.name, author.name,
                                                        QUrl(QStringLiteral("https://weibo.com/u/%1").arg(i)),
                                                        QStringLiteral("微博"), QStringLiteral("原文"), 2025};
        } else {
            const bool named = i % 3 == 0;
            item.kind = SubscriptionContentKind::Activity;
            item.sourceID = QStringLiteral("exa:answer:2025:%1:all").arg(author.id);
            item.title = named ? QStringLiteral("%1新书分享会：在时间里写作").arg(author.name)
                               : QStringLiteral("城市书房第 %1 期读书会").arg(i);
            item.summary = QStringLiteral("活动将于周六下午在书店二楼举行，嘉宾与读者分享近年的写作与阅读，"
                                          "现场设有签售环节，座位有限，请提前预约。Reading night no. %1.")
                               .arg(i);
            item.eventDate = QStringLiteral("2025-05-01");
            ActivityDetails details;
            details.relatedAuthors = {named ? author.name : QStringLiteral("嘉宾")};
            details.mode = QStringLiteral("offline");
            details.attendance = QStringLiteral("unknown");
            details.evidence = QStringLiteral("原文");
            details.eventYear = 2025;
            item.structuredActivity = details;
        }
        list.append(item);
    }
    return list;
}

// The backend's list, answered at once.
class ListedAuthors final : public AuthorSubscriptionRemote {
public:
    explicit ListedAuthors(QList<SubscribedAuthor> authors) : m_authors(std::move(authors)) {}
    QCoro::Task<QList<SubscribedAuthor>> fetchAuthorSubscriptions(CancellationToken) override
    {
        QList<SubscribedAuthor> list = m_authors;
        co_return list;
    }
    QCoro::Task<SubscribedAuthor> subscribeAuthor(AuthorReference, CancellationToken) override
    {
        co_return SubscribedAuthor{};
    }
    QCoro::Task<> unsubscribeAuthor(QString, CancellationToken) override { co_return; }
    QCoro::Task<> importAuthorSubscriptions(QList<SubscribedAuthor>, QString, CancellationToken) override
    {
        co_return;
    }

private:
    QList<SubscribedAuthor> m_authors;
};

// A store on a feed file of the entries, its authors fetched.
struct Feed {
    QTemporaryDir dir;
    QList<SubscribedAuthor> subscribed = authors();
    QList<SubscriptionFeedItem> items = entries(subscribed);
    std::unique_ptr<SubscriptionFeedStore> store;

    Feed()
    {
        QJsonArray array;
        for (const SubscriptionFeedItem &item : items)
            array.append(item.toJson());
        const QString folder = dir.filePath(QStringLiteral("subscriptions"));
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(SubscriptionFeedStore::fileNameFor(kBase, kUser)));
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(QJsonObject{{"items", array}, {"readIDs", QJsonArray()}, {"updatedAt", QJsonObject()}})
                       .toJson(QJsonDocument::Compact));
        file.close();

        SubscriptionFeedStore::Options options;
        options.directory = folder;
        options.now = [] { return QDateTime(QDate(2025, 6, 1), QTime(4, 0), QTimeZone::utc()); };
        options.clientFactory = [list = subscribed](const QString &, const QString &) {
            return std::make_shared<ListedAuthors>(list);
        };
        store = std::make_unique<SubscriptionFeedStore>(std::move(options));
        store->configure(kBase, kUser);
        QEventLoop loop;
        QObject::connect(store.get(), &SubscriptionFeedStore::isSyncingSubscriptionsChanged, &loop, &QEventLoop::quit);
        store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{});
        if (store->isSyncingSubscriptions())
            loop.exec();
        store->unreadCount(); // the badge has counted once before the first read mark
    }
};

Feed &theFeed()
{
    static Feed feed;
    return feed;
}

// The floor: this year's entries tested against prepared matchers, nothing else.
void BareMatcherPass(benchmark::State &state)
{
    Feed &feed = theFeed();
    QList<AuthorMatcher> matchers;
    for (const SubscribedAuthor &author : feed.subscribed)
        matchers.append(AuthorMatcher(author));
    qsizetype hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const SubscriptionFeedItem &item : feed.items) {
            if (item.contentYear() != std::optional<qint64>(2025))
                continue;
            hits += std::any_of(matchers.cbegin(), matchers.cend(),
                                [&item](const AuthorMatcher &matcher) { return item.matches(matcher); });
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel(std::to_string(hits) + " listed");
}

// The count as the badge reads it right after a read mark (the mark and its save
// are not timed; the recount waits for the event loop, which the benchmark never runs).
void RecountAfterMarkRead(benchmark::State &state)
{
    Feed &feed = theFeed();
    int index = 0;
    int count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        feed.store->markRead({feed.items.at(index++ % feed.items.size())});
        state.ResumeTiming();
        count = feed.store->unreadCount();
        benchmark::DoNotOptimize(count);
    }
    state.SetLabel(std::to_string(count) + " unread");
}

// The count read again with nothing changed.
void CachedRead(benchmark::State &state)
{
    Feed &feed = theFeed();
    int count = feed.store->unreadCount();
    for (auto _ : state) {
        count = feed.store->unreadCount();
        benchmark::DoNotOptimize(count);
    }
}

// One read mark with its atomic save of the whole feed file.
void SaveAfterMarkRead(benchmark::State &state)
{
    Feed &feed = theFeed();
    int index = 0;
    for (auto _ : state)
        feed.store->markRead({feed.items.at(index++ % feed.items.size())});
    state.SetLabel(std::to_string(feed.store->storageError().isEmpty() ? 1 : 0) + " saved");
}

} // namespace

BENCHMARK(BareMatcherPass)->Unit(benchmark::kMillisecond);
BENCHMARK(RecountAfterMarkRead)->Unit(benchmark::kMillisecond);
BENCHMARK(CachedRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(SaveAfterMarkRead)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
