/*
 * Tests the stock module's product screens against real repositories. Covered are the product list
 * (load states, search chips, the sync-refusal banner, table or row layout by width, role gating),
 * the add-product form's per-field checks and its save, the edit and stock-adjust dialogs reached
 * from the list, and the shop number helpers. Each test seeds the inventory through the fixture's
 * repository and builds a screen with a RepositoryStockBackend bound to the fixture session. It
 * then waits for the screen's asynchronous work to settle before checking. Outcomes are read back
 * from the repository, the message bar, shown dialogs found by object name, and the fixture's sync
 * counter.
 */
#include "core/errors.h"
#include "data/database/sql.h"
#include "data/database/sync_refusals.h"
#include "data/repositories/inventory_repository.h"
#include "modules/stock/add_product_screen.h"
#include "modules/stock/product_delegates.h"
#include "modules/stock/product_list_screen.h"
#include "modules/stock/product_rules.h"
#include "modules/stock/product_table_model.h"
#include "modules/stock/shop_format.h"
#include "shop_screen_fixture.h"

#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QTableView>
#include <QTest>

namespace zivora::testing {
namespace {

// Adds list-screen helpers to the shared shop fixture, plus a counter of calls to the add callback
// handed to each list screen.
class ProductScreensTest : public ShopScreenTest {
protected:
    // The height is fixed at 800 and only the width varies, because width alone picks table or
    // rows; the layout test shows 800 px is where the table starts. EXPECT rather than ASSERT lets
    // a stuck load still hand back the screen for later checks.
    std::unique_ptr<ProductListScreen> list(int width = 1100) {
        auto s = std::make_unique<ProductListScreen>(
            std::make_shared<RepositoryStockBackend>(inventory, session()), [this] { ++addOpened; },
            false);
        s->resize(width, 800);
        s->show();
        EXPECT_EVENTUALLY(s->state() != ProductListScreen::State::loading);
        return s;
    }
    // Reads the repository rather than the screen, so it sees what was actually stored. On a miss
    // it records a failure and returns a default Product, so the test carries on with an empty id.
    Product stored(const QString& name) {
        for (const Product& p : inventory.listProducts())
            if (p.nom == name) return p;
        ADD_FAILURE() << "no product " << name.toStdString();
        return {};
    }
    // Scans the screen's listed model, which follows the current search filter, and gives -1 when
    // the name is not listed.
    int listedRowOf(ProductListScreen& s, const QString& name) {
        for (int r = 0; r < s.listed()->rowCount(); ++r)
            if (s.listed()->productAt(r).nom == name) return r;
        return -1;
    }
    // Bumped by the add callback each list() screen receives.
    int addOpened = 0;
};

// The service refused a product (a rename onto another product's name): the list says
// which and why, and marks its row, until the refusal is gone.
TEST_F(ProductScreensTest, AProductTheServiceRefusedShowsWhyAboveTheListAndOnItsRow) {
    // Six products with stock 5 each; "Riz" is present so the refusal reason below names a real
    // clashing product.
    for (const char* name : {"Riz", "Riz blanc", "Huile", "Sel", "Sucre", "Savon"})
        inventory.addOrIncreaseProduct(QString::fromUtf8(name), 80, 100, 5);
    auto s = list();
    // isVisibleTo checks visibility relative to the screen itself, so the result does not depend
    // on the window being exposed.
    EXPECT_FALSE(s->syncRefusalText()->isVisibleTo(s.get()));
    const QString reason = QStringLiteral("Un produit porte déjà ce nom : Riz.");
    // Writes a refusal row for table "produits" keyed by the stored product's id, exactly as the
    // sync layer would.
    auto refuse = [&](const char* name, const QString& why) {
        sync_refusals::record(env.database().database(), "produits",
                              stored(QString::fromUtf8(name)).id.toStdString(), why,
                              QStringLiteral("2025-03-07T14:05:09.000"));
    };
    // Reads a role from the name column of the row holding that product.
    auto rowData = [&](const char* name, int role) {
        const int row = listedRowOf(*s, QString::fromUtf8(name));
        return s->listed()->index(row, ProductTableModel::cName).data(role);
    };
    refuse("Riz blanc", reason);
    // Refusals are only picked up on a load, so each change is followed by reload() and a wait for
    // the list state.
    s->reload();
    ASSERT_EVENTUALLY(s->state() == ProductListScreen::State::list);
    EXPECT_TRUE(s->syncRefusalText()->isVisibleTo(s.get()));
    // One line per refused product with its name in guillemets and the service's reason, then a
    // fixed line telling the user to edit them.
    EXPECT_EQ(s->syncRefusalText()->text(),
              QStringLiteral("« Riz blanc » n’est pas synchronisé : Un produit porte déjà ce nom "
                             ": Riz.\nModifiez-les : ils restent en attente d’envoi jusque-là."));
    EXPECT_EQ(rowData("Riz blanc", ProductTableModel::SyncRefusalRole).toString(), reason);
    EXPECT_EQ(rowData("Riz blanc", Qt::ToolTipRole).toString(),
              QStringLiteral("Riz blanc\nNon synchronisé : ") + reason);
    // An unrefused row has no value for the refusal role, and its tooltip is the bare name with no
    // "Non synchronisé" part.
    EXPECT_FALSE(rowData("Riz", ProductTableModel::SyncRefusalRole).isValid());
    EXPECT_EQ(rowData("Riz", Qt::ToolTipRole).toString(), QStringLiteral("Riz"));

    // Past three, the rest are counted.
    for (const char* name : {"Huile", "Sel", "Sucre"}) refuse(name, QStringLiteral("prix_vente"));
    // Four products are refused now (Riz blanc plus three), so three are named and one is counted.
    // That makes 3 + 1 count line + 1 instruction line = 5 lines, with the count at index 3.
    s->reload();
    ASSERT_EVENTUALLY(s->state() == ProductListScreen::State::list);
    const QStringList lines = s->syncRefusalText()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[3], QStringLiteral("… et 1 autre(s) produit(s) refusé(s) par le service."));

    // Taken at last: nothing is said any more.
    for (const char* name : {"Riz blanc", "Huile", "Sel", "Sucre"})
        sync_refusals::clear(env.database().database(), "produits",
                             stored(QString::fromUtf8(name)).id.toStdString());
    // Clearing every recorded refusal and reloading hides the banner and drops the row role again.
    s->reload();
    ASSERT_EVENTUALLY(s->state() == ProductListScreen::State::list);
    EXPECT_FALSE(s->syncRefusalText()->isVisibleTo(s.get()));
    EXPECT_FALSE(rowData("Riz blanc", ProductTableModel::SyncRefusalRole).isValid());
}

// Each case types one field on a fresh form and leaves the rest at their defaults, then saves. The
// expected error counts only if its label is visible. Since no case fills all the required fields,
// every save is refused. For example, " Riz " passes the name check once trimmed, but the empty
// purchase price still blocks the form.
TEST_F(ProductScreensTest, AddFormChecksEachField) {
    struct Case {
        AddProductForm::Field field;
        QString text;
        QString error;
    };
    // The rules shown by the cases: prices accept a dot decimal and zero after trimming but not a
    // comma, a minus sign or letters. Quantity must be a whole number above zero. The unit and the
    // optional "par 3"/"par 12" prices may stay empty but must be numbers if given.
    const QString invalid = QStringLiteral("Nombre invalide");
    const Case cases[] = {
        {AddProductForm::fName, QStringLiteral("   "), QStringLiteral("Obligatoire")},
        {AddProductForm::fName, QStringLiteral(" Riz "), QString()},
        {AddProductForm::fPrixAchat, QString(), invalid},
        {AddProductForm::fPrixAchat, QStringLiteral("-1"), invalid},
        {AddProductForm::fPrixAchat, QStringLiteral("12,5"), invalid},
        {AddProductForm::fPrixAchat, QStringLiteral(" 0 "), QString()},
        {AddProductForm::fPrixVente, QStringLiteral("abc"), invalid},
        {AddProductForm::fPrixVente, QStringLiteral("12.5"), QString()},
        {AddProductForm::fQuantity, QStringLiteral("0"), QStringLiteral("Entier > 0")},
        {AddProductForm::fQuantity, QStringLiteral("1.5"), QStringLiteral("Entier > 0")},
        {AddProductForm::fQuantity, QStringLiteral("3"), QString()},
        {AddProductForm::fUnite, QString(), QString()},
        {AddProductForm::fPrixPar3, QString(), QString()},
        {AddProductForm::fPrixPar3, QStringLiteral("x"), invalid},
        {AddProductForm::fPrixPar12, QStringLiteral("-4"), invalid},
        {AddProductForm::fPrixPar12, QStringLiteral("100"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // A new screen per case, so an error label left by one case cannot leak into the next.
        auto s = std::make_unique<AddProductScreen>(
            std::make_shared<RepositoryStockBackend>(inventory, session()), [] {});
        s->resize(400, 800);
        s->show();
        ASSERT_EVENTUALLY(s->state() == AddProductScreen::State::form);
        s->field(c.field)->setText(c.text);
        QTest::mouseClick(s->saveButton(), Qt::LeftButton);
        // Waits for the save attempt to end before reading labels, since validation feedback may
        // arrive after the click returns.
        EXPECT_EVENTUALLY(!s->isSaving());
        EXPECT_EQ(s->fieldError(c.field)->isVisibleTo(s.get()) ? s->fieldError(c.field)->text()
                                                               : QString(),
                  c.error);
    }
    EXPECT_TRUE(inventory.listProducts().empty());  // every form above was invalid
}

// Fills every field with stray spaces or blanks, then checks that the stored product is trimmed
// and that a blank optional price is stored as absent.
TEST_F(ProductScreensTest, AddFormSavesTrimmedOptionalsAndCloses) {
    int closed = 0;
    auto s = std::make_unique<AddProductScreen>(
        std::make_shared<RepositoryStockBackend>(inventory, session()), [&] { ++closed; });
    s->resize(800, 800);
    s->show();
    ASSERT_EVENTUALLY(s->state() == AddProductScreen::State::form);
    // At 800 px wide the form uses two columns.
    EXPECT_TRUE(s->isTwoColumns());
    // Quantity starts at "1", so it may be left untouched.
    EXPECT_EQ(s->field(AddProductForm::fQuantity)->text(), QStringLiteral("1"));
    s->field(AddProductForm::fName)->setText(QStringLiteral("Riz"));
    s->field(AddProductForm::fPrixAchat)->setText(QStringLiteral("10.25"));
    s->field(AddProductForm::fPrixVente)->setText(QStringLiteral("12.5"));
    s->field(AddProductForm::fQuantity)->setText(QStringLiteral("4"));
    s->field(AddProductForm::fUnite)->setText(QStringLiteral("  sac "));
    s->field(AddProductForm::fPrixPar3)->setText(QStringLiteral(" "));
    // The price fields keep their "HTG" once typed in, beside the text, not over it;
    // the other fields have no unit.
    for (const auto f : {AddProductForm::fPrixAchat, AddProductForm::fPrixVente,
                         AddProductForm::fPrixPar3, AddProductForm::fPrixPar12}) {
        QLineEdit* price = s->field(f);
        auto* suffix = price->findChild<QLabel*>(QStringLiteral("fieldSuffix"));
        ASSERT_NE(suffix, nullptr) << price->objectName().toStdString();
        EXPECT_EQ(suffix->text(), QStringLiteral("HTG"));
        EXPECT_TRUE(suffix->isVisible());
        // The HTG label lives inside the line edit. The right text margin is at least as wide as
        // the label, so typed digits stop before it, and the label's right edge stays within the
        // field.
        EXPECT_GE(price->textMargins().right(), suffix->width());
        EXPECT_LE(suffix->geometry().right(), price->width());
    }
    EXPECT_EQ(s->field(AddProductForm::fName)->findChild<QLabel*>(QStringLiteral("fieldSuffix")),
              nullptr);
    QTest::mouseClick(s->saveButton(), Qt::LeftButton);
    // The close callback runs only after a successful save, and only once.
    ASSERT_EVENTUALLY(closed == 1);
    const Product p = stored(QStringLiteral("Riz"));
    EXPECT_EQ(p.prixAchat, 10.25);
    EXPECT_EQ(p.prixVente, 12.5);
    EXPECT_EQ(p.quantiteStock, 4);
    EXPECT_EQ(p.unite.value_or(QString()), QStringLiteral("sac"));
    EXPECT_FALSE(p.prixPar3.has_value());
    // A successful save asks for one synchronisation through the session.
    EXPECT_EQ(syncs, 1);
}

TEST_F(ProductScreensTest, CashierSeesNoManagerControls) {
    // Set before list(), because the session's role callback returns the fixture's role at the
    // moment the screen asks for it.
    role = QStringLiteral("cashier");
    inventory.addOrIncreaseProduct(QStringLiteral("Riz"), 10, 12, 3);
    auto s = list(1100);
    EXPECT_FALSE(s->isManager());
    EXPECT_FALSE(s->addButton()->isVisibleTo(s.get()));
    EXPECT_TRUE(s->table()->isColumnHidden(ProductTableModel::cActions));

    (void)s->_openEditProductDialog(stored(QStringLiteral("Riz")));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Action reservee a un administrateur."));
    (void)s->_openAdjustStockDialog(stored(QStringLiteral("Riz")), true);
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Action reservee a un administrateur."));
    EXPECT_TRUE(Dialogs::shown().isEmpty());

    auto add = std::make_unique<AddProductScreen>(
        std::make_shared<RepositoryStockBackend>(inventory, session()), [] {});
    add->show();
    // The add screen resolves the role on its own and switches to its refused state instead of the
    // form.
    ASSERT_EVENTUALLY(add->state() == AddProductScreen::State::refused);
    EXPECT_EQ(add->refusalText()->text(),
              QStringLiteral("Seul un administrateur peut ajouter ou modifier des produits."));

    // An empty shop offers its add button to managers only.
    sql::execute(env.database().database(), "DELETE FROM produits");
    s->reload();
    ASSERT_EVENTUALLY(s->state() == ProductListScreen::State::empty);
    EXPECT_EQ(s->stateLabel()->text(), QStringLiteral("Aucun produit"));
    EXPECT_FALSE(s->emptyAddButton()->isVisibleTo(s.get()));
}

TEST_F(ProductScreensTest, ChipsSearchBadgesAndLayoutWidth) {
    InventoryRepository& inv = inventory;
    // Stocks 2 + 10 + 40 give the "Stock total: 52" chip.
    inv.addOrIncreaseProduct(QStringLiteral("Riz"), 10, 12, 2);
    inv.addOrIncreaseProduct(QStringLiteral("Huile"), 10, 12, 10);
    inv.addOrIncreaseProduct(QStringLiteral("Savon"), 10, 12, 40);
    auto s = list(1100);
    EXPECT_TRUE(s->addButton()->isVisibleTo(s.get()));
    EXPECT_EQ(s->addButton()->text(), QStringLiteral("Ajouter produit"));
    EXPECT_EQ(s->countChip()->text(), QStringLiteral("3 produits"));
    EXPECT_EQ(s->stockChip()->text(), QStringLiteral("Stock total: 52"));

    // The search ignores case: "HUI" keeps only Huile. Both chips follow the filtered rows, giving
    // 1 product and stock 10, with no singular form for the count.
    s->searchField()->setText(QStringLiteral("HUI"));
    EXPECT_EQ(s->countChip()->text(), QStringLiteral("1 produits"));
    EXPECT_EQ(s->stockChip()->text(), QStringLiteral("Stock total: 10"));
    s->searchField()->setText(QStringLiteral("zzz"));
    EXPECT_EQ(s->state(), ProductListScreen::State::noMatch);
    // A search of only spaces counts as no filter and brings back all three.
    s->searchField()->setText(QStringLiteral("  "));
    EXPECT_EQ(s->countChip()->text(), QStringLiteral("3 produits"));

    // Stock 5 is low (red), 6 is not.
    for (const auto& [stock, low] : {std::pair{5, true}, std::pair{6, false}}) {
        ProductTableModel m;
        Product p;
        p.quantiteStock = stock;
        m.setProducts({p});
        EXPECT_EQ(m.data(m.index(0, 0), ProductTableModel::LowStockRole).toBool(), low) << stock;
    }

    // The table needs 760 px of list width; a tablet's column loses 2 x 20 of padding.
    s->resize(799, 800);
    EXPECT_FALSE(s->showsTable());
    // Below the table width the add button also shortens its label.
    EXPECT_EQ(s->addButton()->text(), QStringLiteral("Ajouter"));
    s->resize(800, 800);
    EXPECT_TRUE(s->showsTable());

    // A narrow row unfolds on a click.
    s->resize(400, 800);
    ASSERT_FALSE(s->showsTable());
    const QRect first = s->rows()->visualRect(s->listed()->index(0, 0));
    // The click lands 60 px left of the first row's centre. It expands that row, keyed by product
    // id, and the row's height grows.
    QTest::mouseClick(s->rows()->viewport(), Qt::LeftButton, {}, first.center() - QPoint(60, 0));
    EXPECT_TRUE(s->rowDelegate()->isExpanded(s->listed()->productAt(0).id));
    EXPECT_GT(s->rows()->visualRect(s->listed()->index(0, 0)).height(), first.height());
}

TEST_F(ProductScreensTest, EditWithoutRetypingKeepsExactPrices) {
    // Purchase 10.75, sale 12.5, stock 8, unit "sac", par 3 at 35.25, par 12 at 140.
    inventory.addOrIncreaseProduct(QStringLiteral("Riz"), 10.75, 12.5, 8, QStringLiteral("sac"),
                                   35.25, 140.0);
    auto s = list(1100);
    QMenu* menu = s->actionsMenu(listedRowOf(*s, QStringLiteral("Riz")));
    ASSERT_TRUE(menu);
    // The row's action menu has three entries, and the first one edits.
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Modifier produit"));
    menu->actions()[0]->trigger();
    ShopFormDialog* d = dialog(QStringLiteral("editProductDialog"));
    ASSERT_TRUE(d);
    // Fields are prefilled with the exact text of the stored values: 12.5 as "12.5" and 140.0 as
    // "140".
    EXPECT_EQ(fieldOf(d, QStringLiteral("editPrixVente"))->text(), QStringLiteral("12.5"));
    EXPECT_EQ(fieldOf(d, QStringLiteral("editPrixPar12"))->text(), QStringLiteral("140"));
    // Confirming untouched fields must store the same doubles, with no rounding, and request one
    // sync.
    QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(MessageBar::lastText() == QStringLiteral("Produit mis a jour."));
    Product p = stored(QStringLiteral("Riz"));
    EXPECT_EQ(p.prixAchat, 10.75);
    EXPECT_EQ(p.prixVente, 12.5);
    EXPECT_EQ(p.prixPar3, 35.25);
    EXPECT_EQ(p.prixPar12, 140.0);
    EXPECT_EQ(syncs, 1);

    // Emptying "Prix par 3" does not remove the stored price.
    (void)s->_openEditProductDialog(p);
    d = dialog(QStringLiteral("editProductDialog"));
    ASSERT_TRUE(d);
    // A cleared optional price together with a rename: after the second sync, the renamed product
    // still holds par 3 at 35.25.
    fieldOf(d, QStringLiteral("editPrixPar3"))->clear();
    fieldOf(d, QStringLiteral("editName"))->setText(QStringLiteral("Riz blanc"));
    QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(syncs == 2);
    p = stored(QStringLiteral("Riz blanc"));
    EXPECT_EQ(p.prixPar3, 35.25);

    // An unreadable price is refused by the update.
    (void)s->_openEditProductDialog(p);
    d = dialog(QStringLiteral("editProductDialog"));
    ASSERT_TRUE(d);
    // An unreadable purchase price reaches the update and is rejected there with the price error.
    // The stored 10.75 is unchanged.
    fieldOf(d, QStringLiteral("editPrixAchat"))->setText(QStringLiteral("abc"));
    QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
    EXPECT_EVENTUALLY(MessageBar::lastText() ==
                      QStringLiteral("Erreur: Exception: Les prix doivent etre positifs."));
    EXPECT_EQ(stored(QStringLiteral("Riz blanc")).prixAchat, 10.75);
}

TEST_F(ProductScreensTest, StockDialogsSayWhatHappened) {
    inventory.addOrIncreaseProduct(QStringLiteral("Riz"), 10, 12, 5);
    // Narrow list; the dialogs are opened directly, so the layout does not matter here.
    auto s = list(400);
    struct Case {
        bool entry;
        QString quantity;
        QString reason;
        QString message;
        qint64 stockAfter;
    };
    // Starting stock 5: +4 gives 9; −3 with reason " defectueux " gives 6 and a trimmed reason in
    // parentheses; −1 with a blank reason gives 5 and no parentheses; −6 is more than the 5 left,
    // so it is refused and stock stays 5.
    const Case cases[] = {
        {true, QStringLiteral("4"), QString(), QStringLiteral("Stock augmente de 4."), 9},
        {false, QStringLiteral("3"), QStringLiteral(" defectueux "),
         QStringLiteral("Stock diminue de 3. (defectueux)"), 6},
        {false, QStringLiteral("1"), QStringLiteral("  "), QStringLiteral("Stock diminue de 1."),
         5},
        {false, QStringLiteral("6"), QString(),
         QStringLiteral("Erreur: Exception: Stock insuffisant pour cette sortie."), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        (void)s->_openAdjustStockDialog(stored(QStringLiteral("Riz")), c.entry);
        ShopFormDialog* d = dialog(QStringLiteral("adjustStockDialog"));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->windowTitle(),
                  c.entry ? QStringLiteral("Augmenter stock") : QStringLiteral("Diminuer stock"));
        // Only the exit dialog has a reason field.
        EXPECT_EQ(fieldOf(d, QStringLiteral("stockReason")) != nullptr, !c.entry);
        fieldOf(d, QStringLiteral("stockQuantity"))->setText(c.quantity);
        if (!c.entry) fieldOf(d, QStringLiteral("stockReason"))->setText(c.reason);
        QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
        EXPECT_EVENTUALLY(MessageBar::lastText() == c.message);
        EXPECT_EQ(stored(QStringLiteral("Riz")).quantiteStock, c.stockAfter);
    }
}

TEST_F(ProductScreensTest, ExactPriceTexts) {
    const std::pair<double, const char*> cases[] = {{12.5, "12.5"}, {13, "13"},       {0.1, "0.1"},
                                                    {1500, "1500"}, {10.75, "10.75"}, {0, "0"}};
    // Each value round-trips: exactNumberText writes the shortest text with no trailing zeros, and
    // readDecimal reads it back to the same double.
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(shop::exactNumberText(value), QString::fromLatin1(text));
        EXPECT_EQ(shop::readDecimal(shop::exactNumberText(value)), value);
    }
    EXPECT_EQ(shop::moneyText(1500), QStringLiteral("1500 HTG"));
    // readDecimal rejects a space thousands separator and a comma decimal, matching the form's
    // "12,5" refusal.
    EXPECT_FALSE(shop::readDecimal(QStringLiteral("1 500")).has_value());
    EXPECT_FALSE(shop::readDecimal(QStringLiteral("12,5")).has_value());
}

}  // namespace
}  // namespace zivora::testing
