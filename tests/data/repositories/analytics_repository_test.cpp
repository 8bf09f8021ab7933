/*
 * Tests AnalyticsRepository against a database filled through the reporting helpers. The fixture
 * puts five sales inside 1–7 March 2025 and two just outside, so each figure can be checked
 * against sums worked by hand. Every loader takes an AnalyticsFilter with a start and end day plus
 * an optional sale type, client, product text and total bounds. The filter test checks that the
 * summary and the daily series narrow alike, and a separate test checks the WHERE text and bound
 * arguments built from a filter. The last test pins the clock in several time zones to check the
 * daily series across clock changes.
 */
#include "data/repositories/analytics_repository.h"

#include "reporting_fixture.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zivora {
namespace {

using namespace testing::reporting;

// The first instant of that local day, which is the value each daily point should carry.
QDateTime midnight(int y, int m, int d) {
    return QDate(y, m, d).startOfDay();
}

// Both bounds are the start of their day; the end day still counts, as the WHERE clause test
// shows.
AnalyticsFilter period(QDate from, QDate to) {
    AnalyticsFilter f;
    f.startDate = from.startOfDay();
    f.endDate = to.startOfDay();
    return f;
}

AnalyticsFilter march1to7() {
    return period(QDate(2025, 3, 1), QDate(2025, 3, 7));
}

class AnalyticsRepositoryTest : public ReportingTest {
protected:
    // Reads the test environment's database.
    AnalyticsRepository repository{env.database()};
};

// Five sales inside 1-7 March 2025 and two just outside, two clients with credit
// sales, a client without sales, and a line whose product no longer exists.
class AnalyticsFixtureTest : public AnalyticsRepositoryTest {
protected:
    void SetUp() override {
        // All fixture inserts run in one transaction and are committed together at the end.
        SQLite::Transaction batch(db());
        // The third argument is the purchase price behind the profit sums below; for example Riz
        // Blanc costs 40, so a unit sold at 60 earns 20.
        addProduct(QStringLiteral("p1"), QStringLiteral("Riz Blanc"), 40, 100);
        addProduct(QStringLiteral("p2"), QStringLiteral("Huile 50%"), 100, 100);
        addProduct(QStringLiteral("p3"), QStringLiteral("Sucre_fin"), 20, 100);
        addProduct(QStringLiteral("p4"), QStringLiteral("Savon"), 10, 100);
        addClient(QStringLiteral("c1"), QStringLiteral("Marie"));
        addClient(QStringLiteral("c2"), QStringLiteral("Jean"));
        addClient(QStringLiteral("c3"), QStringLiteral("Zoé"));

        // The arguments after the type are the total, the remaining balance and the date; v1 is a
        // cash sale with a balance of 20, which credit figures must ignore.
        addSale(QStringLiteral("v1"), "COMPTANT", 300, 20,
                QStringLiteral("2025-03-01T09:00:00.000"));
        addLine(QStringLiteral("l1"), QStringLiteral("v1"), QStringLiteral("p1"), 5, 60);

        addSale(QStringLiteral("v2"), "CREDIT", 500, 300,
                QStringLiteral("2025-03-02T10:00:00.000"));
        addLine(QStringLiteral("l2"), QStringLiteral("v2"), QStringLiteral("p2"), 3, 150);
        addLine(QStringLiteral("l3"), QStringLiteral("v2"), QStringLiteral("p4"), 5, 10);
        addClientDebt(QStringLiteral("d2"), QStringLiteral("c1"), QStringLiteral("v2"), 300);

        addSale(QStringLiteral("v3"), "CREDIT", 200, 200,
                QStringLiteral("2025-03-02T15:00:00.000"));
        addLine(QStringLiteral("l4"), QStringLiteral("v3"), QStringLiteral("p3"), 4, 50);
        addClientDebt(QStringLiteral("d3"), QStringLiteral("c2"), QStringLiteral("v3"), 200);

        addSale(QStringLiteral("v4"), "COMPTANT", 120, 0,
                QStringLiteral("2025-03-05T23:59:59.999"));
        addLine(QStringLiteral("l5"), QStringLiteral("v4"), QStringLiteral("p1"), 2, 60);
        // Product gone does not exist: this line counts in the summary profit at its full 30 but
        // is left out of top products.
        addLine(QStringLiteral("l6"), QStringLiteral("v4"), QStringLiteral("gone"), 1, 30);

        addSale(QStringLiteral("v5"), "CREDIT", 1000, 600,
                QStringLiteral("2025-03-07T12:00:00.000"), QStringLiteral("refunded"));
        addLine(QStringLiteral("l7"), QStringLiteral("v5"), QStringLiteral("p2"), 5, 200);
        addClientDebt(QStringLiteral("d5"), QStringLiteral("c1"), QStringLiteral("v5"), 600);

        // v6 is one millisecond before the period and v7 sits exactly at the next day's start, so
        // both stay outside.
        addSale(QStringLiteral("v6"), "COMPTANT", 999, 0,
                QStringLiteral("2025-02-28T23:59:59.999"));
        addLine(QStringLiteral("l8"), QStringLiteral("v6"), QStringLiteral("p1"), 1, 999);
        addSale(QStringLiteral("v7"), "CREDIT", 888, 888,
                QStringLiteral("2025-03-08T00:00:00.000"));
        addLine(QStringLiteral("l9"), QStringLiteral("v7"), QStringLiteral("p3"), 1, 888);
        addClientDebt(QStringLiteral("d7"), QStringLiteral("c2"), QStringLiteral("v7"), 888);
        batch.commit();
    }
};

TEST_F(AnalyticsFixtureTest, SummaryMatchesHandWorkedValues) {
    const AnalyticsSummary s = repository.loadSummary(march1to7());
    EXPECT_DOUBLE_EQ(s.totalSales, 2120);  // 300 + 500 + 200 + 120 + 1000
    EXPECT_EQ(s.salesCount, 5);
    // 2120 / 5 = 424.
    EXPECT_DOUBLE_EQ(s.avgTicket, 424);
    EXPECT_DOUBLE_EQ(s.creditRemaining, 1100);  // credit sales only: 300 + 200 + 600
    // 100 + (150 + 0) + 120 + 40 + 30 (missing product: no purchase price) + 500
    EXPECT_DOUBLE_EQ(s.totalProfit, 940);
}

TEST_F(AnalyticsFixtureTest, DailySeriesHasOnePointPerDayWithGapsAtZero) {
    const std::vector<DailySalesPoint> points = repository.loadDailySales(march1to7());
    // 1 March 300; 2 March 500 + 200; 5 March 120, though that sale is at 23:59:59.999; 7 March
    // 1000; zero on days with no sales.
    const double expected[] = {300, 700, 0, 0, 120, 0, 1000};
    ASSERT_EQ(points.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(points[i].day, midnight(2025, 3, 1 + i)) << i;
        EXPECT_DOUBLE_EQ(points[i].totalSales, expected[i]) << i;
    }
}

TEST_F(AnalyticsFixtureTest, TopProductsAreRankedBySales) {
    const std::vector<TopProductMetric> top = repository.loadTopProducts(march1to7());
    ASSERT_EQ(top.size(), 4u);  // the line without a product is left out
    // Huile: 3 + 5 units and 450 + 1000 in sales, with profit 3 × (150 − 100) + 5 × (200 − 100) =
    // 650. Savon sells at its purchase price, so its profit is 0.
    const struct {
        const char* name;
        qint64 qty;
        double sales;
        double profit;
    } expected[] = {{"Huile 50%", 8, 1450, 650},
                    {"Riz Blanc", 7, 420, 140},
                    {"Sucre_fin", 4, 200, 120},
                    {"Savon", 5, 50, 0}};
    for (size_t i = 0; i < top.size(); ++i) {
        EXPECT_EQ(top[i].productName, QString::fromUtf8(expected[i].name)) << i;
        EXPECT_EQ(top[i].qtySold, expected[i].qty) << i;
        EXPECT_DOUBLE_EQ(top[i].totalSales, expected[i].sales) << i;
        EXPECT_DOUBLE_EQ(top[i].totalProfit, expected[i].profit) << i;
    }
}

TEST_F(AnalyticsFixtureTest, TopClientsComeFromCreditSalesOnly) {
    const std::vector<TopClientMetric> top = repository.loadTopClients(march1to7());
    // Only Marie and Jean have debts on sales in the period; Zoé has none and does not appear, and
    // Jean's v7 lies outside. Marie has 500 + 1000 from v2 and v5, with 300 + 600 still due.
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].clientName, QStringLiteral("Marie"));
    EXPECT_EQ(top[0].salesCount, 2);
    EXPECT_DOUBLE_EQ(top[0].totalSales, 1500);
    EXPECT_DOUBLE_EQ(top[0].remainingCredit, 900);
    EXPECT_EQ(top[1].clientName, QStringLiteral("Jean"));
    EXPECT_EQ(top[1].salesCount, 1);
    EXPECT_DOUBLE_EQ(top[1].totalSales, 200);
    EXPECT_DOUBLE_EQ(top[1].remainingCredit, 200);
}

TEST_F(AnalyticsFixtureTest, FiltersNarrowEveryFigureTheSameWay) {
    struct Case {
        const char* label;
        QString saleType;
        std::optional<QString> clientId;
        std::optional<QString> productQuery;
        std::optional<double> minTotal;
        std::optional<double> maxTotal;
        double totalSales;
        qint64 count;
    };
    // Worked: credit is v2, v3 and v5, 500 + 200 + 1000 = 1700; cash is v1 and v4, 300 + 120.
    // Product text is trimmed and matched inside the name without case, using LIKE wildcards, so
    // r_z matches Riz, and s%n matches Savon (v2) and Sucre_fin (v3), 500 + 200 = 700.
    const Case cases[] = {
        {"type lower case with blanks", QStringLiteral(" credit "), {}, {}, {}, {}, 1700, 3},
        {"cash", QStringLiteral("COMPTANT"), {}, {}, {}, {}, 420, 2},
        {"ALL adds nothing", QStringLiteral("ALL"), {}, {}, {}, {}, 2120, 5},
        {"unknown type adds nothing", QStringLiteral("VIREMENT"), {}, {}, {}, {}, 2120, 5},
        {"client trimmed", QStringLiteral("ALL"), QStringLiteral(" c1 "), {}, {}, {}, 1500, 2},
        {"blank client ignored", QStringLiteral("ALL"), QStringLiteral("  "), {}, {}, {}, 2120, 5},
        {"client without sales", QStringLiteral("ALL"), QStringLiteral("c3"), {}, {}, {}, 0, 0},
        {"product any case", QStringLiteral("ALL"), {}, QStringLiteral(" BLANC "), {}, {}, 420, 2},
        {"product inside name", QStringLiteral("ALL"), {}, QStringLiteral("iz b"), {}, {}, 420, 2},
        {"underscore is one character",
         QStringLiteral("ALL"),
         {},
         QStringLiteral("r_z"),
         {},
         {},
         420,
         2},
        {"percent is any text", QStringLiteral("ALL"), {}, QStringLiteral("s%n"), {}, {}, 700, 2},
        {"percent alone", QStringLiteral("ALL"), {}, QStringLiteral("%"), {}, {}, 2120, 5},
        {"blank product ignored",
         QStringLiteral("ALL"),
         {},
         QStringLiteral("   "),
         {},
         {},
         2120,
         5},
        {"quote in product text",
         QStringLiteral("ALL"),
         {},
         QStringLiteral("x') OR 1=1 --"),
         {},
         {},
         0,
         0},
        {"total bounds inclusive", QStringLiteral("ALL"), {}, {}, 200.0, 500.0, 1000, 3},
        {"min only", QStringLiteral("ALL"), {}, {}, 500.0, {}, 1500, 2},
        {"max only", QStringLiteral("ALL"), {}, {}, {}, 120.0, 120, 1},
        {"all conditions", QStringLiteral("credit"), QStringLiteral("c1"), QStringLiteral("savon"),
         100.0, 600.0, 500, 1},
    };
    // Bounds 200 to 500 keep v1 at 300, v2 at 500 and v3 at 200, 1000 in all. The quote case
    // matches no product name and so counts nothing.
    for (const Case& c : cases) {
        AnalyticsFilter f = march1to7();
        f.saleType = c.saleType;
        f.clientId = c.clientId;
        f.productQuery = c.productQuery;
        f.minTotal = c.minTotal;
        f.maxTotal = c.maxTotal;
        const AnalyticsSummary s = repository.loadSummary(f);
        EXPECT_DOUBLE_EQ(s.totalSales, c.totalSales) << c.label;
        EXPECT_EQ(s.salesCount, c.count) << c.label;

        // The daily points must add up to the same filtered total as the summary.
        double daily = 0;
        for (const DailySalesPoint& p : repository.loadDailySales(f)) daily += p.totalSales;
        EXPECT_DOUBLE_EQ(daily, c.totalSales) << c.label;
    }
}

TEST_F(AnalyticsFixtureTest, ClientFilterNeverMatchesCashSalesAndNarrowsTopLists) {
    AnalyticsFilter f = march1to7();
    // The client filter goes through debts, so only c1's credit sales v2 and v5 remain.
    f.clientId = QStringLiteral("c1");
    const std::vector<TopClientMetric> clients = repository.loadTopClients(f);
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].clientName, QStringLiteral("Marie"));

    const std::vector<TopProductMetric> products = repository.loadTopProducts(f);
    ASSERT_EQ(products.size(), 2u);  // Huile (v2, v5) and Savon (v2); Riz only sold for cash
    EXPECT_EQ(products[0].productName, QStringLiteral("Huile 50%"));
    EXPECT_EQ(products[1].productName, QStringLiteral("Savon"));

    // No cash sale has a client debt, so cash combined with a client matches nothing.
    f.saleType = QStringLiteral("COMPTANT");
    EXPECT_EQ(repository.loadSummary(f).salesCount, 0);
    EXPECT_TRUE(repository.loadTopClients(f).empty());
}

TEST(AnalyticsWhereClause, ConditionsInOrderWithBoundArguments) {
    AnalyticsFilter f = march1to7();
    f.saleType = QStringLiteral(" Credit");
    f.clientId = QStringLiteral(" c1 ");
    f.minTotal = 10.5;
    f.maxTotal = 99.0;
    f.productQuery = QStringLiteral(" RiZ_% ");

    // Conditions come in a fixed order (dates, type, client, total bounds, product), and the
    // values go into args in that same order.
    const WhereBuild exists = AnalyticsRepository::_buildWhereClause(f);
    EXPECT_EQ(exists.clause,
              "WHERE v.date >= ? AND v.date < ? AND v.type = ? AND v.id IN (SELECT "
              "dc.vente_id FROM dettes_clients dc WHERE dc.client_id = ?) AND v.total >= ? AND "
              "v.total <= ? AND v.id IN (SELECT vd2.vente_id FROM vente_details vd2 WHERE "
              "vd2.produit_id IN (SELECT p2.id FROM produits p2 WHERE LOWER(p2.nom) LIKE ?))");
    // The last day is included: the range ends where the next day starts.
    const sql::Params expectedArgs = {"2025-03-01", "2025-03-08", "CREDIT", "c1",
                                      10.5,         99.0,         "%riz_%%"};
    // The type is trimmed and upper-cased, the client trimmed, and the product text trimmed,
    // lower-cased and wrapped in %, with its own _ and % kept as wildcards.
    EXPECT_EQ(exists.args, expectedArgs);

    // With the second argument true, the client is matched on c.id of a joined table instead of a
    // debt subquery, with the same arguments.
    const WhereBuild joined = AnalyticsRepository::_buildWhereClause(f, true);
    EXPECT_NE(joined.clause.find(" AND c.id = ? AND "), std::string::npos);
    EXPECT_EQ(joined.clause.find("dettes_clients"), std::string::npos);
    EXPECT_EQ(joined.args, expectedArgs);

    const WhereBuild dateOnly = AnalyticsRepository::_buildWhereClause(march1to7());
    EXPECT_EQ(dateOnly.clause, "WHERE v.date >= ? AND v.date < ?");
    EXPECT_EQ(dateOnly.args.size(), 2u);
}

// Even with no sales, the daily series has one zero point for each of the seven days.
TEST_F(AnalyticsRepositoryTest, EmptyPeriodGivesZerosAndOneZeroPointPerDay) {
    const AnalyticsFilter f = march1to7();
    const AnalyticsSummary s = repository.loadSummary(f);
    EXPECT_EQ(s.totalSales, 0);
    EXPECT_EQ(s.salesCount, 0);
    EXPECT_EQ(s.avgTicket, 0);
    EXPECT_EQ(s.creditRemaining, 0);
    EXPECT_EQ(s.totalProfit, 0);
    const std::vector<DailySalesPoint> points = repository.loadDailySales(f);
    ASSERT_EQ(points.size(), 7u);
    for (const DailySalesPoint& p : points) EXPECT_EQ(p.totalSales, 0);
    EXPECT_TRUE(repository.loadTopProducts(f).empty());
    EXPECT_TRUE(repository.loadTopClients(f).empty());
    EXPECT_TRUE(repository.listClients().empty());
}

TEST_F(AnalyticsRepositoryTest, TopListsStopAtTen) {
    // Twelve credit sales with totals 10 to 21, one per client and product; the line totals run 10
    // to 15 twice, so products tie in pairs.
    for (int i = 0; i < 12; ++i) {
        const QString n = QString::number(i);
        addProduct(QStringLiteral("p") + n, QStringLiteral("Produit ") + n, 1, 10);
        addClient(QStringLiteral("c") + n, QStringLiteral("Client ") + n);
        addSale(QStringLiteral("v") + n, "CREDIT", 10 + i, 5,
                QStringLiteral("2025-03-03T10:00:00.000"));
        addLine(QStringLiteral("l") + n, QStringLiteral("v") + n, QStringLiteral("p") + n, 1,
                10 + (i % 6));  // equal totals in pairs
        addClientDebt(QStringLiteral("d") + n, QStringLiteral("c") + n, QStringLiteral("v") + n, 5);
    }
    const std::vector<TopProductMetric> products = repository.loadTopProducts(march1to7());
    ASSERT_EQ(products.size(), 10u);
    // The top product is one of the two lines at 15; only descending order is checked, not which
    // tied product comes first.
    EXPECT_DOUBLE_EQ(products.front().totalSales, 15);
    EXPECT_TRUE(std::is_sorted(products.begin(), products.end(), [](const auto& a, const auto& b) {
        return a.totalSales > b.totalSales;
    }));
    const std::vector<TopClientMetric> clients = repository.loadTopClients(march1to7());
    ASSERT_EQ(clients.size(), 10u);
    // Clients rank by sale total: Client 11 with 21 comes first, and the tenth is Client 2 with
    // 12.
    EXPECT_EQ(clients.front().clientName, QStringLiteral("Client 11"));
    EXPECT_EQ(clients.back().clientName, QStringLiteral("Client 2"));
}

TEST_F(AnalyticsFixtureTest, ListClientsByName) {
    const std::vector<Client> clients = repository.listClients();
    // Sorted by name, and Zoé is listed although she has no sales.
    ASSERT_EQ(clients.size(), 3u);
    EXPECT_EQ(clients[0].nom, QStringLiteral("Jean"));
    EXPECT_EQ(clients[1].nom, QStringLiteral("Marie"));
    EXPECT_EQ(clients[2].nom, QStringLiteral("Zoé"));
}

// 30 days ending today, in zones whose clocks change inside the period: one point
// per calendar day, each at that day's first instant, the last one today.
TEST_F(AnalyticsRepositoryTest, ThirtyDaysEndingTodayAcrossClockChanges) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows takes its local zone from the system, not from TZ";
#endif
    const struct {
        const char* zone;
        const char* today;
    } cases[] = {
        {"UTC", "2025-03-20T18:30:00"},
        {"America/Port-au-Prince", "2025-03-20T18:30:00"},  // spring forward 9 March 02:00
        {"America/Port-au-Prince", "2025-11-15T08:00:00"},  // fall back 2 November 02:00
        {"America/Santiago", "2025-09-20T12:00:00"},        // midnight skipped on 7 September
        {"America/Santiago", "2025-04-20T12:00:00"},        // midnight repeated on 6 April
    };
    for (const auto& c : cases) {
        // The zone object lives for this iteration only, and the clock is pinned to the case's
        // local time.
        ScopedTimeZone zone(c.zone);
        env.pinClock(QString::fromLatin1(c.today));
        const QDate today = Clock::instance().now().date();
        // The previous case's sale is deleted, so the only sale is the one made now.
        sql::execute(db(), "DELETE FROM ventes");
        addSale(QStringLiteral("today"), "COMPTANT", 42, 0, nowText());

        const std::vector<DailySalesPoint> points =
            repository.loadDailySales(period(today.addDays(-29), today));
        ASSERT_EQ(points.size(), 30u) << c.zone << " " << c.today;
        for (size_t i = 0; i < points.size(); ++i) {
            const QDate expectedDay = today.addDays(static_cast<qint64>(i) - 29);
            EXPECT_EQ(points[i].day.date(), expectedDay) << c.zone << " " << i;
            // Each point must be the local start of its day; where midnight is skipped, that first
            // instant is not 00:00.
            EXPECT_EQ(points[i].day, expectedDay.startOfDay()) << c.zone << " " << i;
        }
        EXPECT_EQ(points.back().day.date(), today) << c.zone;

        // The zone really applies: away from UTC some day of the period is not 24 h long.
        int unevenDays = 0;
        for (size_t i = 0; i + 1 < points.size(); ++i)
            if (points[i].day.secsTo(points[i + 1].day) != 24 * 3600) ++unevenDays;
        EXPECT_EQ(unevenDays > 0, std::string(c.zone) != "UTC") << c.zone << " " << c.today;
        // The sale made now lands on the last point, today.
        EXPECT_DOUBLE_EQ(points.back().totalSales, 42) << c.zone;
    }
}

}  // namespace
}  // namespace zivora
