#pragma once

#include "state/ReadingSession.h"
#include "backend/AccountRecords.h"
#include "backend/AuthorRecords.h"
#include "core/Cancellation.h"
#include "douban/DoubanBookLookup.h"

#include <QDateTime>
#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AccountScope;
class AppState;
class DoubanLoginModel;
class DoubanSessionManager;
class QObject;

// The Douban web session's connection state as AppState mirrors it. The session
// adapter converts the session manager's own state into this one.
struct DoubanSessionState {
    enum class Kind { Disconnected, Connecting, Connected, Expired };
    Kind kind = Kind::Disconnected;
    std::optional<QDateTime> expiry; // only for Connected

    static DoubanSessionState connected(std::optional<QDateTime> expiry = std::nullopt)
    {
        return {Kind::Connected, std::move(expiry)};
    }
    friend bool operator==(const DoubanSessionState &, const DoubanSessionState &) = default;
};

// The narrow interfaces through which AppState reaches the objects it owns. Each
// subsystem's adapter fills one in; AppState uses a do-nothing stand-in for any it is
// not given, so it builds and runs on its own. All are used on the GUI thread only.
// A port takes what its neighbour uses: the account scope for backend work alone,
// AppState itself where the neighbour drives the reading session or hosts views that
// use the whole state.

// The reading timer's tray item.
class ReadingStatusItemPort {
public:
    virtual ~ReadingStatusItemPort() = default;
    virtual void attach(AppState *appState) = 0; // weak link back, set once at start
    virtual void ensureStatusItem() = 0;
    virtual void update(const ReadingSession &session) = 0;
    virtual void startTimer() = 0; // one-second refresh from AppState::readingSession()
    virtual void hide() = 0;
};

// The reading window that replaces the main window while a session is shown.
class ReadingWindowPort {
public:
    virtual ~ReadingWindowPort() = default;
    virtual void attach(AppState *appState) = 0; // weak link back, set once at start
    virtual void show(const ReadingSession &session) = 0;
    virtual void finish() = 0;
    // The window's own close button; harmless while no window exists.
    virtual void setCloseButtonEnabled(bool enabled) = 0;
};

// The one in-app browser window.
class BrowserWindowPort {
public:
    virtual ~BrowserWindowPort() = default;
    virtual void show(const QUrl &url, const std::optional<QString> &title) = 0;
};

// The windows that show Douban books (a new one per call).
class DoubanBookWindowsPort {
public:
    virtual ~DoubanBookWindowsPort() = default;
    virtual void show(const QString &subjectID, const std::optional<QString> &isbnHint, const QString &title,
                      AppState *appState) = 0;
};

// The one author-search window.
class AuthorSearchWindowPort {
public:
    virtual ~AuthorSearchWindowPort() = default;
    virtual void show(const QString &initialQuery, AppState *appState) = 0;
};

// The Douban web session manager and the Douban reads made through it.
class DoubanSessionPort {
public:
    using StateHandler = std::function<void(const DoubanSessionState &)>;

    virtual ~DoubanSessionPort() = default;
    virtual DoubanSessionState state() const = 0;
    // Called on the GUI thread after each change of state().
    virtual void setOnStateChange(StateHandler handler) = 0;
    // Restores the saved session; finishes once state() reflects it. Fails only with
    // CancelledError, when the session goes away first.
    virtual QCoro::Task<> ready() = 0;
    virtual void disconnect() = 0;
    virtual void beginLogin() = 0;
    virtual void cancelLogin() = 0;
    // Identifies the Douban user of a finished sign-in and makes `cookies` the
    // session (state connected). Throws DoubanSessionError, a transport error or
    // CancelledError; the previous session stays unless it succeeds.
    virtual QCoro::Task<DoubanAuthProfile> resolveLogin(QList<QNetworkCookie> cookies, CancellationToken token) = 0;
    // The book page of a subject, read with the session's cookies. Without a live
    // session it fails with DoubanSessionError::notConnected, when Douban refuses the
    // session with expired; other failures pass unchanged.
    virtual QCoro::Task<BookDetail> fetchBookDetail(QString subjectID, std::optional<QString> isbnHint,
                                                    CancellationToken token) = 0;
    // The subject of an ISBN and its book page; fails like fetchBookDetail.
    virtual QCoro::Task<DoubanBookLookup> lookupBook(QString isbn, CancellationToken token) = 0;
    // An author's header and the page of works at `start` (at most `count`); fails like
    // fetchBookDetail.
    virtual QCoro::Task<AuthorWorksPage> fetchAuthorWorks(QString personageID, qint64 start, qint64 count,
                                                          CancellationToken token) = 0;
    // A further page of the author's works; fails like fetchBookDetail.
    virtual QCoro::Task<DoubanWorksPage> fetchWorksPage(QString personageID, qint64 start, qint64 count,
                                                        CancellationToken token) = 0;
    // The author hits of a Douban book search for `keyword`, from `start`, at most
    // `count`; a blank keyword gives none without a request. Fails like fetchBookDetail.
    virtual QCoro::Task<QList<DoubanAuthorSearchResult>> searchAuthors(QString keyword, qint64 start, qint64 count,
                                                                       CancellationToken token) = 0;
    // The real manager, for the pages that read Douban through it; null in stand-ins
    // and fakes.
    virtual DoubanSessionManager *manager() const { return nullptr; }
};

// The open Douban sign-in attempt.
class DoubanLoginPort {
public:
    virtual ~DoubanLoginPort() = default;
    // Ends the attempt as cancelled; every caller waiting for it fails with CancelledError.
    virtual void cancel() = 0;
    // The attempt's model, which the sign-in dialog shows.
    virtual DoubanLoginModel *model() const = 0;
};

// The per-account store of author subscriptions and their feed.
class SubscriptionStorePort {
public:
    virtual ~SubscriptionStorePort() = default;
    // The account whose banner shows the store's storage and subscription errors
    // while it exists; null detaches.
    virtual void attach(AccountScope *scope) = 0;
    // Binds the store to the feed of this server and user (an empty user: none).
    virtual void configure(const QString &baseURL, const QString &userID) = 0;
    // Refreshes the subscribed authors from the backend; runs on its own and reports
    // through the store.
    virtual void synchronizeSubscriptions() = 0;
    // The store itself, for the pages that show it; null in the stand-in.
    virtual QObject *object() = 0;
};

// The holder of the last Douban home-page result.
class RecommendationsStorePort {
public:
    virtual ~RecommendationsStorePort() = default;
    // The store itself, for the page that shows it; null in the stand-in.
    virtual QObject *object() = 0;
};

// Everything AppState owns besides its own state. A null member gets a do-nothing
// stand-in.
struct AppNeighbours {
    std::unique_ptr<RecommendationsStorePort> recommendationsStore;
    std::unique_ptr<SubscriptionStorePort> subscriptionStore;
    std::unique_ptr<ReadingStatusItemPort> readingStatusItem;
    std::unique_ptr<ReadingWindowPort> readingWindow;
    std::unique_ptr<BrowserWindowPort> browserWindow;
    std::unique_ptr<DoubanBookWindowsPort> doubanBookWindows;
    std::unique_ptr<AuthorSearchWindowPort> authorSearchWindow;
    std::unique_ptr<DoubanSessionPort> doubanSession;
};

// Gives every null member of `neighbours` a do-nothing stand-in. With `announce`,
// each stand-in made says so once in the log: the running application has no such
// neighbour yet.
void fillStandIns(AppNeighbours &neighbours, bool announce = false);
