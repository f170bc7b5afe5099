#pragma once

// moc cannot parse <coroutine>; it needs nothing from it.
#ifndef Q_MOC_RUN
#include <coroutine>
#endif
#include <memory>
#include <vector>

struct AsyncLatchState {
    bool open = false;
    bool abandoned = false;
    std::vector<std::coroutine_handle<>> waiters;
};

// A one-shot gate that any number of coroutines can await. Opening it resumes every
// waiter from the event loop (never inside the caller's stack), so the opener may be
// in the middle of its own work, or of its destructor. Copies share one state; a
// waiter keeps that state alive, not the object that opens it.
class AsyncLatch {
public:
    AsyncLatch();

    bool isOpen() const noexcept { return d->open; }
    // Opened because its owner went away: waiters must not touch the owner.
    bool isAbandoned() const noexcept { return d->abandoned; }

    void open();
    void abandon();

    struct Awaiter {
        std::shared_ptr<AsyncLatchState> state;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}
    };
    Awaiter wait() const { return Awaiter{d}; }

private:
    std::shared_ptr<AsyncLatchState> d;
};
