// The client's credit limit, checked by the sale recording itself, in its transaction.
#include "data/repositories/sales_repository.h"

#include "repository_fixture.h"

namespace zivora::testing {
namespace {

// Role provider the repository consults; each case sets it before selling.
class CreditLimitRecordingTest : public RepositoryTest {
protected:
    FixedRoleProvider roles{QStringLiteral("admin")};
    SalesRepository repo{env.database(), roles};

    // A nullopt limit stores NULL, which the "no limit" case shows means no ceiling. The open debt
    // totals openDebt + 500 with 500 paid, so its remaining balance equals openDebt.
    void client(std::optional<double> limit, double openDebt) {
        sql::insertRow(db(), "clients",
                       {{"id", "c1"},
                        {"nom", "Jean"},
                        {"telephone", "509"},
                        {"plafond_credit", limit ? RowMap(*limit) : RowMap(nullptr)}});
        // An old debt partly paid, and one settled (it no longer counts).
        sql::insertRow(db(), "dettes_clients",
                       {{"id", "d-open"},
                        {"client_id", "c1"},
                        {"description", "Ancienne dette"},
                        {"montant_total", openDebt + 500},
                        {"montant_paye", 500.0},
                        {"solde_restant", openDebt},
                        {"date", "2025-03-01T10:00:00.000"},
                        {"is_synced", 1}});
        sql::insertRow(db(), "dettes_clients",
                       {{"id", "d-paid"},
                        {"client_id", "c1"},
                        {"description", "Payée"},
                        {"montant_total", 9000.0},
                        {"montant_paye", 9000.0},
                        {"solde_restant", 0.0},
                        {"date", "2025-02-01T10:00:00.000"},
                        {"is_synced", 1}});
    }
};

// The check is strict: 3500 + 1500 = 5000 equals the limit and passes, while 4000 + 1500 = 5500
// exceeds it. Going past the limit needs both the screen's confirmation and the admin role.
TEST_F(CreditLimitRecordingTest, ACreditSalePastTheLimitIsRefusedUnlessAManagerConfirms) {
    struct Case {
        const char* label;
        std::optional<double> limit;
        double debt;
        const char* role;
        bool pastLimit;       // the screen's confirmation
        const char* refusal;  // "" when recorded
    };
    const char* kRefusal =
        "Plafond de crédit dépassé : dette HTG 4,000 + vente HTG 1,500 > plafond HTG 5,000.";
    const Case cases[] = {
        {"equal", 5000, 3500, "cashier", false, ""},
        {"above", 5000, 4000, "cashier", false, kRefusal},
        {"above, manager without confirming", 5000, 4000, "admin", false, kRefusal},
        {"above, manager override", 5000, 4000, "admin", true, ""},
        {"above, a cashier may not override", 5000, 4000, "cashier", true, kRefusal},
        {"no limit", std::nullopt, 1e6, "cashier", false, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        // client() inserts fixed ids, so each case starts from empty tables.
        sql::execute(db(), "DELETE FROM dettes_clients");
        sql::execute(db(), "DELETE FROM clients");
        client(k.limit, k.debt);
        roles.set(QString::fromLatin1(k.role));
        const QString product = seedProduct({.nom = "Riz", .stock = 10, .prixVente = 1500});
        const auto salesBefore = count("ventes");
        QString refusal;
        try {
            repo.sellCredit({SaleInputItem{product, 1, std::nullopt}}, QStringLiteral("c1"),
                            k.pastLimit);
        } catch (const AppException& e) {
            refusal = e.message();
        }
        // The message quotes the open debt, the sale and the limit.
        EXPECT_EQ(refusal, QString::fromUtf8(k.refusal));
        // A refusal writes nothing: no sale, no debt, the stock untouched.
        const bool recorded = refusal.isEmpty();
        EXPECT_EQ(count("ventes"), salesBefore + (recorded ? 1 : 0));
        // Two seeded debts, plus one for a recorded credit sale.
        EXPECT_EQ(count("dettes_clients"), recorded ? 3 : 2);
        // One unit sold from 10 leaves 9; a refusal leaves 10.
        EXPECT_EQ(stockOf(product), recorded ? 9 : 10);
        // Clears what a recorded sale wrote and the product, so the next case seeds afresh.
        sql::execute(db(), "DELETE FROM mouvements_stock");
        sql::execute(db(), "DELETE FROM vente_details");
        sql::execute(db(), "DELETE FROM dettes_clients");
        sql::execute(db(), "DELETE FROM ventes");
        sql::execute(db(), "DELETE FROM produits");
    }
    // A cash sale never asks.
    sql::execute(db(), "DELETE FROM clients");
    // Debt 5000 already far over a limit of 100, yet the cash sale goes through.
    client(100, 5000);
    const QString product = seedProduct({.nom = "Riz", .stock = 10, .prixVente = 1500});
    EXPECT_NO_THROW(repo.sellCash({SaleInputItem{product, 1, std::nullopt}}));
    // creditStanding runs the same check for a given client and amount and returns its refusal
    // message: 5000 + 700 exceeds 100.
    EXPECT_EQ(repo.creditStanding(QStringLiteral("c1"), 700).refusal(),
              QStringLiteral("Plafond de crédit dépassé : dette HTG 5,000 + vente HTG 700 > "
                             "plafond HTG 100."));
}

}  // namespace
}  // namespace zivora::testing
