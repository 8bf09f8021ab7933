/*
 * Keeps at most one refusal per table and row id in a local table. record upserts it, clear and
 * forgetRemovedRows delete it, and isRefused, tables and reasons read it back. Each call prepares
 * a statement of its own, and ensure must have run on the file before any of the others.
 */
#include "data/database/sync_refusals.h"

#include "data/database/sql.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace zivora::sync_refusals {

void ensure(SQLite::Database& db) {
    // WITHOUT ROWID with the composite primary key stores rows by that key and allows one row per
    // table and row id.
    db.exec(
        "CREATE TABLE IF NOT EXISTS local_sync_refusals (\n"
        "  table_name TEXT NOT NULL,\n"
        "  row_id TEXT NOT NULL,\n"
        "  reason TEXT NOT NULL,\n"
        "  refused_at TEXT NOT NULL,\n"
        "  PRIMARY KEY (table_name, row_id)\n"
        ") WITHOUT ROWID");
}

void record(SQLite::Database& db, const std::string& table, const std::string& rowId,
            const QString& reason, const QString& at) {
    // INSERT OR REPLACE deletes any earlier row with the same key, so the reason and time kept are
    // the latest.
    SQLite::Statement upsert(db,
                             "INSERT OR REPLACE INTO local_sync_refusals (table_name, row_id, "
                             "reason, refused_at) VALUES (?, ?, ?, ?)");
    upsert.bind(1, table);
    upsert.bind(2, rowId);
    upsert.bind(3, reason.toStdString());
    upsert.bind(4, at.toStdString());
    upsert.exec();
}

void clear(SQLite::Database& db, const std::string& table, const std::string& rowId) {
    // Deleting a row that has no refusal changes nothing and does not fail.
    SQLite::Statement remove(db,
                             "DELETE FROM local_sync_refusals WHERE table_name = ? AND row_id = ?");
    remove.bind(1, table);
    remove.bind(2, rowId);
    remove.exec();
}

void forgetRemovedRows(SQLite::Database& db, const std::string& table) {
    // Ids are compared in their text form, as the refusal keeps them.
    SQLite::Statement remove(db,
                             "DELETE FROM local_sync_refusals WHERE table_name = ? AND "
                             "row_id NOT IN (SELECT CAST(id AS TEXT) FROM " +
                                 sql::quoteIdentifier(table) + ")");
    // The table name is quoted into the text while the refusal's table column is bound; an integer
    // id 42 matches the stored "42" through the cast.
    remove.bind(1, table);
    remove.exec();
}

bool isRefused(SQLite::Database& db, const std::string& table, const std::string& rowId) {
    SQLite::Statement q(db,
                        "SELECT 1 FROM local_sync_refusals WHERE table_name = ? AND row_id = ?");
    q.bind(1, table);
    q.bind(2, rowId);
    // True as soon as one matching row exists.
    return q.executeStep();
}

std::vector<std::string> tables(SQLite::Database& db) {
    std::vector<std::string> out;
    // DISTINCT lists each table once however many of its rows were refused.
    SQLite::Statement q(db, "SELECT DISTINCT table_name FROM local_sync_refusals");
    while (q.executeStep()) out.push_back(q.getColumn(0).getString());
    return out;
}

QHash<QString, QString> reasons(SQLite::Database& db, const std::string& table) {
    QHash<QString, QString> out;
    SQLite::Statement q(db, "SELECT row_id, reason FROM local_sync_refusals WHERE table_name = ?");
    q.bind(1, table);
    // The primary key makes ids unique per table, so no insert overwrites another.
    while (q.executeStep())
        out.insert(QString::fromStdString(q.getColumn(0).getString()),
                   QString::fromStdString(q.getColumn(1).getString()));
    return out;
}

}  // namespace zivora::sync_refusals
