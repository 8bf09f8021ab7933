/*
 * Checks that SalesRepository::listSalesForPeriod gives the same sale ids, in the same order, as a
 * reference filter run over listSales. About three months of sales at varied hours are seeded
 * along with edge timestamps, then both paths are compared for several period and type cases. A
 * final pass over a whole month checks which edge sales fall inside it.
 */
#include "data/repositories/sales_repository.h"

#include "repository_fixture.h"

#include <QDateTime>

#include <SQLiteCpp/Transaction.h>

#include <algorithm>

namespace zivora::testing {
namespace {

// The report used to load every sale and keep those of the period and type in
// memory; the repository query must give the same rows in the same order.
std::vector<QString> filteredInMemory(const std::vector<Sale>& all, const QDate& from,
                                      const QDate& to, const QString& type) {
    std::vector<Sale> kept;
    for (const Sale& s : all) {
        // Dates with milliseconds are tried first, then without; a date failing both is skipped,
        // so the unreadable text and the thirteenth month never match.
        QDateTime at = QDateTime::fromString(s.date, Qt::ISODateWithMs);
        if (!at.isValid()) at = QDateTime::fromString(s.date, Qt::ISODate);
        // Both bounds compare calendar dates and are inclusive, so a sale late on the last day is
        // kept.
        if (!at.isValid() || at.date() < from || at.date() > to) continue;
        // Only the exact string "ALL" keeps every type.
        if (type != QLatin1String("ALL") && s.type != type) continue;
        kept.push_back(s);
    }
    // Sorts newest first by comparing the raw date strings, which works because they share one ISO
    // layout; stable_sort keeps listSales order among equal dates.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Sale& a, const Sale& b) { return a.date > b.date; });
    std::vector<QString> ids;
    for (const Sale& s : kept) ids.push_back(s.id);
    return ids;
}

class SalesPeriodQueryTest : public RepositoryTest {
protected:
    FixedRoleProvider roles{QStringLiteral("admin")};
    SalesRepository repo{env.database(), roles};
};

TEST_F(SalesPeriodQueryTest, SameRowsAndOrderAsFilteringEverySale) {
    // One transaction around all inserts, committed below, so the reads see every seeded row at
    // once.
    SQLite::Transaction seeding(db());
    // Three months of sales at varied hours, both types, plus the awkward ones.
    int n = 0;
    for (QDate day(2025, 2, 1); day <= QDate(2025, 4, 30); day = day.addDays(1)) {
        for (int k = 0; k < 3; ++k) {
            // The hour is (k * 9 + day) % 24 and the minute (n * 7) % 60; on day 1 with k = 2 the
            // hour is 19.
            const QString date = QStringLiteral("%1T%2:%3:00.000")
                                     .arg(day.toString(Qt::ISODate))
                                     .arg((k * 9 + day.day()) % 24, 2, 10, QLatin1Char('0'))
                                     .arg((n * 7) % 60, 2, 10, QLatin1Char('0'));
            // Every third sale is CREDIT, and the total equals the running count.
            seedSale("s" + std::to_string(n), n % 3 == 0 ? "CREDIT" : "COMPTANT", n,
                     date.toStdString());
            ++n;
        }
    }
    seedSale("midnight", "COMPTANT", 1, "2025-03-01T00:00:00.000");
    seedSale("last-ms", "CREDIT", 1, "2025-03-31T23:59:59.999");
    seedSale("no-ms", "COMPTANT", 1, "2025-03-15T12:00:00");
    seedSale("unreadable", "COMPTANT", 1, "2025-03-15Tquand?");
    seedSale("month-13", "COMPTANT", 1, "2025-13-01T10:00:00.000");
    seeding.commit();

    // Read once, after the commit, as the reference for every case.
    const std::vector<Sale> all = repo.listSales();
    struct Case {
        QDate from, to;
        const char* type;
    };
    const Case cases[] = {
        {QDate(2025, 3, 1), QDate(2025, 3, 31), "ALL"},
        {QDate(2025, 3, 1), QDate(2025, 3, 31), "CREDIT"},
        {QDate(2025, 3, 15), QDate(2025, 3, 15), "COMPTANT"},
        {QDate(2025, 1, 1), QDate(2025, 12, 31), "ALL"},
        {QDate(2025, 5, 1), QDate(2025, 5, 31), "ALL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.toString(Qt::ISODate).toStdString() + " " + c.type);
        std::vector<QString> got;
        for (const Sale& s : repo.listSalesForPeriod(c.from, c.to, QString::fromLatin1(c.type)))
            got.push_back(s.id);
        EXPECT_EQ(got, filteredInMemory(all, c.from, c.to, QString::fromLatin1(c.type)));
    }
    std::vector<QString> march;
    // With no type given, both the COMPTANT and CREDIT edge sales are expected, so the default
    // must keep every type.
    for (const Sale& s : repo.listSalesForPeriod(QDate(2025, 3, 1), QDate(2025, 3, 31)))
        march.push_back(s.id);
    EXPECT_NE(std::find(march.begin(), march.end(), QStringLiteral("midnight")), march.end());
    EXPECT_NE(std::find(march.begin(), march.end(), QStringLiteral("last-ms")), march.end());
    EXPECT_NE(std::find(march.begin(), march.end(), QStringLiteral("no-ms")), march.end());
    EXPECT_EQ(std::find(march.begin(), march.end(), QStringLiteral("unreadable")), march.end());
}

}  // namespace
}  // namespace zivora::testing
