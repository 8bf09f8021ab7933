#include "services/write_upkeep.h"

#include "core/errors.h"
#include "core/logging.h"
#include "data/database/app_database.h"
#include "data/database/change_notices.h"
#include "data/database/sales_search.h"
#include "data/database/worker_file_use.h"

#include <QFileInfo>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <SQLiteCpp/Database.h>
#include <qcoro/qcorofuture.h>
#include <sqlite3.h>

#include <memory>
#include <string>

namespace zivora {

namespace {

// A sale holds the lock for a few milliseconds; a pull or an import for longer.
constexpr int kWaitForWritesMs = 5000;

// The log starts again from its beginning only when a write begins while every frame
// of it is copied into the file. A pass copies what was committed when it began; sales
// committed meanwhile are copied by the next pass, a shorter one, and so on. Once all
// is copied, a write of nothing (the file's version written again, in the same
// transaction that reads it) restarts the log before the next sale can add to it:
// under a steady stream of sales the log would otherwise only grow.
void checkpoint(SQLite::Database& db) {
    for (int pass = 0; pass < 4; ++pass) {
        int logged = 0;
        int copied = 0;
        if (sqlite3_wal_checkpoint_v2(db.getHandle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged,
                                      &copied) != SQLITE_OK)
            return;
        if (copied < logged) continue;
        db.exec("BEGIN IMMEDIATE");
        try {
            const int version = db.execAndGet("PRAGMA user_version").getInt();
            db.exec("PRAGMA user_version = " + std::to_string(version));
            db.exec("COMMIT");
        } catch (...) {
            db.exec("ROLLBACK");
            throw;
        }
        return;
    }
}

}  // namespace

WriteUpkeep::WriteUpkeep(AppDatabase& database, ChangeNotices& notices, QObject* parent)
    : QObject(parent), m_database(database) {
    m_pool.setMaxThreadCount(1);
    connect(&notices, &ChangeNotices::changed, this,
            [this](DataChanges what) { writeCommitted(what.testFlag(DataChange::sales)); });
}

WriteUpkeep::~WriteUpkeep() {
    m_stop = true;
    m_pool.waitForDone();
}

void WriteUpkeep::writeCommitted(bool sales) {
    if (sales) m_merge = true;
    ++m_writes;
    m_requested = true;
    if (m_stop || m_active.exchange(true)) return;  // the run under way sees the request
    const QString path = m_database.getDatabaseFilePath();
    // Taken here, on the interface thread, so that a restore deciding later sees it.
    auto use = std::make_shared<WorkerFileUse>(path);
    m_pool.start([this, path, use]() mutable {
        for (;;) {
            while (m_requested.exchange(false) && !m_stop) _round(path);
            m_active = false;
            // A request that came after the last look, while this run still looked active.
            if (m_stop || !m_requested || m_active.exchange(true)) break;
        }
        use.reset();
    });
}

void WriteUpkeep::_round(const QString& path) {
    bool merge = m_merge.exchange(false);
    if ((!merge && m_writes < kWritesPerCheckpoint) || !QFileInfo::exists(path)) return;
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        db.setBusyTimeout(kWaitForWritesMs);
        // A merge lost to a power cut is merged again; the sales' commits stay FULL.
        db.exec("PRAGMA synchronous = NORMAL");
        merge = merge && sales_search::isAvailable(db);
        while (!m_stop) {
            // Between merge steps too: sales keep coming while a long merge goes on.
            if (m_writes >= kWritesPerCheckpoint) {
                m_writes = 0;
                checkpoint(db);
            }
            if (!merge || !sales_search::mergeStep(db, kPagesPerStep)) break;
            QThread::msleep(static_cast<unsigned long>(m_pauseMs.load()));
        }
    } catch (const std::exception& e) {
        // Left for the next write: the index answers the same, only slower, and the
        // interface thread's connection still checkpoints a long log itself.
        qCWarning(lcServices).noquote() << "upkeep after writes:" << errorText(e);
    }
}

QCoro::Task<void> WriteUpkeep::release() {
    m_stop = true;
    QFuture<void> done = QtConcurrent::run(&m_pool, [] {});
    co_await done;
    m_stop = false;
}

}  // namespace zivora
