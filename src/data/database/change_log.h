#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace zivora::changelog {

// The synchronised tables without an is_synced flag, in push order. Their local
// changes are logged in "sync_change_log" so that a push can carry only those rows.
const std::vector<std::string>& loggedTables();

constexpr const char* kLogTable = "sync_change_log";

// Creates the log and its triggers when missing (every open, as the indexes are).
// A log created over tables that already hold rows starts with every one of them,
// so the first push after an upgrade carries them all once. Call inside the opening
// transaction.
//
// Why triggers rather than the repositories: every write path is covered, also
// future ones and the service's own repairs of local rows, and a file opened by an
// older release keeps logging (its writes go up with the next delta push).
void install(SQLite::Database& db);

// Whether this connection's file has the log (a newer release's file may not).
bool isInstalled(SQLite::Database& db);

// Rows of the logged tables waiting in the log, each counted once however often it
// changed; rows deleted since (nothing left to send) are not counted. 0 without a log.
std::int64_t countLoggedRows(SQLite::Database& db);
// Whether countLoggedRows would be above 0, without counting.
bool hasLoggedRows(SQLite::Database& db);

// Rows the service sent are not local changes: while this is on, inside the open
// transaction, the triggers write nothing. Turn it off before that transaction
// commits; a rollback turns it off by itself. The marker is the log row of seq 0.
void setApplyingReceived(SQLite::Database& db, bool on);

}  // namespace zivora::changelog
