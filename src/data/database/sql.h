#pragma once

#include "data/database/row_map.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <memory>
#include <string>
#include <vector>

namespace zivora::sql {

using Params = std::vector<RowMap>;

// "name" with inner quotes doubled: safe for any table or column name.
std::string quoteIdentifier(const std::string& name);

// Binds a scalar JSON value (null, bool, integer, real, text) at a 1-based index.
// Objects and arrays are bound as their JSON text.
void bindValue(SQLite::Statement& stmt, int index, const RowMap& value);
void bindAll(SQLite::Statement& stmt, const Params& params);

// The current row as an object keyed by column name, in column order.
RowMap readRow(SQLite::Statement& stmt);

// Prepared statements kept across calls on a connection that asked for it: preparing
// a write on a table with triggers compiles every trigger's program again, which
// costs more than the write itself. Kept by SQL text (a bounded number); a statement
// already in use (a nested call with the same text, another thread) gets a fresh one.
// The connection's owner drops the cache before closing the connection.
void keepStatements(SQLite::Database& db);
void dropStatements(SQLite::Database& db);

// A statement for one use: the connection's kept one when it keeps them (handed back
// reset, its bindings cleared), otherwise prepared for this use alone.
class StatementLease {
public:
    StatementLease(SQLite::Database& db, const std::string& sql);
    ~StatementLease();
    StatementLease(const StatementLease&) = delete;
    StatementLease& operator=(const StatementLease&) = delete;

    SQLite::Statement& operator*() { return *m_statement; }
    SQLite::Statement* operator->() { return m_statement; }

private:
    SQLite::Statement* m_statement = nullptr;
    std::unique_ptr<SQLite::Statement> m_own;  // when not kept
    bool* m_inUse = nullptr;                   // the kept entry's flag
};

std::vector<RowMap> query(SQLite::Database& db, const std::string& sql, const Params& params = {});
// Every row read straight into a record with T::fromMap.
template <typename T>
std::vector<T> queryAs(SQLite::Database& db, const std::string& sql, const Params& params = {}) {
    StatementLease stmt(db, sql);
    bindAll(*stmt, params);
    std::vector<T> out;
    while (stmt->executeStep()) out.push_back(T::fromMap(readRow(*stmt)));
    return out;
}

// First row, or a null value when there is none.
RowMap queryOne(SQLite::Database& db, const std::string& sql, const Params& params = {});
// Runs one statement and returns the number of changed rows.
int execute(SQLite::Database& db, const std::string& sql, const Params& params = {});

enum class OnConflict { abort, replace, ignore };

// INSERT of every key of an object row; identifiers quoted, values bound.
void insertRow(SQLite::Database& db, const std::string& table, const RowMap& row,
               OnConflict conflict = OnConflict::abort);

// UPDATE table SET key = ? ... WHERE <where>; returns the number of changed rows.
int updateRow(SQLite::Database& db, const std::string& table, const RowMap& values,
              const std::string& where, const Params& whereParams);

// Column names in table order, from PRAGMA table_info (empty when no such table).
std::vector<std::string> tableColumns(SQLite::Database& db, const std::string& table);

bool tableExists(SQLite::Database& db, const std::string& table);

}  // namespace zivora::sql
