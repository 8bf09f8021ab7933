#pragma once

// The longest pause of the interface thread's event loop: a 1 ms timer stands for
// the window, and the gap between two of its turns is how long the thread could
// not paint. Measure the work with one meter, and the same meter with nothing
// running (measureIdle) in the same run: the machine's own load sets the floor.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <utility>

#ifdef __linux__
#include <sys/resource.h>
#endif

namespace zivora::bench {

class EventLoopGapMeter {
public:
    EventLoopGapMeter() {
        m_turn.setTimerType(Qt::PreciseTimer);
        m_turn.setInterval(1);
        QObject::connect(&m_turn, &QTimer::timeout, [this] {
            _count(static_cast<double>(m_sinceLastTurn.nsecsElapsed()) / 1e6);
            m_sinceLastTurn.restart();
        });
    }

    // Starts afresh; the pauses count only while the thread runs its event loop
    // (QCoro::waitFor, QEventLoop::exec), as the window's would.
    void start() {
        m_faultsAtStart = _threadCounts();
        m_waitedAtStartMs = _waitedForACoreMs();
        m_longestMs = 0;
        m_longestAtMs = 0;
        m_overGoal = 0;
        m_sinceStart.start();
        m_sinceLastTurn.start();
        m_turn.start();
    }
    // The last gap (from the last turn to now) counts too: work that ends the
    // measure without a turn of the loop still held the thread.
    void stop() {
        if (!m_turn.isActive()) return;
        _count(static_cast<double>(m_sinceLastTurn.nsecsElapsed()) / 1e6);
        m_turn.stop();
        const auto now = _threadCounts();
        m_pageFaultsWaited = now.first - m_faultsAtStart.first;
        m_preempted = now.second - m_faultsAtStart.second;
        m_waitedMs = _waitedForACoreMs() - m_waitedAtStartMs;
    }
    // How long the thread waited, runnable, for a core while measured (Linux).
    double waitedForACoreMs() const { return m_waitedMs; }
    // What held the thread when it was not its own work (Linux; 0 elsewhere): page
    // faults that waited for the disk, and the times the scheduler took it off a core.
    long pageFaultsWaited() const { return m_pageFaultsWaited; }
    long preempted() const { return m_preempted; }
    // Also readable from another thread while the meter runs.
    double longestMs() const { return m_longestMs; }
    // When the longest pause ended, from the start: which part of the work held it.
    double longestAtMs() const { return m_longestAtMs; }
    // Pauses longer than a frame (16 ms): one long stall or many short ones.
    int overAFrame() const { return m_overGoal; }

    // The reference: the loop alone for `ms`, nothing else running.
    void measureIdle(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        start();
        loop.exec();
        stop();
    }
    static double idleLongestMs(int ms) {
        EventLoopGapMeter meter;
        meter.measureIdle(ms);
        return meter.longestMs();
    }

private:
    static std::pair<long, long> _threadCounts() {
#ifdef __linux__
        rusage usage{};
        if (getrusage(RUSAGE_THREAD, &usage) == 0) return {usage.ru_majflt, usage.ru_nivcsw};
#endif
        return {0, 0};
    }
    // How long the thread has waited, runnable, for a core since it began (Linux's
    // schedstat counts it in nanoseconds).
    static double _waitedForACoreMs() {
#ifdef __linux__
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (stat.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> fields = stat.readAll().split(' ');
            if (fields.size() >= 2) return fields[1].toDouble() / 1e6;
        }
#endif
        return 0;
    }
    void _count(double gapMs) {
        if (gapMs > 16.0) ++m_overGoal;
        if (gapMs <= m_longestMs) return;
        m_longestMs = gapMs;
        m_longestAtMs = static_cast<double>(m_sinceStart.nsecsElapsed()) / 1e6;
    }

    QTimer m_turn;
    QElapsedTimer m_sinceStart;
    QElapsedTimer m_sinceLastTurn;
    std::atomic<double> m_longestMs = 0;
    double m_longestAtMs = 0;
    int m_overGoal = 0;
    std::pair<long, long> m_faultsAtStart{0, 0};
    long m_pageFaultsWaited = 0;
    long m_preempted = 0;
    double m_waitedAtStartMs = 0;
    double m_waitedMs = 0;
};

}  // namespace zivora::bench
