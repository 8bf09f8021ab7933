#pragma once

#include "data/database/change_notices.h"
#include "data/database/row_map.h"

#include <QString>

#include <SQLiteCpp/Database.h>

#include <functional>
#include <memory>
#include <optional>

namespace zivora {

class UnitOfWork;

// Owns the application's only SQLite connection: "zivora_stock.db" in the
// databases folder, opened on first use at schema version 10. One per
// application, created by its owner and handed to whoever reads or writes.
class AppDatabase {
public:
    AppDatabase();
    // A database at a fixed path instead (tools, several devices in one test).
    explicit AppDatabase(QString filePath);
    // A reading connection to a file its owner has already opened (and so created,
    // upgraded and indexed): no schema work, writes refused, waits out a checkpoint.
    enum class Access { readWrite, readOnly };
    AppDatabase(QString filePath, Access access);
    ~AppDatabase();
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    // Where committed writes are announced (not owned); nullptr: nowhere.
    void setChangeNotices(ChangeNotices* notices) { m_notices = notices; }
    ChangeNotices* changeNotices() const { return m_notices; }

    // Called after each opening of the connection (the owner starts the upkeep that
    // needs an open file); empty: nothing.
    void setOnOpened(std::function<void()> hook) { m_onOpened = std::move(hook); }

    // How long a write of this connection waits for another connection's write to
    // end, from its next opening on; 0: it fails at once. The default,
    // kShortBusyTimeoutMs, is the interface thread's: one merge step of the search
    // index on its worker holds the lock a few milliseconds, but on a loaded machine
    // that thread can lose its core while holding it (a sale then failed at 100 ms);
    // a sale behind a long write (an import) still fails within a second.
    static constexpr int kShortBusyTimeoutMs = 1000;
    void setBusyTimeout(int milliseconds) { m_busyTimeoutMs = milliseconds; }

    // The open connection; opens (and creates or upgrades) the file on first use.
    // A failed open leaves no connection behind, so the next call tries again.
    SQLite::Database& database();

    bool isOpen() const { return m_db != nullptr; }
    // Counts the openings of the connection: a reader of the same file opened
    // before a higher count may be reading a file that was since set aside.
    quint64 openings() const { return m_openings; }

    // {is_company_blocked, reason, code, updated_at}; 0 and nulls without a row.
    RowMap getCompanyAccessGuard();
    void setCompanyBlocked(bool blocked, const std::optional<QString>& reason = std::nullopt,
                           const std::optional<QString>& code = std::nullopt);

    // Closes the connection and deletes the file with its -wal, -shm and -journal
    // companions; throws AppException when one of them cannot be deleted.
    void resetDatabase();

    // Rows not yet sent: is_synced = 0 in the flagged tables, and the rows of the other
    // synchronised tables waiting in the change log (a sale's line counts as a row of
    // its own). What decides that unsent work exists: the banner, the logout warning,
    // a database set aside at another company's login.
    qint64 countUnsyncedRows();
    // Whether any row waits to be pushed; as quick whatever their number.
    bool hasUnsyncedRows();

    // Closes the connection and moves the file with its companions aside in the
    // same folder, under a name holding `companyId` and the date
    // ("zivora_stock.company7.20250307-140509.db"); the next open starts a fresh
    // file. Returns where the file went; throws AppException when it cannot move.
    QString setAside(qint64 companyId);

    QString getDatabaseFilePath() const;

    // Opens the file at `path` once on the calling thread, so that its creation,
    // upgrade, indexes and bookkeeping are done, then closes it. Failures are only
    // logged: the owner's own opening reports them.
    static void prepareFile(const QString& path) noexcept;

    // Closes the connection without touching the file (tests, shutdown).
    void close();

private:
    friend class UnitOfWork;
    std::unique_ptr<SQLite::Database> _initDb();
    void _closeConnection();

    std::unique_ptr<SQLite::Database> m_db;
    QString m_filePath;  // empty: from AppPaths at each use
    ChangeNotices* m_notices = nullptr;
    std::function<void()> m_onOpened;
    UnitOfWork* m_openScope = nullptr;  // the innermost unit of work still open
    Access m_access = Access::readWrite;
    quint64 m_openings = 0;
    int m_busyTimeoutMs = kShortBusyTimeoutMs;
};

}  // namespace zivora
