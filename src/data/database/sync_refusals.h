#pragma once

// Rows the web service refused at a push, with its reason, kept on this device
// only (never pushed, never exported) so that the screens can show why a row stays
// unsent ("Un produit porte déjà ce nom : Riz.") until an edit makes it acceptable.
//
//   local_sync_refusals   table_name, row_id (text form), reason, refused_at
//
// The refused row itself stays pending as it was; an answer that takes it, or its
// removal, drops its refusal.

#include <QHash>
#include <QString>

#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace zivora::sync_refusals {

// Makes the table when missing. Run inside the transaction that opens the file.
void ensure(SQLite::Database& db);

// The latest refusal of a row replaces the one before.
void record(SQLite::Database& db, const std::string& table, const std::string& rowId,
            const QString& reason, const QString& at);
void clear(SQLite::Database& db, const std::string& table, const std::string& rowId);
// Drops the refusals of rows of `table` that no longer exist.
void forgetRemovedRows(SQLite::Database& db, const std::string& table);

bool isRefused(SQLite::Database& db, const std::string& table, const std::string& rowId);

// The tables that have refused rows.
std::vector<std::string> tables(SQLite::Database& db);

// The refused rows of `table`: id in text form -> reason.
QHash<QString, QString> reasons(SQLite::Database& db, const std::string& table);

}  // namespace zivora::sync_refusals
