#pragma once

#include "core/AppError.h"
#include "core/Cancellation.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

// moc cannot parse <coroutine>; it needs nothing from it.
#ifndef Q_MOC_RUN
#include <coroutine>
#endif
#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// The small pieces every coroutine of the program is written with. See the pattern
// in core/Cancellation.h.

// Resumes `handle` from the event loop, never inside the caller's stack. Every
// awaitable of the program resumes this way, so the code that ends a wait (a signal
// handler, a destructor) has returned before the waiting coroutine runs on.
void resumeFromEventLoop(std::coroutine_handle<> handle);

// Waits `interval` on a monotonic timer. Throws CancelledError when `token` fires
// first (or has fired already).
QCoro::Task<> sleepFor(std::chrono::milliseconds interval, CancellationToken token = {});

// Whether a coroutine working for a QObject may carry on after a co_await: the owner
// still exists and the token has not fired. Made before the first co_await; after
// each one, ensure() (or a test of the guard) comes first.
class Liveness {
public:
    Liveness(QObject *owner, CancellationToken token) : m_owner(owner), m_token(std::move(token)) {}

    bool isLive() const noexcept { return m_owner && !m_token.isCancelled(); }
    explicit operator bool() const noexcept { return isLive(); }
    // Throws CancelledError unless live.
    void ensure() const;

    const CancellationToken &token() const noexcept { return m_token; }

private:
    QPointer<QObject> m_owner;
    CancellationToken m_token;
};

// How a task ended: its value, or the exception it threw.
template<typename T = void>
class TaskOutcome {
public:
    static TaskOutcome success(T value)
    {
        TaskOutcome outcome;
        outcome.m_value.emplace(std::move(value));
        return outcome;
    }
    static TaskOutcome failure(std::exception_ptr error)
    {
        TaskOutcome outcome;
        outcome.m_error = std::move(error);
        return outcome;
    }

    bool succeeded() const noexcept { return !m_error; }
    bool failed() const noexcept { return bool(m_error); }
    // A failure that nobody shows (isRequestCancellation).
    bool isCancellation() const noexcept { return m_error && isRequestCancellation(m_error); }
    const std::exception_ptr &error() const noexcept { return m_error; }

    // The value; rethrows the failure.
    T take()
    {
        if (m_error)
            std::rethrow_exception(m_error);
        return std::move(*m_value);
    }

private:
    std::optional<T> m_value;
    std::exception_ptr m_error;
};

template<>
class TaskOutcome<void> {
public:
    static TaskOutcome success() { return {}; }
    static TaskOutcome failure(std::exception_ptr error)
    {
        TaskOutcome outcome;
        outcome.m_error = std::move(error);
        return outcome;
    }

    bool succeeded() const noexcept { return !m_error; }
    bool failed() const noexcept { return bool(m_error); }
    bool isCancellation() const noexcept { return m_error && isRequestCancellation(m_error); }
    const std::exception_ptr &error() const noexcept { return m_error; }

    // Rethrows the failure.
    void take() const
    {
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    std::exception_ptr m_error;
};

// Awaits `task` and returns how it ended; never throws. The one way of keeping a
// failure for later: the code after it can look at the owner before it reports.
template<typename T>
QCoro::Task<TaskOutcome<T>> capture(QCoro::Task<T> task)
{
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            co_return TaskOutcome<T>::success();
        } else {
            T value = co_await std::move(task);
            co_return TaskOutcome<T>::success(std::move(value));
        }
    } catch (...) {
        error = std::current_exception();
    }
    co_return TaskOutcome<T>::failure(std::move(error));
}

// Awaits a task that nobody else awaits, dropping its failure: for work whose
// outcome is reported elsewhere (a published state, an error banner).
QCoro::Task<> settle(QCoro::Task<> task);
