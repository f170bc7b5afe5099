#pragma once

#include "core/Async.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QThreadPool;

// The pool of the program's own work off the GUI thread: decoding, sorting, lookups
// made in slices, freeing large lists. Qt's global pool is left to Qt: Qt 6.4's raster
// engine splits a large blend (a scaled picture, a translucent or gradient fill) across
// QThreadPool::globalInstance() and waits for the parts, so any task of ours queued
// there would stall a paint on another thread until it ends. As wide as the machine.
QThreadPool *backgroundPool();

// Runs `part(i)` for every i in [0, count) and returns once all have run, rethrowing
// the first exception a part threw. The calling thread takes parts itself while
// helpers queued on `pool` take the rest as they start; it then waits only for parts
// another thread has begun, never for a helper still queued. So it may be called from
// a thread of `pool` itself, and nest, whatever the pool's size (one thread on a
// one-processor machine). QtConcurrent's blockingMap and blockingMapped queue their
// work and wait for it: called from a thread of the same pool they wait for ever
// once every thread of the pool waits.
void inParallel(qsizetype count, const std::function<void(qsizetype)> &part, QThreadPool *pool = backgroundPool());
// `first` and `second` at once, as above.
void inParallel(const std::function<void()> &first, const std::function<void()> &second,
                QThreadPool *pool = backgroundPool());

namespace OffThreadDetail {

template<typename T>
QCoro::Task<T> awaitOutcome(QFuture<void> done, std::shared_ptr<std::optional<TaskOutcome<T>>> outcome)
{
    co_await qCoro(done).waitForFinished();
    co_return (*outcome)->take();
}

} // namespace OffThreadDetail

// Runs `work` (a pure function of what it captured) on the background pool and
// resumes on the awaiting thread with its value or its exception. QtConcurrent only
// carries QException across threads, so the outcome travels in shared state of its
// own; the future only says that the work has finished.
template<typename F>
QCoro::Task<std::invoke_result_t<F>> offThread(F work)
{
    using T = std::invoke_result_t<F>;
    auto outcome = std::make_shared<std::optional<TaskOutcome<T>>>();
    QFuture<void> done = QtConcurrent::run(backgroundPool(), [work = std::move(work), outcome]() {
        try {
            outcome->emplace(TaskOutcome<T>::success(work()));
        } catch (...) {
            outcome->emplace(TaskOutcome<T>::failure(std::current_exception()));
        }
    });
    return OffThreadDetail::awaitOutcome<T>(std::move(done), std::move(outcome));
}
