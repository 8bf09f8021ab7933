#pragma once

// A substring index over the sale ids and dates, kept on this device only (never
// pushed, never exported), so that the history's search finds an id or a date
// fragment without reading every sale.
//
//   local_sales_search   SQLite FTS5, trigram tokenizer, external content on
//                        `ventes` (rowid = the sale's rowid): id, date
//
// Triggers on `ventes` keep it in the transaction of every write, whoever makes
// it. An FTS5 trigram query serves `column LIKE '%abc%'` for patterns holding a
// run of three characters or more; SQLite checks each row it returns against the
// LIKE itself, so the answer is exact.
//
// A SQLite built without FTS5 (or older than 3.34) cannot keep it: the triggers
// are then removed so that writes keep working, the search reads the history
// instead, and a later open with FTS5 rebuilds the index.

#include <QString>

namespace SQLite {
class Database;
}

namespace zivora::sales_search {

// Raised whenever the table or its triggers change: a file carrying another
// version is rebuilt from the sales.
constexpr int kVersion = 1;

// Makes the index and its triggers, rebuilding it when it is missing, of another
// version or without its triggers. Run inside the transaction that opens the file
// (after `sales_summary::ensure`, which makes `local_meta`).
void ensure(SQLite::Database& db);

// True when ensure would rebuild the index (this SQLite can keep it, and it is
// missing, of another version or without its triggers).
bool needsRebuild(SQLite::Database& db);

// True when the index is in step with `ventes` (its triggers are in place).
bool isAvailable(SQLite::Database& db);

// True when an FTS5 trigram LIKE can use the index for this lower-cased term: it
// holds three characters in a row that are neither '%' nor '_'.
bool canServe(const QString& term);

}  // namespace zivora::sales_search
