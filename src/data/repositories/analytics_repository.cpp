#include "data/repositories/analytics_repository.h"

#include "core/clock.h"
#include "data/database/app_database.h"
#include "data/database/sales_summary.h"

#include <QDate>

#include <map>

namespace zivora {

namespace {

// The day part of a period bound, as stored dates are compared (first 10 characters).
QString dayText(const QDateTime& at) {
    return dateTimeText(at).left(10);
}

// The first stored text past a whole day: a range on the raw column keeps the date
// index usable, where substr(date, 1, 10) would read every sale.
QString dayAfterText(const QDateTime& at) {
    const QDate day = QDate::fromString(dayText(at), Qt::ISODate);
    return day.isValid() ? day.addDays(1).toString(Qt::ISODate) : dayText(at);
}

QDate dayOf(const QDateTime& at) {
    return at.toLocalTime().date();
}

// Whether the per-day summary answers this filter: it knows the day and the type
// of each sale, not its client, its total or its products; and it must be whole
// (not in the middle of a rebuild).
bool summaryServes(SQLite::Database& db, const AnalyticsFilter& filter) {
    return sales_summary::isComplete(db) &&
           !(filter.clientId && !filter.clientId->trimmed().isEmpty()) && !filter.minTotal &&
           !filter.maxTotal && filter.productQuery.value_or(QString()).trimmed().isEmpty();
}

// The period and type of a filter on the summary tables (aliased s): the same
// bounds as on the sales, since `day` is the first ten characters of their date.
WhereBuild summaryWhere(const AnalyticsFilter& filter) {
    WhereBuild build;
    build.clause = "WHERE s.day >= ? AND s.day < ?";
    build.args.push_back(str(dayText(filter.startDate)));
    build.args.push_back(str(dayAfterText(filter.endDate)));
    const QString type = filter.saleType.trimmed().toUpper();
    if (type == QLatin1String(codes::saleCash) || type == QLatin1String(codes::saleCredit)) {
        build.clause += " AND s.type = ?";
        build.args.push_back(str(type));
    }
    return build;
}

// The per-product rows of a filter's period (whole months from the month rows, the
// ends from the day rows) and its type: "FROM (...) s [WHERE s.type = ?]".
WhereBuild summaryProductRows(const AnalyticsFilter& filter) {
    const sales_summary::ProductRows rows = sales_summary::productRows(
        str(dayText(filter.startDate)), str(dayAfterText(filter.endDate)));
    WhereBuild build;
    build.clause = "FROM (" + rows.sql + ") s";
    for (const std::string& arg : rows.args) build.args.push_back(arg);
    const QString type = filter.saleType.trimmed().toUpper();
    if (type == QLatin1String(codes::saleCash) || type == QLatin1String(codes::saleCredit)) {
        build.clause += " WHERE s.type = ?";
        build.args.push_back(str(type));
    }
    return build;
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

    conditions.push_back("v.date >= ? AND v.date < ?");
    build.args.push_back(str(dayText(filter.startDate)));
    build.args.push_back(str(dayAfterText(filter.endDate)));

    const QString type = filter.saleType.trimmed().toUpper();
    if (type == QLatin1String(codes::saleCash) || type == QLatin1String(codes::saleCredit)) {
        conditions.push_back("v.type = ?");
        build.args.push_back(str(type));
    }

    // The client and product conditions select the matching sale ids once
    // (non-correlated IN, through the client and product indexes) rather than
    // probing every sale of the period with EXISTS.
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
        // From the matching products to their lines, so the product index is used
        // rather than every line read and its product looked up.
        conditions.push_back(
            "v.id IN (SELECT vd2.vente_id FROM vente_details vd2 WHERE vd2.produit_id IN "
            "(SELECT p2.id FROM produits p2 WHERE LOWER(p2.nom) LIKE ?))");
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
    if (summaryServes(db, filter)) {
        const WhereBuild where = summaryWhere(filter);
        const RowMap totals = sql::queryOne(
            db,
            "SELECT COALESCE(SUM(s.total_micro), 0) AS total_micro, "
            "COALESCE(SUM(s.sales_count), 0) AS sales_count, "
            "COALESCE(SUM(CASE WHEN s.type = 'CREDIT' THEN s.remaining_micro ELSE 0 END), 0) "
            "AS remaining_micro FROM local_sales_days s " +
                where.clause,
            where.args);
        const WhereBuild products = summaryProductRows(filter);
        const RowMap profit = sql::queryOne(
            db,
            "SELECT COALESCE(SUM(s.revenue_micro / 1000000.0 - COALESCE(p.prix_achat, 0) * "
            "s.quantity), 0) AS total_profit FROM (SELECT s.produit_id, "
            "SUM(s.revenue_micro) AS revenue_micro, SUM(s.quantity) AS quantity " +
                products.clause +
                " GROUP BY s.produit_id) s LEFT JOIN produits p ON p.id = s.produit_id",
            products.args);
        AnalyticsSummary summary;
        summary.totalSales = analytics::realValue(totals, "total_micro") / 1000000.0;
        summary.salesCount = analytics::integerValue(totals, "sales_count");
        summary.avgTicket = summary.salesCount > 0
                                ? summary.totalSales / static_cast<double>(summary.salesCount)
                                : 0.0;
        summary.creditRemaining = analytics::realValue(totals, "remaining_micro") / 1000000.0;
        summary.totalProfit = analytics::realValue(profit, "total_profit");
        return summary;
    }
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

    const WhereBuild summary = summaryWhere(filter);
    const std::vector<RowMap> rows =
        summaryServes(db, filter)
            ? sql::query(db,
                         "SELECT s.day AS day, SUM(s.total_micro) / 1000000.0 AS total_sales "
                         "FROM local_sales_days s " +
                             summary.clause + " GROUP BY s.day HAVING SUM(s.sales_count) > 0",
                         summary.args)
            : sql::query(db,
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
    if (summaryServes(db, filter)) {
        WhereBuild where = summaryProductRows(filter);
        where.args.push_back(kTopLimit);
        // A product counts once it has a line in the period, as in the join on lines.
        return sql::queryAs<TopProductMetric>(
            db,
            "SELECT p.id AS product_id, p.nom AS product_name, s.quantity AS qty_sold, "
            "s.revenue_micro / 1000000.0 AS total_sales, "
            "s.revenue_micro / 1000000.0 - COALESCE(p.prix_achat, 0) * s.quantity "
            "AS total_profit FROM (SELECT s.produit_id, SUM(s.quantity) AS quantity, "
            "SUM(s.revenue_micro) AS revenue_micro " +
                where.clause +
                " GROUP BY s.produit_id HAVING SUM(s.line_count) > 0) s "
                "INNER JOIN produits p ON p.id = s.produit_id "
                "ORDER BY total_sales DESC LIMIT ?",
            where.args);
    }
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
    if (summaryServes(db, filter)) {
        WhereBuild where = summaryWhere(filter);
        where.args.push_back(kTopLimit);
        return sql::queryAs<TopClientMetric>(
            db,
            "SELECT c.id AS client_id, c.nom AS client_name, s.sales_count AS sales_count, "
            "s.total_micro / 1000000.0 AS total_sales, s.remaining_micro / 1000000.0 AS "
            "remaining_credit FROM (SELECT s.client_id, SUM(s.sales_count) AS sales_count, "
            "SUM(s.total_micro) AS total_micro, SUM(s.remaining_micro) AS remaining_micro "
            "FROM local_sales_day_clients s " +
                where.clause +
                " GROUP BY s.client_id HAVING SUM(s.sales_count) > 0) s "
                "INNER JOIN clients c ON c.id = s.client_id ORDER BY total_sales DESC LIMIT ?",
            where.args);
    }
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
