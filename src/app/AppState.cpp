#include "app/AppState.h"

#include "core/AppError.h"
#include "core/Network.h"
#include "douban/AsyncLatch.h"
#include "douban/DoubanSessionError.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

const QString kStaleSaveText = u"服务器地址已更改，请重新保存阅读时间"_s;

// Wall time that never goes backwards: the start time plus a monotonic count.
QDateTime monotonicNow()
{
    static const QDateTime anchor = QDateTime::currentDateTimeUtc();
    static const QElapsedTimer elapsed = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return anchor.addMSecs(elapsed.elapsed());
}

bool sameUser(const AuthUser &a, const AuthUser &b)
{
    return a.id == b.id && a.provider == b.provider && a.providerUserId == b.providerUserId && a.email == b.email
           && a.emailVerified == b.emailVerified && a.name == b.name && a.avatar == b.avatar
           && a.givenName == b.givenName && a.familyName == b.familyName;
}

std::optional<QString> providerID(const std::optional<AuthUser> &user)
{
    if (!user)
        return std::nullopt;
    return user->providerUserId;
}

// A token that fires when either source fires, for one operation: the caller's token
// and the state's lifetime. The links end with the object.
class LinkedCancellation {
public:
    LinkedCancellation(QObject *context, const CancellationToken &a, const CancellationToken &b)
    {
        const CancellationToken linked = m_token;
        m_a = a.onCancel(context, [linked] { linked.cancel(); });
        m_b = b.onCancel(context, [linked] { linked.cancel(); });
    }
    ~LinkedCancellation()
    {
        QObject::disconnect(m_a);
        QObject::disconnect(m_b);
    }
    LinkedCancellation(const LinkedCancellation &) = delete;
    LinkedCancellation &operator=(const LinkedCancellation &) = delete;

    const CancellationToken &token() const { return m_token; }

private:
    CancellationToken m_token;
    QMetaObject::Connection m_a;
    QMetaObject::Connection m_b;
};

// Awaits a task nobody else awaits, so that its failure is not lost unhandled.
QCoro::Task<> settle(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

// A subject's book page as the result of a read that knows its subject already.
QCoro::Task<DoubanBookLookup> withSubject(QString subjectID, QCoro::Task<BookDetail> read)
{
    BookDetail detail = co_await std::move(read);
    co_return DoubanBookLookup{std::move(subjectID), std::move(detail)};
}

// A missing or expired Douban session: worth one sign-in and one more read.
bool needsDoubanSignIn(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DoubanSessionError &sessionError) {
        return sessionError.needsSignIn();
    } catch (...) {
    }
    return false;
}

// base + whole seconds (truncated), saturating instead of overflowing.
qint64 savedTotal(qint64 base, double accumulated)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    const double whole = std::trunc(accumulated);
    const qint64 added = whole >= double(max) ? max : qint64(whole);
    qint64 total = 0;
    if (__builtin_add_overflow(base, added, &total))
        return max;
    return total;
}

} // namespace

// A caller parked in loginWithDouban(): the outcome it gets and the gate it waits on.
// The gate resumes it from the event loop, never inside the code that ends the wait.
struct AppState::LoginWaiter {
    AsyncLatch gate;
    std::exception_ptr error; // null: the sign-in completed

    void end(std::exception_ptr outcome)
    {
        error = std::move(outcome);
        gate.open();
    }
};

namespace {

// The open attempt as the application sees it. The model goes with deleteLater once
// the attempt ends (it is inside its own call then), or with the state.
class OpenDoubanLogin final : public DoubanLoginPort {
public:
    explicit OpenDoubanLogin(DoubanLoginModel *model) : m_model(model) {}

    void cancel() override
    {
        // Ending the attempt destroys this object: nothing of it is touched after.
        const QPointer<DoubanLoginModel> model = m_model;
        if (model)
            model->cancel();
    }
    DoubanLoginModel *model() const override { return m_model; }

private:
    QPointer<DoubanLoginModel> m_model;
};

} // namespace

// ---- installation settings and names ------------------------------------------------

ServerAddresses ServerAddresses::installed()
{
    return {QStringLiteral(CORVANTA_DEFAULT_API_BASE_URL), QStringLiteral(CORVANTA_DEVELOPMENT_API_BASE_URL)};
}

const QString AppState::kAPIBaseURLKey = u"apiBaseURL"_s;
const QString AppState::kAuthUserKey = u"corvanta.auth.user"_s;
const QString AppState::kProviderUserIDKey = u"providerUserID"_s;
const char AppState::kAPIBaseURLVariable[] = "CORVANTA_API_BASE_URL";

QList<AppState::Destination> AppState::allDestinations()
{
    return {Destination::Recommendations, Destination::Shelf,      Destination::Authors,  Destination::Subscriptions,
            Destination::Category,        Destination::Statistics, Destination::Settings};
}

QString AppState::rawValue(Destination destination)
{
    switch (destination) {
    case Destination::Recommendations: return u"recommendations"_s;
    case Destination::Shelf: return u"shelf"_s;
    case Destination::Authors: return u"authors"_s;
    case Destination::Subscriptions: return u"subscriptions"_s;
    case Destination::Category: return u"category"_s;
    case Destination::Statistics: return u"statistics"_s;
    case Destination::Settings: return u"settings"_s;
    }
    return {};
}

std::optional<AppState::Destination> AppState::destinationFromRawValue(const QString &raw)
{
    for (const Destination destination : allDestinations()) {
        if (rawValue(destination) == raw)
            return destination;
    }
    return std::nullopt;
}

// ---- construction -------------------------------------------------------------------

AppState::AppState(AppStateOptions options, QObject *parent)
    : QObject(parent)
    , m_defaults(options.defaults)
    , m_network(options.network ? options.network : Network::shared())
    , m_servers(std::move(options.servers))
    , m_clock(options.clock ? std::move(options.clock) : std::function<QDateTime()>(monotonicNow))
    , m_errorBannerDuration(options.errorBannerDuration)
{
    if (!m_defaults) {
        m_ownedDefaults = std::make_unique<QSettings>();
        m_defaults = m_ownedDefaults.get();
    }
    m_accountRevision = QUuid::createUuid();
    m_makeDoubanLoginClient = std::move(options.makeDoubanLoginClient);
    m_doubanLoginOptions = std::move(options.doubanLoginOptions);

    AppNeighbours &neighbours = options.neighbours;
    fillStandIns(neighbours);
    m_recommendationsStore = std::move(neighbours.recommendationsStore);
    m_subscriptionStore = std::move(neighbours.subscriptionStore);
    m_readingStatusItem = std::move(neighbours.readingStatusItem);
    m_readingWindow = std::move(neighbours.readingWindow);
    m_browserWindow = std::move(neighbours.browserWindow);
    m_doubanBookWindows = std::move(neighbours.doubanBookWindows);
    m_authorSearchWindow = std::move(neighbours.authorSearchWindow);
    m_doubanSession = std::move(neighbours.doubanSession);

    migrateAPIBaseURL();
    restoreUser();

    m_readingStatusItem->attach(this);
    m_readingWindow->attach(this);

    m_doubanConnectionState = m_doubanSession->state();
    m_doubanSession->setOnStateChange([self = QPointer<AppState>(this)](const DoubanSessionState &state) {
        if (self)
            self->setDoubanConnectionState(state);
    });
    m_subscriptionStore->setOnError([self = QPointer<AppState>(this)](const QString &text) {
        if (self)
            self->showAPIError(text);
    });
    m_subscriptionStore->configure(apiBaseURL(), userID());
    // The saved Douban session is restored from the start, so that the first Douban
    // read already sees it.
    settle(m_doubanSession->ready());
}

AppState::~AppState()
{
    // Callers waiting for a sign-in end as cancelled; they resume from the event loop,
    // after this object is gone.
    const auto waiters = std::exchange(m_loginWaiters, {});
    for (const auto &waiter : waiters)
        waiter->end(std::make_exception_ptr(CancelledError()));
    // The open attempt goes without reporting back; a hand-over it awaits fails as
    // cancelled next and finds the model gone.
    if (const std::unique_ptr<DoubanLoginPort> login = std::move(m_doubanLogin))
        delete login->model();
    m_doubanLoginToken.cancel();
    // Requests in flight end as cancellations; their coroutines see the fired token and
    // touch nothing of this object.
    m_lifetime.cancel();
    m_subscriptionStore->setOnError({});
    m_doubanSession->setOnStateChange({});
}

void AppState::migrateAPIBaseURL()
{
    const QVariant stored = m_defaults->value(kAPIBaseURLKey);
    if (!stored.isValid() || stored.toString() == m_servers.development)
        m_defaults->setValue(kAPIBaseURLKey, m_servers.builtIn);
}

void AppState::restoreUser()
{
    const QVariant stored = m_defaults->value(kAuthUserKey);
    if (!stored.isValid())
        return;
    std::optional<AuthUser> user;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toByteArray(), &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        try {
            user = AuthUser::fromJson(document.object());
        } catch (const AppError &) {
            // An unreadable stored user leaves the reader signed out, silently; the data stays.
        }
    }
    setAuthUser(std::move(user));
}

// ---- configuration and account ------------------------------------------------------

QString AppState::apiBaseURL() const
{
    if (qEnvironmentVariableIsSet(kAPIBaseURLVariable))
        return qEnvironmentVariable(kAPIBaseURLVariable);
    const QVariant stored = m_defaults->value(kAPIBaseURLKey);
    if (stored.isValid())
        return stored.toString();
    return m_servers.builtIn;
}

QString AppState::userID() const
{
    if (m_authUser)
        return m_authUser->providerUserId;
    const QVariant stored = m_defaults->value(kProviderUserIDKey);
    if (stored.isValid())
        return stored.toString();
    return {};
}

AppState::RequestContext AppState::requestContext() const
{
    return {apiBaseURL(), userID(), m_accountRevision};
}

APIClient AppState::makeClient(bool reportsErrors)
{
    APIClient::ErrorHandler handler;
    if (reportsErrors) {
        handler = [self = QPointer<AppState>(this), context = requestContext()](const QString &text) {
            if (!self || self->requestContext() != context)
                return;
            self->showAPIError(text);
        };
    }
    try {
        APIClient client = APIClient::make(apiBaseURL(), userID(), m_network, std::move(handler));
        // Requests still in flight when the state goes away are aborted.
        client.setCancellation(m_lifetime);
        return client;
    } catch (const APIClientError &error) {
        if (reportsErrors)
            showAPIError(error.message());
        throw;
    }
}

void AppState::showAPIError(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    if (m_errorDismissTimer) {
        m_errorDismissTimer->stop();
        m_errorDismissTimer->deleteLater(); // may be the sender of the signal running now
        m_errorDismissTimer = nullptr;
    }
    const AppErrorMessage message{QUuid::createUuid(), trimmed};
    setActiveErrorMessage(message);

    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // The timer hides only its own message, never a newer one.
    connect(timer, &QTimer::timeout, this, [this, id = message.id] {
        if (m_activeErrorMessage && m_activeErrorMessage->id == id)
            setActiveErrorMessage(std::nullopt);
    });
    timer->start(m_errorBannerDuration);
    m_errorDismissTimer = timer;
}

void AppState::dismissAPIError()
{
    if (m_errorDismissTimer) {
        m_errorDismissTimer->stop();
        m_errorDismissTimer->deleteLater();
        m_errorDismissTimer = nullptr;
    }
    setActiveErrorMessage(std::nullopt);
}

void AppState::setAuthUser(std::optional<AuthUser> user)
{
    const bool changed = user.has_value() != m_authUser.has_value() || (user && !sameUser(*user, *m_authUser));
    const std::optional<QString> previousID = providerID(m_authUser);
    m_authUser = std::move(user);
    // A new name or avatar of the same user resets nothing.
    if (previousID != providerID(m_authUser))
        resetAccountPeriod();
    if (changed)
        Q_EMIT authUserChanged();
}

void AppState::resetAccountPeriod()
{
    m_accountRevision = QUuid::createUuid();
    m_activeBooksLoadID.reset();
    m_savedReadingSeconds.clear();
    setIsLoadingBooks(false);
    setBooks({});
    if (m_readingSession)
        closeReadingSession();
}

void AppState::closeReadingSession()
{
    setReadingSession(std::nullopt);
    m_readingStatusItem->hide();
    m_readingWindow->finish();
}

void AppState::logout()
{
    // Everyone waiting for the sign-in ends as cancelled before the sign-out proceeds.
    if (DoubanLoginPort *login = m_doubanLogin.get())
        login->cancel();
    m_subscriptionStore->configure(apiBaseURL(), QString());
    closeReadingSession();
    m_doubanSession->disconnect();
    setAuthUser(std::nullopt);
    setBooks({});
    m_defaults->remove(kAuthUserKey);
    m_defaults->remove(kProviderUserIDKey);
}

// ---- published values ----------------------------------------------------------------

void AppState::setSelection(std::optional<Destination> selection)
{
    publish(m_selection, selection, &AppState::selectionChanged);
}

// Stores a published value and announces it, only when it changes.
template<typename T, typename V>
void AppState::publish(T &field, V &&value, void (AppState::*changed)())
{
    if (field == value)
        return;
    field = std::forward<V>(value);
    Q_EMIT(this->*changed)();
}

void AppState::setBooks(QList<UserBook> books)
{
    publish(m_books, std::move(books), &AppState::booksChanged);
}

void AppState::setIsLoadingBooks(bool loading)
{
    publish(m_isLoadingBooks, loading, &AppState::isLoadingBooksChanged);
}

void AppState::setActiveErrorMessage(std::optional<AppErrorMessage> message)
{
    publish(m_activeErrorMessage, std::move(message), &AppState::activeErrorMessageChanged);
}

void AppState::setReadingSession(std::optional<ReadingSession> session)
{
    publish(m_readingSession, std::move(session), &AppState::readingSessionChanged);
}

void AppState::setDoubanConnectionState(const DoubanSessionState &state)
{
    publish(m_doubanConnectionState, state, &AppState::doubanConnectionStateChanged);
}

void AppState::setAuthorCollectionRevision(int revision)
{
    publish(m_authorCollectionRevision, revision, &AppState::authorCollectionRevisionChanged);
}

// ---- shared windows -----------------------------------------------------------------

void AppState::showWebPage(const QUrl &url, const std::optional<QString> &title)
{
    m_browserWindow->show(url, title);
}

void AppState::showDoubanBook(const QString &subjectID, const std::optional<QString> &isbnHint, const QString &title)
{
    m_doubanBookWindows->show(subjectID, isbnHint, title, this);
}

void AppState::showAuthorSearch(const QString &initialQuery)
{
    m_authorSearchWindow->show(initialQuery, this);
}

// ---- Douban sign-in -----------------------------------------------------------------

QCoro::Task<> AppState::loginWithDouban(CancellationToken token)
{
    // Already cancelled: nothing is registered and no attempt is opened.
    token.throwIfCancelled();

    const QUuid waiterID = QUuid::createUuid();
    const auto waiter = std::make_shared<LoginWaiter>();
    m_loginWaiters.insert(waiterID, waiter);
    if (!m_doubanLogin)
        openDoubanLogin();
    // The connection ends with this object; the handler then has nothing to do. The
    // caller's cancel() only posts the work: closing the attempt there would run the
    // dialog's teardown inside whatever called cancel(), possibly that dialog itself.
    const QMetaObject::Connection onCancel =
        token.onCancel(this, [self = QPointer<AppState>(this), waiterID] {
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.data(),
                [self, waiterID] {
                    if (self)
                        self->cancelLoginWaiter(waiterID);
                },
                Qt::QueuedConnection);
        });

    co_await waiter->gate.wait();
    // Nothing of this object is touched from here on: it may be gone.
    QObject::disconnect(onCancel);
    if (waiter->error)
        std::rethrow_exception(waiter->error);
}

void AppState::connectDouban()
{
    runConnectDouban(QPointer<AppState>(this));
}

QCoro::Task<> AppState::runConnectDouban(QPointer<AppState> self)
{
    if (!self)
        co_return;
    const CancellationToken alive = self->m_lifetime;
    std::exception_ptr failure;
    try {
        co_await self->loginWithDouban();
    } catch (const CancelledError &) {
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self && !alive.isCancelled())
        self->showAPIError(errorMessage(failure));
}

void AppState::openDoubanLogin()
{
    m_doubanSession->beginLogin();
    m_doubanLoginToken = CancellationToken();
    std::unique_ptr<DoubanLoginClient> client =
        m_makeDoubanLoginClient ? m_makeDoubanLoginClient() : std::make_unique<DoubanLoginClient>();
    const QPointer<AppState> self(this);
    auto *model = new DoubanLoginModel(
        std::move(client),
        [self](QList<QNetworkCookie> cookies) { return handOverDoubanLogin(self, std::move(cookies)); },
        [self](std::exception_ptr outcome) {
            if (self)
                self->finishDoubanLogin(outcome);
        },
        m_doubanLoginOptions, this);
    m_doubanLogin = std::make_unique<OpenDoubanLogin>(model);
    Q_EMIT doubanLoginChanged();
}

void AppState::cancelLoginWaiter(const QUuid &waiterID)
{
    if (const std::shared_ptr<LoginWaiter> waiter = m_loginWaiters.take(waiterID))
        waiter->end(std::make_exception_ptr(CancelledError()));
    // The last caller gone closes the attempt; cancel() reports back through
    // finishDoubanLogin().
    if (m_loginWaiters.isEmpty() && m_doubanLogin)
        m_doubanLogin->cancel();
}

void AppState::finishDoubanLogin(const std::exception_ptr &outcome)
{
    const std::unique_ptr<DoubanLoginPort> ended = std::move(m_doubanLogin);
    DoubanLoginModel *model = ended ? ended->model() : nullptr;
    // A hand-over still running stores nothing more.
    m_doubanLoginToken.cancel();
    Q_EMIT doubanLoginChanged();
    m_doubanSession->cancelLogin();
    const auto waiters = std::exchange(m_loginWaiters, {});
    for (const auto &waiter : waiters)
        waiter->end(outcome);
    // The model is inside its own call to us, and a dialog may still hold it.
    if (model)
        model->deleteLater();
}

QCoro::Task<> AppState::handOverDoubanLogin(QPointer<AppState> self, QList<QNetworkCookie> cookies)
{
    if (!self || self->m_lifetime.isCancelled())
        throw CancelledError();
    co_await self->completeDoubanLogin(std::move(cookies));
}

QCoro::Task<> AppState::completeDoubanLogin(QList<QNetworkCookie> cookies)
{
    QPointer<AppState> self(this);
    const CancellationToken alive = m_lifetime;
    const CancellationToken attempt = m_doubanLoginToken;
    const LinkedCancellation cancellation(this, attempt, alive);
    const CancellationToken token = cancellation.token();

    const DoubanAuthProfile profile = co_await m_doubanSession->resolveLogin(std::move(cookies), token);
    if (!self || token.isCancelled())
        throw CancelledError();

    // Its own client: no user id yet, and its failures are the dialog's, not the banner's.
    APIClient client = APIClient::make(apiBaseURL(), QString(), m_network);
    client.setCancellation(token);
    const AuthUser user = co_await client.loginWithDouban(profile);
    if (!self || token.isCancelled())
        throw CancelledError();
    // Every later request carries this id: a user without one is no user.
    if (user.providerUserId.isEmpty())
        throw APIClientError::invalidResponse();

    setAuthUser(user);
    m_subscriptionStore->configure(apiBaseURL(), user.providerUserId);
    m_defaults->setValue(kProviderUserIDKey, user.providerUserId);
    m_defaults->setValue(kAuthUserKey, QJsonDocument(user.toJson()).toJson(QJsonDocument::Compact));
    // The waiters resume only after the reload; closing the attempt meanwhile drops
    // its answer.
    co_await loadBooks(std::nullopt, attempt);
}

// ---- Douban books ----------------------------------------------------------------------

QCoro::Task<BookDetail> AppState::fetchDoubanBook(QString subjectID, std::optional<QString> isbnHint, bool addToShelf,
                                                  bool reportsErrors, CancellationToken token)
{
    QPointer<AppState> self(this);
    const CancellationToken alive = m_lifetime;
    DoubanSessionPort *session = m_doubanSession.get(); // called only while this object lives
    DoubanRead read = [session, subjectID, isbnHint](CancellationToken readToken) {
        return withSubject(subjectID, session->fetchBookDetail(subjectID, isbnHint, std::move(readToken)));
    };
    DoubanBookLookup found = co_await readDoubanBook(std::move(read), reportsErrors, token);
    if (!self || alive.isCancelled())
        throw CancelledError();
    co_return co_await saveDoubanBook(std::move(found), addToShelf, reportsErrors, token);
}

QCoro::Task<BookDetail> AppState::lookupDoubanBook(QString isbn, bool addToShelf, bool fetchSeries,
                                                   CancellationToken token)
{
    Q_UNUSED(fetchSeries)
    QPointer<AppState> self(this);
    const CancellationToken alive = m_lifetime;
    DoubanSessionPort *session = m_doubanSession.get(); // called only while this object lives
    DoubanRead read = [session, isbn](CancellationToken readToken) {
        return session->lookupBook(isbn, std::move(readToken));
    };
    DoubanBookLookup found = co_await readDoubanBook(std::move(read), true, token);
    if (!self || alive.isCancelled())
        throw CancelledError();
    co_return co_await saveDoubanBook(std::move(found), addToShelf, true, token);
}

QCoro::Task<DoubanBookLookup> AppState::readDoubanBook(DoubanRead read, bool reportsErrors, CancellationToken token)
{
    QPointer<AppState> self(this);
    const CancellationToken alive = m_lifetime;
    const LinkedCancellation cancellation(this, token, alive);
    const CancellationToken linked = cancellation.token();
    // Shows a failure when reporting is on and it is no cancellation; returns it.
    const auto reported = [&](const std::exception_ptr &error) {
        if (reportsErrors && self && !alive.isCancelled() && !isRequestCancellation(error))
            self->showAPIError(errorMessage(error));
        return error;
    };

    std::exception_ptr failure;
    try {
        co_return co_await read(linked);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || alive.isCancelled())
        throw CancelledError();
    if (!needsDoubanSignIn(failure))
        std::rethrow_exception(reported(failure));

    // One sign-in (shared with every other caller that needs one), then one more read.
    failure = nullptr;
    try {
        co_await loginWithDouban(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || alive.isCancelled())
        throw CancelledError();
    if (failure)
        std::rethrow_exception(reported(failure));
    token.throwIfCancelled();

    try {
        co_return co_await read(linked);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || alive.isCancelled())
        throw CancelledError();
    std::rethrow_exception(reported(failure));
}

QCoro::Task<BookDetail> AppState::saveDoubanBook(DoubanBookLookup found, bool addToShelf, bool reportsErrors,
                                                 CancellationToken token)
{
    QPointer<AppState> self(this);
    const CancellationToken alive = m_lifetime;
    // The account signed in now (after a sign-in that may have switched it) gets the
    // book; makeClient shows an unusable address itself when reporting.
    APIClient client = makeClient(reportsErrors);
    const LinkedCancellation cancellation(this, token, alive);
    client.setCancellation(cancellation.token());
    const BookDetail saved = co_await client.saveDoubanBook(found.detail, found.subjectID, addToShelf);
    if (addToShelf && self && !alive.isCancelled())
        co_await loadBooks(std::nullopt, token);
    co_return found.detail.stored(saved.id, saved.owned);
}

// ---- book list ---------------------------------------------------------------------

QCoro::Task<> AppState::loadBooks(std::optional<QString> keyword, CancellationToken token)
{
    QPointer<AppState> self(this);
    const CancellationToken alive = m_lifetime;
    const RequestContext context = requestContext();
    const QUuid loadID = QUuid::createUuid();
    m_activeBooksLoadID = loadID; // supersedes any load still running
    setIsLoadingBooks(true);

    const LinkedCancellation cancellation(this, token, alive);
    std::exception_ptr failure;
    try {
        APIClient client = makeClient(false);
        client.setCancellation(cancellation.token());
        QList<UserBook> books = co_await client.fetchBooks(keyword);
        if (!self || alive.isCancelled())
            co_return;
        if (m_activeBooksLoadID == loadID && requestContext() == context && !token.isCancelled())
            setBooks(std::move(books));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || alive.isCancelled())
        co_return;
    const bool active = m_activeBooksLoadID == loadID;
    if (failure && active && requestContext() == context && !isRequestCancellation(failure))
        showAPIError(errorMessage(failure));
    if (active) {
        m_activeBooksLoadID.reset();
        setIsLoadingBooks(false);
    }
}

QCoro::Task<> AppState::toggleRead(UserBook book)
{
    QPointer<AppState> self(this);
    const CancellationToken alive = m_lifetime;
    const RequestContext context = requestContext();
    try {
        const APIClient client = makeClient(true);
        const bool isRead = co_await client.setRead(book.id, !book.isRead);
        if (!self || alive.isCancelled() || requestContext() != context)
            co_return;
        // Not optimistic: the flag the backend reports is what lands.
        const auto it = std::find_if(m_books.cbegin(), m_books.cend(),
                                     [&](const UserBook &entry) { return entry.id == book.id; });
        if (it != m_books.cend() && it->isRead != isRead) {
            QList<UserBook> books = m_books;
            books[it - m_books.cbegin()].isRead = isRead;
            setBooks(std::move(books));
        }
    } catch (...) {
        // The client's error reporting shows the failure.
    }
}

void AppState::removeBooks(const QString &bookID)
{
    QList<UserBook> books = m_books;
    books.removeIf([&](const UserBook &entry) { return entry.id == bookID; });
    setBooks(std::move(books));
}

QCoro::Task<> AppState::deleteBook(UserBook book)
{
    QPointer<AppState> self(this);
    const CancellationToken alive = m_lifetime;
    const RequestContext context = requestContext();
    try {
        const APIClient client = makeClient(true);
        co_await client.deleteBook(book.id);
        if (!self || alive.isCancelled() || requestContext() != context)
            co_return;
        removeBooks(book.id);
    } catch (...) {
        // The client's error reporting shows the failure.
    }
}

QCoro::Task<QSet<QString>> AppState::deleteBooks(QList<UserBook> books, CancellationToken token)
{
    QPointer<AppState> self(this);
    const CancellationToken alive = m_lifetime;
    const RequestContext context = requestContext();
    const LinkedCancellation cancellation(this, token, alive);
    QSet<QString> failed;
    for (const UserBook &book : books) {
        if (!self || alive.isCancelled() || requestContext() != context || token.isCancelled())
            break;
        std::exception_ptr failure;
        try {
            APIClient client = makeClient(true);
            client.setCancellation(cancellation.token());
            co_await client.deleteBook(book.id);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || alive.isCancelled() || requestContext() != context)
            break;
        if (!failure) {
            removeBooks(book.id);
            continue;
        }
        if (isRequestCancellation(failure))
            break;
        failed.insert(book.id);
    }
    co_return failed;
}

// ---- reading session ------------------------------------------------------------------

QDateTime AppState::now() const
{
    return m_clock();
}

void AppState::startReading(const UserBook &book)
{
    if (m_readingSession)
        return;
    // Reading time only grows: the base is the largest total known for the book, so a
    // copy that a sheet kept from before the last save cannot overwrite saved time.
    UserBook base = book;
    const auto entry = std::find_if(m_books.cbegin(), m_books.cend(),
                                    [&](const UserBook &candidate) { return candidate.id == book.id; });
    if (entry != m_books.cend()) {
        base = *entry;
        base.readingSeconds = std::max(entry->readingSeconds, book.readingSeconds);
    }
    base.readingSeconds = std::max(base.readingSeconds, m_savedReadingSeconds.value(book.id, 0));

    const ReadingSession session{QUuid::createUuid(), base, 0, now(), false, std::nullopt};
    setReadingSession(session);
    m_readingStatusItem->ensureStatusItem();
    m_readingStatusItem->update(session);
    m_readingStatusItem->startTimer();
    m_readingWindow->show(session);
}

void AppState::stopReading()
{
    if (!m_readingSession || !m_readingSession->isRunning())
        return;
    ReadingSession session = *m_readingSession;
    session.accumulated = session.elapsedSeconds(now());
    session.startedAt.reset();
    setReadingSession(session);
    m_readingStatusItem->update(session);
    m_readingWindow->setCloseButtonEnabled(true);
}

void AppState::resumeReading()
{
    if (!m_readingSession || m_readingSession->isRunning() || m_readingSession->isSaving)
        return;
    ReadingSession session = *m_readingSession;
    session.startedAt = now();
    session.errorMessage.reset();
    setReadingSession(session);
    m_readingStatusItem->update(session);
    m_readingWindow->show(session);
}

void AppState::recordSavedReadingSeconds(const QString &bookID, qint64 total)
{
    m_savedReadingSeconds.insert(bookID, total);
    QList<UserBook> books = m_books;
    for (UserBook &entry : books) {
        if (entry.id == bookID)
            entry.readingSeconds = total;
    }
    setBooks(std::move(books));
}

void AppState::pauseAfterSave(const QUuid &sessionID, std::optional<QString> errorMessage)
{
    if (!m_readingSession || m_readingSession->id != sessionID)
        return;
    ReadingSession session = *m_readingSession;
    session.isSaving = false;
    session.startedAt.reset();
    session.errorMessage = std::move(errorMessage);
    setReadingSession(session);
    m_readingStatusItem->update(session);
    m_readingWindow->setCloseButtonEnabled(true);
}

QCoro::Task<> AppState::finishReading(CancellationToken token)
{
    if (!m_readingSession || m_readingSession->isSaving)
        co_return;
    QPointer<AppState> self(this);
    const CancellationToken alive = m_lifetime;
    const RequestContext context = requestContext();

    ReadingSession session = *m_readingSession;
    session.accumulated = session.elapsedSeconds(now());
    session.startedAt.reset();
    if (!(session.accumulated >= 1.0))
        co_return; // under one second: nothing is saved, a running session keeps running

    session.isSaving = true;
    session.errorMessage.reset();
    setReadingSession(session);
    m_readingStatusItem->update(session);
    m_readingWindow->setCloseButtonEnabled(false);

    const QUuid sessionID = session.id;
    const QString bookID = session.book.id;
    const qint64 total = savedTotal(session.book.readingSeconds, session.accumulated);
    const auto isCurrent = [&] { return m_readingSession && m_readingSession->id == sessionID; };

    const LinkedCancellation cancellation(this, token, alive);
    std::exception_ptr failure;
    qint64 stored = total;
    try {
        APIClient client = makeClient(true);
        client.setCancellation(cancellation.token());
        stored = co_await client.updateReadingSeconds(bookID, total);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || alive.isCancelled())
        co_return;

    if (failure) {
        // Whether fresh or stale, the session leaves the saving state with its time; a
        // cancellation is never shown.
        pauseAfterSave(sessionID, isRequestCancellation(failure) ? std::nullopt
                                                                 : std::optional<QString>(errorMessage(failure)));
        co_return;
    }
    if (requestContext() != context) {
        pauseAfterSave(sessionID, kStaleSaveText);
        co_return;
    }
    // The confirmed total lands at once, so a failed reload cannot lose it.
    recordSavedReadingSeconds(bookID, stored);
    if (!isCurrent())
        co_return;

    co_await loadBooks(std::nullopt, token);
    if (!self || alive.isCancelled())
        co_return;
    if (!isCurrent())
        co_return;
    if (requestContext() != context) {
        pauseAfterSave(sessionID, kStaleSaveText);
        co_return;
    }
    closeReadingSession();
}
