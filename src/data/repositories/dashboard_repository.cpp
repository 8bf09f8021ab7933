#include "data/repositories/dashboard_repository.h"

#include "core/clock.h"
#include "data/database/app_database.h"
#include "data/database/sales_summary.h"
#include "data/database/sql.h"

#include <QDate>

namespace zivora {

namespace {

RowMap totalOf(SQLite::Database& db, const std::string& statement, const sql::Params& params = {}) {
    const RowMap row = sql::queryOne(db, statement, params);
    if (!row.is_object()) return RowMap(0);
    const auto it = row.find("total");
    return it == row.end() ? RowMap(0) : *it;
}

double realOf(const RowMap& v) {
    return v.is_number() ? v.get<double>() : 0.0;
}

qint64 integerOf(const RowMap& v) {
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_number()) return static_cast<qint64>(v.get<double>());
    return 0;
}

// YYYY-MM of the local date; the year keeps at least four digits.
QString monthKey(const QDate& date) {
    return QStringLiteral("%1-%2")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'));
}

}  // namespace

DashboardRepository::DashboardRepository(AppDatabase& database) : m_database(&database) {}

DashboardStats DashboardRepository::loadStats() const {
    SQLite::Database& db = m_database->database();
    DashboardStats stats;

    const QDate today = nowLocal().date();

    stats.stockValue = realOf(
        totalOf(db, "SELECT COALESCE(SUM(prix_achat * quantite_stock), 0) AS total FROM produits"));
    stats.productCount = integerOf(totalOf(db, "SELECT COUNT(*) AS total FROM produits"));
    stats.supplierCount = integerOf(totalOf(db, "SELECT COUNT(*) AS total FROM fournisseurs"));

    // From the per-day sales summary (a few rows a day): a range of days there holds
    // the same sales as that range of stored text on their dates ("2025-03" <= day <
    // "2025-04" holds exactly the dates that start with "2025-03"). While the summary
    // is being rebuilt, from the sales themselves.
    const bool summary = sales_summary::isComplete(db);
    const QString day = nowText().left(10);
    const QDate nextDay = QDate::fromString(day, Qt::ISODate).addDays(1);
    const QString dayEnd = nextDay.isValid() ? nextDay.toString(Qt::ISODate) : day;
    const char* const rangeSum =
        summary
            ? "SELECT COALESCE(SUM(total_micro), 0) / 1000000.0 AS total FROM local_sales_days "
              "WHERE day >= ? AND day < ?"
            : "SELECT COALESCE(SUM(total), 0) AS total FROM ventes WHERE date >= ? AND date < ?";
    stats.todaySales = realOf(totalOf(db, rangeSum, {RowMap(str(day)), RowMap(str(dayEnd))}));
    const QDate monthStart(today.year(), today.month(), 1);
    stats.monthSales = realOf(totalOf(
        db, rangeSum,
        {RowMap(str(monthKey(monthStart))), RowMap(str(monthKey(monthStart.addMonths(1))))}));
    stats.clientCredit = realOf(
        totalOf(db, summary ? "SELECT COALESCE(SUM(remaining_micro), 0) / 1000000.0 AS total FROM "
                              "local_sales_days WHERE type = 'CREDIT'"
                            : "SELECT COALESCE(SUM(solde_restant), 0) AS total FROM ventes "
                              "WHERE type = 'CREDIT'"));
    stats.supplierDebt = realOf(
        totalOf(db, "SELECT COALESCE(SUM(solde_restant), 0) AS total FROM dettes_fournisseurs"));
    return stats;
}

}  // namespace zivora
