/*
 * Tests how ReceiptPrintRouter chooses between the system PDF dialog and a network thermal
 * printer. The stored network host alone decides: a blank host sends every thermal mode to PDF,
 * and a saved host sends ESC/POS bytes over TCP whatever the mode says. The router and the
 * NetworkThermalPrintService in the fixture share one preference store, so saving a printer
 * through the service changes the router's next choice. A failed network print is thrown back to
 * the caller, and no PDF job is made in its place.
 */
#include "services/receipt_print_router.h"

#include "core/errors.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "fake_print_dialog.h"
#include "support/fake_printer.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace zivora {
namespace {

using namespace std::chrono_literals;

// A one-line cash sale; its label shows up in the ticket as "Vente : Comptant".
EscPosReceiptData receipt() {
    return EscPosReceiptData{.saleLabel = QStringLiteral("Comptant"),
                             .lines = {{QStringLiteral("Riz"), 1, 100}},
                             .total = 100};
}

class ReceiptPrintRouterTest : public testing::EnvTest {
protected:
    PreferenceStore& store() { return env.preferences(); }
    testing::FakePrintDialog dialog;
    ReceiptPrintRouter router{env.preferences(), dialog, NetworkPrintLimits{.settle = 10ms}};
    NetworkThermalPrintService network{env.preferences()};
};

TEST_F(ReceiptPrintRouterTest, WithoutAHostEveryModeUsesThePdfPath) {
    // A host made only of spaces counts as no host at all.
    store().setString(prefkeys::networkPrinterHost, QStringLiteral("   "));
    for (const char* mode : {"auto", "network", "bluetooth", "wifi"}) {
        store().setString(prefkeys::thermalPrintMode, QString::fromLatin1(mode));
        EXPECT_EQ(testing::waitTask(router.describePreferredChannel()),
                  QStringLiteral("PDF (système)"))
            << mode;
        EXPECT_EQ(testing::waitTask(router._resolvePrimaryChannel()),
                  ReceiptPrintRouter::PrintChannel::desktopPdf);
    }
    // Still true without a host, because the PDF path is always there.
    EXPECT_TRUE(testing::waitTask(router.hasAnyPrinterConfigured()));
    testing::waitTask(router.printSaleReceipt(receipt()));
    ASSERT_EQ(dialog.jobs.size(), 1);
    // The fake dialog receives a real PDF document, which starts with its "%PDF-" header.
    EXPECT_TRUE(dialog.jobs.first().pdf.startsWith("%PDF-"));
}

TEST_F(ReceiptPrintRouterTest, ASavedHostSendsTheTicketToTheNetworkPrinter) {
    testing::FakePrinter printer;
    ASSERT_TRUE(printer.listen());
    testing::waitTask(network.saveNetworkPrinter(QStringLiteral("127.0.0.1"), printer.port()));
    // Once a host is saved, the Bluetooth mode has no effect on the choice.
    store().setString(prefkeys::thermalPrintMode, QStringLiteral("bluetooth"));  // ignored here
    EXPECT_EQ(testing::waitTask(router.describePreferredChannel()),
              QStringLiteral("Réseau (127.0.0.1:%1)").arg(printer.port()));
    testing::waitTask(router.printSaleReceipt(receipt()));
    // Waits until the router closes the connection, so every byte of the ticket has arrived before
    // it is checked.
    ASSERT_TRUE(printer.waitForClosed(1));
    EXPECT_TRUE(printer.allBytes().contains("Vente : Comptant\n"));
    EXPECT_TRUE(dialog.jobs.isEmpty());
    EXPECT_TRUE(testing::waitTask(router.hasAnyPrinterConfigured()));
}

TEST_F(ReceiptPrintRouterTest, LabelUsesTheDefaultPortForAnInvalidOne) {
    // Port 0 is saved; the label falls back to 9100.
    testing::waitTask(network.saveNetworkPrinter(QStringLiteral("192.168.1.50"), 0));
    EXPECT_EQ(testing::waitTask(router.describePreferredChannel()),
              QStringLiteral("Réseau (192.168.1.50:9100)"));
}

TEST_F(ReceiptPrintRouterTest, ANetworkFailureIsPassedOnWithoutFallingBackToPdf) {
    // Takes a free port and closes it again, so the connection to it is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    testing::waitTask(network.saveNetworkPrinter(QStringLiteral("127.0.0.1"), port));
    try {
        testing::waitTask(router.printSaleReceipt(receipt()));
        FAIL() << "the print should fail";
    } catch (const AppException& e) {
        EXPECT_TRUE(e.text().startsWith(
            QStringLiteral("Exception: Connexion imprimante réseau impossible (127.0.0.1:")))
            << e.text().toStdString();
    }
    EXPECT_TRUE(dialog.jobs.isEmpty());
    // Cancelling after a failed print still completes without throwing.
    testing::waitTask(router.cancelOngoingPrint());  // never fails
}

}  // namespace
}  // namespace zivora
