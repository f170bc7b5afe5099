#pragma once

// Stall figures of the GUI thread for the figures programs: a precise timer that
// should tick every `interval` ms; the longest gap between two ticks, less the
// interval, is how long the thread was busy in one go.
// Its programs wait with spinFor() and waitFor() below, which never sleep: a sleep
// between two turns of the event loop would count as a stall, and delay the frame
// being measured.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <ctime>

// CPU time of the calling thread: the GUI thread's own work, which a loaded machine
// does not stretch the way it stretches wall time.
inline qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

class Heartbeat : public QObject {
public:
    explicit Heartbeat(int intervalMs = 1) : m_intervalNs(qint64(intervalMs) * 1'000'000)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(intervalMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worst = std::max(m_worst, now - m_last - m_intervalNs);
            m_last = now;
            const qint64 cpu = threadCpuNs();
            m_worstCpu = std::max(m_worstCpu, cpu - m_lastCpu);
            m_lastCpu = cpu;
        });
    }
    void start()
    {
        m_worst = 0;
        m_worstCpu = 0;
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuNs();
        m_timer.start();
    }
    // The longest stall since start(), in ns.
    qint64 stop()
    {
        m_timer.stop();
        return m_worst;
    }
    // The most CPU time the GUI thread spent between two ticks: its longest step, which
    // a loaded machine cannot lengthen by taking the CPU away.
    qint64 longestStepCpu() const { return m_worstCpu; }

private:
    qint64 m_intervalNs;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
    qint64 m_lastCpu = 0;
    qint64 m_worstCpu = 0;
};

// The event loop runs free for `ms`. QTest::qWait() sleeps up to 10 ms at a time
// between its turns, which a heartbeat would count as a stall of the GUI thread.
inline void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The event loop runs free until `done` holds (asked every millisecond), or the time is
// up; without QTest::qWaitFor()'s sleeps, for the same reason.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs = 60'000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return done();
}
