#pragma once

// The longest pause of the interface thread's event loop: a 1 ms timer stands for
// the window, and the gap between two of its turns is how long the thread could
// not paint. Measure the work with one meter, and the same meter with nothing
// running (idleLongestMs) in the same run: the machine's own load sets the floor.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace zivora::bench {

class EventLoopGapMeter {
public:
    EventLoopGapMeter() {
        m_turn.setTimerType(Qt::PreciseTimer);
        m_turn.setInterval(1);
        QObject::connect(&m_turn, &QTimer::timeout, [this] {
            m_longestMs =
                std::max(m_longestMs, static_cast<double>(m_sinceLastTurn.nsecsElapsed()) / 1e6);
            m_sinceLastTurn.restart();
        });
    }

    // Starts afresh; the pauses count only while the thread runs its event loop
    // (QCoro::waitFor, QEventLoop::exec), as the window's would.
    void start() {
        m_longestMs = 0;
        m_sinceLastTurn.start();
        m_turn.start();
    }
    // The last gap (from the last turn to now) counts too: work that ends the
    // measure without a turn of the loop still held the thread.
    void stop() {
        if (!m_turn.isActive()) return;
        m_longestMs =
            std::max(m_longestMs, static_cast<double>(m_sinceLastTurn.nsecsElapsed()) / 1e6);
        m_turn.stop();
    }
    double longestMs() const { return m_longestMs; }

    // The reference: the loop alone for `ms`, nothing else running.
    static double idleLongestMs(int ms) {
        EventLoopGapMeter meter;
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        meter.start();
        loop.exec();
        meter.stop();
        return meter.longestMs();
    }

private:
    QTimer m_turn;
    QElapsedTimer m_sinceLastTurn;
    double m_longestMs = 0;
};

}  // namespace zivora::bench
