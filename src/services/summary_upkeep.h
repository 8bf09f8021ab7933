#pragma once

#include <QObject>
#include <QTimer>

namespace zivora {

class AppDatabase;

// Finishes a pending rebuild of the sales summary (a big history opened by a build
// that changed it) a day at a time on the interface thread: each day is one short
// transaction and the event loop runs between slices, so the window keeps painting
// and a sale can be recorded meanwhile. Reports read the sales themselves until it
// is done. One per application (AppServices), started whenever the file opens.
class SummaryUpkeep : public QObject {
    Q_OBJECT
public:
    explicit SummaryUpkeep(AppDatabase& database, QObject* parent = nullptr);

    // Begins (or goes on with) the rebuild on a later turn of the event loop;
    // harmless when nothing is pending or when it already runs.
    void start();
    bool isRunning() const { return m_timer.isActive(); }

Q_SIGNALS:
    // The summary is whole again (emitted only after a rebuild this object ran).
    void finished();

private:
    void _slice();

    AppDatabase& m_database;
    QTimer m_timer;
    bool m_worked = false;
    int m_failures = 0;
};

}  // namespace zivora
