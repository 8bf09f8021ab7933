/*
 * Tests the suppliers register, the supplier purchase screen and the supplier debts screen over
 * RepositorySuppliersBackend, which wraps supplierRepo, inventory and session(). purchase() builds
 * the purchase screen with a close callback that counts into `closed`, then waits for loading to
 * end. addLine() opens the product picker, filters it to one product, clicks that product and
 * confirms a quantity in the follow-up dialog. The cases cover supplier wording, the cashier
 * refusal, the order of purchase checks, one debt plus one stock entry per line for a credit
 * purchase, captioned drop-downs, and hand-entered debts paid to zero.
 */
#include "data/database/sql.h"
#include "data/repositories/inventory_repository.h"
#include "modules/fournisseurs/purchase_product_dialog.h"
#include "modules/fournisseurs/repository_suppliers_backend.h"
#include "modules/fournisseurs/supplier_debts_screen.h"
#include "modules/fournisseurs/supplier_purchase_screen.h"
#include "modules/fournisseurs/suppliers_screen.h"
#include "modules/stock/product_table_model.h"
#include "modules/stock/shop_screen_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <QToolButton>

namespace zivora::testing {
namespace {

class SupplierScreensTest : public ShopScreenTest {
protected:
    std::shared_ptr<SuppliersBackend> backend() {
        return std::make_shared<RepositorySuppliersBackend>(supplierRepo, inventory, session());
    }
    SQLite::Database& db() { return env.database().database(); }
    std::unique_ptr<SupplierPurchaseScreen> purchase() {
        auto s = std::make_unique<SupplierPurchaseScreen>(
            backend(), [this] { ++closed; }, false);
        s->resize(800, 900);
        s->show();
        // Loading ends asynchronously; a cashier's screen ends in refused, an admin's in form.
        EXPECT_EVENTUALLY(s->state() != SupplierPurchaseScreen::State::loading);
        return s;
    }
    // Picks `name` in the product dialog, then types `quantity`.
    void addLine(SupplierPurchaseScreen& s, const QString& search, const QString& quantity) {
        (void)s._addProductLine();
        // The picker is top-level, so it is searched among the top-level widgets; if several are
        // visible, the last one wins.
        PurchaseProductDialog* picker = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<PurchaseProductDialog*>(w); d && d->isVisible())
                    picker = d;
            return picker != nullptr;
        }));
        picker->searchField()->setText(search);
        // The search must narrow the list to exactly one product, whose centre is then clicked.
        ASSERT_EQ(picker->listed()->rowCount(), 1);
        const QRect r = picker->list()->visualRect(picker->listed()->index(0, 0));
        QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {}, r.center());
        ShopFormDialog* d = dialog(QStringLiteral("purchaseQuantityDialog"));
        ASSERT_TRUE(d);
        // The quantity dialog opens with 1 already filled in.
        EXPECT_EQ(fieldOf(d, QStringLiteral("quantityField"))->text(), QStringLiteral("1"));
        fieldOf(d, QStringLiteral("quantityField"))->setText(quantity);
        QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
        // Gives the screen time to apply the confirmed quantity before the next step.
        QTest::qWait(20);
    }
    // Counts calls to the purchase screen's close callback; it rises after a saved purchase.
    int closed = 0;
};

TEST_F(SupplierScreensTest, RegisterUsesSupplierWords) {
    auto s = std::make_unique<SuppliersScreen>(backend(), false);
    s->resize(400, 800);
    s->show();
    ASSERT_EVENTUALLY(s->state() == PartnerRegisterScreen::State::empty);
    // The shared register screen shows supplier wording and, below, a storefront icon on each
    // card.
    EXPECT_EQ(s->addButton()->text(), QStringLiteral("Ajouter fournisseur"));
    s->nameField()->setText(QStringLiteral("Bon Prix"));
    s->phoneField()->setText(QStringLiteral("509"));
    QTest::mouseClick(s->addButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(s->state() == PartnerRegisterScreen::State::list);
    EXPECT_EQ(s->model()->item(0).title, QStringLiteral("Bon Prix"));
    EXPECT_EQ(s->model()->item(0).icon, QStringLiteral("storefront"));
}

TEST_F(SupplierScreensTest, CashierGetsOnlyTheRefusal) {
    role = QStringLiteral("cashier");
    auto s = purchase();
    // A cashier sees only the refusal text, and calling _addProductLine and _submit directly gives
    // the same refusal message.
    EXPECT_EQ(s->state(), SupplierPurchaseScreen::State::refused);
    EXPECT_TRUE(s->refusalText()->isVisible());
    EXPECT_EQ(s->refusalText()->text(),
              QStringLiteral("Seul un administrateur peut enregistrer des achats fournisseurs."));
    (void)s->_addProductLine();
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Action reservee a un administrateur."));
    (void)s->_submit();
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Action reservee a un administrateur."));
}

TEST_F(SupplierScreensTest, CreditPurchaseIsOneDebtAndOneEntryPerLine) {
    InventoryRepository& inv = inventory;
    // The 150 is the purchase price used on the lines below (1 x 150).
    inv.addOrIncreaseProduct(QStringLiteral("Riz"), 150, 200, 5);
    // With a price of 0, three units total 0, which trips the positive-total check.
    inv.addOrIncreaseProduct(QStringLiteral("Sel"), 0, 25, 5);
    supplierRepo.addSupplier(QStringLiteral("Bon Prix"), QStringLiteral("509"));
    auto s = purchase();
    ASSERT_EQ(s->state(), SupplierPurchaseScreen::State::form);
    EXPECT_EQ(s->typeChoice()->currentData().toString(), QStringLiteral("COMPTANT"));

    // Checks, in order.
    (void)s->_submit();
    // The checks run in order: supplier first, then at least one line, then a positive total.
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Selectionnez un fournisseur."));
    s->supplierChoice()->setCurrentIndex(0);
    (void)s->_submit();
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Ajoutez au moins un produit."));
    addLine(*s, QStringLiteral("sel"), QStringLiteral("3"));
    ASSERT_EQ(s->draft().lines().size(), 1u);
    (void)s->_submit();
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Le montant total doit etre positif."));
    // Minus on a line of 1 removes it; 0 and "abc" add nothing.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(s->lineRow(0)->findChild<QToolButton*>(QStringLiteral("minusButton")),
                          Qt::LeftButton);
    EXPECT_TRUE(s->draft().isEmpty());
    EXPECT_TRUE(s->noLinesText()->isVisibleTo(s.get()));
    // " RI " still finds Riz; a quantity of 0 or "abc" adds no line.
    addLine(*s, QStringLiteral(" RI "), QStringLiteral("0"));
    addLine(*s, QStringLiteral("riz"), QStringLiteral("abc"));
    EXPECT_TRUE(s->draft().isEmpty());

    addLine(*s, QStringLiteral("riz"), QStringLiteral("1"));
    addLine(*s, QStringLiteral("riz"), QStringLiteral("1"));
    // Two separate picks of the same product stay two lines instead of merging, so 2 x 150 = 300.
    ASSERT_EQ(s->draft().lines().size(), 2u);
    EXPECT_EQ(s->totalLabel()->text(), QStringLiteral("Total achat: 300 HTG"));
    EXPECT_EQ(s->lineRow(0)->findChild<QLabel*>(QStringLiteral("lineDetail"))->text(),
              QStringLiteral("1 x 150 HTG = 150 HTG"));
    // Index 1 switches the purchase to credit.
    s->typeChoice()->setCurrentIndex(1);  // "Achat à crédit"
    (void)s->_submit();
    // Saving calls the close callback once, empties the draft and syncs once.
    ASSERT_EVENTUALLY(closed == 1);
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Achat enregistre."));
    EXPECT_TRUE(s->draft().isEmpty());
    EXPECT_EQ(syncs, 1);

    const auto debts = supplierRepo.listDebts();
    ASSERT_EQ(debts.size(), 1u);
    // The credit purchase becomes a single CREDIT debt whose balance is the full 300.
    EXPECT_EQ(debts[0].type, QStringLiteral("CREDIT"));
    EXPECT_EQ(debts[0].montantTotal, 300.0);
    EXPECT_EQ(debts[0].soldeRestant, 300.0);
    // The description is "Achat du" followed by the purchase date.
    EXPECT_EQ(debts[0].description, QStringLiteral("Achat du 2025-03-07"));
    // Each line adds its own ENTREE movement of 1 for Riz, so 2 rows.
    EXPECT_EQ(sql::queryOne(db(),
                            "SELECT COUNT(*) AS n FROM mouvements_stock WHERE "
                            "produit_id = (SELECT id FROM produits WHERE nom = 'Riz') "
                            "AND type = 'ENTREE' AND quantite = 1")
                  .value("n", 0),
              2);

    // The new credit debt appears on the debts screen with its pay button.
    auto debtsScreen = std::make_unique<SupplierDebtsScreen>(backend(), false);
    debtsScreen->show();
    ASSERT_EVENTUALLY(debtsScreen->state() == SupplierDebtsScreen::State::list);
    EXPECT_EQ(debtsScreen->model()->item(0).button, QStringLiteral("Payer"));
}

// Both screens' drop-downs keep a visible caption and carry their icon, also
// once a value is chosen (a placeholder or a tooltip would not show).
TEST_F(SupplierScreensTest, DropDownsAreCaptionedWithTheirIcons) {
    supplierRepo.addSupplier(QStringLiteral("Bon Prix"), QStringLiteral("509"));
    auto debts = std::make_unique<SupplierDebtsScreen>(backend(), false);
    debts->resize(800, 900);
    debts->show();
    ASSERT_EVENTUALLY(debts->supplierChoice()->count() == 1);
    auto bought = purchase();
    ASSERT_EQ(bought->state(), SupplierPurchaseScreen::State::form);
    // Two screens times two drop-downs gives four boxes, each checked with a value chosen first.
    const std::pair<QComboBox*, const char*> choices[] = {
        {debts->supplierChoice(), "Fournisseur"},
        {debts->typeChoice(), "Type d'achat"},
        {bought->supplierChoice(), "Fournisseur"},
        {bought->typeChoice(), "Type d'achat"},
    };
    for (const auto& [box, caption] : choices) {
        SCOPED_TRACE(caption);
        box->setCurrentIndex(0);
        // The caption is found by the box's object name plus "Caption", and it must be the box's
        // buddy.
        auto* label =
            box->parentWidget()->findChild<QLabel*>(box->objectName() + QStringLiteral("Caption"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(caption));
        EXPECT_EQ(label->buddy(), box);
        EXPECT_TRUE(label->isVisible());
        // The icon is a child of the box itself and stays visible once a value is chosen.
        auto* icon = box->findChild<QLabel*>(QStringLiteral("choiceIcon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_TRUE(icon->isVisible());
    }
}

TEST_F(SupplierScreensTest, DebtsAddedByHandAndPaidToZero) {
    supplierRepo.addSupplier(QStringLiteral("Bon Prix"), QStringLiteral("509"));
    auto s = std::make_unique<SupplierDebtsScreen>(backend(), false);
    s->resize(800, 900);
    s->show();
    ASSERT_EVENTUALLY(s->state() == SupplierDebtsScreen::State::empty);
    // The type defaults to CREDIT and no supplier is selected (-1), so a first add without a
    // supplier does nothing.
    EXPECT_EQ(s->typeChoice()->currentData().toString(), QStringLiteral("CREDIT"));
    EXPECT_EQ(s->supplierChoice()->currentIndex(), -1);

    s->descriptionField()->setText(QStringLiteral("Sacs"));
    s->amountField()->setText(QStringLiteral("1000"));
    QTest::mouseClick(s->addButton(), Qt::LeftButton);  // no supplier: nothing
    s->supplierChoice()->setCurrentIndex(0);
    s->amountField()->setText(QStringLiteral("12,5"));
    QTest::mouseClick(s->addButton(), Qt::LeftButton);  // a comma: nothing, but said
    // The comma hint shows without saving anything, and typing a valid amount hides it before any
    // click.
    EXPECT_TRUE(s->amountHint()->isVisibleTo(s.get()));
    EXPECT_EQ(s->amountHint()->text(), QStringLiteral("Utilisez un point : 12.5"));
    EXPECT_TRUE(supplierRepo.listDebts().empty());

    s->amountField()->setText(QStringLiteral("1000"));
    EXPECT_FALSE(s->amountHint()->isVisibleTo(s.get()));
    QTest::mouseClick(s->addButton(), Qt::LeftButton);
    // Index 1 is the cash type, so "Carton" is recorded as already paid.
    s->typeChoice()->setCurrentIndex(1);
    s->descriptionField()->setText(QStringLiteral("Carton"));
    s->amountField()->setText(QStringLiteral("250"));
    QTest::mouseClick(s->addButton(), Qt::LeftButton);
    // Two debts are saved, each with one sync; the description clears while the supplier and type
    // choices stay.
    ASSERT_EVENTUALLY(s->model()->count() == 2);
    EXPECT_EQ(syncs, 2);
    EXPECT_TRUE(s->descriptionField()->text().isEmpty());
    EXPECT_EQ(s->supplierChoice()->currentIndex(), 0);  // the choices stay

    // Returns an empty CardItem when no card has the title, so the checks below fail instead of
    // reading past the end.
    const auto find = [&](const QString& title) -> CardItem {
        for (int r = 0; r < s->model()->count(); ++r)
            if (s->model()->item(r).title == title) return s->model()->item(r);
        return {};
    };
    EXPECT_EQ(find(QStringLiteral("Carton")).settled, QStringLiteral("Payé comptant"));
    EXPECT_EQ(find(QStringLiteral("Carton")).lines.value(0), QStringLiteral("Comptant"));
    const CardItem sacs = find(QStringLiteral("Sacs"));
    EXPECT_EQ(sacs.button, QStringLiteral("Payer"));
    EXPECT_EQ(sacs.lines.value(0), QStringLiteral("Crédit"));

    // 333.1 + 333.3 + 333.3 + 0.3 = 1000, paid in four separate dialogs.
    for (const char* step : {"333.1", "333.3", "333.3", "0.3"}) {
        (void)s->_payDebt(sacs.id);
        ShopFormDialog* d = dialog(QStringLiteral("paySupplierDebtDialog"));
        ASSERT_TRUE(d);
        fieldOf(d, QStringLiteral("amountField"))->setText(QString::fromLatin1(step));
        QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
        // Each payment must land and its dialog close before the next one opens.
        ASSERT_EVENTUALLY(s->state() == SupplierDebtsScreen::State::list && !d->isVisible());
    }
    // The card's settled word is polled until the final payment has been reloaded.
    ASSERT_EVENTUALLY(find(QStringLiteral("Sacs")).settled == QStringLiteral("Soldé"));
    EXPECT_EQ(find(QStringLiteral("Sacs")).lines.value(2), QStringLiteral("Solde: 0 HTG"));
    // The repository's own balance for the debt must also be exactly 0.0.
    for (const SupplierDebt& d : supplierRepo.listDebts())
        if (d.id == sacs.id) {
            EXPECT_EQ(d.soldeRestant, 0.0);
        }
}

}  // namespace
}  // namespace zivora::testing
