/*
 * Checks InventoryRepository's product writes against a database whose fixture clock reads
 * 2025-03-07T14:05:09, as the stored timestamps show. New products are created or merged by their
 * trimmed, case-sensitive name. Updates check their inputs in a fixed order, and stock adjustments
 * refuse bad quantities. Any write that changes stock also records a row in mouvements_stock. A
 * failure at that movement row must leave the database byte-for-byte as before, and each
 * successful write must publish exactly one products notice while a refused one publishes none.
 * Refusals are compared through dump() before and after, so any partial write fails the test.
 */
#include "data/repositories/inventory_repository.h"

#include "repository_fixture.h"

#include <functional>

namespace zivora::testing {
namespace {

// Shares the fixture's database with the repository under test; helpers read rows back through
// plain SQL.
class InventoryTest : public RepositoryTest {
protected:
    InventoryRepository repo{env.database()};

    // Looks up by exact name; the tests treat a null RowMap as no such product.
    RowMap productNamed(const char* nom) {
        return row("SELECT * FROM produits WHERE nom = ?", {nom});
    }
    // Ordered by rowid, so index 0 is the first movement written and the indexes follow the order
    // of the calls.
    std::vector<RowMap> movements() {
        return rows("SELECT * FROM mouvements_stock ORDER BY rowid");
    }
};

// Binary order compares bytes: upper-case ASCII comes before lower-case, and the UTF-8 bytes of
// "É" sort after all ASCII, giving Riz, Zeste, ail, riz, Éclair.
TEST_F(InventoryTest, ListIsInBinaryNameOrder) {
    for (const char* nom : {"riz", "Éclair", "Zeste", "ail", "Riz"}) seedProduct({.nom = nom});
    QStringList names;
    for (const Product& p : repo.listProducts()) names << p.nom;
    EXPECT_EQ(names, QStringList({"Riz", "Zeste", "ail", "riz", QStringLiteral("Éclair")}));
}

// Arguments as used here: name, purchase price, sale price, quantity, unit, then the prices for 3
// and for 12. The first call creates the product with a 36-character id, unsynced, and with
// prix_par_12 null.
TEST_F(InventoryTest, AddCreatesThenMergesByExactTrimmedName) {
    repo.addOrIncreaseProduct(QStringLiteral("  Riz "), 30, 50, 10, QStringLiteral("sac"), 140.0);
    RowMap riz = productNamed("Riz");
    ASSERT_FALSE(riz.is_null());
    EXPECT_EQ(riz["quantite_stock"], 10);
    EXPECT_EQ(riz["unite"], "sac");
    EXPECT_DOUBLE_EQ(riz["prix_par_3"].get<double>(), 140);
    EXPECT_TRUE(riz["prix_par_12"].is_null());
    EXPECT_EQ(riz["created_at"], "2025-03-07T14:05:09.000");
    EXPECT_EQ(riz["is_synced"], 0);
    EXPECT_EQ(riz["id"].get<std::string>().size(), 36u);

    // Marks the row synced and sets promo fields by hand, so the merge can be seen to reset
    // is_synced to 0 while leaving promo_group alone.
    sql::execute(db(),
                 "UPDATE produits SET is_synced = 1, promo_group = 'G', promo_price_for_3 = 90");
    // One second later, so updated_at (14:05:10) can be told apart from created_at.
    env.clock().advanceMs(1000);
    // Same name with blanks: merged; prices replaced; optional values kept when not given.
    repo.addOrIncreaseProduct(QStringLiteral("Riz "), 35, 55, 5, std::nullopt, std::nullopt, 500.0);
    riz = productNamed("Riz");
    EXPECT_EQ(riz["quantite_stock"], 15);
    EXPECT_DOUBLE_EQ(riz["prix_achat"].get<double>(), 35);
    EXPECT_DOUBLE_EQ(riz["prix_vente"].get<double>(), 55);
    EXPECT_EQ(riz["unite"], "sac");
    EXPECT_DOUBLE_EQ(riz["prix_par_3"].get<double>(), 140);
    EXPECT_DOUBLE_EQ(riz["prix_par_12"].get<double>(), 500);
    EXPECT_EQ(riz["promo_group"], "G");
    EXPECT_EQ(riz["created_at"], "2025-03-07T14:05:09.000");
    EXPECT_EQ(riz["updated_at"], "2025-03-07T14:05:10.000");
    EXPECT_EQ(riz["is_synced"], 0);

    // Another case is another product.
    repo.addOrIncreaseProduct(QStringLiteral("riz"), 1, 2, 3);
    // "riz" differs from "Riz" only by case, yet it is a separate row, so the count reaches 2.
    EXPECT_EQ(count("produits"), 2);

    // One ENTREE movement per call, the merge included; the second belongs to the merged Riz row.
    const auto moves = movements();
    ASSERT_EQ(moves.size(), 3u);
    for (const RowMap& m : moves) {
        EXPECT_EQ(m["type"], "ENTREE");
        EXPECT_EQ(m["is_synced"], 0);
    }
    EXPECT_EQ(moves[0]["quantite"], 10);
    EXPECT_EQ(moves[1]["quantite"], 5);
    EXPECT_EQ(moves[1]["produit_id"], riz["id"]);
}

// Each refusal could also trip a later check (negative prices, unknown id "nope"), so the expected
// messages pin the order: name, then prices, then existence, then the name conflict. " Pois "
// conflicts only after trimming.
TEST_F(InventoryTest, UpdateChecksInOrderAndKeepsWhatIsNotGiven) {
    const QString riz = seedProduct({.nom = "Riz", .stock = 7, .prixPar3 = 140});
    seedProduct({.nom = "Pois"});
    const struct {
        QString id, name;
        double achat, vente;
        QString message;
    } refusals[] = {
        {QStringLiteral("nope"), QStringLiteral("   "), -1, 5,
         QStringLiteral("Le nom du produit est obligatoire.")},
        {QStringLiteral("nope"), QStringLiteral("X"), 1, -0.5,
         QStringLiteral("Les prix doivent etre positifs.")},
        {QStringLiteral("nope"), QStringLiteral("Pois"), 1, 1,
         QStringLiteral("Produit introuvable.")},
        {riz, QStringLiteral(" Pois "), 1, 1,
         QStringLiteral("Un autre produit porte deja ce nom.")},
    };
    // A dump taken before the refusals; equality afterwards shows that none of them wrote
    // anything.
    const std::string before = dump();
    for (const auto& r : refusals)
        expectRefusal([&] { repo.updateProduct(r.id, r.name, r.achat, r.vente); }, r.message);
    EXPECT_EQ(dump(), before);

    // A purchase price of 0 is accepted, since only negative prices are refused. An update leaves
    // stock alone and writes no movement.
    repo.updateProduct(riz, QStringLiteral(" Riz "), 0, 60, QStringLiteral("kg"));
    const RowMap p = productNamed("Riz");
    EXPECT_DOUBLE_EQ(p["prix_achat"].get<double>(), 0);
    EXPECT_DOUBLE_EQ(p["prix_vente"].get<double>(), 60);
    EXPECT_EQ(p["unite"], "kg");
    EXPECT_DOUBLE_EQ(p["prix_par_3"].get<double>(), 140);  // not given, kept
    EXPECT_EQ(p["quantite_stock"], 7);
    EXPECT_EQ(p["is_synced"], 0);
    EXPECT_EQ(p["updated_at"], "2025-03-07T14:05:09.000");
    EXPECT_EQ(count("mouvements_stock"), 0);
}

// A quantity of 0, an unknown id and an exit of 5 from a stock of 4 are all refused. An exit of
// exactly the stock (4) is allowed and leaves 0.
TEST_F(InventoryTest, AdjustStock) {
    const QString riz = seedProduct({.nom = "Riz", .stock = 4});
    const std::string before = dump();
    expectRefusal([&] { repo.adjustProductStock(riz, 0, true); },
                  QStringLiteral("La quantite doit etre superieure a 0."));
    expectRefusal([&] { repo.adjustProductStock(QStringLiteral("nope"), 1, true); },
                  QStringLiteral("Produit introuvable."));
    expectRefusal([&] { repo.adjustProductStock(riz, 5, false); },
                  QStringLiteral("Stock insuffisant pour cette sortie."));
    EXPECT_EQ(dump(), before);

    repo.adjustProductStock(riz, 4, false);
    EXPECT_EQ(stockOf(riz), 0);
    repo.adjustProductStock(riz, 6, true);
    EXPECT_EQ(stockOf(riz), 6);
    const auto moves = movements();
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0]["type"], "SORTIE");
    EXPECT_EQ(moves[0]["quantite"], 4);
    EXPECT_EQ(moves[1]["type"], "ENTREE");
    EXPECT_EQ(moves[1]["quantite"], 6);
    expectNoSyncedRowsBut("produits", 0);
    expectNoSyncedRowsBut("mouvements_stock", 0);
}

// With movement inserts made to fail, each write, whether it creates or updates a product, must
// throw SQLite::Exception and roll back the product change too, leaving the dump unchanged. No
// notice may be published for a failed write.
TEST_F(InventoryTest, FailureAtTheMovementLeavesNothingWritten) {
    const QString riz = seedProduct({.nom = "Riz", .stock = 4});
    failInsertsInto("mouvements_stock");
    const std::string before = dump();
    NoticeLog notices(env.notices());
    struct Case {
        const char* what;
        std::function<void()> write;
    };
    const Case cases[] = {
        {"new product", [&] { repo.addOrIncreaseProduct(QStringLiteral("Mais"), 10, 20, 5); }},
        {"top-up", [&] { repo.addOrIncreaseProduct(QStringLiteral("Riz"), 35, 55, 5); }},
        {"entry", [&] { repo.adjustProductStock(riz, 2, true); }},
        {"exit", [&] { repo.adjustProductStock(riz, 2, false); }},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(c.write(), SQLite::Exception) << c.what;
        EXPECT_EQ(dump(), before) << c.what;
    }
    EXPECT_TRUE(notices.seen.empty());
}

// Three successful writes give three products notices; the update counts even though it changes no
// stock, and the refused exit publishes nothing.
TEST_F(InventoryTest, EveryProductWriteIsAnnouncedOnce) {
    const QString riz = seedProduct({.nom = "Riz", .stock = 4});
    NoticeLog notices(env.notices());
    repo.addOrIncreaseProduct(QStringLiteral("Mais"), 10, 20, 5);
    repo.updateProduct(riz, QStringLiteral("Riz long"), 30, 50);
    repo.adjustProductStock(riz, 1, false);
    expectRefusal([&] { repo.adjustProductStock(riz, 50, false); },
                  QStringLiteral("Stock insuffisant pour cette sortie."));
    EXPECT_EQ(notices.seen, std::vector<DataChanges>(3, DataChange::products));
}

}  // namespace
}  // namespace zivora::testing
