// A product's barcode: checked, one product per code, kept unless changed, found by scan.
#include "data/repositories/inventory_repository.h"

#include "repository_fixture.h"

namespace zivora::testing {
namespace {

// Shares one database and repository across the barcode checks.
class ProductBarcodeTest : public RepositoryTest {
protected:
    InventoryRepository repo{env.database()};

    // Returns only the code_barre value, null when the product has no code.
    RowMap codeOf(const char* nom) {
        return row("SELECT code_barre FROM produits WHERE nom = ?", {nom})["code_barre"];
    }
    // Returns the AppException message, or an empty string when the write succeeded; other
    // exception types propagate to the test.
    QString refusalOf(const std::function<void()>& write) {
        try {
            write();
        } catch (const AppException& e) {
            return e.message();
        }
        return {};
    }
};

// The code is passed with surrounding blanks and stored trimmed.
TEST_F(ProductBarcodeTest, CodesAreCheckedUniqueAndKeptUnlessChanged) {
    repo.addOrIncreaseProduct(QStringLiteral("Nutella 400 g"), 300, 450, 5, std::nullopt,
                              std::nullopt, std::nullopt, QStringLiteral(" 3017620422003 "));
    EXPECT_EQ(codeOf("Nutella 400 g"), "3017620422003");
    // A top-up without a code keeps it; the record reads it back.
    repo.addOrIncreaseProduct(QStringLiteral("Nutella 400 g"), 300, 450, 5);
    EXPECT_EQ(codeOf("Nutella 400 g"), "3017620422003");
    // The scanned text is trimmed before lookup, so the trailing blank still finds the product.
    const auto found = repo.findProductByBarcode(QStringLiteral("3017620422003 "));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->nom, QStringLiteral("Nutella 400 g"));
    EXPECT_EQ(found->codeBarre, QStringLiteral("3017620422003"));
    // An unknown code and a blank scan both give an empty result; a blank does not match products
    // that have no code.
    EXPECT_FALSE(repo.findProductByBarcode(QStringLiteral("96385074")));
    EXPECT_FALSE(repo.findProductByBarcode(QStringLiteral("  ")));

    // Refused, and nothing written: a wrong check digit, another product's code.
    const auto productsBefore = count("produits");
    // A 13-digit numeric code is checked against its check digit; the message names the digit that
    // was expected.
    EXPECT_EQ(refusalOf([&] {
                  repo.addOrIncreaseProduct(QStringLiteral("Riz"), 30, 50, 1, std::nullopt,
                                            std::nullopt, std::nullopt,
                                            QStringLiteral("5901234123450"));
              }),
              QStringLiteral("Code-barres invalide : chiffre de contrôle attendu 7."));
    // A code already held by another product is refused, and the message names that owner.
    EXPECT_EQ(refusalOf([&] {
                  repo.addOrIncreaseProduct(QStringLiteral("Riz"), 30, 50, 1, std::nullopt,
                                            std::nullopt, std::nullopt,
                                            QStringLiteral("3017620422003"));
              }),
              QStringLiteral(
                  "Le code-barres 3017620422003 est déjà celui du produit « Nutella 400 g »."));
    // Neither refusal created "Riz", so the product count is unchanged.
    EXPECT_EQ(count("produits"), productsBefore);

    // Editing: nothing given keeps it, a blank removes it, a free code (Code 128) is taken.
    const QString riz = seedProduct({.nom = "Riz"});
    // Updates apply the same uniqueness check as additions.
    EXPECT_EQ(refusalOf([&] {
                  repo.updateProduct(riz, QStringLiteral("Riz"), 30, 50, std::nullopt, std::nullopt,
                                     std::nullopt, QStringLiteral("3017620422003"));
              }),
              QStringLiteral(
                  "Le code-barres 3017620422003 est déjà celui du produit « Nutella 400 g »."));
    // A non-numeric code is stored as given, with no check digit applied.
    repo.updateProduct(riz, QStringLiteral("Riz"), 30, 50, std::nullopt, std::nullopt, std::nullopt,
                       QStringLiteral("RIZ-25KG"));
    EXPECT_EQ(codeOf("Riz"), "RIZ-25KG");
    // Leaving the code argument out keeps "RIZ-25KG".
    repo.updateProduct(riz, QStringLiteral("Riz"), 31, 50);
    EXPECT_EQ(codeOf("Riz"), "RIZ-25KG");
    // A blank code clears the column to NULL.
    repo.updateProduct(riz, QStringLiteral("Riz"), 31, 50, std::nullopt, std::nullopt, std::nullopt,
                       QStringLiteral(" "));
    EXPECT_TRUE(codeOf("Riz").is_null());
    // Its own code again is no conflict.
    const QString nutella = QString::fromStdString(
        row("SELECT id FROM produits WHERE nom = 'Nutella 400 g'")["id"].get<std::string>());
    // The conflict check leaves out the product being edited, so re-saving its own code passes.
    EXPECT_NO_THROW(repo.updateProduct(nutella, QStringLiteral("Nutella 400 g"), 300, 460,
                                       std::nullopt, std::nullopt, std::nullopt,
                                       QStringLiteral("3017620422003")));
}

// Reads the first plan row for a lookup by code; its detail column must name
// idx_produits_code_barre. The whole row is printed on failure.
TEST_F(ProductBarcodeTest, AScanIsFoundThroughTheBarcodeIndex) {
    const RowMap plan =
        row("EXPLAIN QUERY PLAN SELECT * FROM produits WHERE code_barre = ? LIMIT 1", {"x"});
    EXPECT_NE(plan["detail"].get<std::string>().find("idx_produits_code_barre"), std::string::npos)
        << plan.dump();
}

}  // namespace
}  // namespace zivora::testing
