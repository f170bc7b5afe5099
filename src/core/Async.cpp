/*
 * Suspends coroutines on a timer or a token and brings them back through the application's event
 * queue. sleepFor waits on a CancellableSleep, whose timer and token callbacks both lead to
 * resumeFromEventLoop, and await_resume then decides between returning and throwing.
 */
#include "core/Async.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <memory>

void resumeFromEventLoop(std::coroutine_handle<> handle)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

namespace {

// The timer and the token race; whichever comes first resumes the coroutine, once.
// Both go with the awaiter's context object, so neither fires into a finished wait.
class CancellableSleep {
public:
    CancellableSleep(std::chrono::milliseconds interval, CancellationToken token)
        : m_interval(interval), m_token(std::move(token)) {}

    // A token that has fired skips the suspension, yet await_resume still runs and throws.
    bool await_ready() const noexcept { return m_token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_context = std::make_unique<QObject>();
        // Timer and token each hold a copy of the lambda, so the flag is shared: a second resume
        // of the same handle would be undefined behaviour.
        auto fired = std::make_shared<bool>(false);
        auto resume = [handle, fired] {
            if (*fired)
                return;
            *fired = true;
            resumeFromEventLoop(handle);
        };
        QTimer::singleShot(m_interval, Qt::PreciseTimer, m_context.get(), resume);
        m_token.onCancel(m_context.get(), resume);
    }

    void await_resume()
    {
        // Drops the loser: if the token ends a 500 ms sleep after 200 ms, the pending timer goes
        // here.
        m_context.reset();
        m_token.throwIfCancelled();
    }

private:
    std::chrono::milliseconds m_interval;
    CancellationToken m_token;
    std::unique_ptr<QObject> m_context;
};

} // namespace

QCoro::Task<> sleepFor(std::chrono::milliseconds interval, CancellationToken token)
{
    co_await CancellableSleep(interval, std::move(token));
}

void Liveness::ensure() const
{
    if (!isLive())
        throw CancelledError();
}

QCoro::Task<> settle(QCoro::Task<> task)
{
    const TaskOutcome<> outcome = co_await capture(std::move(task));
    Q_UNUSED(outcome)
}
