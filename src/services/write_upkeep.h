#pragma once

#include <QObject>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <atomic>

namespace zivora {

class AppDatabase;
class ChangeNotices;

// The upkeep that follows the writes, done on a worker thread with a connection of its
// own so that none of it lands in a sale's commit on the interface thread:
//  - the history search index's segment merges (sales_search::mergeStep), each step its
//    own short transaction, with a pause between two that leaves the write lock to a
//    waiting sale, until nothing is left to merge;
//  - the WAL's checkpoint (passive: it never holds the write lock), once enough writes
//    have gone into the log. The interface thread's connection checkpoints by itself
//    only past a much larger log (AppDatabase), should this worker fall behind.
// One per application (AppServices), woken by every change notice.
class WriteUpkeep : public QObject {
    Q_OBJECT
public:
    // Each merge step writes about this many pages: a few milliseconds of the lock.
    static constexpr int kPagesPerStep = 32;
    // The pause after each step, longer than SQLite's first polls of a waiting write.
    static constexpr int kPauseMs = 20;
    // A 10-line sale adds about 110 pages to the log: about SQLite's own 1,000.
    static constexpr int kWritesPerCheckpoint = 8;

    WriteUpkeep(AppDatabase& database, ChangeNotices& notices, QObject* parent = nullptr);
    ~WriteUpkeep() override;  // stops after the step in progress and waits for it

    // A write was committed (`sales`: it changed the sales): starts a run on the
    // worker, or asks the one under way for another round.
    void writeCommitted(bool sales);
    // True while a run is under way.
    bool isBusy() const { return m_active.load(); }
    // Waits for the run under way and the rounds asked of it (tests, benchmarks).
    void waitForIdle() { m_pool.waitForDone(); }

    // Stops the run under way after its step and waits for it to end (the file is
    // about to be replaced or left); later notices start runs again.
    QCoro::Task<void> release();

    // The pause between merge steps (benchmarks).
    void setPauseMs(int milliseconds) { m_pauseMs = milliseconds; }

private:
    // On the worker, each with a connection of its own to the file.
    void _round(const QString& path);

    AppDatabase& m_database;
    QThreadPool m_pool;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_pauseMs{kPauseMs};
    std::atomic<bool> m_active{false};     // a run is under way
    std::atomic<bool> m_requested{false};  // a write came since the run looked
    std::atomic<bool> m_merge{false};      // the sales changed since the last merges
    std::atomic<int> m_writes{0};          // writes since the last checkpoint
};

}  // namespace zivora
