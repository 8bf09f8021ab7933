#include "data/database/sales_summary.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>
#include <vector>

namespace zivora::sales_summary {

namespace {

const char* const kDaysTable =
    "CREATE TABLE IF NOT EXISTS local_sales_days (\n"
    "  day TEXT NOT NULL,\n"
    "  type TEXT NOT NULL,\n"
    "  sales_count INTEGER NOT NULL,\n"
    "  total_micro INTEGER NOT NULL,\n"
    "  remaining_micro INTEGER NOT NULL,\n"
    "  PRIMARY KEY (day, type)\n"
    ")";

const char* const kProductsTable =
    "CREATE TABLE IF NOT EXISTS local_sales_day_products (\n"
    "  day TEXT NOT NULL,\n"
    "  type TEXT NOT NULL,\n"
    "  produit_id TEXT NOT NULL,\n"
    "  line_count INTEGER NOT NULL,\n"
    "  quantity INTEGER NOT NULL,\n"
    "  revenue_micro INTEGER NOT NULL,\n"
    "  PRIMARY KEY (day, type, produit_id)\n"
    ")";

const char* const kMetaTable =
    "CREATE TABLE IF NOT EXISTS local_meta (key TEXT PRIMARY KEY, value TEXT)";

const char* const kVersionKey = "sales_summary_version";

// An amount in whole millionths of a gourde.
std::string micro(const std::string& amount) {
    return "CAST(ROUND((" + amount + ") * 1000000.0) AS INTEGER)";
}

const char* const kAddToDays =
    " ON CONFLICT (day, type) DO UPDATE SET sales_count = sales_count + excluded.sales_count, "
    "total_micro = total_micro + excluded.total_micro, "
    "remaining_micro = remaining_micro + excluded.remaining_micro;\n";

const char* const kAddToProducts =
    " ON CONFLICT (day, type, produit_id) DO UPDATE SET "
    "line_count = line_count + excluded.line_count, quantity = quantity + excluded.quantity, "
    "revenue_micro = revenue_micro + excluded.revenue_micro;\n";

// Adds (sign "") or takes away (sign "-") one sale row, as `row` (NEW or OLD) holds
// it, with the lines that name it.
std::string saleRow(const std::string& row, const std::string& sign) {
    return "INSERT INTO local_sales_days (day, type, sales_count, total_micro, remaining_micro) "
           "VALUES (substr(" +
           row + ".date, 1, 10), " + row + ".type, " + sign + "1, " + sign + micro(row + ".total") +
           ", " + sign + micro(row + ".solde_restant") + ")" + kAddToDays +
           "INSERT INTO local_sales_day_products (day, type, produit_id, line_count, quantity, "
           "revenue_micro) SELECT substr(" +
           row + ".date, 1, 10), " + row + ".type, d.produit_id, " + sign + "COUNT(*), " + sign +
           "SUM(d.quantite), " + sign + "SUM(" + micro("d.quantite * d.prix_unitaire") +
           ") FROM vente_details d WHERE d.vente_id = " + row + ".id GROUP BY d.produit_id" +
           kAddToProducts;
}

// Adds or takes away one line, under the day and type of the sale it names (a line
// whose sale is not here counts nowhere, as in the reports' join).
std::string lineRow(const std::string& row, const std::string& sign) {
    return "INSERT INTO local_sales_day_products (day, type, produit_id, line_count, quantity, "
           "revenue_micro) SELECT substr(v.date, 1, 10), v.type, " +
           row + ".produit_id, " + sign + "1, " + sign + row + ".quantite, " + sign +
           micro(row + ".quantite * " + row + ".prix_unitaire") +
           " FROM ventes v WHERE v.id = " + row + ".vente_id" + kAddToProducts;
}

struct Trigger {
    const char* name;
    std::string sql;
};

const std::vector<Trigger>& triggers() {
    // Recursive triggers are on for the connection (see AppDatabase), so a row that
    // INSERT OR REPLACE removes also goes through the delete triggers.
    static const std::vector<Trigger> defs = {
        {"local_summary_sale_insert",
         "CREATE TRIGGER local_summary_sale_insert AFTER INSERT ON ventes BEGIN\n" +
             saleRow("NEW", "") + "END"},
        {"local_summary_sale_delete",
         "CREATE TRIGGER local_summary_sale_delete AFTER DELETE ON ventes BEGIN\n" +
             saleRow("OLD", "-") + "END"},
        {"local_summary_sale_update",
         "CREATE TRIGGER local_summary_sale_update AFTER UPDATE OF id, type, total, "
         "solde_restant, date ON ventes BEGIN\n" +
             saleRow("OLD", "-") + saleRow("NEW", "") + "END"},
        {"local_summary_line_insert",
         "CREATE TRIGGER local_summary_line_insert AFTER INSERT ON vente_details BEGIN\n" +
             lineRow("NEW", "") + "END"},
        {"local_summary_line_delete",
         "CREATE TRIGGER local_summary_line_delete AFTER DELETE ON vente_details BEGIN\n" +
             lineRow("OLD", "-") + "END"},
        {"local_summary_line_update",
         "CREATE TRIGGER local_summary_line_update AFTER UPDATE OF vente_id, produit_id, "
         "quantite, prix_unitaire ON vente_details BEGIN\n" +
             lineRow("OLD", "-") + lineRow("NEW", "") + "END"},
    };
    return defs;
}

bool isCurrent(SQLite::Database& db) {
    int present = 0;
    {
        SQLite::Statement names(db, "SELECT name FROM sqlite_master WHERE type = 'trigger'");
        while (names.executeStep()) {
            const std::string name = names.getColumn(0).getString();
            for (const Trigger& t : triggers())
                if (name == t.name) ++present;
        }
    }
    if (present != static_cast<int>(triggers().size())) return false;
    SQLite::Statement version(db, "SELECT value FROM local_meta WHERE key = ?");
    version.bind(1, kVersionKey);
    return version.executeStep() && version.getColumn(0).getString() == std::to_string(kVersion);
}

}  // namespace

void rebuild(SQLite::Database& db) {
    db.exec("DELETE FROM local_sales_days");
    db.exec("DELETE FROM local_sales_day_products");
    db.exec(
        "INSERT INTO local_sales_days (day, type, sales_count, total_micro, remaining_micro) "
        "SELECT substr(date, 1, 10), type, COUNT(*), SUM(" +
        micro("total") + "), SUM(" + micro("solde_restant") +
        ") FROM ventes GROUP BY substr(date, 1, 10), type");
    db.exec(
        "INSERT INTO local_sales_day_products (day, type, produit_id, line_count, quantity, "
        "revenue_micro) SELECT substr(v.date, 1, 10), v.type, d.produit_id, COUNT(*), "
        "SUM(d.quantite), SUM(" +
        micro("d.quantite * d.prix_unitaire") +
        ") FROM vente_details d INNER JOIN ventes v ON v.id = d.vente_id "
        "GROUP BY substr(v.date, 1, 10), v.type, d.produit_id");
}

void ensure(SQLite::Database& db) {
    db.exec(kDaysTable);
    db.exec(kProductsTable);
    db.exec(kMetaTable);
    if (isCurrent(db)) return;
    for (const Trigger& t : triggers()) db.exec(std::string("DROP TRIGGER IF EXISTS ") + t.name);
    for (const Trigger& t : triggers()) db.exec(t.sql);
    rebuild(db);
    SQLite::Statement mark(db, "INSERT OR REPLACE INTO local_meta (key, value) VALUES (?, ?)");
    mark.bind(1, kVersionKey);
    mark.bind(2, std::to_string(kVersion));
    mark.exec();
}

}  // namespace zivora::sales_summary
