// The reports read the per-day sales summary; these tests hold every figure they
// give to the statements on the sales and their lines that the summary replaced,
// after random histories of sales, refunds, debt payments, and rows a pull
// replaced or deleted, with dates on day and month boundaries.
#include "data/database/sales_summary.h"
#include "data/repositories/analytics_repository.h"
#include "data/repositories/client_repository.h"
#include "data/repositories/dashboard_repository.h"
#include "data/repositories/sales_repository.h"

#include "core/clock.h"
#include "core/errors.h"
#include "reporting_fixture.h"
#include "repository_fixture.h"
#include "services/summary_upkeep.h"
#include "support/wait_until.h"

#include <QDate>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace zivora::testing {
namespace {

using reporting::ReportingTest;

// Sums kept in millionths of a gourde differ from floating sums of the lines by
// at most half a millionth per row.
void expectSameAmount(double summary, double lines, const char* what) {
    // The allowed gap grows with the size of the line sum: for lines = 1500.25 it is 1e-6 ×
    // 1501.25, about 0.0015, and for a zero sum it is 1e-6.
    EXPECT_NEAR(summary, lines, 1e-6 * (1.0 + std::abs(lines))) << what;
}

// The line-based statements the reports ran before the summary.
struct LineReports {
    // A reference to the fixture's database; the struct reads whatever rows are there when each
    // method runs, so it must not outlive the database it was built on.
    SQLite::Database& db;

    // Runs two statements with the same where clause: one over the sales for count, total, average
    // and credit, and one over their lines for profit. Only CREDIT sales add to credit_remaining.
    // The LEFT JOIN keeps lines whose product row is absent, with a purchase price of 0.
    AnalyticsSummary summary(const AnalyticsFilter& filter) const {
        // The clause is built without the client join, so it can only name the sales as v; both
        // statements alias ventes as v for that reason.
        const WhereBuild where = AnalyticsRepository::_buildWhereClause(filter);
        const RowMap totals = sql::queryOne(
            db,
            "SELECT COALESCE(SUM(v.total), 0) AS total_sales, COUNT(*) AS sales_count, "
            "COALESCE(AVG(v.total), 0) AS avg_ticket, "
            "COALESCE(SUM(CASE WHEN v.type = 'CREDIT' THEN v.solde_restant ELSE 0 END), 0) AS "
            "credit_remaining FROM ventes v " +
                where.clause,
            where.args);
        // Profit is computed per line as quantity × unit price minus quantity × the current
        // purchase price. Lines whose sale is absent drop out through the inner join, so an early
        // line whose sale never came adds nothing.
        const RowMap profit =
            sql::queryOne(db,
                          "SELECT COALESCE(SUM((vd.quantite * vd.prix_unitaire) - "
                          "(COALESCE(p.prix_achat, 0) * vd.quantite)), 0) AS total_profit "
                          "FROM vente_details vd INNER JOIN ventes v ON v.id = vd.vente_id "
                          "LEFT JOIN produits p ON p.id = vd.produit_id " +
                              where.clause,
                          where.args);
        // Each figure is read by name from the row of the statement that produced it.
        AnalyticsSummary s;
        s.totalSales = analytics::realValue(totals, "total_sales");
        s.salesCount = analytics::integerValue(totals, "sales_count");
        s.avgTicket = analytics::realValue(totals, "avg_ticket");
        s.creditRemaining = analytics::realValue(totals, "credit_remaining");
        s.totalProfit = analytics::realValue(profit, "total_profit");
        return s;
    }

    // Every client with a sale in the period, by name.
    std::map<std::string, RowMap> clients(const AnalyticsFilter& filter) const {
        // The clause is built with includeClientJoin set, since this statement also joins
        // dettes_clients as dc and clients as c.
        const WhereBuild where =
            AnalyticsRepository::_buildWhereClause(filter, /*includeClientJoin=*/true);
        // Keyed by client name. The two clients have different names (Marie and Jean), so no key
        // is overwritten. A sale with two debt rows for the same client is counted once per debt
        // row through the join.
        std::map<std::string, RowMap> byName;
        for (const RowMap& row :
             sql::query(db,
                        "SELECT c.nom AS client_name, COUNT(v.id) AS sales_count, "
                        "COALESCE(SUM(v.total), 0) AS total_sales, "
                        "COALESCE(SUM(v.solde_restant), 0) AS remaining_credit FROM ventes v "
                        "INNER JOIN dettes_clients dc ON dc.vente_id = v.id "
                        "INNER JOIN clients c ON c.id = dc.client_id " +
                            where.clause + " GROUP BY c.id, c.nom",
                        where.args))
            byName[row["client_name"].get<std::string>()] = row;
        return byName;
    }

    // Every product with a line in the period, by name.
    std::map<std::string, RowMap> products(const AnalyticsFilter& filter) const {
        // Unlike summary(), this statement inner-joins produits. Lines that point to the product
        // id "gone", which has no row, are therefore left out of the per-product figures.
        const WhereBuild where = AnalyticsRepository::_buildWhereClause(filter);
        // Despite its name, this map is keyed by product name. The names are "Produit " plus each
        // id, so every key is distinct.
        std::map<std::string, RowMap> byId;
        for (const RowMap& row :
             sql::query(db,
                        "SELECT p.nom AS product_name, COALESCE(SUM(vd.quantite), 0) AS qty_sold, "
                        "COALESCE(SUM(vd.quantite * vd.prix_unitaire), 0) AS total_sales, "
                        "COALESCE(SUM((vd.quantite * vd.prix_unitaire) - "
                        "(COALESCE(p.prix_achat, 0) * vd.quantite)), 0) AS total_profit "
                        "FROM vente_details vd INNER JOIN ventes v ON v.id = vd.vente_id "
                        "INNER JOIN produits p ON p.id = vd.produit_id " +
                            where.clause + " GROUP BY p.id, p.nom",
                        where.args))
            byId[row["product_name"].get<std::string>()] = row;
        return byId;
    }

    // Groups the matching sales by the first ten characters of their stored date. "2025-03-01",
    // "2025-03-01 08:15:00" and "2025-03-01T00:00:00.000" all fall on day 2025-03-01.
    std::map<QString, double> daily(const AnalyticsFilter& filter) const {
        const WhereBuild where = AnalyticsRepository::_buildWhereClause(filter);
        std::map<QString, double> byDay;
        for (const RowMap& row : sql::query(db,
                                            "SELECT substr(v.date, 1, 10) AS day, "
                                            "SUM(v.total) AS total FROM ventes v " +
                                                where.clause + " GROUP BY substr(v.date, 1, 10)",
                                            where.args))
            byDay[qstr(row["day"].get<std::string>())] = analytics::realValue(row, "total");
        return byDay;
    }

    // The period runs from the from-day inclusive to the day after to, exclusive, and is compared
    // as text. With to = 2025-03-31 the bound is "2025-04-01", so "2025-03-31T23:59:59.999" is
    // inside and "2025-04-01T00:00:00.000" is not.
    double profit(const QDate& from, const QDate& to, const QString& type) const {
        std::string text =
            "SELECT COALESCE(SUM(d.quantite * d.prix_unitaire - COALESCE(p.prix_achat, 0) * "
            "d.quantite), 0) AS profit FROM vente_details d INNER JOIN ventes v ON v.id = "
            "d.vente_id LEFT JOIN produits p ON p.id = d.produit_id "
            "WHERE v.date >= ? AND v.date < ?";
        sql::Params params{str(from.toString(Qt::ISODate)),
                           str(to.addDays(1).toString(Qt::ISODate))};
        // The type is matched only as exact upper-case COMPTANT or CREDIT. Callers pass it through
        // toUpper, so "" and "tous" both add no type condition and cover every sale.
        if (type == QLatin1String("COMPTANT") || type == QLatin1String("CREDIT")) {
            text += " AND v.type = ?";
            params.push_back(str(type));
        }
        return analytics::realValue(sql::queryOne(db, text, params), "profit");
    }

    // Half-open text range on the stored date. For a month the bounds are "2025-03" and "2025-04".
    // Every "2025-03-…" date sorts at or after "2025-03" because it shares that prefix and is
    // longer.
    double salesBetween(const QString& from, const QString& to) const {
        return analytics::realValue(
            sql::queryOne(db,
                          "SELECT COALESCE(SUM(total), 0) AS t FROM ventes WHERE date >= ? AND "
                          "date < ?",
                          {str(from), str(to)}),
            "t");
    }

    // The credit still owed across all CREDIT sales, with no date bound, which is the figure the
    // dashboard is compared against.
    double credit() const {
        return analytics::realValue(
            sql::queryOne(db,
                          "SELECT COALESCE(SUM(solde_restant), 0) AS t FROM ventes "
                          "WHERE type = 'CREDIT'"),
            "t");
    }
};

// Dates on both sides of day, month and year ends, in the forms stored by this
// program and by others (space separator, date alone, seconds only).
const char* const kDates[] = {
    "2024-12-31T23:59:59.999", "2025-01-01T00:00:00.000", "2025-01-01 08:15:00",
    "2025-02-28T23:59:59.999", "2025-03-01T00:00:00.000", "2025-03-01",
    "2025-03-15T12:30:00",     "2025-03-31T23:59:59.999", "2025-04-01T00:00:00.000",
};

// Clock times for sales recorded through the repository.
const char* const kClockTimes[] = {"2025-02-28T23:59:59", "2025-03-01T00:00:00",
                                   "2025-03-31T23:59:59", "2025-04-01T00:00:00"};

// The report days: each side of a year end, a month end in February, a mid-month day, and a month
// end in March.
const QDate kDays[] = {QDate(2024, 12, 31), QDate(2025, 1, 1),  QDate(2025, 2, 28),
                       QDate(2025, 3, 1),   QDate(2025, 3, 15), QDate(2025, 3, 31),
                       QDate(2025, 4, 1)};

// The fixture adds products and clients before each test and records sales through the real
// repositories. Its helpers write random histories and compare every report against LineReports.
class SalesSummaryTest : public ReportingTest {
protected:
    // The clock is pinned before anything is written, so rows the repositories stamp with the
    // current time get a known date. The prices have cents, so sums are not whole numbers.
    void SetUp() override {
        env.pinClock(QString::fromLatin1(kClockTimes[0]));
        const struct {
            const char* id;
            double purchase;
            double price;
        } products[] = {{"p1", 10.25, 15.5},
                        {"p2", 3.1, 4.75},
                        {"p3", 120, 175.35},
                        {"p4", 0.35, 0.5},
                        {"p5", 55, 80.05}};
        for (const auto& p : products)
            addProduct(QString::fromLatin1(p.id), QStringLiteral("Produit ") + p.id, p.purchase,
                       1000000, p.price);
        addClient(QStringLiteral("c1"), QStringLiteral("Marie"));
        addClient(QStringLiteral("c2"), QStringLiteral("Jean"));
    }

    // The argument is pasted after FROM, so callers may add a WHERE clause, as the refund case
    // does.
    std::vector<std::string> ids(const char* table) {
        std::vector<std::string> out;
        for (const RowMap& row : sql::query(db(), std::string("SELECT id FROM ") + table))
            out.push_back(row["id"].get<std::string>());
        return out;
    }

    template <typename T>
    const T& pick(std::mt19937& rng, const std::vector<T>& from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
    }

    // One random write, in the forms the program writes rows.
    void randomWrite(std::mt19937& rng, int step) {
        // Draws a whole number of hundredths and divides by 100. cents(1, 900) gives a value from
        // 1.00 to 900.00 in steps of 0.01.
        auto cents = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low * 100, high * 100)(rng) / 100.0;
        };
        // "gone" has no product row. It tests lines that point to a missing product, which the
        // product report drops and the profit statements keep with a purchase price of 0.
        const std::vector<std::string> productIds{"p1", "p2", "p3", "p4", "p5", "gone"};
        const QString n = QString::number(step);
        // Ten outcomes. Cases 0 and 1 share a branch, so direct inserts happen twice as often as
        // any other write.
        switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
            case 0:
            case 1: {  // a row written straight (a received sale with its lines)
                // About one sale in three is CREDIT. Its remaining balance is drawn on its own, so
                // it may even exceed the total.
                const bool credit = rng() % 3 == 0;
                const double total = cents(1, 900);
                addSale(QStringLiteral("s") + n, credit ? "CREDIT" : "COMPTANT", total,
                        credit ? cents(0, 900) : 0,
                        QString::fromLatin1(kDates[rng() % std::size(kDates)]));
                // From 0 to 3 lines, so some received sales have no lines at all.
                for (int i = 0, lines = static_cast<int>(rng() % 4); i < lines; ++i)
                    addLine(QStringLiteral("l%1-%2").arg(n).arg(i), QStringLiteral("s") + n,
                            QString::fromStdString(pick(rng, productIds)),
                            1 + static_cast<qint64>(rng() % 12), cents(0, 200));
                break;
            }
            case 2: {  // a sale recorded here, at a boundary of the clock
                // The repository stamps the sale with the pinned clock, so it lands just before or
                // just after the end of February or of March.
                env.pinClock(QString::fromLatin1(kClockTimes[rng() % std::size(kClockTimes)]));
                std::vector<SaleInputItem> items;
                for (int i = 0, lines = 1 + static_cast<int>(rng() % 3); i < lines; ++i) {
                    SaleInputItem item;
                    item.productId = QString::fromStdString(pick(rng, productIds));
                    // The repository sells only existing products, so the missing id is swapped
                    // for p1.
                    if (item.productId == QLatin1String("gone")) item.productId = "p1";
                    item.quantity = 1 + static_cast<qint64>(rng() % 5);
                    items.push_back(item);
                }
                if (rng() % 2)
                    sales.sellCash(items, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
                else
                    sales.sellCredit(items, QString::fromLatin1(rng() % 2 ? "c1" : "c2"));
                break;
            }
            case 3: {  // a refund
                // Only sales with no refund status are offered. A refusal from the repository
                // still reaches the AppException handler in the tests.
                const auto saleIds = ids("ventes WHERE refund_status IS NULL");
                if (!saleIds.empty()) sales.refundSale(QString::fromStdString(pick(rng, saleIds)));
                break;
            }
            case 4: {  // a payment on a client debt, in part or in full
                const auto debts = sql::query(
                    db(), "SELECT id, solde_restant FROM dettes_clients WHERE solde_restant > 0");
                if (debts.empty()) break;
                const RowMap& debt = pick(rng, debts);
                // Pays either the whole balance or half of it, rounded down to cents. For left =
                // 12.35, floor(617.5) = 617, which gives 6.17.
                const double left = debt["solde_restant"].get<double>();
                clients.payDebt(qstr(debt["id"].get<std::string>()),
                                rng() % 2 ? left : std::floor(left * 50) / 100.0);
                break;
            }
            case 5: {  // a pull replaces a sale: another day, type, total, a partial refund
                const auto saleIds = ids("ventes");
                if (saleIds.empty()) break;
                // The whole row is read, so the replacement keeps every column not overwritten
                // below. Its date, type, total, balance and refund fields change together.
                RowMap row =
                    sql::queryOne(db(), "SELECT * FROM ventes WHERE id = ?", {pick(rng, saleIds)});
                row["date"] = kDates[rng() % std::size(kDates)];
                row["type"] = rng() % 2 ? "COMPTANT" : "CREDIT";
                row["total"] = cents(1, 900);
                row["solde_restant"] = cents(0, 300);
                row["refund_status"] = "PARTIAL";
                row["montant_rembourse"] = cents(0, 50);
                // The insert uses the existing id, so it replaces the stored sale. The summary
                // must drop the old sale's figures and add the new ones.
                sql::insertRow(db(), "ventes", row, sql::OnConflict::replace);
                break;
            }
            case 6: {  // a pull replaces a line, or a client debt (another client or sale)
                const auto debtIds = ids("dettes_clients");
                // About one time in three, when debts exist, a debt row is moved to another client
                // or another sale instead of a line.
                if (!debtIds.empty() && rng() % 3 == 0) {
                    RowMap debt = sql::queryOne(db(), "SELECT * FROM dettes_clients WHERE id = ?",
                                                {pick(rng, debtIds)});
                    if (rng() % 2)
                        debt["client_id"] = rng() % 2 ? "c1" : "c2";
                    else
                        debt["vente_id"] = pick(rng, ids("ventes"));
                    sql::insertRow(db(), "dettes_clients", debt, sql::OnConflict::replace);
                    break;
                }
                const auto lineIds = ids("vente_details");
                if (lineIds.empty()) break;
                RowMap row = sql::queryOne(db(), "SELECT * FROM vente_details WHERE id = ?",
                                           {pick(rng, lineIds)});
                row["produit_id"] = pick(rng, productIds);
                row["quantite"] = 1 + static_cast<int>(rng() % 9);
                row["prix_unitaire"] = cents(0, 300);
                // One time in three the line also moves to another sale, which may lie on another
                // day or be of another type.
                if (rng() % 3 == 0) row["vente_id"] = pick(rng, ids("ventes"));
                sql::insertRow(db(), "vente_details", row, sql::OnConflict::replace);
                break;
            }
            case 7: {  // a pull deletes a sale with its children, or a line alone
                if (rng() % 2) {
                    const auto saleIds = ids("ventes");
                    if (saleIds.empty()) break;
                    const std::string id = pick(rng, saleIds);
                    // Children are deleted before the sale, mirroring a pull that removes the
                    // whole sale with its lines, payments and debts.
                    for (const char* child : {"vente_details", "vente_paiements", "dettes_clients"})
                        sql::execute(db(),
                                     std::string("DELETE FROM ") + child + " WHERE vente_id = ?",
                                     {id});
                    sql::execute(db(), "DELETE FROM ventes WHERE id = ?", {id});
                } else {
                    const auto lineIds = ids("vente_details");
                    if (!lineIds.empty())
                        sql::execute(db(), "DELETE FROM vente_details WHERE id = ?",
                                     {pick(rng, lineIds)});
                }
                break;
            }
            case 8: {  // lines that arrive before their sale, which comes later
                // The line names sale "late"+n before that sale exists. Half the time the sale
                // follows; otherwise the line stays without a sale.
                addLine(QStringLiteral("early") + n, QStringLiteral("late") + n, "p2",
                        1 + static_cast<qint64>(rng() % 4), cents(0, 40));
                if (rng() % 2)
                    addSale(QStringLiteral("late") + n, "COMPTANT", cents(1, 100), 0,
                            QString::fromLatin1(kDates[rng() % std::size(kDates)]));
                break;
            }
            // Reached only for outcome 9. It changes a sale in place by UPDATE rather than by
            // replace.
            default: {  // a sale's date or type changed in place, and a purchase price
                const auto saleIds = ids("ventes");
                if (!saleIds.empty())
                    sql::execute(db(), "UPDATE ventes SET date = ?, type = ? WHERE id = ?",
                                 {kDates[rng() % std::size(kDates)],
                                  rng() % 2 ? "COMPTANT" : "CREDIT", pick(rng, saleIds)});
                // The purchase price changes for one product. LineReports reads the current price,
                // so the summary's profit must follow the change for past lines too.
                sql::execute(db(), "UPDATE produits SET prix_achat = ? WHERE id = ?",
                             {cents(0, 100), pick(rng, productIds)});
                break;
            }
        }
    }

    // Compares every report over each pair of days with from ≤ to: 28 pairs, each with four type
    // filters, giving 112 filters. It then checks the dashboard at three clock times.
    void expectSameReports() {
        AnalyticsRepository analytics(env.database());
        DashboardRepository dashboard(env.database());
        const LineReports lines{db()};
        for (const QDate& from : kDays) {
            for (const QDate& to : kDays) {
                if (to < from) continue;
                // "" and "tous" test filters that name no single type; "tous" is upper-cased to
                // "TOUS" for the profit check, which LineReports treats as every type.
                for (const char* type : {"", "COMPTANT", "CREDIT", "tous"}) {
                    SCOPED_TRACE(str(from.toString(Qt::ISODate) + QLatin1Char(' ') +
                                     to.toString(Qt::ISODate) + QLatin1Char(' ') +
                                     QString::fromLatin1(type)));
                    AnalyticsFilter f;
                    f.startDate = from.startOfDay();
                    // Whatever the filter's end means, the repository and LineReports receive the
                    // same filter object, so both apply it alike.
                    f.endDate = to.startOfDay().addSecs(3600);
                    f.saleType = QString::fromLatin1(type);

                    const AnalyticsSummary a = analytics.loadSummary(f);
                    const AnalyticsSummary b = lines.summary(f);
                    EXPECT_EQ(a.salesCount, b.salesCount);
                    expectSameAmount(a.totalSales, b.totalSales, "total");
                    expectSameAmount(a.avgTicket, b.avgTicket, "average");
                    expectSameAmount(a.creditRemaining, b.creditRemaining, "credit");
                    expectSameAmount(a.totalProfit, b.totalProfit, "profit");

                    // The top ten by sales, whose order may differ only between equal totals.
                    const auto all = lines.products(f);
                    const auto top = analytics.loadTopProducts(f);
                    // At most ten products are reported, and exactly ten when at least ten have
                    // lines in the period.
                    EXPECT_EQ(top.size(), std::min<size_t>(all.size(), 10));
                    // The reported totals must not rise from one product to the next. The 1e-6
                    // slack allows equal totals that differ in their last bits.
                    double previous = INFINITY;
                    for (const TopProductMetric& m : top) {
                        const std::string id = str(m.productName);
                        // An ASSERT stops here before at() is called on a name the line statements
                        // do not know.
                        ASSERT_EQ(all.count(id), 1u) << id;
                        const RowMap& row = all.at(id);
                        EXPECT_EQ(m.qtySold, analytics::integerValue(row, "qty_sold"));
                        expectSameAmount(m.totalSales, analytics::realValue(row, "total_sales"),
                                         "product sales");
                        expectSameAmount(m.totalProfit, analytics::realValue(row, "total_profit"),
                                         "product profit");
                        EXPECT_LE(m.totalSales, previous + 1e-6);
                        previous = m.totalSales;
                    }

                    // The top ten clients likewise.
                    const auto everyClient = lines.clients(f);
                    const auto topClients = analytics.loadTopClients(f);
                    EXPECT_EQ(topClients.size(), std::min<size_t>(everyClient.size(), 10));
                    previous = INFINITY;
                    for (const TopClientMetric& m : topClients) {
                        const std::string name = str(m.clientName);
                        ASSERT_EQ(everyClient.count(name), 1u) << name;
                        const RowMap& row = everyClient.at(name);
                        EXPECT_EQ(m.salesCount, analytics::integerValue(row, "sales_count"));
                        expectSameAmount(m.totalSales, analytics::realValue(row, "total_sales"),
                                         "client sales");
                        expectSameAmount(m.remainingCredit,
                                         analytics::realValue(row, "remaining_credit"),
                                         "client credit");
                        EXPECT_LE(m.totalSales, previous + 1e-6);
                        previous = m.totalSales;
                    }

                    const auto byDay = lines.daily(f);
                    for (const DailySalesPoint& point : analytics.loadDailySales(f)) {
                        // A day with no sales in the line statements must show a total of zero.
                        const auto it = byDay.find(point.day.date().toString(Qt::ISODate));
                        expectSameAmount(point.totalSales, it == byDay.end() ? 0.0 : it->second,
                                         "day");
                    }

                    expectSameAmount(sales.getProfitForPeriod(from, to, f.saleType),
                                     lines.profit(from, to, f.saleType.toUpper()),
                                     "profit of the period");
                }
            }
        }
        // Pins the clock at each time. Today's range runs from the date to the next day; the month
        // runs from "yyyy-MM" to the next month's "yyyy-MM". At 2025-03-31T23:59:59 these are
        // "2025-03-31" to "2025-04-01" and "2025-03" to "2025-04".
        for (const char* now :
             {"2025-03-01T00:00:00", "2025-03-31T23:59:59", "2025-04-01T10:00:00"}) {
            SCOPED_TRACE(now);
            env.pinClock(QString::fromLatin1(now));
            const DashboardStats stats = dashboard.loadStats();
            const QString day = QString::fromLatin1(now).left(10);
            const QDate d = QDate::fromString(day, Qt::ISODate);
            expectSameAmount(stats.todaySales,
                             lines.salesBetween(day, d.addDays(1).toString(Qt::ISODate)), "today");
            expectSameAmount(
                stats.monthSales,
                lines.salesBetween(day.left(7), d.addMonths(1).toString(QStringLiteral("yyyy-MM"))),
                "month");
            // Client credit does not depend on the clock, so it is compared with every CREDIT
            // sale's balance.
            expectSameAmount(stats.clientCredit, lines.credit(), "client credit");
        }
    }

    // The summary tables as they stand, to compare kept and rebuilt sums exactly.
    std::vector<RowMap> summaryRows() {
        // Only rows with a nonzero figure are taken, so a row left at zeros after its sales are
        // removed compares equal to one that a rebuild never creates. Each table is ordered by its
        // key, so two calls can be compared as whole vectors.
        std::vector<RowMap> rows = sql::query(
            db(),
            "SELECT day, type, sales_count, total_micro, remaining_micro FROM local_sales_days "
            "WHERE sales_count <> 0 OR total_micro <> 0 OR remaining_micro <> 0 ORDER BY 1, 2");
        for (const RowMap& row :
             sql::query(db(),
                        "SELECT day, type, produit_id, line_count, quantity, revenue_micro FROM "
                        "local_sales_day_products WHERE line_count <> 0 OR quantity <> 0 OR "
                        "revenue_micro <> 0 ORDER BY 1, 2, 3"))
            rows.push_back(row);
        for (const RowMap& row :
             sql::query(db(),
                        "SELECT month, type, produit_id, line_count, quantity, revenue_micro FROM "
                        "local_sales_month_products WHERE line_count <> 0 OR quantity <> 0 OR "
                        "revenue_micro <> 0 ORDER BY 1, 2, 3"))
            rows.push_back(row);
        for (const RowMap& row : sql::query(
                 db(),
                 "SELECT day, type, client_id, sales_count, total_micro, remaining_micro FROM "
                 "local_sales_day_clients WHERE sales_count <> 0 OR total_micro <> 0 OR "
                 "remaining_micro <> 0 ORDER BY 1, 2, 3"))
            rows.push_back(row);
        return rows;
    }

    // Each month row holds exactly the sums of its day rows.
    void expectMonthsMatchDays() {
        // Adds the day rows of each month. Together with the EXCEPT in both directions below, this
        // shows that the nonzero month rows and the summed day rows form the same set.
        const char* const byDays =
            "SELECT substr(day, 1, 7), type, produit_id, SUM(line_count), SUM(quantity), "
            "SUM(revenue_micro) FROM local_sales_day_products GROUP BY 1, 2, 3 "
            "HAVING SUM(line_count) <> 0 OR SUM(quantity) <> 0 OR SUM(revenue_micro) <> 0";
        const char* const months =
            "SELECT month, type, produit_id, line_count, quantity, revenue_micro FROM "
            "local_sales_month_products WHERE line_count <> 0 OR quantity <> 0 OR "
            "revenue_micro <> 0";
        EXPECT_EQ(sql::queryOne(db(), std::string("SELECT COUNT(*) AS n FROM (") + byDays +
                                          " EXCEPT " + months + ")")["n"],
                  0);
        EXPECT_EQ(sql::queryOne(db(), std::string("SELECT COUNT(*) AS n FROM (") + months +
                                          " EXCEPT " + byDays + ")")["n"],
                  0);
    }

    // The sales and client repositories share the fixture's database, and the sales repository is
    // given a fixed "admin" role.
    FixedRoleProvider roles{QStringLiteral("admin")};
    SalesRepository sales{env.database(), roles};
    ClientRepository clients{env.database()};
};

TEST_F(SalesSummaryTest, ReportsFromTheSummaryEqualTheLinesAfterRandomHistories) {
    // The three seeds run one after another on the same database, so each history builds on the
    // last. Step numbers seed × 1000 + step, such as 7000 to 7119, keep the row ids of different
    // seeds apart.
    for (const unsigned seed : {1u, 7u, 2025u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        for (int step = 0; step < 120; ++step) {
            // Only AppException is caught; any other exception ends the test.
            try {
                randomWrite(rng, static_cast<int>(seed) * 1000 + step);
            } catch (const AppException&) {
                // A refusal (a refund of a refunded sale) writes nothing.
            }
        }
        expectSameReports();
        expectMonthsMatchDays();
        // Kept row by row or rebuilt from the lines: the same integers.
        const std::vector<RowMap> kept = summaryRows();
        // A rebuild from the lines must give the same integers as the rows that were kept up to
        // date write by write.
        sales_summary::rebuild(db());
        EXPECT_EQ(summaryRows(), kept);
    }
}

// The rollback must undo the summary changes from the new sale s2 and from the extra line l2 on
// s1, together with the rows themselves.
TEST_F(SalesSummaryTest, AWriteUndoneBySavepointLeavesTheSummaryAsItWas) {
    addSale("s1", "COMPTANT", 30, 0, "2025-03-01T09:00:00.000");
    addLine("l1", "s1", "p1", 2, 15);
    const std::vector<RowMap> before = summaryRows();
    db().exec("SAVEPOINT received_row");
    addSale("s2", "CREDIT", 40, 40, "2025-03-01T10:00:00.000");
    addLine("l2", "s1", "p2", 1, 10);
    db().exec("ROLLBACK TO received_row");
    db().exec("RELEASE received_row");
    EXPECT_EQ(summaryRows(), before);
}

// A file whose summary is missing, without its triggers (an older build wrote
// after it), or of another version is rebuilt when it opens.
TEST_F(SalesSummaryTest, AStaleSummaryIsRebuiltFromTheLinesOnOpen) {
    const struct {
        const char* what;
        const char* damage;
    } cases[] = {
        {"no triggers", "DROP TRIGGER local_summary_sale_insert"},
        {"other version", "UPDATE local_meta SET value = '0'"},
        {"older build's file",
         "DROP TRIGGER local_summary_sale_insert; DROP TRIGGER local_summary_sale_delete; "
         "DROP TRIGGER local_summary_sale_update; DROP TRIGGER local_summary_line_insert; "
         "DROP TRIGGER local_summary_line_delete; DROP TRIGGER local_summary_line_update; "
         "DROP TABLE local_sales_days; DROP TABLE local_sales_day_products; "
         "DROP TABLE local_meta"},
    };
    std::mt19937 rng(5);
    int step = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Kept wrong, then written while not kept.
        db().exec("UPDATE local_sales_days SET total_micro = total_micro + 7");
        // The damage text may hold several statements, which exec runs in turn.
        db().exec(c.damage);
        for (int i = 0; i < 30; ++i) {
            try {
                randomWrite(rng, 90000 + step++);
            } catch (const AppException&) {
            }
        }
        // After closing, the next use of the database opens the file again. The damaged summary
        // must be detected and rebuilt at that point.
        env.database().close();
        expectSameReports();
        const std::vector<RowMap> reopened = summaryRows();
        sales_summary::rebuild(db());
        EXPECT_EQ(summaryRows(), reopened);
    }
}

// A big history opened by a build with another summary is rebuilt a day at a time
// after opening; meanwhile the reports read the sales, and sales written between
// two days (on days already rebuilt and on days still to come) end in the sums.
TEST_F(SalesSummaryTest, ABigHistoryIsRebuiltADayAtATimeWhileSalesGoOn) {
    std::mt19937 rng(11);
    for (int step = 0; step < 120; ++step) {
        try {
            randomWrite(rng, 50000 + step);
        } catch (const AppException&) {
        }
    }
    // Marks the stored summary as belonging to another version than the one this build keeps.
    db().exec("UPDATE local_meta SET value = '1' WHERE key = 'sales_summary_version'");
    // With an inline limit of 0, ensure leaves the rebuild pending instead of doing it at once, as
    // the isComplete check below confirms.
    sales_summary::ensure(db(), /*inlineLimit=*/0);
    EXPECT_FALSE(sales_summary::isComplete(db()));
    // While the rebuild is pending the reports must still match the lines, since they read the
    // sales rather than the partial summary.
    expectSameReports();

    int days = 0;
    // Each call rebuilds one day and returns true while days remain. The random writes between
    // calls land on days already rebuilt and on days still to come.
    while (sales_summary::rebuildNextDay(env.database())) {
        ++days;
        EXPECT_FALSE(sales_summary::isComplete(db()));
        for (int i = 0; i < 3; ++i) {
            try {
                randomWrite(rng, 60000 + days * 10 + i);
            } catch (const AppException&) {
            }
        }
    }
    // The history spans more than three days, so the rebuild really was spread over several steps.
    EXPECT_GT(days, 3);
    EXPECT_TRUE(sales_summary::isComplete(db()));
    expectSameReports();
    const std::vector<RowMap> finished = summaryRows();
    sales_summary::rebuild(db());
    EXPECT_EQ(summaryRows(), finished);
}

// The application's upkeep runs those days on the event loop once the file is open,
// and does not open a closed file itself.
TEST_F(SalesSummaryTest, TheUpkeepFinishesAPendingRebuildOnTheEventLoop) {
    std::mt19937 rng(3);
    for (int step = 0; step < 60; ++step) {
        try {
            randomWrite(rng, 70000 + step);
        } catch (const AppException&) {
        }
    }
    const std::vector<RowMap> kept = summaryRows();
    // Dropping one trigger marks the summary as stale. The writes above already happened under the
    // triggers, so the rebuilt rows must equal the rows kept before.
    db().exec("DROP TRIGGER local_summary_line_update");
    sales_summary::ensure(db(), /*inlineLimit=*/0);
    ASSERT_FALSE(sales_summary::isComplete(db()));

    SummaryUpkeep upkeep(env.database());
    int finished = 0;
    QObject::connect(&upkeep, &SummaryUpkeep::finished, [&finished] { ++finished; });
    // With the database closed, the upkeep must stop without opening it, as the isOpen check below
    // confirms.
    env.database().close();
    upkeep.start();
    EXPECT_EVENTUALLY(!upkeep.isRunning());
    EXPECT_FALSE(env.database().isOpen());

    // Opening again does not finish the rebuild; only the upkeep, started a second time, does
    // that, and it signals finished exactly once.
    db();  // opens again; the rebuild is still pending in the file
    EXPECT_FALSE(sales_summary::isComplete(db()));
    upkeep.start();
    EXPECT_EVENTUALLY(finished == 1);
    EXPECT_TRUE(sales_summary::isComplete(db()));
    EXPECT_EQ(summaryRows(), kept);
}

}  // namespace
}  // namespace zivora::testing
