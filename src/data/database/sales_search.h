#pragma once

// A substring index over the sale ids and the time part of their dates, kept on
// this device only (never pushed, never exported), so that the history's search
// finds an id or a date fragment without reading every sale.
//
//   local_sales_lookup   SQLite FTS5, trigram tokenizer, external content on the
//                        view `local_sales_lookup_source` over `ventes` (rowid =
//                        the sale's rowid): id, heure (the date from its 11th
//                        character: "T10:23:45.123")
//
// The day (the date's first ten characters) is not in it: its trigrams are the
// same for every sale of a day and of a year, so they made doclists as long as the
// history, slow to read for a day's search and to merge. A date fragment is found
// through the date index instead (dateRanges): the days whose text holds it, plus
// the days where it may run on into the time.
//
// Triggers on `ventes` keep it in the transaction of every write, whoever makes
// it. An FTS5 trigram query serves `column LIKE '%abc%'` for patterns holding a
// run of three characters or more; SQLite checks each row it returns against the
// LIKE itself, so the answer is exact.
//
// Its segments are not merged inside the writes (automerge off): a merge could
// land in a sale's commit. mergeStep does that work in short transactions, on a
// worker (WriteUpkeep).
//
// A SQLite built without FTS5 (or older than 3.34) cannot keep it: the triggers
// are then removed so that writes keep working, the search reads the history
// instead, and a later open with FTS5 rebuilds the index.

#include <QString>

#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace zivora::sales_search {

// Raised whenever the table or its triggers change: a file carrying another
// version is rebuilt from the sales.
constexpr int kVersion = 2;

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

// Prefixes of `ventes.date` whose text dates hold every sale whose LOWER(date) LIKE
// '%term%' for this lower-cased term, and maybe others (the caller checks the
// LIKE): the days whose own text holds the term, and, where a day's end starts the
// term, that day followed by the rest of the term. A term with a LIKE wildcard gets
// the empty prefix (every text date). Dates stored as blobs are not covered.
// Reads the date index once per day of the history.
std::vector<std::string> datePrefixes(SQLite::Database& db, const QString& term);

// Merges a bounded part of the index's segments (about `pages` pages written), in
// the caller's transaction or its own. False when there was nothing left to merge.
bool mergeStep(SQLite::Database& db, int pages);

}  // namespace zivora::sales_search
