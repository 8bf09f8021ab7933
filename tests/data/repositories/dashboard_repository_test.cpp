/*
 * Checks DashboardRepository::loadStats against a reporting database seeded by the ReportingTest
 * helpers. Each test pins the clock before loading, because the day and month figures are measured
 * from the clock's reading while stock, credit, debt and counts are not. The fixture places sales
 * on day, month and year boundaries, gives one product negative stock and one debt a zero amount,
 * and adds rows that must be left out. The tests check the hand-worked totals, that one repository
 * follows the clock and picks up new rows on every load, and that years below 1000 still match.
 */
#include "data/repositories/dashboard_repository.h"

#include "reporting_fixture.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace zivora {
namespace {

using namespace testing::reporting;

// Empty subclass that gives the tests a name of their own; DashboardFixtureTest derives from it to
// add seeded rows.
class DashboardRepositoryTest : public ReportingTest {};

// With no rows, every sum and count must come back as 0 rather than as a missing value, since
// EXPECT_EQ compares against 0 directly.
TEST_F(DashboardRepositoryTest, EmptyDatabaseGivesZeros) {
    env.pinClock(QStringLiteral("2025-03-07T14:05:09"));
    const DashboardStats stats = DashboardRepository(env.database()).loadStats();
    EXPECT_EQ(stats.stockValue, 0);
    EXPECT_EQ(stats.todaySales, 0);
    EXPECT_EQ(stats.monthSales, 0);
    EXPECT_EQ(stats.clientCredit, 0);
    EXPECT_EQ(stats.supplierDebt, 0);
    EXPECT_EQ(stats.productCount, 0);
    EXPECT_EQ(stats.supplierCount, 0);
}

// Stock, sales of several days, months and types, refunds, client and supplier balances.
class DashboardFixtureTest : public DashboardRepositoryTest {
protected:
    // Runs before each fixture test. The trailing comments give price times stock, so the expected
    // stock value is 500 + 50 - 200 + 0 = 350.
    void SetUp() override {
        // All seed rows go in one transaction; if a helper throws before commit, the SQLiteCpp
        // Transaction destructor rolls the batch back.
        SQLite::Transaction batch(db());
        addProduct(QStringLiteral("p1"), QStringLiteral("Riz"), 50, 10);     // 500
        addProduct(QStringLiteral("p2"), QStringLiteral("Huile"), 12.5, 4);  // 50
        // Negative stock is kept as a negative value (-2 × 100 = -200) and lowers the stock value;
        // it is not treated as zero.
        addProduct(QStringLiteral("p3"), QStringLiteral("Sucre"), 100, -2);  // -200
        addProduct(QStringLiteral("p4"), QStringLiteral("Savon"), 75, 0);    // 0

        addSupplier(QStringLiteral("f1"), QStringLiteral("Grossiste"));
        addSupplier(QStringLiteral("f2"), QStringLiteral("Importateur"));
        // Two debts for f1 and a zero debt for f2. supplierDebt sums the amounts (420.5), while
        // supplierCount counts suppliers (2), not debts.
        addSupplierDebt(QStringLiteral("df1"), QStringLiteral("f1"), 300);
        addSupplierDebt(QStringLiteral("df2"), QStringLiteral("f1"), 120.5);
        addSupplierDebt(QStringLiteral("df3"), QStringLiteral("f2"), 0);

        // Last minute of 31 March, cash.
        addSale(QStringLiteral("s1"), "COMPTANT", 100, 0,
                QStringLiteral("2025-03-31T23:59:59.999"));
        // Same day, credit, fully refunded: still counted with its full total.
        addSale(QStringLiteral("s2"), "CREDIT", 250, 150, QStringLiteral("2025-03-31T08:00:00.000"),
                QStringLiteral("refunded"));
        // Earlier in March.
        addSale(QStringLiteral("s3"), "CREDIT", 400, 400,
                QStringLiteral("2025-03-01T00:00:00.000"));
        // March of the previous year.
        addSale(QStringLiteral("s4"), "COMPTANT", 1000, 0,
                QStringLiteral("2024-03-31T10:00:00.000"));
        // First instant of April, credit.
        addSale(QStringLiteral("s5"), "CREDIT", 70, 20, QStringLiteral("2025-04-01T00:00:00.000"));
        // Last instant of February.
        addSale(QStringLiteral("s6"), "COMPTANT", 33, 0, QStringLiteral("2025-02-28T23:59:59.999"));
        // A cash sale with a balance does not count as client credit.
        addSale(QStringLiteral("s7"), "COMPTANT", 5, 5, QStringLiteral("2025-01-15T09:00:00.000"));

        // Client debts are not read: only the credit sales' balances count.
        addClient(QStringLiteral("c1"), QStringLiteral("Marie"));
        // A client debt of 999 with no sale; the expected clientCredit of 570 leaves it out.
        addClientDebt(QStringLiteral("d1"), QStringLiteral("c1"), std::nullopt, 999);
        batch.commit();
    }
};

// At 2025-03-31T10:00, s1 at 23:59:59.999 is still today, and the refunded s2 counts its full 250,
// so today is 100 + 250 = 350. Adding s3 from the first instant of March gives 750; s4 (2024), s5
// (April) and s6 (February) fall outside. Client credit sums the balances of CREDIT sales whatever
// their date: 150 + 400 + 20 = 570, without s7's cash balance.
TEST_F(DashboardFixtureTest, FiguresMatchHandWorkedValues) {
    env.pinClock(QStringLiteral("2025-03-31T10:00:00"));
    const DashboardStats stats = DashboardRepository(env.database()).loadStats();
    EXPECT_DOUBLE_EQ(stats.stockValue, 350);      // 500 + 50 - 200 + 0
    EXPECT_DOUBLE_EQ(stats.todaySales, 350);      // s1 + s2
    EXPECT_DOUBLE_EQ(stats.monthSales, 750);      // s1 + s2 + s3
    EXPECT_DOUBLE_EQ(stats.clientCredit, 570);    // s2 + s3 + s5
    EXPECT_DOUBLE_EQ(stats.supplierDebt, 420.5);  // 300 + 120.5 + 0
    EXPECT_EQ(stats.productCount, 4);
    EXPECT_EQ(stats.supplierCount, 2);
}

// A single repository across three clock readings, so the day and month bounds must be worked out
// at each call. On 2024-03-02 no sale falls on that day, but s4 on 2024-03-31 is in that month,
// giving 0 and 1000.
TEST_F(DashboardFixtureTest, DayAndMonthFollowTheClockAtEachLoad) {
    DashboardRepository repository(env.database());

    env.pinClock(QStringLiteral("2025-04-01T00:00:00"));
    DashboardStats stats = repository.loadStats();
    EXPECT_DOUBLE_EQ(stats.todaySales, 70);
    EXPECT_DOUBLE_EQ(stats.monthSales, 70);

    env.pinClock(QStringLiteral("2025-02-28T12:00:00"));
    stats = repository.loadStats();
    EXPECT_DOUBLE_EQ(stats.todaySales, 33);
    EXPECT_DOUBLE_EQ(stats.monthSales, 33);

    env.pinClock(QStringLiteral("2024-03-02T12:00:00"));
    stats = repository.loadStats();
    EXPECT_DOUBLE_EQ(stats.todaySales, 0);
    EXPECT_DOUBLE_EQ(stats.monthSales, 1000);
}

// The second load must see the 0.25 sale added after the first (350 + 0.25), so no figure may
// carry over between calls.
TEST_F(DashboardFixtureTest, FiguresReflectRowsWrittenAfterAnEarlierLoad) {
    env.pinClock(QStringLiteral("2025-03-31T10:00:00"));
    DashboardRepository repository(env.database());
    ASSERT_DOUBLE_EQ(repository.loadStats().todaySales, 350);
    addSale(QStringLiteral("s8"), "COMPTANT", 0.25, 0, QStringLiteral("2025-03-31T11:00:00.000"));
    EXPECT_DOUBLE_EQ(repository.loadStats().todaySales, 350.25);
}

// The stored date and the pinned clock both use the zero-padded year 0999, so the month bounds
// must be built with four digits to match the stored text.
TEST_F(DashboardRepositoryTest, YearBelowOneThousandKeepsFourDigitsInTheMonthKey) {
    addSale(QStringLiteral("s1"), "COMPTANT", 12, 0, QStringLiteral("0999-07-04T10:00:00.000"));
    env.pinClock(QStringLiteral("0999-07-20T10:00:00"));
    EXPECT_DOUBLE_EQ(DashboardRepository(env.database()).loadStats().monthSales, 12);
}

}  // namespace
}  // namespace zivora
