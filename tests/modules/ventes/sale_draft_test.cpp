/*
 * Exercises SaleDraft, the cart and payment state behind the sale screen, with no widgets
 * involved. The fixture loads three products before each test: riz (stock 5, 250), huile (stock 2,
 * 380) and sel (stock 10, 25). The adding methods return a refusal message that tests as false
 * when the add succeeds. prepareSubmission returns either a QString refusal or a SaleSubmission.
 * Tests cover how adds merge, stock checks, quantity-dialog parsing, catalogue refresh, sale type
 * and payment resets, change and the submission rules.
 */
#include "modules/ventes/sale_draft.h"

#include <gtest/gtest.h>

namespace zivora {
namespace {

// Sets only id, name, stock and sale price; every other Product field keeps its default.
Product product(const char* id, const char* name, qint64 stock, double price) {
    Product p;
    p.id = QString::fromLatin1(id);
    p.nom = QString::fromLatin1(name);
    p.quantiteStock = stock;
    p.prixVente = price;
    return p;
}

class SaleDraftTest : public ::testing::Test {
protected:
    void SetUp() override {
        draft.setProducts({product("riz", "Riz", 5, 250), product("huile", "Huile", 2, 380),
                           product("sel", "Sel", 10, 25)});
    }
    SaleDraft draft;
};

// Clicks merge into one line (quantity 3), while addLine starts a second line even for the same
// product; quantityInCart sums both lines, so 3 + 1 = 4 units and 4 × 250 = 1000.
TEST_F(SaleDraftTest, ClicksGrowOneLineWhileTheQuantityDialogAddsAnother) {
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(draft.addProductUnit(QStringLiteral("riz")));
    ASSERT_EQ(draft.items().size(), 1u);
    EXPECT_EQ(draft.items()[0].quantity, 3);
    EXPECT_FALSE(draft.addLine(QStringLiteral("riz"), QStringLiteral("1"), QString()));
    ASSERT_EQ(draft.items().size(), 2u);
    EXPECT_EQ(draft.quantityInCart(QStringLiteral("riz")), 4);
    EXPECT_EQ(draft.articleCount(), 4);
    EXPECT_DOUBLE_EQ(draft.total(), 1000);
}

TEST_F(SaleDraftTest, EveryWayOfAddingRefusesBeyondTheStock) {
    ASSERT_FALSE(draft.addLine(QStringLiteral("huile"), QStringLiteral("2"), QString()));
    const QString full = QStringLiteral("Stock insuffisant (2).");
    EXPECT_EQ(draft.addProductUnit(QStringLiteral("huile")), full);
    EXPECT_EQ(draft.addLine(QStringLiteral("huile"), QStringLiteral("1"), QString()), full);
    EXPECT_EQ(draft.increment(0), QStringLiteral("Stock max atteint pour Huile."));
    ASSERT_EQ(draft.items().size(), 1u);
    EXPECT_EQ(draft.items()[0].quantity, 2);
}

TEST_F(SaleDraftTest, QuantityDialogReadsItsFields) {
    struct Case {
        const char* quantity;
        const char* discount;
        size_t lines;
        std::optional<double> remise;
    };
    // The quantity must parse to a positive integer or no line is added ("abc", "0", "-3"). For
    // the discount, a positive number becomes remiseHtg, while "0" or an unparsable "x" leaves it
    // empty but still adds the line. Spaces around either field are trimmed.
    const Case cases[] = {
        {"2", "", 1, std::nullopt},  {"abc", "", 0, std::nullopt}, {"0", "", 0, std::nullopt},
        {"-3", "", 0, std::nullopt}, {"2", "15.5", 1, 15.5},       {"2", "0", 1, std::nullopt},
        {"2", "x", 1, std::nullopt}, {" 3 ", " 10 ", 1, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.quantity) + " / " + c.discount);
        // A fresh draft for each case, so line counts do not pile up from one case to the next.
        SaleDraft d;
        d.setProducts({product("sel", "Sel", 10, 25)});
        d.addLine(QStringLiteral("sel"), QString::fromLatin1(c.quantity),
                  QString::fromLatin1(c.discount));
        ASSERT_EQ(d.items().size(), c.lines);
        if (c.lines) {
            EXPECT_EQ(d.items()[0].remiseHtg, c.remise);
        }
    }
}

TEST_F(SaleDraftTest, MinusRemovesTheLastUnitAndAFreshCatalogueKeepsTheCart) {
    draft.addProductUnit(QStringLiteral("riz"));
    draft.addProductUnit(QStringLiteral("riz"));
    draft.decrement(0);
    EXPECT_EQ(draft.items()[0].quantity, 1);
    // Stock sold elsewhere: the next check runs on the fresh figure.
    draft.setProducts({product("riz", "Riz", 1, 260)});
    ASSERT_EQ(draft.items().size(), 1u);
    EXPECT_EQ(draft.items()[0].product.quantiteStock, 1);
    EXPECT_DOUBLE_EQ(draft.total(), 260);
    EXPECT_EQ(draft.increment(0), QStringLiteral("Stock max atteint pour Riz."));
    // Decrementing a line at quantity 1 removes the line.
    draft.decrement(0);
    EXPECT_TRUE(draft.items().empty());
}

TEST_F(SaleDraftTest, SaleTypeAndPaymentFieldsResetAsTheCashierSwitches) {
    draft.cashReceivedText = QStringLiteral("1000");
    // Mixed payment starts with two lines, cash then moncash, and two is the minimum, so neither
    // can be removed.
    draft.setMixedPayment(true);
    ASSERT_EQ(draft.paymentLines().size(), 2u);
    EXPECT_EQ(draft.paymentLines()[0].method, QStringLiteral("cash"));
    EXPECT_EQ(draft.paymentLines()[1].method, QStringLiteral("moncash"));
    EXPECT_FALSE(draft.canRemovePaymentLine());
    // Switching to credit turns mixed payment off, drops its lines and clears the cash received
    // text.
    draft.setSaleType(QStringLiteral("CREDIT"));
    EXPECT_FALSE(draft.mixedPayment());
    EXPECT_TRUE(draft.paymentLines().empty());
    EXPECT_TRUE(draft.cashReceivedText.isEmpty());
    draft.clientId = QStringLiteral("c1");
    // Going back to cash clears the chosen client.
    draft.setSaleType(QStringLiteral("COMPTANT"));
    EXPECT_FALSE(draft.clientId.has_value());
    draft.cashReceivedText = QStringLiteral("500");
    // Picking moncash clears the cash received text, which only matters for cash.
    draft.setMethod(QStringLiteral("moncash"));
    EXPECT_TRUE(draft.cashReceivedText.isEmpty());
}

TEST_F(SaleDraftTest, ChangeLineFollowsTheCashTyped) {
    draft.addLine(QStringLiteral("riz"), QStringLiteral("3"), QString());  // 750
    draft.addLine(QStringLiteral("sel"), QStringLiteral("4"), QString());  // 100 -> 850
    // With no cash typed there is no change line. With 1000 typed, 1000 − 850 = 150 is ok; with
    // 800 typed, the line is not ok and names the total.
    EXPECT_FALSE(draft.changeLine());
    draft.cashReceivedText = QStringLiteral("1000");
    ASSERT_TRUE(draft.changeLine());
    EXPECT_EQ(draft.changeLine()->text, QStringLiteral("À rendre : 150 HTG"));
    EXPECT_TRUE(draft.changeLine()->ok);
    draft.cashReceivedText = QStringLiteral("800");
    EXPECT_EQ(draft.changeLine()->text, QStringLiteral("Montant insuffisant (total 850 HTG)."));
    EXPECT_FALSE(draft.changeLine()->ok);
}

TEST_F(SaleDraftTest, SubmissionChecks) {
    EXPECT_EQ(std::get<QString>(draft.prepareSubmission()),
              QStringLiteral("Ajoutez au moins un produit."));
    draft.addLine(QStringLiteral("riz"), QStringLiteral("3"), QString());
    draft.addLine(QStringLiteral("sel"), QStringLiteral("4"), QString());  // total 850

    // A client id of spaces counts as none.
    draft.setSaleType(QStringLiteral("CREDIT"));
    draft.clientId = QStringLiteral("  ");
    EXPECT_EQ(std::get<QString>(draft.prepareSubmission()),
              QStringLiteral("Selectionnez un client pour la vente a credit."));
    draft.clientId = QStringLiteral("c1");
    // A credit submission carries no payment method on its receipt.
    const auto credit = std::get<SaleSubmission>(draft.prepareSubmission());
    EXPECT_TRUE(credit.credit);
    EXPECT_EQ(credit.receipt.saleLabel, QStringLiteral("Credit"));
    EXPECT_FALSE(credit.receipt.paymentMethod);

    draft.setSaleType(QStringLiteral("COMPTANT"));
    draft.setMixedPayment(true);
    // Only the first line has an amount, so the refusal is about having fewer than two lines.
    draft.paymentLines()[0].amountText = QStringLiteral("850");
    EXPECT_EQ(std::get<QString>(draft.prepareSubmission()),
              QStringLiteral("Ajoutez au moins deux lignes de paiement pour un paiement mixte."));
    draft.paymentLines()[0].amountText = QStringLiteral("500");
    draft.paymentLines()[1].amountText = QStringLiteral("300");
    // 500 + 300 = 800 is not 850, and the refusal shows the sum.
    EXPECT_EQ(std::get<QString>(draft.prepareSubmission()),
              QStringLiteral("La somme des paiements (800) doit égaler le total (850 HTG)."));
    // "350,00" reads as 350 through the comma decimal, so 500 + 350 = 850 passes; the reference is
    // trimmed to "MC-77".
    draft.paymentLines()[1].amountText = QStringLiteral("350,00");
    draft.paymentLines()[1].referenceText = QStringLiteral(" MC-77 ");
    const auto mixed = std::get<SaleSubmission>(draft.prepareSubmission());
    ASSERT_TRUE(mixed.paymentSplits);
    ASSERT_EQ(mixed.paymentSplits->size(), 2u);
    // A mixed submission takes the first line's method as paymentMethod and sends no cashReceived.
    EXPECT_EQ(mixed.paymentMethod, QStringLiteral("cash"));
    EXPECT_EQ(mixed.paymentSplits->at(1).paymentReference, QStringLiteral("MC-77"));
    EXPECT_FALSE(mixed.cashReceived);
    EXPECT_EQ(mixed.receipt.payments.size(), 2);

    draft.setMixedPayment(false);
    draft.cashReceivedText = QStringLiteral("800");
    // For a single cash payment, a received amount below the total is refused.
    EXPECT_EQ(std::get<QString>(draft.prepareSubmission()),
              QStringLiteral("Montant reçu insuffisant (800 < 850 HTG)."));
    draft.cashReceivedText = QString();
    // Empty cash received is allowed and leaves both cashReceived and changeDue unset.
    const auto noCash = std::get<SaleSubmission>(draft.prepareSubmission());
    EXPECT_FALSE(noCash.cashReceived);
    EXPECT_FALSE(noCash.receipt.changeDue);
    draft.cashReceivedText = QStringLiteral("1000");
    const auto cash = std::get<SaleSubmission>(draft.prepareSubmission());
    EXPECT_EQ(cash.cashReceived, 1000.0);
    // 1000 − 850 = 150 change on the receipt.
    EXPECT_EQ(cash.receipt.changeDue, 150.0);
    ASSERT_EQ(cash.receipt.lines.size(), 2);
    EXPECT_EQ(cash.receipt.lines[0].productName, QStringLiteral("Riz"));
    EXPECT_DOUBLE_EQ(cash.receipt.total, 850);
}

TEST_F(SaleDraftTest, AfterASaleTheTypeAndClientStay) {
    draft.addLine(QStringLiteral("riz"), QStringLiteral("1"), QString());
    draft.setSaleType(QStringLiteral("CREDIT"));
    draft.clientId = QStringLiteral("c1");
    // afterSale empties the cart but keeps the credit type and client, and resets the method to
    // cash with mixed payment off.
    draft.afterSale();
    EXPECT_TRUE(draft.items().empty());
    EXPECT_TRUE(draft.isCredit());
    EXPECT_EQ(draft.clientId, QStringLiteral("c1"));
    EXPECT_EQ(draft.method(), QStringLiteral("cash"));
    EXPECT_FALSE(draft.mixedPayment());
}

}  // namespace
}  // namespace zivora
