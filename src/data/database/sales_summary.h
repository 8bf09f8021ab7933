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
//
// `day` is the first ten characters of the sale's stored date, so a range of
// stored text on the sale date selects the same sales as the same range on `day`.

namespace SQLite {
class Database;
}

namespace zivora::sales_summary {

// Raised whenever the tables, the triggers or what they sum change: a file
// carrying another version is rebuilt from its lines.
constexpr int kVersion = 1;

// Makes the tables, and when they are missing, of another version or without
// their triggers (a file written by an older build, or restored from an export),
// recreates the triggers and rebuilds the sums from the lines. Run inside the
// transaction that opens the file.
void ensure(SQLite::Database& db);

// Recomputes every sum from the sales and their lines.
void rebuild(SQLite::Database& db);

}  // namespace zivora::sales_summary
