/*
 * Drives the whole SaleScreen widget against a FakeSaleBackend by clicking tiles, typing keys and
 * answering dialogs, then reads the draft, labels and backend counters. Before each test the
 * fixture gives the backend three products and one client and clears scripted dialog answers, and
 * it clears them again afterwards. make() builds and shows a screen at a size that decides desktop
 * or phone layout. Dialogs opened by the screen are top-level widgets found by objectName through
 * openDialog. Scripted answers such as answerPrintNo are queued before the click that raises the
 * prompt.
 */
#include "modules/ventes/sale_screen.h"
#include "modules/ventes/cart_lines_view.h"
#include "modules/ventes/fake_sale_backend.h"
#include "modules/ventes/print_ticket_dialog.h"
#include "modules/ventes/product_catalog_model.h"
#include "modules/ventes/sale_dialogs.h"
#include "shared_ui/dialogs.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/toggle_switch.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zivora {
namespace {

using testing::FakeSaleBackend;
using testing::product;

// Polls the top-level widgets until one with that object name is visible. It returns nullptr if
// waitUntil gives up, so callers assert before using the result; when several match, the last one
// scanned wins.
template <typename T>
T* openDialog(const char* name) {
    T* found = nullptr;
    testing::waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(name) && w->isVisible())
                found = qobject_cast<T*>(w);
        return found != nullptr;
    });
    return found;
}

class SaleScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dialogs::clearAnswers();
        backend->products = {product("riz", "Riz 25 kg", 5, 250), product("huile", "Huile", 2, 380),
                             product("sel", "Sel fin", 10, 25)};
        backend->clients = {
            {QStringLiteral("c1"), QStringLiteral("Marie"), QStringLiteral("3411")}};
    }
    void TearDown() override { Dialogs::clearAnswers(); }

    std::unique_ptr<SaleScreen> make(QSize size, bool shellPage = true) {
        auto screen = std::make_unique<SaleScreen>(backend, shellPage, [this] { ++configures; });
        screen->resize(size);
        screen->show();
        QTest::qWait(10);
        return screen;
    }

    // Returns an invalid index when the catalogue has no row for the id, for example when a search
    // filter hides it.
    QModelIndex tile(SaleScreen& s, const QString& id) {
        for (int r = 0; r < s.catalog()->rowCount(); ++r)
            if (s.catalog()->productIdAt(r) == id) return s.catalog()->index(r);
        return {};
    }
    // The click goes to the viewport at the centre of the tile's visual rect, since the viewport
    // is where the list view takes mouse input.
    void clickTile(SaleScreen& s, const char* id) {
        const QModelIndex i = tile(s, QString::fromLatin1(id));
        ASSERT_TRUE(i.isValid());
        QTest::mouseClick(s.tileView()->viewport(), Qt::LeftButton, {},
                          s.tileView()->visualRect(i).center());
    }
    // Rejecting the print prompt skips the ticket, so the sale finishes with no dialog left open.
    void answerPrintNo() { Dialogs::setNextAnswer(QDialog::Rejected); }

    std::shared_ptr<FakeSaleBackend> backend = std::make_shared<FakeSaleBackend>();
    // Counts calls of the configure callback handed to the screen.
    int configures = 0;
};

TEST_F(SaleScreenTest, DesktopTilesAddUnitsAndTheDialogAddsALine) {
    auto s = make({1280, 800});
    ASSERT_TRUE(s->isDesktopLayout());
    EXPECT_TRUE(s->searchField()->hasFocus());
    EXPECT_EQ(s->matchCountLabel()->text(), QStringLiteral("3 produit(s) — clic pour ajouter"));
    for (int i = 0; i < 3; ++i) clickTile(*s, "riz");
    ASSERT_EQ(s->draft().items().size(), 1u);
    EXPECT_EQ(s->draft().items()[0].quantity, 3);
    // While the product is in the cart, the tile's stock text adds the cart quantity after the
    // stock; once the cart is emptied it shows the stock alone.
    EXPECT_EQ(
        s->catalog()->data(tile(*s, QStringLiteral("riz")), ProductCatalogModel::stockTextRole),
        QStringLiteral("Stock 5 · panier 3"));
    EXPECT_EQ(s->totalLabel()->text(), QStringLiteral("Total: 750 HTG"));

    // Right click: the dialog holds only that product, then the quantity dialog.
    auto task = s->_selectProduct(QStringLiteral("riz"));
    auto* search = openDialog<ProductSearchDialog>("productSearchDialog");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->model()->rowCount(), 1);
    search->choose(0);
    auto* quantity = openDialog<QuantityDialog>("quantityDialog");
    ASSERT_NE(quantity, nullptr);
    EXPECT_EQ(quantity->windowTitle(), QStringLiteral("Quantite - Riz 25 kg"));
    quantity->quantityField()->setText(QStringLiteral("3"));
    QTest::mouseClick(quantity->addButton(), Qt::LeftButton);
    QCoro::waitFor(std::move(task));
    // 3 + 3 > 5: refused, the cart is as it was.
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Stock insuffisant (5)."));
    // The refused line of 3 leaves only the merged line from the clicks.
    ASSERT_EQ(s->draft().items().size(), 1u);
    // 3 + 2 = 5 fits the stock, and the dialog adds it as a separate second line.
    auto again = s->_selectProduct(QStringLiteral("riz"));
    openDialog<ProductSearchDialog>("productSearchDialog")->choose(0);
    quantity = openDialog<QuantityDialog>("quantityDialog");
    quantity->quantityField()->setText(QStringLiteral("2"));
    QTest::mouseClick(quantity->addButton(), Qt::LeftButton);
    QCoro::waitFor(std::move(again));
    EXPECT_EQ(s->draft().items().size(), 2u);
}

TEST_F(SaleScreenTest, StockLimitsRefuseEveryWayOfAdding) {
    auto s = make({1280, 800});
    clickTile(*s, "huile");
    clickTile(*s, "huile");
    clickTile(*s, "huile");
    // The third click goes past the stock of 2 and is refused.
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Stock insuffisant (2)."));
    // Clears the message bar so the next check sees only the plus button's message.
    MessageBar::show(s.get(), QString());
    // The plus button is found by its object name inside the first cart line's widget.
    QTest::mouseClick(
        s->cartView()->lineWidget(0)->findChild<QToolButton*>(QStringLiteral("cartPlus")),
        Qt::LeftButton);
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Stock max atteint pour Huile."));
    EXPECT_EQ(s->draft().quantityInCart(QStringLiteral("huile")), 2);
}

TEST_F(SaleScreenTest, KeyboardSelling) {
    auto s = make({1280, 800});
    // Typing narrows the tiles to one; Enter then adds that product.
    QTest::keyClicks(s->searchField(), QStringLiteral("SEL"));
    EXPECT_EQ(s->catalog()->rowCount(), 1);
    QTest::keyClick(s->searchField(), Qt::Key_Return);
    EXPECT_EQ(s->draft().quantityInCart(QStringLiteral("sel")), 1);
    // Escape clears the search and brings back all three tiles.
    QTest::keyClick(s->searchField(), Qt::Key_Escape);
    EXPECT_TRUE(s->searchField()->text().isEmpty());
    EXPECT_EQ(s->catalog()->rowCount(), 3);
    // Down moves the focus to the tile grid; Right and Return add a second product from there.
    QTest::keyClick(s->searchField(), Qt::Key_Down);
    EXPECT_TRUE(s->tileView()->hasFocus());
    QTest::keyClick(s->tileView(), Qt::Key_Right);
    QTest::keyClick(s->tileView(), Qt::Key_Return);
    EXPECT_EQ(s->draft().articleCount(), 2);

    s->cartView()->selectLine(0);
    s->cartView()->setFocus();
    // Plus raises the selected line to 2; Delete removes the whole line, leaving one.
    QTest::keyClick(s->cartView(), Qt::Key_Plus);
    EXPECT_EQ(s->draft().items()[0].quantity, 2);
    QTest::keyClick(s->cartView(), Qt::Key_Delete);
    EXPECT_EQ(s->draft().items().size(), 1u);

    answerPrintNo();
    // Ctrl+Return submits the sale from the cart.
    QTest::keyClick(s->cartView(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EVENTUALLY(backend->cashSales == 1);
}

TEST_F(SaleScreenTest, MixedPaymentSaleWithTwoQuickClicksRecordsOneSale) {
    auto s = make({1280, 800});
    clickTile(*s, "riz");
    clickTile(*s, "riz");
    // 2 × 250 + 25 = 525.
    clickTile(*s, "sel");  // 525
    QTest::mouseClick(s->mixedSwitch(), Qt::LeftButton);
    ASSERT_EVENTUALLY(s->paymentAmountFields().size() == 2);
    QTest::keyClicks(s->paymentAmountFields()[0], QStringLiteral("500"));
    // While the sum differs from the total, the label adds a hint; it drops the hint once they
    // match.
    EXPECT_EQ(s->runningSumLabel()->text(),
              QStringLiteral("Somme : 500 / 525 HTG — doit égaler le total"));
    // Each line keeps its captions visible once filled, each naming its field.
    QCoreApplication::processEvents();  // the rebuilt panel is shown from the event loop
    // Each payment line has three captions, so two lines give six, in the order Moyen, Montant,
    // Référence, and each caption has a buddy field.
    const auto captions = s->findChildren<QLabel*>(QStringLiteral("paymentLineCaption"));
    ASSERT_EQ(captions.size(), 6);
    const QString expected[] = {QStringLiteral("Moyen"), QStringLiteral("Montant"),
                                QStringLiteral("Référence (optionnel)")};
    for (int i = 0; i < captions.size(); ++i) {
        EXPECT_EQ(captions[i]->text(), expected[i % 3]);
        EXPECT_TRUE(captions[i]->isVisible());
        ASSERT_NE(captions[i]->buddy(), nullptr);
    }
    EXPECT_EQ(captions[1]->buddy(), s->paymentAmountFields()[0]);
    EXPECT_EQ(captions[4]->buddy(), s->paymentAmountFields()[1]);
    // Only the first line typed: the two-lines refusal, nothing recorded.
    QTest::mouseClick(s->submitButton(), Qt::LeftButton);
    // With one amount filled, the submit is refused and nothing reaches the backend.
    EXPECT_EQ(MessageBar::lastText(),
              QStringLiteral("Ajoutez au moins deux lignes de paiement pour un paiement mixte."));
    EXPECT_EQ(backend->cashSales, 0);
    QTest::keyClicks(s->paymentAmountFields()[1], QStringLiteral("25"));
    EXPECT_EQ(s->runningSumLabel()->text(), QStringLiteral("Somme : 525 / 525 HTG"));

    // The sync delay keeps the submission busy, so the second click and the direct _submit call
    // both land while it is running; only one sale is recorded.
    backend->syncDelayMs = 100;
    answerPrintNo();
    QTest::mouseClick(s->submitButton(), Qt::LeftButton);
    EXPECT_FALSE(s->submitButton()->isEnabled());
    // While busy, the button is disabled and shows the processing text; afterwards it returns to
    // "Valider vente".
    EXPECT_EQ(s->submitButton()->text(), QStringLiteral("Traitement..."));
    QTest::mouseClick(s->submitButton(), Qt::LeftButton);
    (void)s->_submit();
    EXPECT_EVENTUALLY(!s->isSubmitting());
    EXPECT_EQ(backend->cashSales, 1);
    ASSERT_TRUE(backend->lastSplits);
    EXPECT_EQ(backend->lastSplits->size(), 2u);
    EXPECT_EQ(backend->lastMethod, QStringLiteral("cash"));
    EXPECT_EQ(MessageBar::lastText(),
              QStringLiteral("Vente enregistree. Synchronisation des que connecte."));
    // Cart and payment emptied; the tiles show the stock after the sale.
    EXPECT_TRUE(s->draft().items().empty());
    EXPECT_FALSE(s->draft().mixedPayment());
    // 5 − 2 = 3, with no cart part since the cart was emptied.
    EXPECT_EQ(
        s->catalog()->data(tile(*s, QStringLiteral("riz")), ProductCatalogModel::stockTextRole),
        QStringLiteral("Stock 3"));
    EXPECT_EQ(s->submitButton()->text(), QStringLiteral("Valider vente"));
}

TEST_F(SaleScreenTest, CashWithChangeIsPrintedAndCreditNeedsAClient) {
    // With syncAnswer set, the message after the sale says it was synced.
    backend->syncAnswer = true;
    auto s = make({1280, 800});
    clickTile(*s, "riz");
    clickTile(*s, "riz");
    clickTile(*s, "riz");
    // 3 × 250 + 6 × 25 = 900; 1000 received leaves 100 to give back.
    for (int i = 0; i < 6; ++i) clickTile(*s, "sel");  // 750 + 150 = 900
    QTest::keyClicks(s->cashReceivedField(), QStringLiteral("1000"));
    EXPECT_EQ(s->changeLabel()->text(), QStringLiteral("À rendre : 100 HTG"));
    QTest::mouseClick(s->submitButton(), Qt::LeftButton);
    // Submitting opens the print dialog, and Imprimer hands the receipt to backend.printed with
    // the amount received, the change and two lines.
    auto* dialog = openDialog<PrintTicketDialog>("printTicketDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Vente enregistree et synchronisee."));
    QTest::mouseClick(dialog->button(QStringLiteral("Imprimer")), Qt::LeftButton);
    ASSERT_EVENTUALLY(backend->printed.size() == 1);
    EXPECT_EQ(backend->printed[0].amountReceived, 1000.0);
    EXPECT_EQ(backend->printed[0].changeDue, 100.0);
    EXPECT_EQ(backend->printed[0].lines.size(), 2);
    QTest::mouseClick(dialog->button(QStringLiteral("Fermer")), Qt::LeftButton);
    EXPECT_EVENTUALLY(!s->isSubmitting());

    // Credit: no client chosen, then Marie.
    s->saleTypeBox()->setCurrentIndex(1);
    Q_EMIT s->saleTypeBox()->activated(1);
    ASSERT_EVENTUALLY(s->clientBox() != nullptr);
    clickTile(*s, "huile");
    QTest::mouseClick(s->submitButton(), Qt::LeftButton);
    EXPECT_EQ(MessageBar::lastText(),
              QStringLiteral("Selectionnez un client pour la vente a credit."));
    s->clientBox()->setCurrentIndex(1);
    Q_EMIT s->clientBox()->activated(1);
    answerPrintNo();
    QTest::mouseClick(s->submitButton(), Qt::LeftButton);
    EXPECT_EVENTUALLY(backend->creditSales == 1);
    EXPECT_EQ(backend->lastClient, QStringLiteral("c1"));
    EXPECT_EVENTUALLY(!s->isSubmitting());
    // After a credit sale, the sale type and client stay for the next sale.
    EXPECT_TRUE(s->draft().isCredit());
    EXPECT_EQ(s->draft().clientId, QStringLiteral("c1"));
}

TEST_F(SaleScreenTest, ARefusalKeepsTheCart) {
    auto s = make({1280, 800});
    clickTile(*s, "riz");
    // The backend throws this message; the screen shows it with "Erreur: " before the exception
    // text and keeps the cart.
    backend->refuseWith = QStringLiteral("Stock insuffisant pour Riz 25 kg.");
    QTest::mouseClick(s->submitButton(), Qt::LeftButton);
    EXPECT_EVENTUALLY(!s->isSubmitting());
    EXPECT_EQ(MessageBar::lastText(),
              QStringLiteral("Erreur: Exception: Stock insuffisant pour Riz 25 kg."));
    EXPECT_EQ(s->draft().items().size(), 1u);
}

TEST_F(SaleScreenTest, PhoneAddsThroughTheDialogsAndAnEmptyCatalogueSaysSo) {
    // A 400-wide screen built with shellPage false uses the phone layout, which adds products
    // through the search dialog.
    auto s = make({400, 860}, false);
    ASSERT_FALSE(s->isDesktopLayout());
    ASSERT_NE(s->addProductButton(), nullptr);
    QTest::mouseClick(s->addProductButton(), Qt::LeftButton);
    auto* search = openDialog<ProductSearchDialog>("productSearchDialog");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->model()->rowCount(), 3);
    // "zzz" matches nothing and the empty text shows; filtering to huile then makes row 0 huile.
    QTest::keyClicks(search->searchField(), QStringLiteral("zzz"));
    EXPECT_TRUE(search->emptyText()->isVisible());
    search->searchField()->setText(QStringLiteral("huile"));
    search->choose(0);
    auto* quantity = openDialog<QuantityDialog>("quantityDialog");
    ASSERT_NE(quantity, nullptr);
    // 3 units exceed huile's stock of 2, so nothing is added.
    quantity->quantityField()->setText(QStringLiteral("3"));
    QTest::mouseClick(quantity->addButton(), Qt::LeftButton);
    EXPECT_EVENTUALLY(MessageBar::lastText() == QStringLiteral("Stock insuffisant (2)."));
    EXPECT_TRUE(s->draft().items().empty());

    // A second screen built from an empty backend shows the no-product text.
    backend->products.clear();
    auto empty = make({400, 860}, false);
    auto* text = empty->findChild<QLabel*>(QStringLiteral("noProductText"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
}

TEST_F(SaleScreenTest, ReloadKeepsTheCartAndResizingKeepsTheSale) {
    auto s = make({1280, 800});
    clickTile(*s, "riz");
    // The backend's stock changes behind the screen. reloadProducts keeps the cart line, and the
    // next tile click is checked against the new stock of 1.
    backend->products[0].quantiteStock = 1;  // sold on another till
    s->reloadProducts();
    EXPECT_EQ(s->draft().items().size(), 1u);
    clickTile(*s, "riz");
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Stock insuffisant (1)."));
    // At 600 wide the screen leaves the desktop layout, and the cart and its total survive the
    // switch.
    s->resize(600, 900);
    EXPECT_FALSE(s->isDesktopLayout());
    EXPECT_EQ(s->draft().items().size(), 1u);
    EXPECT_EQ(s->totalLabel()->text(), QStringLiteral("Total: 250 HTG"));
}

}  // namespace
}  // namespace zivora
