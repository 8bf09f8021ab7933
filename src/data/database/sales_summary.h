#pragma once

// Per-day sums of the sales and of their lines, kept on this device only (never
// pushed, never pulled) so that the reports of a long period read a few hundred
// rows instead of every sale line.
//
// Triggers on `ventes` and `vente_details` keep the sums in the transaction of
// every write, whoever makes it: a sale, a refund, a debt payment, a pulled or a
// deleted row. Amounts are summed in whole millionths of a gourde, so adding and
// later removing a row leaves exactly what was there (no floating drift), and a
// sum rebuilt from the lines is the same as one kept row by row.
//
//   local_sales_days          (day, type): sales, Σ total, Σ solde_restant
//   local_sales_day_products  (day, type, produit_id): lines, Σ quantite,
//                             Σ quantite × prix_unitaire
//   local_sales_month_products  the same by month (first seven characters of `day`),
//                             kept from the day rows
//   local_sales_day_clients   (day, type, client_id): sales, Σ total, Σ solde_restant
//                             of the sales each client's debts name
//
// `day` is the first ten characters of the sale's stored date, so a range of
// stored text on the sale date selects the same sales as the same range on `day`.

#include <memory>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace zivora {
class AppDatabase;
}

namespace zivora::sales_summary {

// Raised whenever the tables, the triggers or what they sum change: a file
// carrying another version is rebuilt from its lines.
constexpr int kVersion = 2;

// Up to this many sales, a stale summary is rebuilt at once when the file opens
// (well under a second); a longer history is rebuilt a day at a time afterwards
// (rebuildNextDay), so that opening a big shop's file never stalls the window.
constexpr int kInlineRebuildSales = 5000;

// Makes the tables, and when they are missing, of another version or without
// their triggers (a file written by an older build, or restored from an export),
// recreates the tables and the triggers and rebuilds the sums: at once for a
// history of up to `inlineLimit` sales, otherwise marks the rebuild pending. Run
// inside the transaction that opens the file.
void ensure(SQLite::Database& db, int inlineLimit = kInlineRebuildSales);

// Whether every sum is there (no rebuild pending): only then may a report read the
// summary; until then it reads the lines.
bool isComplete(SQLite::Database& db);

// Rebuilds the sums of the newest day not yet rebuilt, in one unit of work (its own
// transaction, or a savepoint of one already open); false once nothing is pending. The triggers
// keep every day current meanwhile: a day rebuilt is right, and a day still to come
// is replaced whole when its turn comes.
bool rebuildNextDay(AppDatabase& database);

// The product rows of the days [fromDay, toDayExclusive) ("2025-03-01"): the whole months of the
// period from the month rows, its ends from the day rows; each row holds type, produit_id,
// line_count, quantity and revenue_micro, to be summed by the caller. Bind `args`
// in order, before the caller's own.
struct ProductRows {
    std::string sql;
    std::vector<std::string> args;
};
ProductRows productRows(const std::string& fromDay, const std::string& toDayExclusive);

// Recomputes every sum from the sales and their lines, at once.
void rebuild(SQLite::Database& db);

// Whether the tables, the triggers and every sum are there: nothing left for
// ensureWhole to do.
bool isReady(SQLite::Database& db);
// The product sums of every line, read in one pass and held in memory: only reads, so a
// connection of its own may make them beside a writer (the preparation reads them while
// the indexes are built). Null when a value is not of the type the sums assume.
struct ProductSums;
std::shared_ptr<const ProductSums> readProductSums(SQLite::Database& db);

// As ensure, but the sums are rebuilt at once whatever the history's length, and a
// pending rebuild is finished: for a worker preparing the file before it opens.
// `read`: product sums read beforehand from the same rows, or null to read them here.
void ensureWhole(SQLite::Database& db, const ProductSums* read = nullptr);

}  // namespace zivora::sales_summary
