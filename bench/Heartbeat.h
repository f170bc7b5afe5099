#pragma once

// Stall figures of the GUI thread for the figures programs: a precise timer that
// should tick every `interval` ms; the longest gap between two ticks, less the
// interval, is how long the thread was busy in one go.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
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
