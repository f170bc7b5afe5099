#include "app/ApplicationNeighbours.h"

#include "state/CorvantaStorage.h"
#include "app/DoubanSessionAdapter.h"
#include "books/DoubanBookDetailWindowController.h"
#include "authors/AuthorSearchWindow.h"
#include "douban/DoubanSessionManager.h"
#include "reading/ReadingStatusItemController.h"
#include "reading/ReadingWindowController.h"
#include "recommendations/RecommendationsStore.h"
#include "subscriptions/SubscriptionFeedStoreNeighbour.h"
#include "ui/WebBrowserWindowController.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

// The one in-app browser window, made on first use.
class BrowserWindowNeighbour final : public BrowserWindowPort {
public:
    void show(const QUrl &url, const std::optional<QString> &title) override { m_controller.show(url, title); }

private:
    WebBrowserWindowController m_controller;
};

} // namespace

AppNeighbours makeApplicationNeighbours(std::unique_ptr<DoubanSessionPort> doubanSession)
{
    AppNeighbours neighbours;
    // Reads its cache file at once, so the first page shows the last result.
    neighbours.recommendationsStore = std::make_unique<RecommendationsStoreNeighbour>();
    // The feed store's folder; asking for it moves the legacy folder once. The store
    // itself creates the folders it writes to.
    SubscriptionFeedStore::Options feed;
    feed.directory = QDir(CorvantaStorage::applicationSupportDirectory()).filePath(u"subscriptions"_s);
    neighbours.subscriptionStore = std::make_unique<SubscriptionFeedStoreNeighbour>(std::move(feed));
    // The saved session is restored from the keychain; AppState starts that at once.
    if (!doubanSession)
        doubanSession = std::make_unique<DoubanSessionAdapter>(std::make_unique<DoubanSessionManager>(true));
    // The tray item sits in the desktop's tray when it has one, else in no place on
    // screen; the application menu carries its commands either way.
    neighbours.readingStatusItem = std::make_unique<ReadingStatusItemController>();
    neighbours.readingWindow = std::make_unique<ReadingWindowController>();
    neighbours.browserWindow = std::make_unique<BrowserWindowNeighbour>();
    neighbours.doubanBookWindows = std::make_unique<DoubanBookDetailWindowController>();
    neighbours.authorSearchWindow = std::make_unique<AuthorSearchWindowController>();
    neighbours.doubanSession = std::move(doubanSession);
    // What no subsystem provides yet is a stand-in, and the log says which.
    fillStandIns(neighbours, true);
    return neighbours;
}
