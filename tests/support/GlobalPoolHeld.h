#pragma once

#include <QSemaphore>
#include <QThreadPool>

namespace TestSupport {

// Holds every thread of Qt's global pool while it lives, as someone else's long work
// would: a fill that Qt's raster engine splits across that pool waits meanwhile.
class GlobalPoolHeld {
public:
    GlobalPoolHeld()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        m_threads = pool->maxThreadCount();
        for (int i = 0; i < m_threads; ++i)
            pool->start([this] {
                m_started.release();
                m_release.acquire();
            });
        m_holds = m_started.tryAcquire(m_threads, 10'000);
    }
    ~GlobalPoolHeld()
    {
        m_release.release(m_threads);
        QThreadPool::globalInstance()->waitForDone();
    }
    GlobalPoolHeld(const GlobalPoolHeld &) = delete;
    GlobalPoolHeld &operator=(const GlobalPoolHeld &) = delete;

    // Whether every thread began holding.
    bool holds() const { return m_holds; }

private:
    int m_threads = 0;
    bool m_holds = false;
    QSemaphore m_started;
    QSemaphore m_release;
};

} // namespace TestSupport
