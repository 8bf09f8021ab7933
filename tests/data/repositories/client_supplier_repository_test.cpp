/*
 * Tests the client and supplier repositories against the fixture's database. Partners are added
 * and listed by name. Debt payments must keep paid plus remaining equal to the total, and a client
 * debt's sale moves with it. Supplier purchases must write one debt plus stock entries in a single
 * transaction. Refused writes must leave the database unchanged. PartnersTest seeds client debts
 * straight through SQL and reads rows back by id, and PurchaseTest adds a reload of stored
 * products. Each write check compares full dumps taken before and after, or counts the change
 * notices and commits the repositories emit.
 */
#include "data/repositories/client_repository.h"
#include "data/repositories/supplier_repository.h"

#include "repository_fixture.h"

#include <sqlite3.h>

#include <functional>

namespace zivora::testing {
namespace {

// Both repositories are built on the environment's database, and the tests seed and read rows
// through db() and row() on that same data.
class PartnersTest : public RepositoryTest {
protected:
    ClientRepository clients{env.database()};
    SupplierRepository suppliers{env.database()};

    // Inserts a debt for client c1 that is already marked synced, so a later write is seen to
    // reset is_synced. The balance is derived as total minus paid (1000 and 200 give 800). A
    // nullopt sale id stores SQL NULL, while an empty string stores an empty id.
    void seedClientDebt(const char* id, const std::optional<std::string>& saleId, double total,
                        double paid, const char* date = "2025-01-01T08:00:00.000") {
        sql::insertRow(db(), "dettes_clients",
                       {{"id", id},
                        {"client_id", "c1"},
                        {"vente_id", saleId ? RowMap(*saleId) : RowMap(nullptr)},
                        {"description", "Vente"},
                        {"montant_total", total},
                        {"montant_paye", paid},
                        {"solde_restant", total - paid},
                        {"date", date},
                        {"is_synced", 1}});
    }
    // The table name is spliced into the query and only the id is bound, so callers pass fixed
    // table names.
    RowMap debt(const char* table, const std::string& id) {
        return row("SELECT * FROM " + std::string(table) + " WHERE id = ?", {id});
    }
    // The rule every payment must keep. EXPECT_DOUBLE_EQ allows a few units of last-place error,
    // so sums such as 999.7 + 0.3 still compare equal.
    void expectInvariant(const RowMap& d) {
        EXPECT_DOUBLE_EQ(d["montant_paye"].get<double>() + d["solde_restant"].get<double>(),
                         d["montant_total"].get<double>());
    }
};

// Leading and trailing spaces are dropped from names and phone numbers, and listing sorts by name,
// so "Abel" precedes the trimmed "Marie".
TEST_F(PartnersTest, ClientsAndSuppliersAreStoredTrimmedAndListedByName) {
    clients.addClient(QStringLiteral("  Marie "), QStringLiteral(" 3700 0000 "));
    clients.addClient(QStringLiteral("Abel"), QStringLiteral("1"));
    const auto list = clients.listClients();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].nom, QStringLiteral("Abel"));
    EXPECT_EQ(list[1].nom, QStringLiteral("Marie"));
    EXPECT_EQ(list[1].telephone, QStringLiteral("3700 0000"));
    // Ids are generated by the repository, and the test only pins their length.
    EXPECT_EQ(list[1].id.size(), 36);

    suppliers.addSupplier(QStringLiteral(" Zed "), QStringLiteral("2"));
    suppliers.addSupplier(QStringLiteral("Bon Prix"), QStringLiteral("3"));
    const auto sup = suppliers.listSuppliers();
    ASSERT_EQ(sup.size(), 2u);
    EXPECT_EQ(sup[0].nom, QStringLiteral("Bon Prix"));
    EXPECT_EQ(sup[1].nom, QStringLiteral("Zed"));
}

// A payment on a debt linked to a sale is applied to both rows and marks both unsynced.
TEST_F(PartnersTest, ClientPaymentMovesTheDebtAndItsSale) {
    seedSale("v1", "CREDIT", 1000, "2025-01-01T08:00:00.000");
    // Aligns the seeded sale with the debt's 200 paid, so both start from 200 paid and 800
    // remaining.
    sql::execute(db(), "UPDATE ventes SET montant_paye = 200, solde_restant = 800");
    seedClientDebt("d1", "v1", 1000, 200);

    // 200 + 300 gives 500 paid and leaves 1000 - 500 = 500 on both the debt and the sale.
    clients.payDebt(QStringLiteral("d1"), 300);
    RowMap d = debt("dettes_clients", "d1");
    EXPECT_DOUBLE_EQ(d["montant_paye"].get<double>(), 500);
    EXPECT_DOUBLE_EQ(d["solde_restant"].get<double>(), 500);
    EXPECT_EQ(d["is_synced"], 0);
    expectInvariant(d);
    const RowMap sale = row("SELECT * FROM ventes WHERE id = 'v1'");
    EXPECT_DOUBLE_EQ(sale["montant_paye"].get<double>(), 500);
    EXPECT_DOUBLE_EQ(sale["solde_restant"].get<double>(), 500);
    EXPECT_EQ(sale["is_synced"], 0);

    const std::string before = dump();
    // 500.01 is a cent over the 500 left, and an unknown id is refused too. The unchanged dump
    // shows neither attempt wrote anything.
    expectRefusal([&] { clients.payDebt(QStringLiteral("d1"), 500.01); },
                  QStringLiteral("Le montant depasse le solde restant."));
    expectRefusal([&] { clients.payDebt(QStringLiteral("nope"), 1); },
                  QStringLiteral("Dette introuvable."));
    EXPECT_EQ(dump(), before);

    // Paying exactly the balance settles it.
    clients.payDebt(QStringLiteral("d1"), 500);
    d = debt("dettes_clients", "d1");
    EXPECT_DOUBLE_EQ(d["solde_restant"].get<double>(), 0);
    expectInvariant(d);
    // The query needs no WHERE because only v1 exists here.
    EXPECT_DOUBLE_EQ(row("SELECT solde_restant FROM ventes")["solde_restant"].get<double>(), 0);
}

// A debt whose sale id is NULL, empty or names no sale is paid on its own. The unrelated sale
// "other" stays byte-identical and no sale row is created.
TEST_F(PartnersTest, ClientDebtWithoutASalePaysAlone) {
    seedSale("other", "CREDIT", 50, "2025-01-01T08:00:00.000");
    seedClientDebt("no-sale", std::nullopt, 100, 0);
    seedClientDebt("empty-sale", std::string(), 100, 0);
    seedClientDebt("gone-sale", std::string("deleted"), 100, 0);
    const std::string saleBefore = row("SELECT * FROM ventes").dump();
    for (const char* id : {"no-sale", "empty-sale", "gone-sale"}) {
        // Each debt goes from 100 remaining to 60, so 40 paid plus 60 remaining still make 100.
        clients.payDebt(QString::fromLatin1(id), 40);
        expectInvariant(debt("dettes_clients", id));
    }
    EXPECT_EQ(row("SELECT * FROM ventes").dump(), saleBefore);
    EXPECT_EQ(count("ventes"), 1);
}

// Debts are listed by date descending, so the later-dated "new" comes first.
TEST_F(PartnersTest, ClientDebtsNewestFirst) {
    seedClientDebt("old", std::nullopt, 1, 0, "2024-01-01T00:00:00.000");
    seedClientDebt("new", std::nullopt, 1, 0, "2025-06-01T00:00:00.000");
    const auto list = clients.listDebts();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, QStringLiteral("new"));
}

// Only the exact string "COMPTANT" yields a cash debt; lowercase "comptant" is stored as CREDIT. A
// cash debt is recorded fully paid, with 250 paid and 0 remaining.
TEST_F(PartnersTest, SupplierDebtsByType) {
    const QString credit = suppliers.addDebt(QStringLiteral("  Sacs "), QStringLiteral("f1"),
                                             QStringLiteral("CREDIT"), 900);
    const QString lower = suppliers.addDebt(QStringLiteral("x"), QStringLiteral("f1"),
                                            QStringLiteral("comptant"), 100);
    const QString cash = suppliers.addDebt(QStringLiteral("y"), QStringLiteral("f1"),
                                           QStringLiteral("COMPTANT"), 250);
    RowMap d = debt("dettes_fournisseurs", credit.toStdString());
    // The description is trimmed like partner names.
    EXPECT_EQ(d["description"], "Sacs");
    EXPECT_EQ(d["type"], "CREDIT");
    EXPECT_DOUBLE_EQ(d["solde_restant"].get<double>(), 900);
    EXPECT_EQ(d["date"], "2025-03-07T14:05:09.000");
    EXPECT_EQ(debt("dettes_fournisseurs", lower.toStdString())["type"], "CREDIT");
    d = debt("dettes_fournisseurs", cash.toStdString());
    EXPECT_EQ(d["type"], "COMPTANT");
    EXPECT_DOUBLE_EQ(d["montant_paye"].get<double>(), 250);
    EXPECT_DOUBLE_EQ(d["solde_restant"].get<double>(), 0);
    expectNoSyncedRowsBut("dettes_fournisseurs", 0);

    // Marks every row synced first, so the payment's reset of is_synced to 0 is observable.
    sql::execute(db(), "UPDATE dettes_fournisseurs SET is_synced = 1");
    // 400 of 900 leaves 500, so 501 is over the balance and then 500 settles it.
    suppliers.payDebt(credit, 400);
    d = debt("dettes_fournisseurs", credit.toStdString());
    EXPECT_DOUBLE_EQ(d["montant_paye"].get<double>(), 400);
    EXPECT_DOUBLE_EQ(d["solde_restant"].get<double>(), 500);
    EXPECT_EQ(d["is_synced"], 0);
    expectInvariant(d);
    expectRefusal([&] { suppliers.payDebt(credit, 501); },
                  QStringLiteral("Le montant depasse le solde restant."));
    expectRefusal([&] { suppliers.payDebt(QStringLiteral("nope"), 1); },
                  QStringLiteral("Dette introuvable."));
    suppliers.payDebt(credit, 500);
    expectInvariant(debt("dettes_fournisseurs", credit.toStdString()));
    // Settled and cash debts are still listed: all three remain.
    EXPECT_EQ(suppliers.listDebts().size(), 3u);
}

// Binary fractions: 999.70 paid on 1000 leaves 0.2999999999999545, and the
// 0.30 the client hands over must still close the debt, at exactly 0.
TEST_F(PartnersTest, FractionalPaymentsSettleDebtsAtExactlyZero) {
    seedSale("v1", "CREDIT", 1000, "2025-01-01T08:00:00.000");
    sql::execute(db(), "UPDATE ventes SET montant_paye = 0, solde_restant = 1000");
    seedClientDebt("d1", "v1", 1000, 0);
    const QString credit = suppliers.addDebt(QStringLiteral("Sacs"), QStringLiteral("f1"),
                                             QStringLiteral("CREDIT"), 1000);

    struct Target {
        const char* table;
        std::string id;
        std::function<void(double)> pay;
    };
    // The same sequence runs on both repositories, so their payment paths must round identically.
    const Target targets[] = {
        {"dettes_clients", "d1", [&](double a) { clients.payDebt(QStringLiteral("d1"), a); }},
        {"dettes_fournisseurs", credit.toStdString(),
         [&](double a) { suppliers.payDebt(credit, a); }},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.table);
        // These three steps total 999.7, whose double remainder sits just under 0.3.
        for (double step : {333.1, 333.3, 333.3}) t.pay(step);
        RowMap d = debt(t.table, t.id);
        EXPECT_GT(d["solde_restant"].get<double>(), 0.29);
        // The remainder is not exactly 0.3, so the final 0.3 payment is strictly larger than what
        // is left.
        EXPECT_NE(d["solde_restant"].get<double>(), 0.3);  // the fraction that used to block

        const std::string before = dump();
        // Zero and negative amounts are refused before the balance check.
        expectRefusal([&] { t.pay(0); }, QStringLiteral("Le montant doit etre superieur a 0."));
        expectRefusal([&] { t.pay(-5); }, QStringLiteral("Le montant doit etre superieur a 0."));
        // 0.3002 is still refused, so whatever slack absorbs the rounding is smaller than 0.0002.
        expectRefusal([&] { t.pay(0.3002); },
                      QStringLiteral("Le montant depasse le solde restant."));
        EXPECT_EQ(dump(), before);

        t.pay(0.3);
        d = debt(t.table, t.id);
        // Exact equality rather than DOUBLE_EQ: the closing payment must leave precisely 0
        // remaining and 1000 paid, not a tiny residue.
        EXPECT_EQ(d["solde_restant"].get<double>(), 0.0);
        EXPECT_EQ(d["montant_paye"].get<double>(), 1000.0);
        // Once settled, even one cent is over the balance.
        expectRefusal([&] { t.pay(0.01); }, QStringLiteral("Le montant depasse le solde restant."));
    }
    // The client's payments were mirrored on sale v1, which also ends at exactly 0.
    EXPECT_EQ(
        row("SELECT solde_restant FROM ventes WHERE id = 'v1'")["solde_restant"].get<double>(),
        0.0);
}

// stored() reloads a product as it currently is in the database, so purchase lines carry its
// stored purchase price and id.
class PurchaseTest : public PartnersTest {
protected:
    Product stored(const QString& id) {
        return Product::fromMap(row("SELECT * FROM produits WHERE id = ?", {id.toStdString()}));
    }
};

TEST_F(PurchaseTest, OneDebtThenOneStockEntryPerLine) {
    env.pinClock(QStringLiteral("2024-03-05T09:30:00"));
    const QString a = seedProduct({.nom = "A", .stock = 10, .prixAchat = 150});
    const QString b = seedProduct({.nom = "B", .stock = 0, .prixAchat = 90});
    // A blank description falls back to "Achat du" plus the pinned clock's day. The total is 150×3
    // + 90×1 + 150×2 = 840, and a CREDIT purchase leaves all of it owed.
    suppliers.recordPurchase(QStringLiteral("f1"), QStringLiteral("CREDIT"), QStringLiteral("  "),
                             {{stored(a), 3}, {stored(b), 1}, {stored(a), 2}});

    const auto debts = rows("SELECT * FROM dettes_fournisseurs");
    ASSERT_EQ(debts.size(), 1u);
    EXPECT_EQ(debts[0]["description"], "Achat du 2024-03-05");
    EXPECT_EQ(debts[0]["fournisseur_id"], "f1");
    EXPECT_DOUBLE_EQ(debts[0]["montant_total"].get<double>(), 840);
    EXPECT_DOUBLE_EQ(debts[0]["solde_restant"].get<double>(), 840);
    EXPECT_EQ(debts[0]["type"], "CREDIT");

    // Stock grows per line: A goes 10 + 3 + 2 = 15 and B goes 0 + 1 = 1.
    EXPECT_EQ(stockOf(a), 15);
    EXPECT_EQ(stockOf(b), 1);
    const auto moves =
        rows("SELECT produit_id, type, quantite FROM mouvements_stock ORDER BY rowid");
    ASSERT_EQ(moves.size(), 3u);  // the product bought twice enters twice
    EXPECT_EQ(moves[0]["quantite"], 3);
    EXPECT_EQ(moves[1]["produit_id"], b.toStdString());
    EXPECT_EQ(moves[2]["quantite"], 2);
    for (const RowMap& m : moves) EXPECT_EQ(m["type"], "ENTREE");
    for (const char* t : {"produits", "mouvements_stock", "dettes_fournisseurs"})
        expectNoSyncedRowsBut(t, 0);

    // A COMPTANT purchase keeps its trimmed description and is recorded with nothing left to pay.
    suppliers.recordPurchase(QStringLiteral("f1"), QStringLiteral("COMPTANT"),
                             QStringLiteral(" Facture 12 "), {{stored(b), 1}});
    const RowMap paid = row("SELECT * FROM dettes_fournisseurs WHERE type = 'COMPTANT'");
    EXPECT_EQ(paid["description"], "Facture 12");
    EXPECT_DOUBLE_EQ(paid["solde_restant"].get<double>(), 0);
}

TEST_F(PurchaseTest, RefusalsWriteNothing) {
    // Price 0 makes any quantity total 0, which is refused as non-positive.
    const QString free = seedProduct({.nom = "Gratuit", .stock = 1, .prixAchat = 0});
    const QString a = seedProduct({.nom = "A", .stock = 1, .prixAchat = 10});
    // Same stored fields as product a but an id with no row, standing for a product deleted after
    // loading.
    Product missing = stored(a);
    missing.id = QStringLiteral("deleted");

    const std::string before = dump();
    expectRefusal(
        [&] {
            // A supplier id of only spaces counts as no supplier.
            suppliers.recordPurchase(QStringLiteral(" "), "CREDIT", {}, {{stored(a), 1}});
        },
        QStringLiteral("Selectionnez un fournisseur."));
    expectRefusal([&] { suppliers.recordPurchase(QStringLiteral("f1"), "CREDIT", {}, {}); },
                  QStringLiteral("Ajoutez au moins un produit."));
    expectRefusal(
        [&] {
            suppliers.recordPurchase(QStringLiteral("f1"), "CREDIT", {}, {{stored(free), 2}});
        },
        QStringLiteral("Le montant total doit etre positif."));
    // A product gone since the screen loaded it: nothing of the purchase is kept.
    expectRefusal(
        [&] {
            // The valid first line is not kept either: the whole purchase is refused.
            suppliers.recordPurchase(QStringLiteral("f1"), "CREDIT", {},
                                     {{stored(a), 1}, {missing, 1}});
        },
        QStringLiteral("Produit introuvable."));
    EXPECT_EQ(dump(), before);
}

TEST_F(PurchaseTest, OnePurchaseIsOneTransactionAndOneNotice) {
    const QString a = seedProduct({.nom = "A", .stock = 10, .prixAchat = 150});
    const QString b = seedProduct({.nom = "B", .stock = 0, .prixAchat = 90});
    int commits = 0;
    // Counts every commit on the raw SQLite handle. Returning 0 lets each commit proceed.
    sqlite3_commit_hook(
        db().getHandle(),
        [](void* counter) {
            ++*static_cast<int*>(counter);
            return 0;
        },
        &commits);
    NoticeLog notices(env.notices());
    suppliers.recordPurchase(QStringLiteral("f1"), QStringLiteral("CREDIT"), {},
                             {{stored(a), 1}, {stored(b), 2}});
    // The two-line purchase commits once and announces suppliers, debts and products together in a
    // single notice.
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(notices.seen, std::vector<DataChanges>({DataChange::suppliers | DataChange::debts |
                                                      DataChange::products}));

    // The second line's stock entry fails: the debt and the first entry go too.
    failInsertsInto("mouvements_stock", "NEW.produit_id = '" + b.toStdString() + "'");
    const std::string before = dump();
    commits = 0;
    EXPECT_THROW(suppliers.recordPurchase(QStringLiteral("f1"), QStringLiteral("CREDIT"), {},
                                          {{stored(a), 1}, {stored(b), 1}}),
                 SQLite::Exception);
    // No commit and an unchanged dump show the earlier writes were rolled back. The notice count
    // stays at one, so a failed purchase announces nothing.
    EXPECT_EQ(commits, 0);
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(notices.seen.size(), 1u);
    // Removes the hook before commits goes out of scope, since SQLite would otherwise keep calling
    // it with that local's address.
    sqlite3_commit_hook(db().getHandle(), nullptr, nullptr);
}

TEST_F(PartnersTest, WritesAnnounceWhatTheyChanged) {
    seedSale("v1", "CREDIT", 1000, "2025-01-01T08:00:00.000");
    seedClientDebt("d1", "v1", 1000, 0);
    seedClientDebt("d2", std::nullopt, 100, 0);
    const QString supplierDebt =
        suppliers.addDebt(QStringLiteral("Achat"), QStringLiteral("f1"), "CREDIT", 500);
    struct Case {
        const char* what;
        std::function<void()> write;
        DataChanges expected;
    };
    // Only a client payment with a linked sale also announces sales; d2 has no sale.
    const Case cases[] = {
        {"client", [&] { clients.addClient(QStringLiteral("Marie"), {}); }, DataChange::clients},
        {"supplier", [&] { suppliers.addSupplier(QStringLiteral("Zed"), {}); },
         DataChange::suppliers},
        {"client payment with its sale", [&] { clients.payDebt(QStringLiteral("d1"), 10); },
         DataChange::debts | DataChange::clients | DataChange::sales},
        {"client payment alone", [&] { clients.payDebt(QStringLiteral("d2"), 10); },
         DataChange::debts | DataChange::clients},
        {"supplier purchase", [&] { suppliers.addDebt({}, QStringLiteral("f1"), "CREDIT", 5); },
         DataChange::suppliers | DataChange::debts},
        {"supplier payment", [&] { suppliers.payDebt(supplierDebt, 10); },
         DataChange::suppliers | DataChange::debts},
    };
    for (const Case& c : cases) {
        // A fresh log per case ensures each write is checked for exactly one notice of its own.
        NoticeLog notices(env.notices());
        c.write();
        EXPECT_EQ(notices.seen, std::vector<DataChanges>({c.expected})) << c.what;
    }
    NoticeLog refused(env.notices());
    expectRefusal([&] { clients.payDebt(QStringLiteral("d1"), 5000); },
                  QStringLiteral("Le montant depasse le solde restant."));
    // A refused payment emits no notice.
    EXPECT_TRUE(refused.seen.empty());
}

}  // namespace
}  // namespace zivora::testing
