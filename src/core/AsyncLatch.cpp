/*
 * Parks coroutine handles in a shared state until the gate opens, then queues each one for
 * resumption; later waits do not suspend.
 */
#include "core/AsyncLatch.h"

#include "core/Async.h"

AsyncLatch::AsyncLatch()
    : d(std::make_shared<AsyncLatchState>())
{
}

void AsyncLatch::open()
{
    if (d->open)
        return;
    d->open = true;
    auto waiters = std::move(d->waiters);
    d->waiters.clear();
    for (const auto handle : waiters)
        resumeFromEventLoop(handle);
}

void AsyncLatch::abandon()
{
    // A latch that is already open never becomes abandoned.
    if (!d->open)
        d->abandoned = true;
    open();
}

bool AsyncLatch::Awaiter::await_ready() const noexcept
{
    return state->open;
}

void AsyncLatch::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    state->waiters.push_back(handle);
}
