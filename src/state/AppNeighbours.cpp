#include "state/AppNeighbours.h"

#include "douban/DoubanSessionError.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcNeighbours, "corvanta.neighbours")

namespace {

// Do-nothing stand-ins for neighbours whose subsystem is not wired in.

class StandInRecommendationsStore final : public RecommendationsStorePort {
public:
    // Null means there is no store to show; callers must check before using it.
    QObject *object() override { return nullptr; }
};

class StandInSubscriptionStore final : public SubscriptionStorePort {
public:
    void attach(AccountScope *) override {}
    void configure(const QString &, const QString &) override {}
    void synchronizeSubscriptions() override {}
    QObject *object() override { return nullptr; }
};

class StandInReadingStatusItem final : public ReadingStatusItemPort {
public:
    void attach(AppState *) override {}
    void ensureStatusItem() override {}
    void update(const ReadingSession &) override {}
    void startTimer() override {}
    void hide() override {}
};

class StandInReadingWindow final : public ReadingWindowPort {
public:
    void attach(AppState *) override {}
    void show(const ReadingSession &) override {}
    void finish() override {}
    void setCloseButtonEnabled(bool) override {}
};

class StandInBrowserWindow final : public BrowserWindowPort {
public:
    void show(const QUrl &, const std::optional<QString> &) override {}
};

class StandInDoubanBookWindows final : public DoubanBookWindowsPort {
public:
    void show(const QString &, const std::optional<QString> &, const QString &, AppState *) override {}
};

class StandInAuthorSearchWindow final : public AuthorSearchWindowPort {
public:
    void show(const QString &, AppState *) override {}
};

// Without a Douban session there is nothing to connect: always disconnected.
class StandInDoubanSession final : public DoubanSessionPort {
public:
    DoubanSessionState state() const override { return {}; }
    // The handler is dropped uncalled, which loses nothing because state() never changes here.
    void setOnStateChange(StateHandler) override {}
    // Finishes at once without an error, so a caller awaiting the restore goes straight on.
    QCoro::Task<> ready() override { co_return; }
    void disconnect() override {}
    void beginLogin() override {}
    void cancelLogin() override {}
    QCoro::Task<DoubanAuthProfile> resolveLogin(QList<QNetworkCookie>, CancellationToken) override
    {
        // The co_return after the throw is never reached, but it makes this function a coroutine:
        // the exception is kept in the task and thrown where the caller awaits it. Without it the
        // call itself would throw, before any task exists.
        throw DoubanSessionError::notConnected();
        co_return {};
    }
    QCoro::Task<BookDetail> fetchBookDetail(QString, std::optional<QString>, CancellationToken) override
    {
        throw DoubanSessionError::notConnected();
        co_return {};
    }
    QCoro::Task<DoubanBookLookup> lookupBook(QString, CancellationToken) override
    {
        throw DoubanSessionError::notConnected();
        co_return {};
    }
    QCoro::Task<AuthorWorksPage> fetchAuthorWorks(QString, qint64, qint64, CancellationToken) override
    {
        throw DoubanSessionError::notConnected();
        co_return {};
    }
    QCoro::Task<DoubanWorksPage> fetchWorksPage(QString, qint64, qint64, CancellationToken) override
    {
        throw DoubanSessionError::notConnected();
        co_return {};
    }
    QCoro::Task<QList<DoubanAuthorSearchResult>> searchAuthors(QString, qint64, qint64, CancellationToken) override
    {
        throw DoubanSessionError::notConnected();
        co_return {};
    }
};

// StandIn cannot be deduced from the arguments, so the calls name both types.
template<typename Port, typename StandIn>
void fill(std::unique_ptr<Port> &member, bool announce, const char *role)
{
    // A given neighbour stays as it is and is not logged, so a second call on the same struct
    // changes nothing.
    if (member)
        return;
    member = std::make_unique<StandIn>();
    // Said once, when the application is wired: nothing does this neighbour's work.
    if (announce)
        qCInfo(lcNeighbours, "%s: not wired in; a stand-in that does nothing takes its place", role);
}

} // namespace

// A member added to AppNeighbours needs a line here too, or it stays null when not given.
void fillStandIns(AppNeighbours &neighbours, bool announce)
{
    fill<RecommendationsStorePort, StandInRecommendationsStore>(neighbours.recommendationsStore, announce,
                                                                "recommendations store");
    fill<SubscriptionStorePort, StandInSubscriptionStore>(neighbours.subscriptionStore, announce,
                                                          "subscription store");
    fill<ReadingStatusItemPort, StandInReadingStatusItem>(neighbours.readingStatusItem, announce,
                                                          "reading status item");
    fill<ReadingWindowPort, StandInReadingWindow>(neighbours.readingWindow, announce, "reading window");
    fill<BrowserWindowPort, StandInBrowserWindow>(neighbours.browserWindow, announce, "browser window");
    fill<DoubanBookWindowsPort, StandInDoubanBookWindows>(neighbours.doubanBookWindows, announce,
                                                          "Douban book windows");
    fill<AuthorSearchWindowPort, StandInAuthorSearchWindow>(neighbours.authorSearchWindow, announce,
                                                            "author search window");
    fill<DoubanSessionPort, StandInDoubanSession>(neighbours.doubanSession, announce, "Douban session");
}
