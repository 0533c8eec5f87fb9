#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <ctime>

namespace orvik::bench {

// The longest gap between ticks of a 5 ms timer: how long the UI loop was blocked,
// and how much of that gap the UI thread itself spent on a CPU. On a busy machine a
// gap can be the thread waiting for a CPU rather than work of its own; the two
// figures side by side tell which.
class LoopWatch {
public:
    LoopWatch()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            if (m_last > 0 && now - m_last > m_longest) {
                m_longest = now - m_last;
                m_longestOnCpu = cpu - m_lastCpu;
                m_longestEnded = now;
            }
            m_last = now;
            m_lastCpu = cpu;
        });
    }
    void start()
    {
        m_longest = 0;
        m_longestOnCpu = 0;
        m_longestEnded = 0;
        m_last = 0;
        m_clock.start();
        m_timer.start();
    }
    // The longest gap so far, in ms; the watch stops.
    double stop()
    {
        m_timer.stop();
        return m_longest / 1e6;
    }
    // The UI thread's CPU time within that gap, in ms.
    double longestOnCpuMs() const { return m_longestOnCpu / 1e6; }
    // When that gap ended, in ms after start().
    double longestEndedMs() const { return m_longestEnded / 1e6; }

    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longest = 0;
    qint64 m_longestOnCpu = 0;
    qint64 m_longestEnded = 0;
};

} // namespace orvik::bench
