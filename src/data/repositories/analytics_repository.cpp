#include "data/repositories/analytics_repository.h"

#include "core/clock.h"
#include "data/database/app_database.h"

#include <QDate>

#include <map>

namespace zivora {

namespace {

// The day part of a period bound, as stored dates are compared (first 10 characters).
QString dayText(const QDateTime& at) {
    return dateTimeText(at).left(10);
}

QDate dayOf(const QDateTime& at) {
    return at.toLocalTime().date();
}

const char* const kProfitExpr =
    "COALESCE(SUM((vd.quantite * vd.prix_unitaire) - (COALESCE(p.prix_achat, 0) * "
    "vd.quantite)), 0)";

}  // namespace

AnalyticsRepository::AnalyticsRepository(AppDatabase& database) : m_database(&database) {}

WhereBuild AnalyticsRepository::_buildWhereClause(const AnalyticsFilter& filter,
                                                  bool includeClientJoin) {
    std::vector<std::string> conditions;
    WhereBuild build;

    conditions.push_back("substr(v.date, 1, 10) BETWEEN ? AND ?");
    build.args.push_back(str(dayText(filter.startDate)));
    build.args.push_back(str(dayText(filter.endDate)));

    const QString type = filter.saleType.trimmed().toUpper();
    if (type == QLatin1String(codes::saleCash) || type == QLatin1String(codes::saleCredit)) {
        conditions.push_back("v.type = ?");
        build.args.push_back(str(type));
    }

    // The client and product conditions select the matching sale ids once
    // (non-correlated IN) rather than probing per sale with EXISTS: same sales, but
    // without an index on the sale ids of the debts and lines, the per-sale probe
    // rescans those tables for every sale and takes minutes on a long history.
    if (filter.clientId && !filter.clientId->trimmed().isEmpty()) {
        conditions.push_back(includeClientJoin
                                 ? "c.id = ?"
                                 : "v.id IN (SELECT dc.vente_id FROM dettes_clients dc WHERE "
                                   "dc.client_id = ?)");
        build.args.push_back(str(filter.clientId->trimmed()));
    }

    if (filter.minTotal) {
        conditions.push_back("v.total >= ?");
        build.args.push_back(*filter.minTotal);
    }
    if (filter.maxTotal) {
        conditions.push_back("v.total <= ?");
        build.args.push_back(*filter.maxTotal);
    }

    // "%" and "_" typed by the user keep their LIKE meaning; the text is bound,
    // never spliced into the statement.
    const QString product = filter.productQuery.value_or(QString()).trimmed().toLower();
    if (!product.isEmpty()) {
        conditions.push_back(
            "v.id IN (SELECT vd2.vente_id FROM vente_details vd2 INNER JOIN produits p2 ON "
            "p2.id = vd2.produit_id WHERE LOWER(p2.nom) LIKE ?)");
        build.args.push_back(str(QLatin1Char('%') + product + QLatin1Char('%')));
    }

    build.clause = "WHERE ";
    for (size_t i = 0; i < conditions.size(); ++i) {
        if (i > 0) build.clause += " AND ";
        build.clause += conditions[i];
    }
    return build;
}

AnalyticsSummary AnalyticsRepository::loadSummary(const AnalyticsFilter& filter) const {
    SQLite::Database& db = m_database->database();
    const WhereBuild where = _buildWhereClause(filter);

    const RowMap totals = sql::queryOne(
        db,
        "SELECT COALESCE(SUM(v.total), 0) AS total_sales, COUNT(*) AS sales_count, "
        "COALESCE(AVG(v.total), 0) AS avg_ticket, "
        "COALESCE(SUM(CASE WHEN v.type = 'CREDIT' THEN v.solde_restant ELSE 0 END), 0) AS "
        "credit_remaining FROM ventes v " +
            where.clause,
        where.args);
    const RowMap profit = sql::queryOne(db,
                                        std::string("SELECT ") + kProfitExpr +
                                            " AS total_profit FROM vente_details vd "
                                            "INNER JOIN ventes v ON v.id = vd.vente_id "
                                            "LEFT JOIN produits p ON p.id = vd.produit_id " +
                                            where.clause,
                                        where.args);

    AnalyticsSummary summary;
    summary.totalSales = analytics::realValue(totals, "total_sales");
    summary.salesCount = analytics::integerValue(totals, "sales_count");
    summary.avgTicket = analytics::realValue(totals, "avg_ticket");
    summary.creditRemaining = analytics::realValue(totals, "credit_remaining");
    summary.totalProfit = analytics::realValue(profit, "total_profit");
    return summary;
}

std::vector<DailySalesPoint> AnalyticsRepository::loadDailySales(
    const AnalyticsFilter& filter) const {
    SQLite::Database& db = m_database->database();
    const WhereBuild where = _buildWhereClause(filter);

    const std::vector<RowMap> rows =
        sql::query(db,
                   "SELECT substr(v.date, 1, 10) AS day, COALESCE(SUM(v.total), 0) AS "
                   "total_sales, COUNT(*) AS sales_count FROM ventes v " +
                       where.clause + " GROUP BY substr(v.date, 1, 10) ORDER BY day ASC",
                   where.args);

    std::map<QString, double> totalsByDay;
    for (const RowMap& row : rows) {
        const auto day = row.find("day");
        if (day == row.end() || !day->is_string()) continue;
        totalsByDay[qstr(day->get<std::string>())] = analytics::realValue(row, "total_sales");
    }

    // Walk calendar days, not 24-hour steps: around a clock change a day lasts 23
    // or 25 hours and fixed steps would skip or repeat a day.
    std::vector<DailySalesPoint> points;
    const QDate last = dayOf(filter.endDate);
    for (QDate d = dayOf(filter.startDate); d.isValid() && d <= last; d = d.addDays(1)) {
        const auto it = totalsByDay.find(d.toString(QStringLiteral("yyyy-MM-dd")));
        points.push_back({d.startOfDay(), it == totalsByDay.end() ? 0.0 : it->second});
    }
    return points;
}

std::vector<TopProductMetric> AnalyticsRepository::loadTopProducts(
    const AnalyticsFilter& filter) const {
    SQLite::Database& db = m_database->database();
    WhereBuild where = _buildWhereClause(filter);
    where.args.push_back(kTopLimit);

    return sql::queryAs<TopProductMetric>(
        db,
        std::string("SELECT p.id AS product_id, p.nom AS product_name, "
                    "COALESCE(SUM(vd.quantite), 0) AS qty_sold, "
                    "COALESCE(SUM(vd.quantite * vd.prix_unitaire), 0) AS total_sales, ") +
            kProfitExpr +
            " AS total_profit FROM vente_details vd "
            "INNER JOIN ventes v ON v.id = vd.vente_id "
            "INNER JOIN produits p ON p.id = vd.produit_id " +
            where.clause + " GROUP BY p.id, p.nom ORDER BY total_sales DESC LIMIT ?",
        where.args);
}

std::vector<TopClientMetric> AnalyticsRepository::loadTopClients(
    const AnalyticsFilter& filter) const {
    SQLite::Database& db = m_database->database();
    WhereBuild where = _buildWhereClause(filter, /*includeClientJoin=*/true);
    where.args.push_back(kTopLimit);

    return sql::queryAs<TopClientMetric>(
        db,
        "SELECT c.id AS client_id, c.nom AS client_name, COUNT(v.id) AS sales_count, "
        "COALESCE(SUM(v.total), 0) AS total_sales, "
        "COALESCE(SUM(v.solde_restant), 0) AS remaining_credit FROM ventes v "
        "INNER JOIN dettes_clients dc ON dc.vente_id = v.id "
        "INNER JOIN clients c ON c.id = dc.client_id " +
            where.clause + " GROUP BY c.id, c.nom ORDER BY total_sales DESC LIMIT ?",
        where.args);
}

std::vector<Client> AnalyticsRepository::listClients() const {
    SQLite::Database& db = m_database->database();
    return sql::queryAs<Client>(db, "SELECT * FROM clients ORDER BY nom ASC");
}

}  // namespace zivora
