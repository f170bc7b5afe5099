/*
 * Resolves the server address and user id from the environment, the settings and the signed-in
 * user, and publishes the application's values with change signals. The constructor fills and
 * takes over the neighbours, migrates the address and restores the user before it connects the
 * neighbours to that state. setAuthUser() is the centre of account changes: a different provider
 * id leads to resetAccountPeriod(), whose new revision makes earlier request contexts unequal.
 * Error handlers made by makeClient() compare such a context before they reach the banner. The
 * setters for published values go through publish(), which stays silent when nothing changed.
 */
#include "state/AppState.h"

#include "core/AppError.h"
#include "core/Async.h"
#include "core/Network.h"
#include "core/SettingsFile.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPointer>
#include <QSettings>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Wall time that never goes backwards: the start time plus a monotonic count.
QDateTime monotonicNow()
{
    // Both statics are set on the first call. With an anchor of 12:00:00 and 1500 ms elapsed the
    // result is 12:00:01.500, even if the system clock was set back an hour in between.
    static const QDateTime anchor = QDateTime::currentDateTimeUtc();
    static const QElapsedTimer elapsed = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return anchor.addMSecs(elapsed.elapsed());
}

// None for a signed-out reader, which keeps that case distinct from a user whose id is empty.
std::optional<QString> providerID(const std::optional<AuthUser> &user)
{
    if (!user)
        return std::nullopt;
    return user->providerUserId;
}

} // namespace

// ---- installation settings and names ------------------------------------------------

ServerAddresses ServerAddresses::installed()
{
    return {QStringLiteral(CORVANTA_DEFAULT_API_BASE_URL), QStringLiteral(CORVANTA_DEVELOPMENT_API_BASE_URL)};
}

// These keys name entries already saved on disk; a changed key would leave the stored value
// unread.
const QString AppState::kAPIBaseURLKey = u"apiBaseURL"_s;
const QString AppState::kAuthUserKey = u"corvanta.auth.user"_s;
const QString AppState::kProviderUserIDKey = u"providerUserID"_s;
const char AppState::kAPIBaseURLVariable[] = "CORVANTA_API_BASE_URL";

QList<AppState::Destination> AppState::allDestinations()
{
    // destinationFromRawValue() searches this list, so a destination missing here could not be
    // found by its raw value.
    return {Destination::Recommendations, Destination::Shelf,      Destination::Authors,  Destination::Subscriptions,
            Destination::Category,        Destination::Statistics, Destination::Settings};
}

QString AppState::rawValue(Destination destination)
{
    // There is no default case, so compilers can warn about an enumerator without a name.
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

// The match is exact and case-sensitive: "shelf" gives Shelf, "Shelf" gives none.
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
    : AccountScope(parent)
    , m_defaults(options.defaults)
    , m_network(options.network ? options.network : Network::shared())
    , m_servers(std::move(options.servers))
    , m_clock(options.clock ? std::move(options.clock) : std::function<QDateTime()>(monotonicNow))
    , m_errorBannerDuration(options.errorBannerDuration)
{
    // From here on m_defaults is never null; m_ownedDefaults is set only when the caller gave no
    // settings.
    if (!m_defaults) {
        m_ownedDefaults = std::make_unique<QSettings>();
        m_defaults = m_ownedDefaults.get();
    }
    m_accountRevision = QUuid::createUuid();
    m_makeDoubanLoginClient = std::move(options.makeDoubanLoginClient);
    m_doubanLoginOptions = std::move(options.doubanLoginOptions);

    AppNeighbours &neighbours = options.neighbours;
    // Must come before the moves, because the code below calls the ports without null checks.
    fillStandIns(neighbours);
    m_recommendationsStore = std::move(neighbours.recommendationsStore);
    m_subscriptionStore = std::move(neighbours.subscriptionStore);
    m_readingStatusItem = std::move(neighbours.readingStatusItem);
    m_readingWindow = std::move(neighbours.readingWindow);
    m_browserWindow = std::move(neighbours.browserWindow);
    m_doubanBookWindows = std::move(neighbours.doubanBookWindows);
    m_authorSearchWindow = std::move(neighbours.authorSearchWindow);
    m_doubanSession = std::move(neighbours.doubanSession);

    // Both steps precede configure() below, which then receives the migrated address and the
    // restored user's id.
    migrateAPIBaseURL();
    restoreUser();

    m_readingStatusItem->attach(this);
    m_readingWindow->attach(this);

    // The current state is copied first, since the handler only hears of later changes.
    m_doubanConnectionState = m_doubanSession->state();
    m_doubanSession->setOnStateChange([self = QPointer<AppState>(this)](const DoubanSessionState &state) {
        if (self)
            self->setDoubanConnectionState(state);
    });
    // Attached before it is configured, so that an error raised while configuring already has a
    // banner to go to.
    m_subscriptionStore->attach(this);
    m_subscriptionStore->configure(apiBaseURL(), userID());
    // The saved Douban session is restored from the start, so that the first Douban
    // read already sees it.
    settle(m_doubanSession->ready());
}

AppState::~AppState()
{
    abandonDoubanLogin();
    // Requests in flight end as cancellations; their coroutines see the fired token and
    // touch nothing of this object.
    m_lifetime.cancel();
    // The neighbours are members and outlive this body, so their links back are cut while both
    // sides still exist.
    m_subscriptionStore->attach(nullptr);
    m_doubanSession->setOnStateChange({});
}

void AppState::migrateAPIBaseURL()
{
    const QVariant stored = m_defaults->value(kAPIBaseURLKey);
    // Replaces a missing address or the development one; any other stored address is the reader's
    // choice and stays. If the save fails, the next start finds the old value and repeats this.
    if (!stored.isValid() || stored.toString() == m_servers.development) {
        m_defaults->setValue(kAPIBaseURLKey, m_servers.builtIn);
        SettingsFile::save(*m_defaults);
    }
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
    // With no readable user this passes none over none, which emits nothing and keeps the
    // revision.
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
    // Because of this fallback the id can be non-empty while authUser() is none, for example when
    // the stored user was unreadable.
    const QVariant stored = m_defaults->value(kProviderUserIDKey);
    if (stored.isValid())
        return stored.toString();
    return {};
}

AppState::RequestContext AppState::requestContext() const
{
    // The revision catches what the other two miss: after signing out and in again as the same
    // user on the same server, address and id are equal but the revision differs.
    return {apiBaseURL(), userID(), m_accountRevision};
}

APIClient AppState::makeClient(bool reportsErrors)
{
    APIClient::ErrorHandler handler;
    if (reportsErrors) {
        // The context is taken when the client is made, not at each request, so a client kept
        // across an account change no longer reports to the banner.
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
        // No client exists yet to call the handler, so the address error is shown directly and
        // then still thrown to the caller.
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
    // Stopping the old timer first gives the new message its full duration.
    if (m_errorDismissTimer) {
        m_errorDismissTimer->stop();
        m_errorDismissTimer->deleteLater(); // may be the sender of the signal running now
        m_errorDismissTimer = nullptr;
    }
    // A fresh id makes a repeated text a new message, so publish() sees a change and the signal
    // fires again.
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
    // The timer stays referenced after it has fired; the next message or dismissal deletes it.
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
    // Both comparisons need the old user, so they are prepared before the move. Same id with a new
    // avatar: only authUserChanged. Another id: the reset with accountChanged comes first, then
    // authUserChanged.
    const bool changed = user != m_authUser;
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
    // Renewed before the signals below, so that a slot asking for a request context already gets
    // the new period's.
    m_accountRevision = QUuid::createUuid();
    m_activeBooksLoadID.reset();
    m_savedReadingSeconds.clear();
    setIsLoadingBooks(false);
    setBooks({});
    if (m_readingSession)
        closeReadingSession();
    // Emitted last, when the list, loading state and session are already cleared for the
    // listeners.
    Q_EMIT accountChanged();
}

void AppState::logout()
{
    // Everyone waiting for the sign-in ends as cancelled before the sign-out proceeds.
    if (DoubanLoginPort *login = m_doubanLogin.get())
        login->cancel();
    // The empty user is passed explicitly, because userID() still returns the reader signing out.
    m_subscriptionStore->configure(apiBaseURL(), QString());
    closeReadingSession();
    m_doubanSession->disconnect();
    setAuthUser(std::nullopt);
    // setAuthUser() clears the list only when the provider id changes. With no user object but a
    // stored provider id it does nothing, so the list is emptied here as well.
    setBooks({});
    m_defaults->remove(kAuthUserKey);
    // Left in place, this entry would keep userID() returning the old id.
    m_defaults->remove(kProviderUserIDKey);
    if (!SettingsFile::save(*m_defaults))
        showAPIError(signOutNotSavedText());
}

QString AppState::signInNotSavedText()
{
    return u"登录状态未能保存到磁盘，下次启动需要重新登录。"_s;
}

QString AppState::signOutNotSavedText()
{
    return u"退出登录未能保存到磁盘，下次启动时仍会是登录状态。"_s;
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
    // The field is written before the signal, so slots read the new value. `value` may have been
    // moved from and must not be used afterwards.
    field = std::forward<V>(value);
    Q_EMIT(this->*changed)();
}

void AppState::setBooks(QList<UserBook> books)
{
    // The lists are compared by content, so a reload that brings equal books emits nothing.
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
    // Setting the current number again emits nothing; announcing a change takes a different
    // number.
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

