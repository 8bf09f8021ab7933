/*
 * Tests how SalesRepository records cash and credit sales and refunds them: the rows written to
 * sales, lines, stock, movements, payment lines and debts, prices taken from the stored products,
 * refusals with French messages that leave the file unchanged, and rollback on a database error, a
 * full disk or a busy file. Change notices are checked to come only after a commit. The fixture
 * pins the clock, so written timestamps compare exactly, and sets an admin role unless a test
 * changes it. RefundTest reuses this fixture; the last test builds its own environment to check
 * the role provider read from preferences.
 */
#include "data/repositories/sales_repository.h"

#include "core/ids.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "repository_fixture.h"
#include "support/full_disk_vfs.h"

#include <functional>

namespace zivora::testing {
namespace {

class SalesRecordingTest : public RepositoryTest {
protected:
    FixedRoleProvider roles{QStringLiteral("admin")};
    SalesRepository repo{env.database(), roles};

    // The optional third value is a discount on the whole line.
    SaleInputItem item(const QString& id, qint64 q, std::optional<double> remise = std::nullopt) {
        return SaleInputItem{id, q, remise};
    }
    RowMap saleRow(const QString& id) {
        return row("SELECT * FROM ventes WHERE id = ?", {id.toStdString()});
    }
};

TEST_F(SalesRecordingTest, SameProductOnTwoLinesWritesTwoDetailsOneStockUpdateOneMovement) {
    // Stock 5 sold as 2 + 3: lines of one product are summed against stock and give a single stock
    // movement of 5.
    const QString a = seedProduct({.nom = "Riz", .stock = 5, .prixVente = 50});
    const QString id =
        repo.sellCash({item(a, 2), item(a, 3)}, std::nullopt, QStringLiteral("cash"));

    EXPECT_EQ(stockOf(a), 0);  // exactly the stock is accepted
    const auto details = rows("SELECT * FROM vente_details WHERE vente_id = ? ORDER BY quantite",
                              {id.toStdString()});
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0]["quantite"], 2);
    EXPECT_EQ(details[1]["quantite"], 3);
    EXPECT_DOUBLE_EQ(details[0]["prix_unitaire"].get<double>(), 50);
    // With no discount the column is either absent or null.
    EXPECT_FALSE(details[0].contains("remise_htg") && !details[0]["remise_htg"].is_null());

    const auto moves = rows("SELECT * FROM mouvements_stock");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0]["type"], "SORTIE");
    EXPECT_EQ(moves[0]["quantite"], 5);
    EXPECT_EQ(moves[0]["produit_id"], a.toStdString());
    // The movement and the sale both take the pinned clock, written with milliseconds.
    EXPECT_EQ(moves[0]["date"], "2025-03-07T14:05:09.000");

    const RowMap sale = saleRow(id);
    EXPECT_EQ(sale["type"], "COMPTANT");
    EXPECT_DOUBLE_EQ(sale["total"].get<double>(), 250);
    EXPECT_DOUBLE_EQ(sale["montant_paye"].get<double>(), 250);
    EXPECT_DOUBLE_EQ(sale["solde_restant"].get<double>(), 0);
    EXPECT_EQ(sale["payment_method"], "cash");
    // No received amount was passed, so none is stored.
    EXPECT_TRUE(sale["montant_recu"].is_null());
    EXPECT_TRUE(sale["refund_status"].is_null());
    EXPECT_EQ(sale["date"], "2025-03-07T14:05:09.000");

    const RowMap product = row("SELECT * FROM produits WHERE id = ?", {a.toStdString()});
    EXPECT_EQ(product["updated_at"], "2025-03-07T14:05:09.000");
    // Seeded rows were marked synchronised; every row of these tables, the rewritten product
    // included, must now be unsynchronised.
    for (const char* t : {"produits", "mouvements_stock", "ventes"}) expectNoSyncedRowsBut(t, 0);
}

TEST_F(SalesRecordingTest, StoredUnitPriceIsTheLineAmountOverItsQuantity) {
    // 17 units price as one dozen at 500, one three at 140 and two singles at 50: 740, stored as
    // 740 / 17 per unit.
    const QString a = seedProduct(
        {.nom = "Savon", .stock = 40, .prixVente = 50, .prixPar3 = 140, .prixPar12 = 500});
    const QString b = seedProduct({.nom = "Sel", .stock = 40, .prixVente = 30});
    // The zero-quantity line is dropped; the last line is 2 × 30 = 60 less a discount of 15.
    const QString id = repo.sellCash({item(a, 17), item(b, 0), item(b, 2, 15.0)});

    const auto details = rows(
        "SELECT produit_id, quantite, prix_unitaire, remise_htg FROM vente_details "
        "WHERE vente_id = ? ORDER BY rowid",
        {id.toStdString()});
    ASSERT_EQ(details.size(), 2u);  // the empty line is dropped
    EXPECT_DOUBLE_EQ(details[0]["prix_unitaire"].get<double>(), 740.0 / 17.0);
    EXPECT_TRUE(details[0]["remise_htg"].is_null());
    EXPECT_DOUBLE_EQ(details[1]["prix_unitaire"].get<double>(), 22.5);  // (60 - 15) / 2
    EXPECT_DOUBLE_EQ(details[1]["remise_htg"].get<double>(), 15);
    // 740 + 45 = 785.
    EXPECT_DOUBLE_EQ(saleRow(id)["total"].get<double>(), 785);
    EXPECT_EQ(stockOf(b), 38);
}

TEST_F(SalesRecordingTest, PricesComeFromTheStoredRowsNotTheCaller) {
    const QString a = seedProduct({.nom = "Huile", .stock = 10, .prixVente = 50});
    // The stored price is raised after seeding, and the sale uses it: 2 × 65 = 130.
    sql::execute(db(), "UPDATE produits SET prix_vente = 65 WHERE id = ?", {a.toStdString()});
    const QString id = repo.sellCash({item(a, 2)});
    EXPECT_DOUBLE_EQ(saleRow(id)["total"].get<double>(), 130);
}

TEST_F(SalesRecordingTest, RefusedSalesLeaveTheDatabaseUntouched) {
    const QString a = seedProduct({.nom = "Riz", .stock = 5, .prixVente = 200});
    const QString b = seedProduct({.nom = "Pois", .stock = 2, .prixVente = 300});
    const auto splits = [](double x, double y) {
        return std::vector<SalePaymentSplit>{{QStringLiteral("cash"), x, std::nullopt},
                                             {QStringLiteral("moncash"), y, std::nullopt}};
    };

    struct Case {
        const char* name;
        std::function<void()> action;
        QString message;
    };
    const std::vector<Case> cases = {
        {"no line", [&] { repo.sellCash({}); },
         QStringLiteral("La vente doit contenir au moins un produit.")},
        {"only empty lines",
         [&] {
             // Zero and negative quantities both count as empty lines.
             repo.sellCash({item(a, 0), item(b, -2)});
         },
         QStringLiteral("La vente doit contenir au moins un produit.")},
        {"unknown product",
         [&] {
             repo.sellCash({item(a, 1), item(QStringLiteral("nope"), 1)});
         },
         QStringLiteral("Produit introuvable.")},
        {"short stock over two lines",
         [&] {
             // Pois has 2 in stock and is asked 2 + 1 over two lines, so the check sums per
             // product.
             repo.sellCash({item(a, 1), item(b, 2), item(b, 1)});
         },
         QStringLiteral("Stock insuffisant pour Pois.")},
        {"first short product stops the check",
         [&] {
             // Riz is asked 6 of 5 and is named; Pois, also short, is never reached.
             repo.sellCredit({item(a, 6), item(b, 3)}, QStringLiteral("c1"));
         },
         QStringLiteral("Stock insuffisant pour Riz.")},
        {"split sum off by 0.1",
         [&] {
             // Riz 5 × 200 = 1000 against splits summing 999.9; both show as 1000 in the message,
             // yet the sale is refused.
             repo.sellCash({item(a, 5)}, std::nullopt, QStringLiteral("cash"), std::nullopt,
                           splits(600, 399.9));
         },
         QStringLiteral("La somme des paiements (1000) doit égaler le total (1000 HTG).")},
        {"cash received short",
         [&] { repo.sellCash({item(a, 5)}, 999.9, QStringLiteral(" Cash ")); },
         QStringLiteral("Le montant reçu (1000 HTG) est inférieur au total (1000 HTG).")},
    };

    // fileBytes closes the connection first, so the byte comparison at the end covers anything a
    // refused sale might have left in the file; dump is compared after every case.
    const QByteArray before = fileBytes();
    const std::string dumpBefore = dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefusal(c.action, c.message);
        EXPECT_EQ(dump(), dumpBefore);
    }
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(stockOf(a), 5);
}

// Hands out the same id every time, so the second row of a table collides.
class RepeatingIds final : public IdGenerator {
public:
    QString newId() override { return QStringLiteral("00000000-0000-4000-8000-000000000000"); }
};

TEST_F(SalesRecordingTest, DatabaseErrorMidWayRollsEverythingBack) {
    const QString a = seedProduct({.nom = "A", .stock = 5});
    const QString b = seedProduct({.nom = "B", .stock = 5});
    seedClient("c1", "Jean");
    const std::string before = dump();
    RepeatingIds ids;
    // Installs the generator globally; it is put back before any assertion that could end the
    // test, so later ids are not all the same.
    IdGenerator::setInstance(&ids);
    // The sale, its debt, the first stock update and movement are written before
    // the second movement fails on its id.
    EXPECT_THROW(repo.sellCredit({item(a, 1), item(b, 1)}, QStringLiteral("c1")),
                 SQLite::Exception);
    IdGenerator::setInstance(nullptr);
    // The partial write is undone as a whole, down to the first stock update and movement.
    EXPECT_EQ(dump(), before);
    // The connection is usable again afterwards.
    repo.sellCredit({item(a, 1), item(b, 1)}, QStringLiteral("c1"));
    // Only the second, successful sale takes Riz from 5 to 4.
    EXPECT_EQ(stockOf(a), 4);
}

TEST_F(SalesRecordingTest, AFullDiskRefusesTheSaleInFrenchAndKeepsNothingOfIt) {
    const QString a = seedProduct({.nom = "Riz", .stock = 5});
    seedClient("c1", "Jean");
    // The shop's own connection writes through a disk whose room the test decides.
    env.database().close();
    FullDiskVfs::makeDefault();
    // The destructor puts the default layer and an unlimited budget back even if the test stops
    // early, so later tests write normally.
    struct Restore {
        ~Restore() {
            FullDiskVfs::restoreDefault();
            FullDiskVfs::setBudget(FullDiskVfs::kUnlimited);
        }
    } restore;
    // Unlimited room while the state before the sales is read.
    FullDiskVfs::setBudget(FullDiskVfs::kUnlimited);
    const std::string before = dump();
    NoticeLog notices(env.notices());

    const QString full = QStringLiteral(
        "Vente non enregistrée : le disque de l’ordinateur est plein. Libérez de la place puis "
        "validez la vente à nouveau.");
    // No room at all, then room for part of the sale's pages.
    for (const qint64 room : {qint64(0), qint64(6000)}) {
        SCOPED_TRACE(room);
        // The budget is set again before each sale so the credit sale starts with the same room as
        // the cash sale.
        FullDiskVfs::setBudget(room);
        expectRefusal([&] { repo.sellCash({item(a, 2)}, 200.0, QStringLiteral("cash")); }, full);
        FullDiskVfs::setBudget(room);
        expectRefusal([&] { repo.sellCredit({item(a, 1)}, QStringLiteral("c1")); }, full);
        FullDiskVfs::setBudget(FullDiskVfs::kUnlimited);
        EXPECT_EQ(dump(), before);
    }
    EXPECT_TRUE(notices.seen.empty()) << "a refused sale is never announced";

    // Room again: the till goes on with the same connection.
    repo.sellCash({item(a, 2)}, 200.0, QStringLiteral("cash"));
    EXPECT_EQ(stockOf(a), 3);
    // Closing and reopening shows the one successful sale is what reached the file; the refused
    // ones left no row.
    env.database().close();
    EXPECT_EQ(count("ventes"), 1);
}

TEST_F(SalesRecordingTest, AFileBusyWithAnotherWriterRefusesTheSaleInFrenchAndKeepsNothing) {
    const QString a = seedProduct({.nom = "Riz", .stock = 5});
    const std::string before = dump();
    {
        // Another connection in the middle of a long write (an import, a preparation).
        SQLite::Database other(env.database().getDatabaseFilePath().toStdString(),
                               SQLite::OPEN_READWRITE);
        // BEGIN IMMEDIATE takes the write lock, so the repository cannot start its own write while
        // it is held.
        other.exec("BEGIN IMMEDIATE");
        expectRefusal([&] { repo.sellCash({item(a, 2)}, 200.0, QStringLiteral("cash")); },
                      QStringLiteral("Vente non enregistrée : les données de la boutique sont "
                                     "occupées par une autre opération (import, préparation). "
                                     "Validez la vente à nouveau dans un instant."));
        // Releasing the lock lets the next sale go through on the same repository.
        other.exec("ROLLBACK");
    }
    EXPECT_EQ(dump(), before);
    repo.sellCash({item(a, 2)}, 200.0, QStringLiteral("cash"));
    EXPECT_EQ(stockOf(a), 3);
}

TEST_F(SalesRecordingTest, SalesAreAnnouncedOnceAfterTheirCommitFailuresNever) {
    const QString a = seedProduct({.nom = "A", .stock = 5});
    seedClient("c1", "Jean");
    // A second connection sees only committed rows: what a screen reloading on
    // the notice would see.
    SQLite::Database reader(env.database().getDatabaseFilePath().toStdString(),
                            SQLite::OPEN_READONLY);
    std::vector<qint64> salesSeen;
    // Each notice records how many sales the separate reader sees, which shows whether the sale
    // was already committed when it was announced.
    NoticeLog notices(env.notices(), [&] {
        salesSeen.push_back(reader.execAndGet("SELECT COUNT(*) FROM ventes").getInt64());
    });

    const QString cash = repo.sellCash({item(a, 1)});
    repo.sellCredit({item(a, 1)}, QStringLiteral("c1"));
    // A credit sale without a client writes no debt, so its notice has no debts flag.
    repo.sellCredit({item(a, 1)}, std::nullopt);  // no client, no debt
    expectRefusal([&] { repo.sellCash({item(a, 50)}); },
                  QStringLiteral("Stock insuffisant pour A."));
    failInsertsInto("vente_details");
    // A failing line insert rolls the sale back and sends no notice.
    EXPECT_THROW(repo.sellCash({item(a, 1)}), SQLite::Exception);
    db().exec("DROP TRIGGER fail_vente_details");
    // The refund updates an existing sale, so the reader still counts 3.
    repo.refundSale(cash);

    const DataChanges sale = DataChange::sales | DataChange::products;
    // Four notices: cash, credit with client, credit without client, refund; the stock refusal and
    // the failed insert sent none.
    EXPECT_EQ(notices.seen, std::vector<DataChanges>({sale, sale | DataChange::debts, sale, sale}));
    EXPECT_EQ(salesSeen, std::vector<qint64>({1, 2, 3, 3}));
}

TEST_F(SalesRecordingTest, CashPaymentFields) {
    const QString a = seedProduct({.nom = "Riz", .stock = 50, .prixVente = 200});

    // Cash received counts only for the method "cash".
    const QString moncash =
        repo.sellCash({item(a, 5)}, 500.0, QStringLiteral("moncash"), QStringLiteral("  TX-1 "));
    RowMap s = saleRow(moncash);
    EXPECT_EQ(s["payment_method"], "moncash");
    EXPECT_EQ(s["payment_reference"], "TX-1");
    EXPECT_TRUE(s["montant_recu"].is_null());

    // "CASH" is stored lowercased, and a blank reference becomes null.
    const QString cash =
        repo.sellCash({item(a, 5)}, 1500.0, QStringLiteral("CASH"), QStringLiteral("   "));
    s = saleRow(cash);
    EXPECT_EQ(s["payment_method"], "cash");
    EXPECT_TRUE(s["payment_reference"].is_null());
    EXPECT_DOUBLE_EQ(s["montant_recu"].get<double>(), 1500);

    // Just under the total, inside the tolerance.
    const QString close = repo.sellCash({item(a, 5)}, 999.99995, QStringLiteral("cash"));
    EXPECT_DOUBLE_EQ(saleRow(close)["montant_recu"].get<double>(), 999.99995);

    // An unknown method is stored as "other", and no method at all as null; no split lines are
    // written without splits.
    const QString other = repo.sellCash({item(a, 1)}, std::nullopt, QStringLiteral("cheque"));
    EXPECT_EQ(saleRow(other)["payment_method"], "other");
    const QString none = repo.sellCash({item(a, 1)});
    EXPECT_TRUE(saleRow(none)["payment_method"].is_null());
    EXPECT_EQ(count("vente_paiements"), 0);
}

TEST_F(SalesRecordingTest, SplitPaymentsWriteOneLineEach) {
    const QString a = seedProduct({.nom = "Riz", .stock = 50, .prixVente = 200});
    // The splits sum to 999.96, 0.04 under the 1000 total, and are accepted; the method, reference
    // and received amount passed alongside are not used.
    const std::vector<SalePaymentSplit> splits = {
        {QStringLiteral(" NatCash "), 600, QStringLiteral(" N-77 ")},
        {QStringLiteral("cheque"), 300, QStringLiteral("  ")},
        {QStringLiteral("cash"), 99.96, std::nullopt},
    };
    const QString id = repo.sellCash({item(a, 5)}, 2000.0, QStringLiteral("cash"),
                                     QStringLiteral("ignored"), splits);

    const RowMap s = saleRow(id);
    // The sale takes the first split's method and reference, trimmed and lowercased.
    EXPECT_EQ(s["payment_method"], "natcash");
    EXPECT_EQ(s["payment_reference"], "N-77");
    EXPECT_TRUE(s["montant_recu"].is_null());

    const auto lines = rows("SELECT * FROM vente_paiements WHERE vente_id = ? ORDER BY sort_order",
                            {id.toStdString()});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["payment_method"], "natcash");
    EXPECT_EQ(lines[0]["payment_reference"], "N-77");
    EXPECT_EQ(lines[1]["payment_method"], "other");
    EXPECT_TRUE(lines[1]["payment_reference"].is_null());
    EXPECT_EQ(lines[2]["payment_method"], "cash");
    EXPECT_DOUBLE_EQ(lines[2]["montant"].get<double>(), 99.96);
    for (qint64 i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i]["sort_order"], i);
        EXPECT_EQ(lines[i]["is_synced"], 0);
    }

    // Read back through the query, in position order.
    const auto records = repo.getSalePayments(id);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].paymentMethod, QStringLiteral("other"));
    EXPECT_EQ(records[0].toSplit().paymentReference, QStringLiteral("N-77"));
}

TEST_F(SalesRecordingTest, OneSplitIsASingleMethodPayment) {
    const QString a = seedProduct({.nom = "Riz", .stock = 50, .prixVente = 200});
    // A single split is not written as a payment line: the sale keeps the method and received
    // amount passed directly, and the split is ignored.
    const QString id =
        repo.sellCash({item(a, 5)}, 1200.0, QStringLiteral("cash"), std::nullopt,
                      std::vector<SalePaymentSplit>{{QStringLiteral("moncash"), 5, std::nullopt}});
    const RowMap s = saleRow(id);
    EXPECT_EQ(s["payment_method"], "cash");
    EXPECT_DOUBLE_EQ(s["montant_recu"].get<double>(), 1200);
    EXPECT_EQ(count("vente_paiements"), 0);
}

TEST_F(SalesRecordingTest, CreditSaleWritesTheClientDebt) {
    const QString a = seedProduct({.nom = "Riz", .stock = 50, .prixVente = 200});
    seedClient("c1", "Jean");
    // The client id is trimmed; 3 × 200 gives 600 owed.
    const QString id = repo.sellCredit({item(a, 3)}, QStringLiteral("  c1 "));

    const RowMap s = saleRow(id);
    EXPECT_EQ(s["type"], "CREDIT");
    EXPECT_DOUBLE_EQ(s["montant_paye"].get<double>(), 0);
    EXPECT_DOUBLE_EQ(s["solde_restant"].get<double>(), 600);
    EXPECT_TRUE(s["payment_method"].is_null());
    EXPECT_TRUE(s["payment_reference"].is_null());
    EXPECT_TRUE(s["montant_recu"].is_null());

    const auto debts = rows("SELECT * FROM dettes_clients");
    ASSERT_EQ(debts.size(), 1u);
    EXPECT_EQ(debts[0]["client_id"], "c1");
    EXPECT_EQ(debts[0]["vente_id"], id.toStdString());
    // The description carries only the date part of the sale's timestamp.
    EXPECT_EQ(debts[0]["description"], "Vente du 2025-03-07");
    EXPECT_DOUBLE_EQ(debts[0]["montant_total"].get<double>(), 600);
    EXPECT_DOUBLE_EQ(debts[0]["montant_paye"].get<double>(), 0);
    EXPECT_DOUBLE_EQ(debts[0]["solde_restant"].get<double>(), 600);
    EXPECT_EQ(debts[0]["is_synced"], 0);
    EXPECT_EQ(stockOf(a), 47);

    // Without a client the sale is stored with no debt.
    repo.sellCredit({item(a, 1)}, QStringLiteral("   "));
    repo.sellCredit({item(a, 1)}, std::nullopt);
    EXPECT_EQ(count("dettes_clients"), 1);
    EXPECT_EQ(count("ventes"), 3);
}

// ------------------------------------------------------------------ refunds

class RefundTest : public SalesRecordingTest {};

TEST_F(RefundTest, RestoresEveryLineAndMarksTheSale) {
    const QString a = seedProduct({.nom = "A", .stock = 10, .prixVente = 100});
    const QString b = seedProduct({.nom = "B", .stock = 10, .prixVente = 50});
    // 200 + 200 matches the total of 3 × 100 + 2 × 50 = 400.
    const std::vector<SalePaymentSplit> splits = {{QStringLiteral("cash"), 200, std::nullopt},
                                                  {QStringLiteral("bank"), 200, std::nullopt}};
    const QString id =
        repo.sellCash({item(a, 3), item(b, 2)}, std::nullopt, std::nullopt, std::nullopt, splits);
    // Rows are marked synchronised after the sale so the checks below show which ones the refund
    // rewrites.
    sql::execute(db(), "UPDATE produits SET is_synced = 1");
    sql::execute(db(), "UPDATE vente_paiements SET is_synced = 1");
    // One minute later, so the refund's timestamps differ from the sale's.
    env.clock().advanceMs(60000);

    repo.refundSale(id);

    EXPECT_EQ(stockOf(a), 10);
    EXPECT_EQ(stockOf(b), 10);
    const auto entries =
        rows("SELECT * FROM mouvements_stock WHERE type = 'ENTREE' ORDER BY quantite");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["produit_id"], b.toStdString());
    EXPECT_EQ(entries[0]["quantite"], 2);
    EXPECT_EQ(entries[1]["quantite"], 3);
    // The larger entry is product A's, stamped one minute after the pinned clock.
    EXPECT_EQ(entries[1]["date"], "2025-03-07T14:06:09.000");
    const RowMap s = saleRow(id);
    EXPECT_EQ(s["refund_status"], "refunded");
    EXPECT_EQ(s["refunded_at"], "2025-03-07T14:06:09.000");
    // The refunded amount is the whole total, while the amount paid stays as it was.
    EXPECT_DOUBLE_EQ(s["montant_rembourse"].get<double>(), 400);
    EXPECT_DOUBLE_EQ(s["montant_paye"].get<double>(), 400);  // unchanged
    for (const char* t : {"produits", "mouvements_stock", "ventes"}) expectNoSyncedRowsBut(t, 0);
    expectNoSyncedRowsBut("vente_paiements", 2);  // payment lines untouched
    EXPECT_EQ(count("vente_details"), 2);

    expectRefusal([&] { repo.refundSale(id); },
                  QStringLiteral("Cette vente est déjà entièrement remboursée."));
}

TEST_F(RefundTest, CompletesAPartialRefundWithFullQuantities) {
    const QString a = seedProduct({.nom = "A", .stock = 10, .prixVente = 250});
    const QString id = repo.sellCash({item(a, 4)});
    // A partial status with spaces and capitals, with 400 of 1000 already refunded.
    sql::execute(db(),
                 "UPDATE ventes SET refund_status = ' Partial ', montant_rembourse = 400 "
                 "WHERE id = ?",
                 {id.toStdString()});
    repo.refundSale(id);
    // The full 4 units come back, not a share matching the remaining amount.
    EXPECT_EQ(stockOf(a), 10);
    const RowMap s = saleRow(id);
    EXPECT_EQ(s["refund_status"], "refunded");
    // The refunded amount becomes the total, 1000, not 400 + 1000.
    EXPECT_DOUBLE_EQ(s["montant_rembourse"].get<double>(), 1000);
}

TEST_F(RefundTest, CreditSaleKeepsItsDebt) {
    const QString a = seedProduct({.nom = "A", .stock = 10, .prixVente = 250});
    seedClient("c1", "Jean");
    const QString id = repo.sellCredit({item(a, 2)}, QStringLiteral("c1"));
    // The debt is part paid; the refund must leave its row exactly as it is.
    sql::execute(db(), "UPDATE dettes_clients SET montant_paye = 100, solde_restant = 400");
    const std::string debtBefore = rows("SELECT * FROM dettes_clients")[0].dump();
    repo.refundSale(id);
    EXPECT_EQ(rows("SELECT * FROM dettes_clients")[0].dump(), debtBefore);
    const RowMap s = saleRow(id);
    // The sale's own balance stays at the 500 it was created with, apart from the debt's.
    EXPECT_DOUBLE_EQ(s["solde_restant"].get<double>(), 500);
    EXPECT_DOUBLE_EQ(s["montant_paye"].get<double>(), 0);
}

TEST_F(RefundTest, Refusals) {
    const QString a = seedProduct({.nom = "A", .stock = 10, .prixVente = 250});
    const QString id = repo.sellCash({item(a, 4)});
    // Setting the refunded amount to the total leaves nothing to refund.
    sql::execute(db(), "UPDATE ventes SET montant_rembourse = total WHERE id = ?",
                 {id.toStdString()});
    expectRefusal([&] { repo.refundSale(id); },
                  QStringLiteral("Aucun montant remboursable restant."));
    expectRefusal([&] { repo.refundSale(QStringLiteral("missing")); },
                  QStringLiteral("Vente introuvable."));
    // Neither refusal touched stock or added a movement: 10 - 4 and only the sale's exit.
    EXPECT_EQ(stockOf(a), 6);
    EXPECT_EQ(count("mouvements_stock"), 1);
}

TEST_F(RefundTest, NonManagerIsRefusedBeforeTheDatabaseIsOpened) {
    const QString a = seedProduct({.nom = "A", .stock = 10, .prixVente = 250});
    const QString id = repo.sellCash({item(a, 4)});
    // Closed first, so the role check is seen to refuse without reopening the database.
    env.database().close();
    for (const std::optional<QString>& role :
         {std::optional<QString>(QStringLiteral("cashier")), std::optional<QString>()}) {
        roles.set(role);
        expectRefusal([&] { repo.refundSale(id); },
                      QStringLiteral("Seul un administrateur peut rembourser une vente."));
        EXPECT_FALSE(env.database().isOpen());
    }
    // The role is trimmed and matched case-insensitively.
    roles.set(QStringLiteral(" SUPER_ADMIN "));
    repo.refundSale(id);
    EXPECT_EQ(stockOf(a), 10);
}

TEST_F(RefundTest, ProductOnTwoLinesComesBackForEachLine) {
    const QString a = seedProduct({.nom = "A", .stock = 10, .prixVente = 100});
    const QString id = repo.sellCash({item(a, 2), item(a, 3)});
    repo.refundSale(id);
    // The stock is read again for each line, so both quantities come back.
    EXPECT_EQ(stockOf(a), 10);
    const auto entries =
        rows("SELECT quantite FROM mouvements_stock WHERE type = 'ENTREE' ORDER BY quantite");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["quantite"], 2);
    EXPECT_EQ(entries[1]["quantite"], 3);
}

TEST_F(RefundTest, LineOfADeletedProductIsSkipped) {
    const QString a = seedProduct({.nom = "A", .stock = 10, .prixVente = 100});
    const QString b = seedProduct({.nom = "B", .stock = 10, .prixVente = 100});
    const QString id = repo.sellCash({item(a, 1), item(b, 2)});
    // Deleting B leaves its sale line with no product to restore.
    sql::execute(db(), "DELETE FROM produits WHERE id = ?", {b.toStdString()});
    repo.refundSale(id);
    EXPECT_EQ(stockOf(a), 10);
    EXPECT_EQ(count("mouvements_stock"), 3);  // two exits, one entry
}

// The first refund passes the role check and fails on the missing sale; after the preference is
// removed the same repository refuses on the role, so the role is read at each call, not once when
// the repository is built.
TEST(SalesRepositoryRole, PreferenceProviderReadsTheLoginPreference) {
    TestEnv env;
    PreferenceRoleProvider preferenceRoles(env.preferences());
    env.preferences().setString(prefkeys::authRole, QStringLiteral("admin"));
    EXPECT_EQ(preferenceRoles.getRole(), QStringLiteral("admin"));
    SalesRepository repo(env.database(), preferenceRoles);
    try {
        repo.refundSale(QStringLiteral("missing"));
        ADD_FAILURE();
    } catch (const AppException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Vente introuvable."));
    }
    env.preferences().remove(prefkeys::authRole);
    try {
        repo.refundSale(QStringLiteral("missing"));
        ADD_FAILURE();
    } catch (const AppException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Seul un administrateur peut rembourser une vente."));
    }
}

}  // namespace
}  // namespace zivora::testing
