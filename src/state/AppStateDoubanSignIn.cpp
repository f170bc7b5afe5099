// The Douban sign-in: one attempt for the whole application, every caller waiting
// for it parked until it ends, and the hand-over of its cookies to the Douban session
// and the backend.

#include "state/AppState.h"

#include "core/AppError.h"
#include "core/Async.h"
#include "core/AsyncLatch.h"
#include "core/SettingsFile.h"

#include <QJsonDocument>
#include <QSettings>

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

QCoro::Task<> AppState::loginWithDouban(CancellationToken token)
{
    // Already cancelled: nothing is registered and no attempt is opened.
    token.throwIfCancelled();

    const QUuid waiterID = QUuid::createUuid();
    const auto waiter = std::make_shared<LoginWaiter>();
    m_loginWaiters.insert(waiterID, waiter);
    if (!m_doubanLogin)
        openDoubanLogin();
    // The connection ends with this object; the handler then has nothing to do.
    // The caller's cancel() only posts the work: closing the attempt there would run the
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
    const Liveness live(self, self->m_lifetime);
    const TaskOutcome<> outcome = co_await capture(self->loginWithDouban());
    if (outcome.failed() && !outcome.isCancellation() && live)
        self->showAPIError(errorMessage(outcome.error()));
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

void AppState::abandonDoubanLogin()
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
}

QCoro::Task<> AppState::handOverDoubanLogin(QPointer<AppState> self, QList<QNetworkCookie> cookies)
{
    if (!self || self->m_lifetime.isCancelled())
        throw CancelledError();
    co_await self->completeDoubanLogin(std::move(cookies));
}

QCoro::Task<> AppState::completeDoubanLogin(QList<QNetworkCookie> cookies)
{
    const CancellationToken attempt = m_doubanLoginToken;
    const LinkedCancellation cancellation({attempt, m_lifetime});
    const CancellationToken token = cancellation.token();
    // Ending the attempt stops the hand-over as much as the state going away.
    const Liveness live(this, token);

    const DoubanAuthProfile profile = co_await m_doubanSession->resolveLogin(std::move(cookies), token);
    live.ensure();

    // Its own client: no user id yet, and its failures are the dialog's, not the banner's.
    APIClient client = APIClient::make(apiBaseURL(), QString(), m_network);
    client.setCancellation(token);
    const AuthUser user = co_await client.loginWithDouban(profile);
    live.ensure();
    // Every later request carries this id: a user without one is no user.
    if (user.providerUserId.isEmpty())
        throw APIClientError::invalidResponse();

    setAuthUser(user);
    m_subscriptionStore->configure(apiBaseURL(), user.providerUserId);
    m_defaults->setValue(kProviderUserIDKey, user.providerUserId);
    m_defaults->setValue(kAuthUserKey, QJsonDocument(user.toJson()).toJson(QJsonDocument::Compact));
    // Signed in for this run either way; without the file the next start is not.
    if (!SettingsFile::save(*m_defaults))
        showAPIError(signInNotSavedText());
    // The waiters resume only after the reload; closing the attempt meanwhile drops
    // its answer.
    co_await loadBooks(std::nullopt, attempt);
}

