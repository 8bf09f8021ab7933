/*
 * Tests the read queries of SalesRepository: the paginated list with client names, search and type
 * filters, recent sales, sale details, and profit sums per sale and per period. Each test seeds
 * rows straight into the tables with the RepositoryTest helpers and the two below, then compares
 * what the repository returns with values worked out by hand.
 */
#include "data/repositories/sales_repository.h"

#include "repository_fixture.h"

#include <QSet>

#include <SQLiteCpp/Transaction.h>

namespace zivora::testing {
namespace {

class SalesQueriesTest : public RepositoryTest {
protected:
    FixedRoleProvider roles{QStringLiteral("admin")};
    SalesRepository repo{env.database(), roles};

    // The counter is static, so it keeps rising across every test in the run; ids only need to be
    // unique within one database.
    void seedDetail(const std::string& saleId, const QString& productId, qint64 q, double unit) {
        static int n = 0;
        sql::insertRow(db(), "vente_details",
                       {{"id", "d" + std::to_string(++n)},
                        {"vente_id", saleId},
                        {"produit_id", productId.toStdString()},
                        {"quantite", q},
                        {"prix_unitaire", unit}});
    }
    // The debt id is built from the sale id, so a sale gets one debt; the debt is what links a
    // sale to a client and so gives it a client name.
    void seedDebt(const std::string& saleId, const char* clientId) {
        sql::insertRow(db(), "dettes_clients",
                       {{"id", "debt-" + saleId},
                        {"client_id", clientId},
                        {"vente_id", saleId},
                        {"description", "x"},
                        {"montant_total", 1.0},
                        {"montant_paye", 0.0},
                        {"solde_restant", 1.0},
                        {"date", "2024-01-01T00:00:00.000"},
                        {"is_synced", 0}});
    }
};

TEST_F(SalesQueriesTest, PagesOfFiftyAskedWithFiftyOne) {
    // 120 sales, one a minute, so the date order is known.
    SQLite::Transaction seeding(db());
    // Hour 8 plus i / 60 and minute i % 60, so s0 is the earliest and s119 the latest.
    for (int i = 0; i < 120; ++i) {
        const QString date = QStringLiteral("2024-05-01T%1:%2:00.000")
                                 .arg(8 + i / 60, 2, 10, QLatin1Char('0'))
                                 .arg(i % 60, 2, 10, QLatin1Char('0'));
        seedSale("s" + std::to_string(i), "COMPTANT", i, date.toStdString());
    }
    seeding.commit();
    QSet<QString> seen;
    std::vector<size_t> sizes;
    int offset = 0;
    while (true) {
        // Asking for 51 rows shows whether a further page exists while only 50 are shown; 120
        // sales give 51 at offsets 0 and 50, then 20 at offset 100, which ends the loop.
        const auto page = repo.listSalesWithClientNamesPaginated(51, offset);
        sizes.push_back(page.size());
        const size_t shown = std::min<size_t>(page.size(), 50);
        for (size_t i = 0; i < shown; ++i) seen.insert(page[i].sale.id);
        if (page.size() < 51) break;
        offset += 50;
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{51, 51, 20}));
    // All 120 ids seen once shows the pages meet without gaps and overlap only in the extra row.
    EXPECT_EQ(seen.size(), 120);

    const auto first = repo.listSalesWithClientNamesPaginated(3, 0);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].sale.id, QStringLiteral("s119"));
    EXPECT_EQ(first[2].sale.id, QStringLiteral("s117"));
    EXPECT_EQ(repo.listSales().front().id, QStringLiteral("s119"));
    EXPECT_EQ(repo.listSales().size(), 120u);

    // The overview's four newest: the same rows as the head of the whole list.
    const auto all = repo.listSales();
    const auto recent = repo.listRecentSales(4);
    ASSERT_EQ(recent.size(), 4u);
    for (size_t i = 0; i < recent.size(); ++i) EXPECT_EQ(recent[i].id, all[i].id);
    // A count of zero gives no rows.
    EXPECT_TRUE(repo.listRecentSales(0).empty());
}

TEST_F(SalesQueriesTest, SearchAndTypeFilter) {
    seedClient("c1", "Jean Pierre");
    // A client whose name is only spaces, to check it is reported as no name.
    seedClient("c2", "   ");
    seedSale("aa11-credit", "CREDIT", 100, "2024-05-03T10:00:00.000");
    seedDebt("aa11-credit", "c1");
    seedSale("bb22-cash", "COMPTANT", 50, "2024-06-01T10:00:00.000");
    seedSale("cc33-credit", "CREDIT", 70, "2024-04-30T10:00:00.000");
    seedDebt("cc33-credit", "c2");

    const auto ids = [&](const QString& search, const QString& type = QString()) {
        QStringList out;
        for (const auto& s : repo.listSalesWithClientNamesPaginated(51, 0, search, type))
            out << s.sale.id;
        return out;
    };
    // The search text is trimmed and matched case-insensitively against the client name.
    EXPECT_EQ(ids(QStringLiteral("  JEAN ")), QStringList({"aa11-credit"}));
    // Part of a sale id finds that sale.
    EXPECT_EQ(ids(QStringLiteral("bb22")), QStringList({"bb22-cash"}));
    // Part of the date finds the sale made in that month.
    EXPECT_EQ(ids(QStringLiteral("2024-05")), QStringList({"aa11-credit"}));
    // Both credit ids contain the text; they come back newest first, the May sale before the April
    // one.
    EXPECT_EQ(ids(QStringLiteral("credit")), QStringList({"aa11-credit", "cc33-credit"}));
    // The type filter is trimmed and case-insensitive as well.
    EXPECT_EQ(ids(QString(), QStringLiteral(" comptant ")), QStringList({"bb22-cash"}));
    // A lowercase "all" keeps every type, ordered newest first.
    EXPECT_EQ(ids(QString(), QStringLiteral("all")),
              QStringList({"bb22-cash", "aa11-credit", "cc33-credit"}));
    EXPECT_EQ(ids(QStringLiteral("2024"), QStringLiteral("CREDIT")),
              QStringList({"aa11-credit", "cc33-credit"}));
    // A cash sale has no debt and so no client name to be found by.
    EXPECT_EQ(ids(QStringLiteral("pierre"), QStringLiteral("COMPTANT")), QStringList());

    const auto all = repo.listSalesWithClientNamesPaginated(51, 0);
    ASSERT_EQ(all.size(), 3u);
    // The cash sale has no debt and so no client.
    EXPECT_EQ(all[0].clientName, std::nullopt);
    EXPECT_EQ(all[1].clientName, QStringLiteral("Jean Pierre"));
    EXPECT_EQ(all[2].clientName, std::nullopt);  // blank name
}

TEST_F(SalesQueriesTest, DetailsAndProfits) {
    const QString b = seedProduct({.nom = "Banane", .prixVente = 20, .prixAchat = 12});
    const QString a = seedProduct({.nom = "Ananas", .prixVente = 90, .prixAchat = 60});
    const QString gone = seedProduct({.nom = "Zut", .prixVente = 10, .prixAchat = 4});
    seedSale("s1", "COMPTANT", 0, "2024-05-03T23:59:59.999");
    seedSale("s2", "CREDIT", 0, "2024-05-03T00:00:00.000");
    seedSale("s3", "COMPTANT", 0, "2024-05-04T00:00:00.000");
    seedSale("s-empty", "COMPTANT", 0, "2024-05-03T12:00:00.000");
    seedDetail("s1", b, 3, 20);     // 60 - 36 = 24
    seedDetail("s1", a, 1, 85);     // 85 - 60 = 25
    seedDetail("s1", gone, 2, 10);  // product deleted below: 20 - 0
    seedDetail("s2", a, 2, 90);     // 180 - 120 = 60
    seedDetail("s3", b, 1, 20);     // 8
    // Deleting the product after its line was written leaves the line pointing at no product.
    sql::execute(db(), "DELETE FROM produits WHERE id = ?", {gone.toStdString()});

    const auto details = repo.getSaleDetails(QStringLiteral("s1"));
    ASSERT_EQ(details.size(), 2u);  // the deleted product's line is left out
    // Lines are not in insertion order: the Ananas line comes before Banane's, which was written
    // first.
    EXPECT_EQ(details[0].productName, QStringLiteral("Ananas"));
    EXPECT_DOUBLE_EQ(details[0].unitPrice, 85);
    EXPECT_DOUBLE_EQ(details[0].purchasePrice, 60);
    EXPECT_EQ(details[1].productName, QStringLiteral("Banane"));
    EXPECT_EQ(details[1].quantity, 3);

    EXPECT_TRUE(repo.getProfitsBySaleIds({}).isEmpty());
    // The list repeats s1 and names a sale with no lines; the result has one entry per distinct
    // sale that has lines.
    const auto profits =
        repo.getProfitsBySaleIds({QStringLiteral("s1"), QStringLiteral("s2"),
                                  QStringLiteral("s-empty"), QStringLiteral("s1")});
    EXPECT_EQ(profits.size(), 2);
    // 24 + 25 + 20: unlike getSaleDetails, the profit keeps the deleted product's line, counted at
    // zero cost.
    EXPECT_DOUBLE_EQ(profits.value(QStringLiteral("s1")), 69);
    EXPECT_DOUBLE_EQ(profits.value(QStringLiteral("s2")), 60);
    EXPECT_FALSE(profits.contains(QStringLiteral("s-empty")));

    const QDate day(2024, 5, 3);
    // The day holds s1 at its last millisecond, s2 at midnight and s-empty: 69 + 60 = 129, so both
    // ends of the day are included.
    EXPECT_DOUBLE_EQ(repo.getProfitForPeriod(day, day), 129);
    // The type is matched case-insensitively here too.
    EXPECT_DOUBLE_EQ(repo.getProfitForPeriod(day, day, QStringLiteral("credit")), 60);
    EXPECT_DOUBLE_EQ(repo.getProfitForPeriod(day, day, QStringLiteral("COMPTANT")), 69);
    // Adding the next day brings in s3's profit of 8, giving 137.
    EXPECT_DOUBLE_EQ(repo.getProfitForPeriod(day, day.addDays(1), QStringLiteral("ALL")), 137);
    EXPECT_DOUBLE_EQ(repo.getProfitForPeriod(QDate(2023, 1, 1), QDate(2023, 12, 31)), 0);

    // A refund keeps the sale's profit.
    sql::execute(db(), "UPDATE ventes SET refund_status = 'refunded' WHERE id = 's2'");
    EXPECT_DOUBLE_EQ(repo.getProfitsBySaleIds({QStringLiteral("s2")}).value("s2"), 60);
}

TEST_F(SalesQueriesTest, ManySaleIdsInOneCall) {
    // Purchase 15 and sale 20 give a profit of 5 per sale.
    const QString a = seedProduct({.nom = "A", .prixVente = 20, .prixAchat = 15});
    std::vector<QString> ids;
    SQLite::Transaction seeding(db());
    for (int i = 0; i < 1200; ++i) {
        const std::string id = "s" + std::to_string(i);
        seedSale(id, "COMPTANT", 20, "2024-05-03T10:00:00.000");
        seedDetail(id, a, 1, 20);
        ids.push_back(QString::fromStdString(id));
    }
    seeding.commit();
    // 1200 ids is above the 999 bound-parameter limit of older SQLite builds, so this checks the
    // call copes with a list that long.
    const auto profits = repo.getProfitsBySaleIds(ids);
    EXPECT_EQ(profits.size(), 1200);
    EXPECT_DOUBLE_EQ(profits.value(QStringLiteral("s1199")), 5);
}

}  // namespace
}  // namespace zivora::testing
