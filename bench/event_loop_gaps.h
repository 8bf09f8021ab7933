#pragma once

// A 1 ms timer that stands for the window: the longest gap between two of its turns
// is how long the interface thread could not paint. Start it, run the work through
// the event loop, read longestMs().
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace zivora::bench {

class EventLoopGaps {
public:
    EventLoopGaps() {
        m_turn.setTimerType(Qt::PreciseTimer);
        m_turn.setInterval(1);
        QObject::connect(&m_turn, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest.load(),
                                 static_cast<double>(m_sinceLastTurn.nsecsElapsed()) / 1e6);
            m_sinceLastTurn.restart();
        });
    }
    void start() {
        m_longest = 0;
        m_sinceLastTurn.start();
        m_turn.start();
    }
    void stop() { m_turn.stop(); }
    // Also readable from another thread while the timer runs.
    double longestMs() const { return m_longest; }

private:
    QTimer m_turn;
    QElapsedTimer m_sinceLastTurn;
    std::atomic<double> m_longest = 0;
};

}  // namespace zivora::bench
