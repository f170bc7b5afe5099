#pragma once

#include "state/AccountScope.h"
#include "state/AppNeighbours.h"
#include "state/ReadingSession.h"
#include "backend/APIClient.h"
#include "backend/AccountRecords.h"
#include "backend/ShelfRecords.h"
#include "core/Cancellation.h"
#include "signin/DoubanLoginModel.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QSettings;
class QTimer;

// The backend addresses of this installation (CMake cache variables; nothing secret).
struct ServerAddresses {
    QString builtIn;     // used when the reader has chosen none
    QString development; // a stored value equal to it is replaced by builtIn at start

    static ServerAddresses installed();
};

// One message of the error banner.
struct AppErrorMessage {
    QUuid id;
    QString text;

    friend bool operator==(const AppErrorMessage &, const AppErrorMessage &) = default;
};

struct AppStateOptions {
    QSettings *defaults = nullptr;            // the user defaults (must outlive the state); none: QSettings()
    QNetworkAccessManager *network = nullptr; // the session of every backend client
    ServerAddresses servers = ServerAddresses::installed();
    std::function<QDateTime()> clock;         // reading time; default: a monotonic clock
    std::chrono::milliseconds errorBannerDuration{3000};
    AppNeighbours neighbours;
    // The transport of each Douban sign-in attempt, new every time; none: one for
    // Douban's own accounts service.
    std::function<std::unique_ptr<DoubanLoginClient>()> makeDoubanLoginClient;
    DoubanLoginModel::Options doubanLoginOptions;
};

// The one state object of the application, confined to the GUI thread. Every
// published value is a property whose change signal fires only on a change.
//
// Every account-bound asynchronous operation takes a request context (server address,
// user id, account revision) before its request and applies the outcome only while
// the context is unchanged, so a late answer never lands on another account.
//
// The operations live in one file per concern: AppState.cpp (configuration, account,
// banner, published values), AppStateBooks.cpp, AppStateReading.cpp,
// AppStateDoubanSignIn.cpp and AppStateDoubanBooks.cpp.
class AppState : public AccountScope {
    Q_OBJECT
    Q_PROPERTY(std::optional<AppState::Destination> selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(QList<UserBook> books READ books NOTIFY booksChanged)
    Q_PROPERTY(bool isLoadingBooks READ isLoadingBooks NOTIFY isLoadingBooksChanged)
    Q_PROPERTY(std::optional<AppErrorMessage> activeErrorMessage READ activeErrorMessage NOTIFY activeErrorMessageChanged)
    Q_PROPERTY(std::optional<AuthUser> authUser READ authUser WRITE setAuthUser NOTIFY authUserChanged)
    Q_PROPERTY(std::optional<ReadingSession> readingSession READ readingSession NOTIFY readingSessionChanged)
    Q_PROPERTY(DoubanSessionState doubanConnectionState READ doubanConnectionState NOTIFY doubanConnectionStateChanged)
    Q_PROPERTY(int authorCollectionRevision READ authorCollectionRevision WRITE setAuthorCollectionRevision NOTIFY authorCollectionRevisionChanged)
    Q_PROPERTY(QString apiBaseURL READ apiBaseURL)
    Q_PROPERTY(QString userID READ userID)

public:
    // The sidebar destinations, in the sidebar's order.
    enum class Destination { Recommendations, Shelf, Authors, Subscriptions, Category, Statistics, Settings };
    Q_ENUM(Destination)

    static QList<Destination> allDestinations();
    static QString rawValue(Destination destination);
    static std::optional<Destination> destinationFromRawValue(const QString &raw);

    // User-defaults keys.
    static const QString kAPIBaseURLKey;    // "apiBaseURL"
    static const QString kAuthUserKey;      // "corvanta.auth.user"
    static const QString kProviderUserIDKey; // "providerUserID"
    static const char kAPIBaseURLVariable[]; // environment "CORVANTA_API_BASE_URL"

    // The banner's texts when the user defaults cannot be saved after a sign-in or a
    // sign-out: the running application has the new account state, the next start not.
    static QString signInNotSavedText();
    static QString signOutNotSavedText();

    explicit AppState(AppStateOptions options, QObject *parent = nullptr);
    ~AppState() override;

    // ---- configuration and account --------------------------------------------------

    // Resolved on every read: the environment variable (also when empty), else the
    // stored "apiBaseURL", else the built-in address.
    QString apiBaseURL() const override;
    // Resolved on every read: the signed-in user's provider id, else the stored
    // "providerUserID", else empty.
    QString userID() const override;
    RequestContext requestContext() const override;

    // A new backend client for the current address and user. With `reportsErrors`, a
    // failure that is not a cancellation reaches the banner while the request context
    // is unchanged, and an unusable address is shown at once. Throws
    // APIClientError::invalidBaseURL.
    APIClient makeClient(bool reportsErrors) override;

    // Shows the trimmed text in the banner for the banner duration; blank texts are
    // ignored. A newer message gets its own full duration.
    void showAPIError(const QString &text) override;
    void dismissAPIError();

    // Signs out: ends a sign-in and a reading session, the Douban web session and the
    // stored user. The selection stays.
    void logout();

    // ---- published values -------------------------------------------------------------

    std::optional<Destination> selection() const { return m_selection; }
    void setSelection(std::optional<Destination> selection);

    const QList<UserBook> &books() const { return m_books; }
    bool isLoadingBooks() const { return m_isLoadingBooks; }
    const std::optional<AppErrorMessage> &activeErrorMessage() const { return m_activeErrorMessage; }

    const std::optional<AuthUser> &authUser() const { return m_authUser; }
    // Written by the sign-in and by logout(). A change of providerUserId (signing in,
    // out, or as someone else) starts a new account period: the book list, the
    // loading state and a reading session are dropped unsaved.
    void setAuthUser(std::optional<AuthUser> user);

    // The Douban sign-in attempt now open; null while none is. The dialog shows its model.
    DoubanLoginPort *doubanLogin() const { return m_doubanLogin.get(); }

    const std::optional<ReadingSession> &readingSession() const { return m_readingSession; }
    const DoubanSessionState &doubanConnectionState() const { return m_doubanConnectionState; }

    int authorCollectionRevision() const { return m_authorCollectionRevision; }
    void setAuthorCollectionRevision(int revision);

    // ---- neighbours ---------------------------------------------------------------------

    RecommendationsStorePort *recommendationsStore() const { return m_recommendationsStore.get(); }
    SubscriptionStorePort *subscriptionStore() const { return m_subscriptionStore.get(); }
    DoubanSessionPort *doubanSessionManager() const { return m_doubanSession.get(); }

    void showWebPage(const QUrl &url, const std::optional<QString> &title = std::nullopt);
    void showDoubanBook(const QString &subjectID, const std::optional<QString> &isbnHint, const QString &title);
    void showAuthorSearch(const QString &initialQuery);

    // ---- Douban sign-in -------------------------------------------------------------

    // Waits for the one Douban sign-in of the application, opening it when none is
    // open; every caller waiting at the time gets the same outcome. Returns once the
    // backend user is stored and the book list reloaded; fails with CancelledError
    // when the attempt was closed, the reader signed out, the state went away, or
    // `token` fired (then only this caller leaves; the last one leaving closes the
    // attempt). Never shows the banner itself.
    QCoro::Task<> loginWithDouban(CancellationToken token = {});
    // Starts the sign-in and returns at once; a failure other than a cancellation
    // goes to the banner.
    void connectDouban();

    // ---- Douban books -------------------------------------------------------------------

    // Reads a Douban book, saves it to the backend (also on the shelf with
    // `addToShelf`, then reloads the list) and returns the Douban detail with the
    // backend's id and owned flag. A missing or expired Douban session gets one
    // sign-in and one more read. With `reportsErrors`, a failure that is not a
    // cancellation reaches the banner.
    QCoro::Task<BookDetail> fetchDoubanBook(QString subjectID, std::optional<QString> isbnHint, bool addToShelf,
                                            bool reportsErrors, CancellationToken token = {});
    // The same for the book of an ISBN; the save sends the subject id Douban matched.
    // Failures always reach the banner. `fetchSeries` changes nothing here.
    QCoro::Task<BookDetail> lookupDoubanBook(QString isbn, bool addToShelf, bool fetchSeries,
                                             CancellationToken token = {});

    // ---- Douban author works ----------------------------------------------------------

    // An author's header and first page of works, and a further page, read under the
    // same rule as fetchDoubanBook: a missing or expired Douban session gets one
    // sign-in and one more read with the same arguments. A failure that is not a
    // cancellation reaches the banner and is thrown.
    QCoro::Task<AuthorWorksPage> fetchAuthorWorks(QString personageID, qint64 start, qint64 count,
                                                  CancellationToken token = {});
    QCoro::Task<DoubanWorksPage> fetchWorksPage(QString personageID, qint64 start, qint64 count,
                                                CancellationToken token = {});
    // The author hits of a Douban search, under the same rule and reporting.
    QCoro::Task<QList<DoubanAuthorSearchResult>> searchAuthors(QString keyword, qint64 start, qint64 count,
                                                               CancellationToken token = {});

    // ---- book list (these never throw) ---------------------------------------------

    // Replaces the list with the backend's. Only the newest load lands; the loading
    // state ends with it. Cancelling `token` drops the answer.
    QCoro::Task<> loadBooks(std::optional<QString> keyword = std::nullopt, CancellationToken token = {});
    // Sends the opposite of `book.isRead` and writes the flag the backend returns.
    QCoro::Task<> toggleRead(UserBook book);
    // The same, answering the flag the backend reported; none when the request failed
    // or the account changed meanwhile.
    QCoro::Task<std::optional<bool>> sendReadToggle(UserBook book);
    QCoro::Task<> deleteBook(UserBook book);
    // Deletes one after another; returns the ids whose deletion failed.
    QCoro::Task<QSet<QString>> deleteBooks(QList<UserBook> books, CancellationToken token = {});

    // ---- reading session ----------------------------------------------------------------

    // The clock of the reading timer.
    QDateTime now() const;

    // Ignored while a session exists. The session's base is the book's entry in
    // books() when there is one, so a stale copy cannot undo saved time.
    void startReading(const UserBook &book);
    void stopReading();
    // Brings the reading window of the current session to the front; nothing without one.
    void showReadingWindow();
    void resumeReading();
    // Saves base + whole seconds read (from one second on), then reloads the list and
    // ends the session. A failure keeps the session paused with the error's text.
    QCoro::Task<> finishReading(CancellationToken token = {});

Q_SIGNALS:
    void selectionChanged();
    void booksChanged();
    void isLoadingBooksChanged();
    void activeErrorMessageChanged();
    void authUserChanged();
    void doubanLoginChanged();
    void readingSessionChanged();
    void doubanConnectionStateChanged();
    void authorCollectionRevisionChanged();

private:
    template<typename T, typename V>
    void publish(T &field, V &&value, void (AppState::*changed)());
    void setBooks(QList<UserBook> books);
    void setIsLoadingBooks(bool loading);
    void setActiveErrorMessage(std::optional<AppErrorMessage> message);
    void setReadingSession(std::optional<ReadingSession> session);
    void setDoubanConnectionState(const DoubanSessionState &state);
    void resetAccountPeriod();
    void closeReadingSession();
    void removeBooks(const QString &bookID);
    void recordSavedReadingSeconds(const QString &bookID, qint64 total);
    void pauseAfterSave(const QUuid &sessionID, std::optional<QString> errorMessage);
    void migrateAPIBaseURL();
    void restoreUser();

    // One backend request each, on a client made when called (before any await);
    // they touch nothing of this object afterwards.
    QCoro::Task<QList<UserBook>> fetchBookList(std::optional<QString> keyword, CancellationToken token);
    QCoro::Task<> deleteOnBackend(QString bookID, CancellationToken token);
    QCoro::Task<qint64> storeReadingSeconds(QString bookID, qint64 total, CancellationToken token);

    // One caller parked in loginWithDouban().
    struct LoginWaiter;
    void openDoubanLogin();
    void cancelLoginWaiter(const QUuid &waiterID);
    void finishDoubanLogin(const std::exception_ptr &outcome);
    // On destruction: every waiter ends as cancelled, the attempt goes unreported.
    void abandonDoubanLogin();
    QCoro::Task<> completeDoubanLogin(QList<QNetworkCookie> cookies);
    static QCoro::Task<> handOverDoubanLogin(QPointer<AppState> self, QList<QNetworkCookie> cookies);
    static QCoro::Task<> runConnectDouban(QPointer<AppState> self);

    // Every Douban read of the application goes through this: one sign-in and one more
    // read when the session is missing or expired; the banner with `reportsErrors`.
    template<typename T>
    using DoubanRead = std::function<QCoro::Task<T>(CancellationToken)>;
    template<typename T>
    QCoro::Task<T> readDouban(DoubanRead<T> read, bool reportsErrors, CancellationToken token);
    QCoro::Task<BookDetail> saveDoubanBook(DoubanBookLookup found, bool addToShelf, bool reportsErrors,
                                           CancellationToken token);

    std::unique_ptr<QSettings> m_ownedDefaults;
    QSettings *m_defaults;
    QNetworkAccessManager *m_network;
    ServerAddresses m_servers;
    std::function<QDateTime()> m_clock;
    std::chrono::milliseconds m_errorBannerDuration;
    // Fired when the state goes away: aborts every request still in flight.
    CancellationToken m_lifetime;

    std::unique_ptr<RecommendationsStorePort> m_recommendationsStore;
    std::unique_ptr<SubscriptionStorePort> m_subscriptionStore;
    std::unique_ptr<ReadingStatusItemPort> m_readingStatusItem;
    std::unique_ptr<ReadingWindowPort> m_readingWindow;
    std::unique_ptr<BrowserWindowPort> m_browserWindow;
    std::unique_ptr<DoubanBookWindowsPort> m_doubanBookWindows;
    std::unique_ptr<AuthorSearchWindowPort> m_authorSearchWindow;
    std::unique_ptr<DoubanSessionPort> m_doubanSession;

    QUuid m_accountRevision;
    std::optional<QUuid> m_activeBooksLoadID;
    // Totals the backend confirmed in this account period, by book id: the base of a
    // new session when the book is not in the list.
    QHash<QString, qint64> m_savedReadingSeconds;

    std::optional<Destination> m_selection = Destination::Recommendations;
    QList<UserBook> m_books;
    bool m_isLoadingBooks = false;
    std::optional<AppErrorMessage> m_activeErrorMessage;
    std::optional<AuthUser> m_authUser;
    std::unique_ptr<DoubanLoginPort> m_doubanLogin;
    QHash<QUuid, std::shared_ptr<LoginWaiter>> m_loginWaiters;
    // The open attempt's: fired when the attempt ends, so a hand-over still running
    // stores nothing more (and a book reload it started drops its answer).
    CancellationToken m_doubanLoginToken;
    std::function<std::unique_ptr<DoubanLoginClient>()> m_makeDoubanLoginClient;
    DoubanLoginModel::Options m_doubanLoginOptions;
    std::optional<ReadingSession> m_readingSession;
    DoubanSessionState m_doubanConnectionState;
    int m_authorCollectionRevision = 0;
    QPointer<QTimer> m_errorDismissTimer; // the running banner timer
};
