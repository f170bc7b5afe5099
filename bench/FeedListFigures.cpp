// Figures of the feed list (offscreen, one run): the first paint of a feed of 5,000
// entries against one of 50, one scroll frame (rows painted and covers asked for
// against the rows in view), and 100 reads of the unread count against one recount.
// Then the feed page on feeds of 5,000 and 20,000 entries: the GUI thread's longest
// stall (the longest single event delivery, and the most CPU time one delivery took)
// for a read mark, a card click and a merged answer; and the answer checks on 400
// posts backed by one 200 KB page and on 200 events citing one 200 KB page.
// Targets: first paint at 5,000 at most 2 x the first paint at 50; a scroll frame
// paints and loads only the rows in view; 100 reads cost less than one recount;
// every stall at most 16 ms; each answer check linear and under 1 s.
#include "Heartbeat.h"
#include "core/Async.h"
#include "subscriptions/ExaSearchQuery.h"
#include "subscriptions/FeedCardDelegate.h"
#include "subscriptions/FeedListModel.h"
#include "subscriptions/SubscriptionFeedClient.h"
#include "subscriptions/SubscriptionFeedStore.h"
#include "subscriptions/SubscriptionFeedView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <deque>

namespace {

// Times every event the GUI thread delivers from its loop: the longest one is the
// longest time the window could not answer.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        QElapsedTimer timer;
        timer.start();
        const qint64 cpuStart = threadCpuNs();
        const int type = event->type();
        const QByteArray name = receiver->metaObject()->className();
        const bool handled = QApplication::notify(receiver, event);
        if (timer.nsecsElapsed() > m_longestNs) {
            m_longestNs = timer.nsecsElapsed();
            m_longestWhat = name + " event " + QByteArray::number(type);
        }
        m_longestCpuNs = std::max(m_longestCpuNs, threadCpuNs() - cpuStart);
        --m_depth;
        return handled;
    }
    void resetLongest()
    {
        m_longestNs = 0;
        m_longestCpuNs = 0;
        m_longestWhat.clear();
    }
    double longestMs() const { return double(m_longestNs) / 1e6; }
    // The most CPU time the GUI thread spent in one delivery: what a loaded machine
    // does not stretch.
    double longestCpuMs() const { return double(m_longestCpuNs) / 1e6; }
    // The receiver and event type of the longest delivery.
    const QByteArray &longestWhat() const { return m_longestWhat; }

private:
    int m_depth = 0;
    qint64 m_longestNs = 0;
    qint64 m_longestCpuNs = 0;
    QByteArray m_longestWhat;
};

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

// Runs the event loop until `done`, at most 20 s.
template<typename F>
bool runUntil(F done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

void writeFeed(const QString &folder, const QList<SubscriptionFeedItem> &items)
{
    QJsonArray array;
    for (const SubscriptionFeedItem &item : items)
        array.append(item.toJson());
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(SubscriptionFeedStore::fileNameFor(kBase, kUser)));
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the feed file");
    file.write(QJsonDocument(QJsonObject{{"items", array}, {"readIDs", QJsonArray()}, {"updatedAt", QJsonObject()}})
                   .toJson(QJsonDocument::Compact));
}

struct StallFigures {
    double configureMs = 0;   // the call itself
    double readMs = 0;        // until the feed file's entries are published
    double readStallMs = 0;   // the longest event delivery meanwhile
    QByteArray readStallWhat;
    double readMarkMs = 0;
    double cardClickMs = 0;
    double answerMs = 0;
    double readMarkCpuMs = 0, cardClickCpuMs = 0, answerCpuMs = 0; // the GUI thread's CPU time
    QByteArray readMarkWhat, cardClickWhat, answerWhat; // the longest deliveries
};

// The feed page on a feed of `count` entries: the longest event delivery from a read
// mark to its published dot, from a click on a card to the same, and from an
// answer's arrival to its rows on screen.
StallFigures measureStalls(TimedApplication &app, int count, int year)
{
    StallFigures figures;
    QTemporaryDir dir;
    const QList<SubscriptionFeedItem> items = feed(count, year);
    writeFeed(dir.path(), items);
    // Questions wait here until the figure asks them to be answered.
    auto waiting = std::make_shared<std::deque<std::pair<ExaSearchQuery, AsyncLatch>>>();
    auto nextAnswer = std::make_shared<QList<SubscriptionFeedItem>>();
    SubscriptionFeedStore::Options options;
    options.directory = dir.path();
    options.keyProvider = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("key"); };
    options.searchOperation = [waiting, nextAnswer](ExaSearchQuery query,
                                                    QString) -> QCoro::Task<QList<SubscriptionFeedItem>> {
        const AsyncLatch latch;
        waiting->push_back({query, latch});
        co_await latch.wait();
        co_return *nextAnswer;
    };
    options.clientFactory = [](const QString &, const QString &) { return std::make_shared<ListedAuthors>(); };
    SubscriptionFeedStore store(options);
    QElapsedTimer timer;
    app.resetLongest();
    timer.start();
    store.configure(kBase, kUser);
    figures.configureMs = double(timer.nsecsElapsed()) / 1e6;
    runUntil([&] { return !store.isReadingFile(); });
    figures.readMs = double(timer.nsecsElapsed()) / 1e6;
    figures.readStallMs = app.longestMs();
    figures.readStallWhat = app.longestWhat();
    settle(store.synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
    runUntil([&] { return !store.snapshot().authors.isEmpty(); });

    SubscriptionFeedView page(nullptr, &store);
    page.resize(1000, 800);
    page.show();
    runUntil([&] { return page.list()->cardDelegate()->paintedInLastFrame() > 0; });
    QApplication::processEvents();
    FeedListModel *model = page.model();

    // A read mark, as "全部已读" or the store's caller makes it.
    app.resetLongest();
    store.markRead({model->item(3)});
    runUntil([&] { return store.snapshot().readIDs.size() == 1; });
    page.list()->viewport()->repaint();
    QApplication::processEvents();
    figures.readMarkMs = app.longestMs();
    figures.readMarkCpuMs = app.longestCpuMs();
    figures.readMarkWhat = app.longestWhat();

    // A click on the first card: the mark, then the link (no browser here).
    app.resetLongest();
    const QPoint centre = page.list()->visualRect(model->index(0)).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, page.list()->viewport()->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, page.list()->viewport()->mapToGlobal(centre),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(page.list()->viewport(), &press);
    QApplication::sendEvent(page.list()->viewport(), &release);
    runUntil([&] { return store.snapshot().readIDs.size() == 2; });
    page.list()->viewport()->repaint();
    QApplication::processEvents();
    figures.cardClickMs = app.longestMs();
    figures.cardClickCpuMs = app.longestCpuMs();
    figures.cardClickWhat = app.longestWhat();

    // One answer merged during a search: a question's entries replaced by 50 new ones.
    const SubscribedAuthor author = authors().first();
    store.search({author}, SubscriptionContentKind::Activity, true);
    runUntil([&] { return !waiting->empty(); });
    QList<SubscriptionFeedItem> answer = feed(50, year);
    for (qsizetype i = 0; i < answer.size(); ++i) {
        answer[i].sourceID = ExaSearchQuery{author, year, SubscriptionContentKind::Activity}.id();
        answer[i].url = QUrl(QStringLiteral("https://events.example.com/new/%1").arg(i));
        answer[i].title = author.name + QStringLiteral("对谈第%1场").arg(i);
    }
    *nextAnswer = answer;
    app.resetLongest();
    waiting->front().second.open();
    waiting->pop_front();
    runUntil([&] { return !store.isLoading(); });
    page.list()->viewport()->repaint();
    QApplication::processEvents();
    figures.answerMs = app.longestMs();
    figures.answerCpuMs = app.longestCpuMs();
    figures.answerWhat = app.longestWhat();
    store.flushSaves();
    return figures;
}

// A reply of `posts` personal posts of one author, every one backed by one account
// page of about `pageBytes`.
QByteArray personalReply(int posts, int pageBytes)
{
    QJsonArray list;
    QJsonArray citations;
    QString page = QStringLiteral("作家余华官方微博，认证信息：作家。");
    while (page.size() * 3 < pageBytes)
        page += QStringLiteral("余华在微博上写下近况与读书笔记，读者留言。Reading notes and replies. ");
    citations.append(QJsonObject{{"url", "https://weibo.com/yuhua"}, {"title", "余华的微博"}, {"text", page}});
    for (int i = 0; i < posts; ++i) {
        const QString url = QStringLiteral("https://weibo.com/yuhua/status/%1").arg(i);
        list.append(QJsonObject{{"title", QStringLiteral("近况 %1").arg(i)},
                                {"summary", "近况"},
                                {"posted_date", "2025-04-02"},
                                {"author_name", "余华"},
                                {"account_name", "余华"},
                                {"account_url", "https://weibo.com/yuhua"},
                                {"source_url", url},
                                {"platform", "微博"},
                                {"identity_source_url", "https://weibo.com/yuhua"},
                                {"identity_evidence", "作家余华官方微博"},
                                {"evidence", QStringLiteral("第%1条近况").arg(i)},
                                {"is_author_post", true}});
        citations.append(QJsonObject{{"url", url}, {"title", "微博正文"}, {"text", QStringLiteral("第%1条近况。").arg(i)}});
    }
    return QJsonDocument(QJsonObject{{"answer", QJsonObject{{"posts", list}}}, {"citations", citations}})
        .toJson(QJsonDocument::Compact);
}

// A reply of `events` events of one author citing one page of about `pageBytes`, on
// which the name is found only once folded (capitals, accented letters around it).
QByteArray eventsReply(int events, int pageBytes)
{
    QString page = QStringLiteral("Rencontre avec ERIC CHEVILLARD. ");
    while (page.size() < pageBytes)
        page += QStringLiteral("Lecture et dédicace à la librairie, entrée libre, café offert. ");
    QJsonArray list;
    for (int i = 0; i < events; ++i) {
        list.append(QJsonObject{{"title", QStringLiteral("Éric Chevillard, lecture %1").arg(i)},
                                {"summary", "Lecture"},
                                {"source_url", "https://book.example.com/events/1"},
                                {"published_date", "2025-02-01"},
                                {"event_date", QStringLiteral("2025-03-%1").arg(1 + i % 28, 2, 10, QChar(u'0'))},
                                {"location", "Paris"},
                                {"event_city", "Paris"},
                                {"related_authors", QJsonArray{"Éric Chevillard"}},
                                {"participants", QJsonArray{}},
                                {"mode", "offline"},
                                {"attendance", "confirmed"},
                                {"cancellation", false},
                                {"evidence", QStringLiteral("ERIC CHEVILLARD lira, soirée %1").arg(i)}});
    }
    const QJsonArray citations{
        QJsonObject{{"url", "https://book.example.com/events/1"}, {"title", "Agenda"}, {"text", page}}};
    return QJsonDocument(QJsonObject{{"answer", QJsonObject{{"activities", list}}}, {"citations", citations}})
        .toJson(QJsonDocument::Compact);
}

double timedParse(const QByteArray &body, const ExaSearchQuery &query, qsizetype *kept)
{
    QElapsedTimer timer;
    timer.start();
    *kept = SubscriptionFeedClient::parse(body, 200, query).size();
    return double(timer.nsecsElapsed()) / 1e6;
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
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
    runUntil([&] { return !store.isReadingFile(); });
    settle(store.synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
    for (int i = 0; i < 100 && store.snapshot().authors.isEmpty(); ++i)
        QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    store.unreadCount(); // the first count matches every entry against the authors
    const double firstCountMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    store.markRead({items.first()}); // a change, saved in the background
    store.flushSaves();              // published: the next read recounts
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

    for (const int count : {5000, 20000}) {
        const StallFigures stalls = measureStalls(app, count, year);
        std::printf("page at %d entries: configure %.1f ms, its file read in %.1f ms with a longest GUI stall of %.2f ms "
                    "(%s)\n",
                    count, stalls.configureMs, stalls.readMs, stalls.readStallMs, stalls.readStallWhat.constData());
        std::printf("  longest GUI stall: read mark %.2f ms, card click %.2f ms, merged answer %.2f ms (target 16 ms "
                    "each)\n",
                    stalls.readMarkMs, stalls.cardClickMs, stalls.answerMs);
        std::printf("  its CPU time: read mark %.2f ms, card click %.2f ms, merged answer %.2f ms\n",
                    stalls.readMarkCpuMs, stalls.cardClickCpuMs, stalls.answerCpuMs);
        std::printf("  longest deliveries: %s; %s; %s\n", stalls.readMarkWhat.constData(),
                    stalls.cardClickWhat.constData(), stalls.answerWhat.constData());
    }

    const SubscribedAuthor yu{QStringLiteral("1234"), QStringLiteral("余华")};
    const SubscribedAuthor eric{QStringLiteral("4321"), QStringLiteral("Éric Chevillard")};
    for (const int scale : {1, 2}) {
        qsizetype kept = 0;
        const double postsMs = timedParse(personalReply(200 * scale, 200 * 1024),
                                          ExaSearchQuery{yu, 2025, SubscriptionContentKind::Personal}, &kept);
        std::printf("answer check: %d posts x one 200 KB page %.1f ms (%lld kept)\n", 200 * scale, postsMs,
                    static_cast<long long>(kept));
        const double eventsMs = timedParse(eventsReply(100 * scale, 200 * 1024),
                                           ExaSearchQuery{eric, 2025, SubscriptionContentKind::Activity}, &kept);
        std::printf("answer check: %d events x one 200 KB page %.1f ms (%lld kept)\n", 100 * scale, eventsMs,
                    static_cast<long long>(kept));
    }
    return 0;
}
