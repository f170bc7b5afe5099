// Figures of the feed list (offscreen, one run): the first paint of a feed of 5,000
// entries against one of 50, one scroll frame (rows painted and covers asked for
// against the rows in view), and 100 reads of the unread count against one recount.
// Targets: first paint at 5,000 at most 2 x the first paint at 50; a scroll frame
// paints and loads only the rows in view; 100 reads cost less than one recount.
#include "core/Async.h"
#include "subscriptions/ExaSearchQuery.h"
#include "subscriptions/FeedCardDelegate.h"
#include "subscriptions/FeedListModel.h"
#include "subscriptions/SubscriptionFeedStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdio>

namespace {

const QString kBase = QStringLiteral("https://api.example.com");
const QString kUser = QStringLiteral("bench");

QList<SubscribedAuthor> authors()
{
    QList<SubscribedAuthor> list;
    for (int i = 0; i < 20; ++i)
        list.append({QString::number(1000 + i), QStringLiteral("作家%1号").arg(QChar(u'甲' + i))});
    return list;
}

QList<SubscriptionFeedItem> feed(int count, int year)
{
    const QList<SubscribedAuthor> all = authors();
    QList<SubscriptionFeedItem> items;
    for (int i = 0; i < count; ++i) {
        const SubscribedAuthor &author = all.at(i % all.size());
        SubscriptionFeedItem item;
        item.title = author.name + QStringLiteral("新书分享会第%1场").arg(i);
        item.summary = QStringLiteral("作家与读者谈新作，现场设有签售环节。\n欢迎报名参加。");
        item.url = QUrl(QStringLiteral("https://events.example.com/%1").arg(i));
        item.image = QStringLiteral("/nonexistent/covers/%1.jpg").arg(i);
        item.kind = SubscriptionContentKind::Activity;
        item.sourceID = ExaSearchQuery{author, year, SubscriptionContentKind::Activity}.id();
        item.sourceName = QStringLiteral("events.example.com");
        item.eventDate = QStringLiteral("%1-05-12 19:30").arg(year);
        item.location = QStringLiteral("北京·单向空间");
        ActivityDetails details;
        details.relatedAuthors = {author.name};
        details.participants = {author.name, QStringLiteral("主持人")};
        details.mode = QStringLiteral("offline");
        details.attendance = QStringLiteral("confirmed");
        details.evidence = QStringLiteral("原文");
        details.eventYear = year;
        item.structuredActivity = details;
        items.append(item);
    }
    return items;
}

struct PaintFigures {
    double firstPaintMs = 0;
    int sizeHints = 0;
    int painted = 0;
    int scrollPainted = 0;
    int scrollCovers = 0;
    int inView = 0;
    int rowsGiven = 0;
};

PaintFigures measure(int count, int year)
{
    const QList<SubscriptionFeedItem> items = feed(count, year);
    FeedListView view;
    view.resize(900, 700);
    auto *model = new FeedListModel(&view);
    view.setModel(model);
    view.show();
    QApplication::processEvents();
    PaintFigures figures;
    QElapsedTimer timer;
    timer.start();
    model->setItems(items, authors(), {});
    // The view lays out from its event loop: the first frame is the first one that
    // shows cards.
    do {
        QApplication::processEvents();
        view.viewport()->grab();
    } while (view.cardDelegate()->paintedInLastFrame() == 0 && timer.elapsed() < 10000);
    figures.firstPaintMs = double(timer.nsecsElapsed()) / 1e6;
    figures.sizeHints = view.cardDelegate()->sizeHintCalls();
    figures.painted = view.cardDelegate()->paintedInLastFrame();

    // One frame after a scroll far down (the view asks for more rows on its way).
    for (int step = 0; step < 20; ++step) {
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        QApplication::processEvents();
    }
    QApplication::processEvents();
    view.viewport()->grab();
    figures.scrollPainted = view.cardDelegate()->paintedInLastFrame();
    figures.scrollCovers = view.cardDelegate()->activeCovers();
    figures.rowsGiven = model->rowCount();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (view.visualRect(model->index(row)).intersects(view.viewport()->rect()))
            ++figures.inView;
    }
    return figures;
}

// The backend's subscription list: the authors above, at once.
class ListedAuthors : public AuthorSubscriptionRemote {
public:
    QCoro::Task<QList<SubscribedAuthor>> fetchAuthorSubscriptions(CancellationToken) override { co_return authors(); }
    QCoro::Task<SubscribedAuthor> subscribeAuthor(AuthorReference author, CancellationToken) override
    {
        co_return SubscribedAuthor{author.personageID.value_or(QString()), author.name};
    }
    QCoro::Task<> unsubscribeAuthor(QString, CancellationToken) override { co_return; }
    QCoro::Task<> importAuthorSubscriptions(QList<SubscribedAuthor>, QString, CancellationToken) override { co_return; }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int year = ExaSearchQuery::yearContaining(QDateTime::currentDateTime());

    measure(50, year); // warms fonts and symbols
    const PaintFigures small = measure(50, year);
    const PaintFigures large = measure(5000, year);
    std::printf("first paint:   50 entries %.2f ms (%d size hints, %d rows painted)\n", small.firstPaintMs,
                small.sizeHints, small.painted);
    std::printf("first paint: 5000 entries %.2f ms (%d size hints, %d rows painted)\n", large.firstPaintMs,
                large.sizeHints, large.painted);
    std::printf("ratio 5000/50: %.2f (target at most 2)\n", large.firstPaintMs / small.firstPaintMs);
    std::printf("scroll frame at 5000 (%d rows given to the view): %d rows painted, %d covers asked for, %d rows in "
                "view\n",
                large.rowsGiven, large.scrollPainted, large.scrollCovers, large.inView);

    // The badge reads the count on every repaint; the store keeps it between changes.
    QTemporaryDir dir;
    SubscriptionFeedStore::Options options;
    options.directory = dir.path();
    options.searchOperation = [](ExaSearchQuery, QString) -> QCoro::Task<QList<SubscriptionFeedItem>> { co_return {}; };
    options.clientFactory = [](const QString &, const QString &) { return std::make_shared<ListedAuthors>(); };
    SubscriptionFeedStore store(options);
    const QList<SubscriptionFeedItem> items = feed(5000, year);
    QJsonArray array;
    for (const SubscriptionFeedItem &item : items)
        array.append(item.toJson());
    QDir().mkpath(dir.path());
    QFile file(QDir(dir.path()).filePath(SubscriptionFeedStore::fileNameFor(kBase, kUser)));
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(QJsonDocument(QJsonObject{{"items", array}, {"readIDs", QJsonArray()}, {"updatedAt", QJsonObject()}})
                   .toJson(QJsonDocument::Compact));
    file.close();
    store.configure(kBase, kUser);
    settle(store.synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
    for (int i = 0; i < 100 && store.snapshot().authors.isEmpty(); ++i)
        QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    store.unreadCount(); // the first count matches every entry against the authors
    const double firstCountMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    store.markRead({items.first()}); // a change (saved at once): the next read recounts
    const double markMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    const int counted = store.unreadCount();
    const double recountMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    int sum = 0;
    for (int i = 0; i < 100; ++i)
        sum += store.unreadCount();
    const double readsMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("first count %.3f ms; read mark with its save %.3f ms; unread count %d: one recount %.3f ms; 100 "
                "badge reads %.3f ms (sum %d)\n",
                firstCountMs, markMs, counted, recountMs, readsMs, sum);
    return 0;
}
