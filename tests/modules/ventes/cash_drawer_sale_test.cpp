// After a sale with a cash part, the network printer opens the cash drawer: the pulse
// rides with the ticket when one is printed, goes alone otherwise, and a printer that
// is off never takes the recorded sale back.
#include "app/app_services.h"
#include "app/screen_backends.h"
#include "data/repositories/client_repository.h"
#include "data/repositories/inventory_repository.h"
#include "data/repositories/sales_repository.h"
#include "modules/ventes/print_ticket_dialog.h"
#include "modules/ventes/sale_screen.h"
#include "services/cash_drawer.h"
#include "services/network_thermal_print_service.h"
#include "shared_ui/dialogs.h"
#include "shared_ui/message_bar.h"
#include "support/fake_printer.h"
#include "support/service_fixture.h"
#include "support/wait_task.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace zivora {
namespace {

using namespace zivora::testing;

// The exact bytes the fake printer should receive for a drawer pulse with the pin-2 setting saved
// in SetUp. The tests compare these bytes as they are and never parse them.
const QByteArray kPulsePin2("\x1B\x70\x00\x19\xFA", 5);

// Full AppServices against the test server, offline, with a local FakePrinter saved as the network
// printer and the cash drawer enabled on pin 2.
class CashDrawerSaleTest : public ServiceFixture {
protected:
    void SetUp() override {
        Dialogs::clearAnswers();
        net.kinds.clear();  // offline: the sale stays local, nothing waits on the network
        AppServices::Options options;
        options.baseUrl = server.baseUrl();
        options.secrets = &secrets;
        options.connectivity = &net;
        // Every print step is bounded in milliseconds, so printing to a refusing printer ends
        // quickly instead of hanging the test.
        options.printLimits = {.connect = std::chrono::milliseconds(2000),
                               .flush = std::chrono::milliseconds(1000),
                               .settle = std::chrono::milliseconds(10),
                               .close = std::chrono::milliseconds(500)};
        services = std::make_unique<AppServices>(options);
        // Stock 100 at price 250, so one-unit sales can repeat across all cases. Marie is the
        // client for the credit case.
        services->inventory().addOrIncreaseProduct(QStringLiteral("Riz"), 200, 250, 100);
        client = services->clients().addClient(QStringLiteral("Marie"), QStringLiteral("3411"));
        ASSERT_TRUE(printer.listen());
        // Printer and drawer settings are written through the same preferences object the services
        // hold.
        NetworkThermalPrintService network(services->preferences());
        waitTask(network.saveNetworkPrinter(printer.host(), printer.port()));
        waitTask(network.saveCashDrawer({.enabled = true, .pin = 2}));
    }
    void TearDown() override { Dialogs::clearAnswers(); }

    // Counts recorded sales straight from the table, so the checks do not depend on the screen.
    qint64 salesCount() {
        return services->database().database().execAndGet("SELECT COUNT(*) FROM ventes").getInt64();
    }

    // One sale of one unit through the screen, paid as `pay` says; the ticket is
    // printed or not. Returns once the screen is done with it.
    void sell(const std::function<void(SaleDraft&)>& pay, bool printTicket) {
        SaleScreen screen(std::make_shared<ServicesSaleBackend>(*services), true, [] {});
        screen.resize(1280, 800);
        screen.show();
        const auto products = services->inventory().listProducts();
        ASSERT_FALSE(products.empty());
        // ASSERT_FALSE: a false result here means the unit was added.
        ASSERT_FALSE(screen.draft().addProductUnit(products.front().id));
        pay(screen.draft());
        // Without a ticket, the next dialog is answered Rejected in advance, declining the print
        // offer.
        if (!printTicket) Dialogs::setNextAnswer(QDialog::Rejected);
        QTest::mouseClick(screen.submitButton(), Qt::LeftButton);
        if (printTicket) {
            PrintTicketDialog* dialog = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<PrintTicketDialog*>(w); d && d->isVisible())
                        dialog = d;
                return dialog != nullptr;
            }));
            QTest::mouseClick(dialog->button(QStringLiteral("Imprimer")), Qt::LeftButton);
            // Either ending is accepted, since the refusing-printer test also prints through here.
            ASSERT_EVENTUALLY(dialog->phase() == PrintTicketPhase::success ||
                              dialog->phase() == PrintTicketPhase::error);
            QTest::mouseClick(dialog->button(QStringLiteral("Fermer")), Qt::LeftButton);
        }
        // Waits for the screen to finish its submission, including any drawer pulse sent
        // afterwards, before it is destroyed.
        ASSERT_EVENTUALLY(!screen.isSubmitting());
    }

    std::unique_ptr<AppServices> services;
    FakePrinter printer;
    QString client;
};

// Every payment case is sold with and without a ticket. One printer connection is expected if a
// ticket is printed or cash is involved. For example, "MonCash, no ticket" expects 0 connections,
// and "cash, no ticket" expects one connection carrying only the pulse. "cash, ticket" expects one
// connection that starts with the pulse once and then has over 100 bytes of ticket.
TEST_F(CashDrawerSaleTest, APulseFollowsEverySaleWithCashAndNoOther) {
    auto method = [](const char* code) {
        return [code](SaleDraft& d) { d.setMethod(QString::fromLatin1(code)); };
    };
    // The two lines sum to 200 + 50 = 250, the price of the one unit sold.
    auto mixed = [](const char* first, const char* second) {
        return [first, second](SaleDraft& d) {
            d.setMixedPayment(true);
            d.paymentLines()[0] = {QString::fromLatin1(first), QStringLiteral("200"), {}};
            d.paymentLines()[1] = {QString::fromLatin1(second), QStringLiteral("50"), {}};
        };
    };
    // Copied so the lambda owns its own id rather than reading the fixture member.
    const QString clientId = client;
    auto credit = [clientId](SaleDraft& d) {
        d.setSaleType(QString::fromLatin1(SaleDraft::kCredit));
        d.clientId = clientId;
    };
    struct Case {
        const char* what;
        std::function<void(SaleDraft&)> pay;
        bool pulse;
    };
    const std::vector<Case> cases = {
        {"cash", method("cash"), true},
        {"MonCash", method("moncash"), false},
        {"NatCash", method("natcash"), false},
        {"bank", method("bank"), false},
        {"cash and MonCash", mixed("moncash", "cash"), true},
        {"MonCash and bank", mixed("moncash", "bank"), false},
        {"credit", credit, false},
    };
    for (const Case& c : cases) {
        for (const bool printTicket : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (printTicket ? ", ticket" : ", no ticket"));
            const int before = printer.connectionCount();
            const qint64 sales = salesCount();
            ASSERT_NO_FATAL_FAILURE(sell(c.pay, printTicket));
            EXPECT_EQ(salesCount(), sales + 1);
            const int expected = (printTicket || c.pulse) ? 1 : 0;
            // Waiting for the connection to close means the last entry in tickets() holds that
            // connection's full bytes.
            ASSERT_TRUE(printer.waitForClosed(before + expected));
            ASSERT_EQ(printer.connectionCount(), before + expected);
            if (expected == 0) continue;
            const QByteArray bytes = printer.tickets().last();
            if (printTicket) {
                EXPECT_EQ(bytes.startsWith(kPulsePin2), c.pulse) << "the pulse leads the ticket";
                EXPECT_EQ(bytes.count(kPulsePin2), c.pulse ? 1 : 0);
                EXPECT_GT(bytes.size(), 100);
            } else {
                EXPECT_EQ(bytes, kPulsePin2) << "the pulse alone";
            }
        }
    }
}

// With the drawer switched off, a cash sale without a ticket makes no connection, and one with a
// ticket sends the ticket with no pulse bytes. Switching back on with pin 5 must send a different
// pulse alone, as the second capture.
TEST_F(CashDrawerSaleTest, TheSwitchOffSendsNoPulseAndPinFiveIsObeyed) {
    NetworkThermalPrintService network(services->preferences());
    waitTask(network.saveCashDrawer({.enabled = false, .pin = 2}));
    auto cash = [](SaleDraft& d) { d.setMethod(QStringLiteral("cash")); };
    ASSERT_NO_FATAL_FAILURE(sell(cash, false));
    ASSERT_NO_FATAL_FAILURE(sell(cash, true));
    ASSERT_TRUE(printer.waitForClosed(1));
    ASSERT_EQ(printer.connectionCount(), 1) << "the ticket only";
    EXPECT_FALSE(printer.tickets()[0].contains(QByteArray("\x1B\x70", 2)));

    waitTask(network.saveCashDrawer({.enabled = true, .pin = 5}));
    ASSERT_NO_FATAL_FAILURE(sell(cash, false));
    ASSERT_TRUE(printer.waitForClosed(2));
    EXPECT_EQ(printer.tickets()[1], QByteArray("\x1B\x70\x01\x19\xFA", 5));
}

// A refusing printer fails the pulse both alone and with a ticket, yet the sale count still grows.
// The message keeps the recorded sale and adds the drawer error, whose tail in parentheses is not
// fixed, hence startsWith.
TEST_F(CashDrawerSaleTest, APrinterThatRefusesNeverUndoesTheSale) {
    printer.setMode(FakePrinter::Mode::refuse);
    auto cash = [](SaleDraft& d) { d.setMethod(QStringLiteral("cash")); };
    for (const bool printTicket : {false, true}) {
        SCOPED_TRACE(printTicket ? "with the ticket" : "the pulse alone");
        const qint64 sales = salesCount();
        ASSERT_NO_FATAL_FAILURE(sell(cash, printTicket));
        EXPECT_EQ(salesCount(), sales + 1) << "recorded all the same";
        const QString said = MessageBar::lastText();
        EXPECT_TRUE(said.startsWith(QStringLiteral(
            "Vente enregistrée. Le tiroir-caisse n’a pas pu être ouvert : Exception: Connexion "
            "imprimante réseau impossible (")))
            << said.toStdString();
    }
    // No printer saved at all: said the same way.
    NetworkThermalPrintService network(services->preferences());
    // With no network printer saved, the drawer error becomes the "no printer configured" text
    // inside the same message.
    waitTask(network.clearNetworkPrinter());
    ASSERT_NO_FATAL_FAILURE(sell(cash, false));
    EXPECT_EQ(MessageBar::lastText(),
              QStringLiteral("Vente enregistrée. Le tiroir-caisse n’a pas pu être ouvert : "
                             "Exception: Aucune imprimante réseau configurée. Indiquez l’adresse "
                             "IP (et le port) dans Paramètres > Imprimante."));
}

}  // namespace
}  // namespace zivora
