#include "core/OffThread.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>

QThreadPool *backgroundPool()
{
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        // Its work ends with the application, as the global pool's does.
        qAddPostRoutine([] { backgroundPool()->waitForDone(); });
        return made;
    }();
    return pool;
}

namespace {

// One call of inParallel(): its parts are taken by number, each once. A helper that
// starts after every part was taken finds nothing to do and never touches `part`,
// which lives only as long as the call.
struct Parts {
    Parts(qsizetype count, const std::function<void(qsizetype)> &part) : count(count), part(&part) {}

    const qsizetype count;
    const std::function<void(qsizetype)> *const part;
    std::atomic<qsizetype> next{0};
    std::atomic<qsizetype> done{0};
    QMutex mutex;
    QWaitCondition allDone;
    std::exception_ptr error; // the first one; under `mutex`

    void take()
    {
        for (qsizetype i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed)) {
            try {
                (*part)(i);
            } catch (...) {
                const QMutexLocker lock(&mutex);
                if (!error)
                    error = std::current_exception();
            }
            // The last part done wakes the caller; its writes are seen by it.
            if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
                const QMutexLocker lock(&mutex);
                allDone.wakeAll();
            }
        }
    }
};

} // namespace

void inParallel(qsizetype count, const std::function<void(qsizetype)> &part, QThreadPool *pool)
{
    if (count <= 0)
        return;
    if (count == 1) {
        part(0);
        return;
    }
    auto parts = std::make_shared<Parts>(count, part);
    const qsizetype helpers = std::min<qsizetype>(count - 1, pool->maxThreadCount());
    for (qsizetype i = 0; i < helpers; ++i)
        pool->start([parts] { parts->take(); });
    parts->take();
    // Every part is taken; those still running run on threads that have begun them.
    QMutexLocker lock(&parts->mutex);
    while (parts->done.load(std::memory_order_acquire) < count)
        parts->allDone.wait(&parts->mutex);
    if (parts->error)
        std::rethrow_exception(parts->error);
}

void inParallel(const std::function<void()> &first, const std::function<void()> &second, QThreadPool *pool)
{
    inParallel(2, [&](qsizetype which) { which == 0 ? first() : second(); }, pool);
}
