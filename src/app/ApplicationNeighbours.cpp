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
#include "web/WebEngine.h"
#include "web/WebEngineModule.h"

#include <QDir>
#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace {

// The one in-app browser window (WebBrowserWindowController), made on first use by
// the web engine module.
class BrowserWindowNeighbour final : public BrowserWindowPort {
public:
    void show(const QUrl &url, const std::optional<QString> &title) override
    {
        if (!m_windows) {
            WebEngine *engine = WebEngineModule::engine();
            if (!engine) {
                auto *box = new QMessageBox(QMessageBox::Warning, u"无法打开网页"_s, WebEngineModule::errorText());
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->show();
                return;
            }
            m_windows = engine->makeBrowserWindows();
        }
        m_windows->show(url, title);
    }

private:
    std::unique_ptr<BrowserWindows> m_windows;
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
