#include "state/AppNeighbours.h"

#include "douban/DoubanSessionError.h"

namespace {

// Do-nothing stand-ins for neighbours whose subsystem is not wired in.

class StandInRecommendationsStore final : public RecommendationsStorePort {
public:
    QObject *object() override { return nullptr; }
};

class StandInSubscriptionStore final : public SubscriptionStorePort {
public:
    void setOnError(ErrorHandler) override {}
    void configure(const QString &, const QString &) override {}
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
    void setOnStateChange(StateHandler) override {}
    QCoro::Task<> ready() override { co_return; }
    void disconnect() override {}
    void beginLogin() override {}
    void cancelLogin() override {}
    QCoro::Task<DoubanAuthProfile> resolveLogin(QList<QNetworkCookie>, CancellationToken) override
    {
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
};

template<typename Port, typename StandIn>
void fill(std::unique_ptr<Port> &member)
{
    if (!member)
        member = std::make_unique<StandIn>();
}

} // namespace

void fillStandIns(AppNeighbours &neighbours)
{
    fill<RecommendationsStorePort, StandInRecommendationsStore>(neighbours.recommendationsStore);
    fill<SubscriptionStorePort, StandInSubscriptionStore>(neighbours.subscriptionStore);
    fill<ReadingStatusItemPort, StandInReadingStatusItem>(neighbours.readingStatusItem);
    fill<ReadingWindowPort, StandInReadingWindow>(neighbours.readingWindow);
    fill<BrowserWindowPort, StandInBrowserWindow>(neighbours.browserWindow);
    fill<DoubanBookWindowsPort, StandInDoubanBookWindows>(neighbours.doubanBookWindows);
    fill<AuthorSearchWindowPort, StandInAuthorSearchWindow>(neighbours.authorSearchWindow);
    fill<DoubanSessionPort, StandInDoubanSession>(neighbours.doubanSession);
}
