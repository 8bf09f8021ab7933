/*
 * Tests the clients register and the client debts screen over RepositoryClientsBackend, built on
 * the fixture's clientRepo and session(). seedDebt writes debts straight into dettes_clients with
 * the balance computed as total minus paid. debts() shows the debts screen and waits for loading
 * to end, and pay() drives a debt's payment dialog through object names. The cases check that
 * adding needs both a name and a phone, how debt cards depend on the role, and that decimal
 * payments settle a debt to exactly zero. syncs, read from the fixture, is expected to rise once
 * per saved change.
 */
#include "data/database/sql.h"
#include "data/repositories/client_repository.h"
#include "modules/clients/client_debts_screen.h"
#include "modules/clients/clients_screen.h"
#include "modules/clients/repository_clients_backend.h"
#include "modules/stock/shop_screen_fixture.h"

#include <QLabel>
#include <QTableView>
#include <QTest>

namespace zivora::testing {
namespace {

class ClientScreensTest : public ShopScreenTest {
protected:
    // A new backend is made for each screen, all over the same repository and session.
    std::shared_ptr<ClientsBackend> backend() {
        return std::make_shared<RepositoryClientsBackend>(clientRepo, session());
    }
    // vente_id is null and is_synced is 1; solde_restant is total - paid, so 1000 and 200 give
    // 800.
    void seedDebt(const char* id, const char* clientId, double total, double paid,
                  const char* date) {
        sql::insertRow(env.database().database(), "dettes_clients",
                       {{"id", id},
                        {"client_id", clientId},
                        {"vente_id", nullptr},
                        {"description", "Vente a credit"},
                        {"montant_total", total},
                        {"montant_paye", paid},
                        {"solde_restant", total - paid},
                        {"date", date},
                        {"is_synced", 1}});
    }
    std::unique_ptr<ClientDebtsScreen> debts(int width = 800) {
        auto s = std::make_unique<ClientDebtsScreen>(backend(), false);
        s->resize(width, 800);
        s->show();
        // Loading ends asynchronously, so the helper polls until the state leaves loading.
        EXPECT_EVENTUALLY(s->state() != ClientDebtsScreen::State::loading);
        return s;
    }
    // Returns -1 when no card has that id.
    int rowOf(ClientDebtsScreen& s, const QString& id) {
        for (int r = 0; r < s.model()->count(); ++r)
            if (s.model()->item(r).id == id) return r;
        return -1;
    }
    // Yields -1.0 when no row is found, which no balance tested here can equal.
    double balanceOf(const char* id) {
        return sql::queryOne(env.database().database(),
                             "SELECT solde_restant FROM dettes_clients WHERE id = ?", {id})
            .value("solde_restant", -1.0);
    }
    // Opens the payment dialog of a debt, types `amount` and confirms.
    ShopFormDialog* pay(ClientDebtsScreen& s, const QString& id, const QString& amount) {
        (void)s._payDebt(id);
        // The dialog is found by object name; null is returned when it does not appear, so callers
        // can assert on the result.
        ShopFormDialog* d = dialog(QStringLiteral("payClientDebtDialog"));
        if (!d) return nullptr;
        fieldOf(d, QStringLiteral("amountField"))->setText(amount);
        QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
        return d;
    }
};

// A name alone adds nothing and syncs nothing; adding a phone saves the client once, clears both
// fields and moves the screen to the list.
TEST_F(ClientScreensTest, RegisterAddsOnlyWithNameAndPhone) {
    auto s = std::make_unique<ClientsScreen>(backend(), false);
    s->resize(1100, 800);
    s->show();
    ASSERT_EVENTUALLY(s->state() == PartnerRegisterScreen::State::empty);

    s->nameField()->setText(QStringLiteral("Marie"));
    QTest::mouseClick(s->addButton(), Qt::LeftButton);
    EXPECT_TRUE(clientRepo.listClients().empty());
    EXPECT_EQ(syncs, 0);

    // The spaces around the phone are trimmed before storage, as the table cell below shows.
    s->phoneField()->setText(QStringLiteral(" 3700 0000 "));
    QTest::mouseClick(s->addButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(s->state() == PartnerRegisterScreen::State::list);
    EXPECT_EQ(syncs, 1);
    EXPECT_TRUE(s->nameField()->text().isEmpty());
    EXPECT_TRUE(s->phoneField()->text().isEmpty());
    EXPECT_TRUE(s->showsTable());
    EXPECT_EQ(s->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("TÉLÉPHONE"));
    EXPECT_EQ(s->model()->index(0, 1).data().toString(), QStringLiteral("3700 0000"));

    // 1100 pixels shows a table, 800 shows two card columns and 400 shows one.
    s->resize(800, 800);
    EXPECT_FALSE(s->showsTable());
    EXPECT_EQ(s->cardColumns(), 2);
    s->resize(400, 800);
    EXPECT_EQ(s->cardColumns(), 1);
}

TEST_F(ClientScreensTest, DebtCardsNameTheClientAndTheirState) {
    ClientRepository& clients = clientRepo;
    const QString marie = clients.addClient(QStringLiteral("Marie"), QStringLiteral("1"));
    seedDebt("open", marie.toUtf8().constData(), 1000, 200, "2025-03-02T10:00:00.000");
    // This debt points at a client id that does not exist, and its card falls back to the generic
    // title "Client".
    seedDebt("orphan", "gone", 500, 0, "2025-03-03T10:00:00.000");
    seedDebt("settled", marie.toUtf8().constData(), 300, 300, "2025-03-01T10:00:00.000");

    // Each pass sets the role and then builds a new screen, so the two roles never share a screen.
    for (const auto& [who, mayPay] :
         {std::pair{QStringLiteral("admin"), true}, std::pair{QStringLiteral("cashier"), false}}) {
        SCOPED_TRACE(who.toStdString());
        role = who;
        auto s = debts();
        ASSERT_EQ(s->model()->count(), 3);
        // Sorted by date, newest first, which puts the orphan debt at the top.
        EXPECT_EQ(s->model()->item(0).id, QStringLiteral("orphan"));  // newest first
        EXPECT_EQ(s->model()->item(0).title, QStringLiteral("Client - Vente a credit"));
        const CardItem& open = s->model()->item(rowOf(*s, QStringLiteral("open")));
        EXPECT_EQ(open.title, QStringLiteral("Marie - Vente a credit"));
        EXPECT_EQ(open.lines,
                  QStringList({QStringLiteral("Paye: 200 HTG"), QStringLiteral("Solde: 800 HTG")}));
        // Only the admin gets the pay button on an open debt; the cashier instead gets the settled
        // word, as the next line expects.
        EXPECT_EQ(open.button, mayPay ? QStringLiteral("Payer") : QString());
        EXPECT_EQ(open.settled, mayPay ? QString() : QStringLiteral("Solde"));
        const CardItem& settled = s->model()->item(rowOf(*s, QStringLiteral("settled")));
        EXPECT_EQ(settled.lines.value(1), QStringLiteral("Solde: 0 HTG"));
        EXPECT_TRUE(settled.button.isEmpty());
        EXPECT_EQ(settled.settled, QStringLiteral("Solde"));
        // A cashier who calls _payDebt directly still gets only the refusal message, and no dialog
        // opens.
        if (!mayPay) {
            (void)s->_payDebt(QStringLiteral("open"));
            EXPECT_EQ(MessageBar::lastText(),
                      QStringLiteral("Action reservee a un administrateur."));
            EXPECT_TRUE(Dialogs::shown().isEmpty());
        }
    }
}

TEST_F(ClientScreensTest, PaymentsDownToExactlyZero) {
    seedDebt("d1", "c1", 1000, 0, "2025-03-02T10:00:00.000");
    auto s = debts(400);

    // Unreadable amounts close the dialog and record nothing.
    for (const char* typed : {"1 500", "abc", "0", "-3"}) {
        ASSERT_TRUE(pay(*s, QStringLiteral("d1"), QString::fromLatin1(typed)));
        QTest::qWait(20);
        EXPECT_EQ(balanceOf("d1"), 1000.0) << typed;
    }
    // A comma keeps the dialog open and says why.
    ShopFormDialog* d = pay(*s, QStringLiteral("d1"), QStringLiteral("12,5"));
    // A comma keeps the dialog open and shows a hint with the point form, so "12,5" suggests 12.5.
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isVisible());
    auto* hint = d->findChild<QLabel*>(QStringLiteral("amountFieldHint"));
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), QStringLiteral("Utilisez un point : 12.5"));
    QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(balanceOf("d1"), 1000.0);

    // More than the balance is refused and said.
    pay(*s, QStringLiteral("d1"), QStringLiteral("1000.5"));
    // 1000.5 exceeds the 1000 balance; the repository's error comes back through the message bar
    // and the balance is unchanged.
    EXPECT_EVENTUALLY(MessageBar::lastText() ==
                      QStringLiteral("Erreur: Exception: Le montant depasse le solde restant."));
    EXPECT_EQ(balanceOf("d1"), 1000.0);

    // Fractional steps, then the last 0.30, settle at exactly 0.
    for (const char* step : {"333.1", "333.3", " 333.3 ", "0.30"}) {
        // 333.1 + 333.3 + 333.3 + 0.30 = 1000, and the stored balance must come out exactly 0.0
        // after these decimal steps. Spaces around an amount are accepted.
        pay(*s, QStringLiteral("d1"), QString::fromLatin1(step));
        ASSERT_EVENTUALLY(MessageBar::lastText() == QStringLiteral("Paiement enregistre."));
        // Blanking the bar makes the next wait see only the next payment's message.
        MessageBar::show(s.get(), QString());
    }
    EXPECT_EQ(balanceOf("d1"), 0.0);
    // Only the four accepted payments sync; the refused and cancelled attempts add nothing.
    EXPECT_EQ(syncs, 4);
    ASSERT_EVENTUALLY(s->state() == ClientDebtsScreen::State::list);
    EXPECT_EQ(s->model()->item(0).settled, QStringLiteral("Solde"));
}

}  // namespace
}  // namespace zivora::testing
