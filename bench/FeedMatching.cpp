// The author test behind the unread badge and the feed's author filter: 5,000 feed
// entries against 50 subscribed authors (half Chinese names, half ASCII ones), once
// with one matcher prepared per author and once building the pattern or the folded
// name on every call. Target: Prepared at most 0.25 x PerCall.
#include "subscriptions/AuthorMatcher.h"
#include "subscriptions/SubscriptionFeedItem.h"

#include <benchmark/benchmark.h>

namespace {

const QStringList kChineseNames{
    QStringLiteral("余华"), QStringLiteral("莫言"), QStringLiteral("王安忆"), QStringLiteral("刘慈欣"),
    QStringLiteral("阿来"), QStringLiteral("迟子建"), QStringLiteral("苏童"), QStringLiteral("格非"),
    QStringLiteral("毕飞宇"), QStringLiteral("贾平凹"), QStringLiteral("韩少功"), QStringLiteral("残雪"),
    QStringLiteral("严歌苓"), QStringLiteral("金宇澄"), QStringLiteral("双雪涛"), QStringLiteral("班宇"),
    QStringLiteral("郑执"), QStringLiteral("李娟"), QStringLiteral("梁鸿"), QStringLiteral("张悦然"),
    QStringLiteral("村上春树（日）"), QStringLiteral("[哥伦比亚]马尔克斯"), QStringLiteral("东野圭吾"),
    QStringLiteral("阎连科"), QStringLiteral("刘震云")};

const QStringList kAsciiNames{
    QStringLiteral("Ted Chiang"), QStringLiteral("Ken Liu"), QStringLiteral("Li"), QStringLiteral("Sally Rooney"),
    QStringLiteral("Kazuo Ishiguro"), QStringLiteral("Ian McEwan"), QStringLiteral("Zadie Smith"),
    QStringLiteral("Ocean Vuong"), QStringLiteral("Han Kang"), QStringLiteral("Annie Ernaux"),
    QStringLiteral("Jon Fosse"), QStringLiteral("Colm Toibin"), QStringLiteral("Hilary Mantel"),
    QStringLiteral("Don DeLillo"), QStringLiteral("Ali Smith"), QStringLiteral("J.K. Rowling"),
    QStringLiteral("George Saunders"), QStringLiteral("Elena Ferrante"), QStringLiteral("Min Jin Lee"),
    QStringLiteral("Yiyun Li"), QStringLiteral("Ha Jin"), QStringLiteral("Amy Tan"), QStringLiteral("Xue Yiwei"),
    QStringLiteral("Mo Yan (tr.)"), QStringLiteral("C++ Club")};

QList<SubscribedAuthor> authors()
{
    QList<SubscribedAuthor> list;
    for (const QString &name : kChineseNames + kAsciiNames)
        list.append(SubscribedAuthor{QString::number(list.size() + 1000), name});
    return list;
}

// Events with titles and summaries of the length the answers give, naming one
// author in some of them, and a few personal posts.
QList<SubscriptionFeedItem> entries()
{
    const QStringList names = kChineseNames + kAsciiNames;
    QList<SubscriptionFeedItem> list;
    for (int i = 0; i < 5000; ++i) {
        const QString &name = names.at(i % names.size());
        SubscriptionFeedItem item;
        item.url = QUrl(QStringLiteral("https://events.example.com/%1").arg(i));
        item.sourceID = QStringLiteral("exa:answer:2025:%1:all").arg(1000 + i % 50);
        if (i % 10 == 9) {
            item.kind = SubscriptionContentKind::Personal;
            item.title = QStringLiteral("新帖 %1").arg(i);
            item.personalUpdate = PersonalUpdateDetails{QString::number(1000 + i % 50), name, name,
                                                        QUrl(QStringLiteral("https://weibo.com/u/%1").arg(i)),
                                                        QStringLiteral("微博"), QStringLiteral("原文"), 2025};
            list.append(item);
            continue;
        }
        item.kind = SubscriptionContentKind::Activity;
        const bool named = i % 3 == 0;
        item.title = named ? QStringLiteral("%1新书分享会：在时间里写作").arg(name)
                           : QStringLiteral("城市书房第 %1 期读书会").arg(i);
        item.summary = QStringLiteral("活动将于周六下午在书店二楼举行，嘉宾与读者分享近年的写作与阅读，"
                                      "现场设有签售环节，座位有限，请提前预约。Reading night no. %1.")
                           .arg(i);
        ActivityDetails details;
        details.relatedAuthors = named ? QList<QString>{name} : QList<QString>{QStringLiteral("嘉宾")};
        details.mode = QStringLiteral("offline");
        details.attendance = QStringLiteral("unknown");
        details.evidence = QStringLiteral("原文");
        details.eventYear = 2025;
        item.structuredActivity = details;
        list.append(item);
    }
    return list;
}

const QList<SubscribedAuthor> &theAuthors()
{
    static const QList<SubscribedAuthor> list = authors();
    return list;
}

const QList<SubscriptionFeedItem> &theEntries()
{
    static const QList<SubscriptionFeedItem> list = entries();
    return list;
}

// One matcher per author, prepared inside the timed run as the badge does on every
// recount.
void Prepared(benchmark::State &state)
{
    qsizetype hits = 0;
    for (auto _ : state) {
        QList<AuthorMatcher> matchers;
        matchers.reserve(theAuthors().size());
        for (const SubscribedAuthor &author : theAuthors())
            matchers.append(AuthorMatcher(author));
        hits = 0;
        for (const SubscriptionFeedItem &entry : theEntries()) {
            for (const AuthorMatcher &matcher : matchers)
                hits += entry.matches(matcher);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel(std::to_string(hits) + " hits");
}

// The pattern (or the folded name) built anew for every entry and author.
void PerCall(benchmark::State &state)
{
    qsizetype hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const SubscriptionFeedItem &entry : theEntries()) {
            for (const SubscribedAuthor &author : theAuthors())
                hits += entry.matches(author);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel(std::to_string(hits) + " hits");
}

} // namespace

BENCHMARK(Prepared)->Unit(benchmark::kMillisecond);
BENCHMARK(PerCall)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
