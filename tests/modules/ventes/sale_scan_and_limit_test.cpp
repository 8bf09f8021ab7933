// The till hears a barcode scanner wherever the focus is, and stops a credit sale at the
// client's credit limit (a manager may go past it once warned).
#include "modules/ventes/fake_sale_backend.h"
#include "modules/ventes/product_catalog_model.h"
#include "modules/ventes/sale_screen.h"
#include "shared_ui/dialogs.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/scan_listener.h"
#include "support/wait_until.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace zivora {
namespace {

using testing::FakeSaleBackend;
using testing::product;

// The fixture clears scripted dialog answers and the record of shown dialogs, gives riz and huile
// barcodes, keeps huile's stock at 1, and adds a single client.
class SaleScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dialogs::clearAnswers();
        Dialogs::clearShown();
        Product riz = product("riz", "Riz 25 kg", 5, 250);
        riz.codeBarre = QStringLiteral("3017620422003");
        Product huile = product("huile", "Huile", 1, 380);
        huile.codeBarre = QStringLiteral("96385074");
        backend->products = {riz, huile, product("sel", "Sel fin", 10, 25)};
        backend->clients = {
            {QStringLiteral("c1"), QStringLiteral("Marie"), QStringLiteral("3411"), 5000.0}};
    }
    void TearDown() override { Dialogs::clearAnswers(); }

    // After showing the screen, the scanner's clock is replaced by one that advances by step on
    // every read, so the test sets the gap between keys instead of real time.
    std::unique_ptr<SaleScreen> make() {
        auto screen = std::make_unique<SaleScreen>(backend, true, [] {});
        screen->resize(1280, 800);
        screen->show();
        QTest::qWait(10);
        screen->scanner()->setClock([this] { return now += step; });
        return screen;
    }
    // Keys typed into `target` `gap` ms apart, then Enter.
    void typeWithEnter(QWidget* target, const QString& text, qint64 gap) {
        // Setting step before typing fixes the interval the scanner sees between these keys.
        step = gap;
        QTest::keyClicks(target, text);
        QTest::keyClick(target, Qt::Key_Return);
    }
    qint64 quantity(SaleScreen& s, const char* id) {
        return s.draft().quantityInCart(QString::fromLatin1(id));
    }

    std::shared_ptr<FakeSaleBackend> backend = std::make_shared<FakeSaleBackend>();
    qint64 now = 1'000'000;
    qint64 step = 5;
};

TEST_F(SaleScanTest, AScanAddsOneUnitWhereverTheFocusIs) {
    auto s = make();
    ASSERT_TRUE(s->searchField()->hasFocus());
    // In the search field: one unit, and the field reads as before the scan.
    s->searchField()->setText(QStringLiteral("se"));
    // Keys 6 ms apart count as a scanner.
    typeWithEnter(s->searchField(), QStringLiteral("3017620422003"), 6);
    EXPECT_EQ(quantity(*s, "riz"), 1);
    EXPECT_EQ(s->searchField()->text(), QStringLiteral("se"));
    EXPECT_EQ(s->draft().items().size(), 1u);

    // On the tile grid and on the cart.
    s->tileView()->setFocus();
    // The same scan works with the focus on the tile grid and then on the submit button.
    typeWithEnter(s->tileView(), QStringLiteral("3017620422003"), 6);
    EXPECT_EQ(quantity(*s, "riz"), 2);
    s->submitButton()->setFocus();
    typeWithEnter(s->submitButton(), QStringLiteral("96385074"), 6);
    EXPECT_EQ(quantity(*s, "huile"), 1);

    // The cart's checks apply; an unknown code is said.
    s->searchField()->setFocus();
    // A second huile scan meets the cart's stock check (stock 1), and a code with no product is
    // reported by name; the cart keeps its two lines.
    typeWithEnter(s->searchField(), QStringLiteral("96385074"), 6);
    EXPECT_EQ(quantity(*s, "huile"), 1);
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Stock max atteint pour Huile."));
    typeWithEnter(s->searchField(), QStringLiteral("4006381333931"), 6);
    EXPECT_EQ(MessageBar::lastText(),
              QStringLiteral("Aucun produit pour le code « 4006381333931 »."));
    EXPECT_EQ(s->draft().items().size(), 2u);
}

TEST_F(SaleScanTest, APersonTypingInTheSearchFieldIsNeverAScanner) {
    auto s = make();
    // The code typed by hand: a search, and Enter adds the first product shown, as always.
    s->searchField()->clear();
    // At 35 ms per key the input counts as typing, so Enter runs the usual search add.
    typeWithEnter(s->searchField(), QStringLiteral("sel"), 35);  // a fast typist
    EXPECT_EQ(quantity(*s, "sel"), 1);
    s->searchField()->clear();
    // At 140 ms per key the digits stay as search text, riz is not added and no unknown-code
    // message appears.
    typeWithEnter(s->searchField(), QStringLiteral("3017620422003"), 140);
    EXPECT_EQ(s->searchField()->text(), QStringLiteral("3017620422003"));
    EXPECT_EQ(quantity(*s, "riz"), 0);
    EXPECT_NE(MessageBar::lastText(),
              QStringLiteral("Aucun produit pour le code « 3017620422003 »."));
}

class SaleCreditLimitTest : public SaleScanTest {
protected:
    // Emitting activated mirrors a user's choice, since setCurrentIndex alone does not emit it.
    // The client box only exists after switching to credit, hence the wait. Units go straight into
    // the draft.
    void creditSaleOf(SaleScreen& s, const char* productId, int units) {
        s.saleTypeBox()->setCurrentIndex(1);
        Q_EMIT s.saleTypeBox()->activated(1);
        ASSERT_TRUE(testing::waitUntil([&] { return s.clientBox() != nullptr; }));
        s.clientBox()->setCurrentIndex(1);
        Q_EMIT s.clientBox()->activated(1);
        for (int i = 0; i < units; ++i) s.draft().addProductUnit(QString::fromLatin1(productId));
    }
};

TEST_F(SaleCreditLimitTest, ACashierIsStoppedAManagerGoesPastItOnceWarned) {
    // With 4000 of open debt, five units at 300 add 1500, and 5500 exceeds the 5000 limit.
    backend->creditLimit = 5000.0;
    backend->openDebt = 4000;
    const QString refusal = QStringLiteral(
        "Plafond de crédit dépassé : dette HTG 4,000 + vente HTG 1,500 > plafond HTG 5,000.");
    struct Case {
        const char* label;
        bool manager;
        std::optional<int> answer;  // the warning's button, when asked
        int creditSales;
        int pastLimit;
    };
    // A cashier is refused with a message and no dialog; a manager is warned, where button 0
    // cancels and button 1 goes on and records a past-limit sale.
    const Case cases[] = {
        {"cashier", false, std::nullopt, 0, 0},
        {"manager who cancels", true, 0, 0, 0},
        {"manager who goes past it", true, 1, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        backend->manager = k.manager;
        backend->creditSales = 0;
        backend->pastLimitSales = 0;
        // Stock and price are reset in each case so that five units at 300 always fit.
        backend->products[0].quantiteStock = 10;
        backend->products[0].prixVente = 300;
        Dialogs::clearShown();
        auto s = make();
        creditSaleOf(*s, "riz", 5);  // 1,500
        // Answers are consumed in order: the warning's answer first when a manager is asked, then
        // Rejected for the ticket prompt.
        if (k.answer) Dialogs::setNextAnswer(*k.answer);
        Dialogs::setNextAnswer(QDialog::Rejected);  // no ticket
        QTest::mouseClick(s->submitButton(), Qt::LeftButton);
        ASSERT_TRUE(testing::waitUntil([&] { return !s->isSubmitting(); }));
        QTest::qWait(20);
        EXPECT_EQ(backend->creditSales, k.creditSales);
        EXPECT_EQ(backend->pastLimitSales, k.pastLimit);
        if (!k.manager) {
            EXPECT_EQ(MessageBar::lastText(), refusal);
            EXPECT_TRUE(Dialogs::shown().isEmpty());
        } else {
            ASSERT_FALSE(Dialogs::shown().isEmpty());
            EXPECT_TRUE(Dialogs::shown().front().text.startsWith(refusal));
        }
        // Refused or cancelled, the cart stays for another payment.
        EXPECT_EQ(s->draft().items().empty(), k.creditSales == 1);
        Dialogs::clearAnswers();
    }
    // Within the limit nobody is asked.
    backend->openDebt = 3500;
    backend->manager = false;
    backend->creditSales = 0;
    Dialogs::clearShown();
    auto s = make();
    creditSaleOf(*s, "riz", 5);
    Dialogs::setNextAnswer(QDialog::Rejected);
    QTest::mouseClick(s->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return backend->creditSales == 1; }));
}

}  // namespace
}  // namespace zivora
