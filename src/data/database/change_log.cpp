#include "data/database/change_log.h"

#include "data/database/sql.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace zivora::changelog {

const std::vector<std::string>& loggedTables() {
    static const std::vector<std::string> tables = {"vente_details", "fournisseurs", "clients"};
    return tables;
}

namespace {

// The rows a log created over existing tables starts with, in their table's order.
// Builds before the log pushed every line of every sale at every push: the lines of a
// sale the service acknowledged went with it and are not sent again (a long history
// would otherwise wait in the log as millions of unsent lines).
std::string firstFill(SQLite::Database& db, const std::string& table) {
    const std::string head =
        "INSERT INTO sync_change_log (table_name, row_id) SELECT '" + table + "', ";
    if (table != "vente_details")
        return head + "id FROM " + sql::quoteIdentifier(table) +
               " WHERE id IS NOT NULL ORDER BY rowid";
    // With the lines' index by sale, each sale is looked up once rather than once per line
    // (the same rows, half the work at a million sales).
    SQLite::Statement index(db,
                            "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = "
                            "'idx_vente_details_vente'");
    if (index.executeStep())
        return head +
               "d.id FROM (SELECT DISTINCT vente_id AS sale FROM vente_details) u CROSS JOIN "
               "vente_details d ON d.vente_id = u.sale WHERE d.id IS NOT NULL AND NOT EXISTS "
               "(SELECT 1 FROM ventes v WHERE v.id = u.sale AND v.is_synced = 1) ORDER BY "
               "d.rowid";
    return head +
           "id FROM vente_details WHERE id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM ventes v "
           "WHERE v.id = vente_details.vente_id AND v.is_synced = 1) ORDER BY rowid";
}

}  // namespace

bool isInstalled(SQLite::Database& db) {
    return sql::tableExists(db, kLogTable);
}

void install(SQLite::Database& db) {
    const bool isNew = !isInstalled(db);
    // AUTOINCREMENT: a seq is never reused, so "nothing logged after the seq collected"
    // holds even while an overlapping synchronisation clears entries.
    db.exec(
        "CREATE TABLE IF NOT EXISTS sync_change_log (\n"
        "  seq INTEGER PRIMARY KEY AUTOINCREMENT,\n"
        "  table_name TEXT NOT NULL,\n"
        "  row_id TEXT NOT NULL\n"
        ")");
    db.exec(
        "CREATE INDEX IF NOT EXISTS idx_sync_change_log_row ON sync_change_log (table_name, "
        "row_id, seq)");
    // A push reads the oldest entries of one table in parts, whatever the log's length.
    db.exec(
        "CREATE INDEX IF NOT EXISTS idx_sync_change_log_table_seq ON sync_change_log "
        "(table_name, seq)");
    for (const std::string& table : loggedTables()) {
        const std::string quoted = sql::quoteIdentifier(table);
        const std::string body =
            " ON " + quoted +
            " WHEN NOT EXISTS (SELECT 1 FROM sync_change_log WHERE seq = 0)"
            " BEGIN INSERT INTO sync_change_log (table_name, row_id) VALUES ('" +
            table + "', NEW.id); END";
        db.exec("CREATE TRIGGER IF NOT EXISTS " +
                sql::quoteIdentifier("sync_log_" + table + "_ins") + " AFTER INSERT" + body);
        db.exec("CREATE TRIGGER IF NOT EXISTS " +
                sql::quoteIdentifier("sync_log_" + table + "_upd") + " AFTER UPDATE" + body);
        if (isNew) db.exec(firstFill(db, table));
    }
}

std::int64_t countLoggedRows(SQLite::Database& db) {
    if (!isInstalled(db)) return 0;
    std::int64_t total = 0;
    for (const std::string& table : loggedTables())
        total += db.execAndGet(
                       "SELECT COUNT(*) FROM (SELECT DISTINCT row_id FROM "
                       "sync_change_log WHERE table_name = '" +
                       table + "' AND seq > 0) l WHERE EXISTS (SELECT 1 FROM " +
                       sql::quoteIdentifier(table) + " t WHERE t.id = l.row_id)")
                     .getInt64();
    return total;
}

bool hasLoggedRows(SQLite::Database& db) {
    if (!isInstalled(db)) return false;
    for (const std::string& table : loggedTables())
        if (db.execAndGet("SELECT EXISTS (SELECT 1 FROM sync_change_log l WHERE table_name = '" +
                          table + "' AND seq > 0 AND EXISTS (SELECT 1 FROM " +
                          sql::quoteIdentifier(table) + " t WHERE t.id = l.row_id))")
                .getInt() != 0)
            return true;
    return false;
}

void setApplyingReceived(SQLite::Database& db, bool on) {
    db.exec(
        on ? "INSERT OR IGNORE INTO sync_change_log (seq, table_name, row_id) VALUES (0, '', '')"
           : "DELETE FROM sync_change_log WHERE seq = 0");
}

}  // namespace zivora::changelog
