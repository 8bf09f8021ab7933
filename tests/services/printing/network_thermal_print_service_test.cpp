/*
 * Tests NetworkThermalPrintService against a local FakePrinter and plain QTcpServer setups,
 * covering bytes delivered over TCP, the French error messages shown for refused, stalled, dropped
 * and never-completed connections, and how the printer's host, port and print mode are saved to
 * and read back from the PreferenceStore. failureOf runs a print coroutine and turns an
 * AppException into its message, so each case can compare the text the user would see. The fixture
 * uses short connect, flush, settle and close limits so that failing cases end quickly.
 */
#include "services/network_thermal_print_service.h"

#include "core/errors.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "receipt_bytes.h"
#include "support/fake_printer.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <functional>

namespace zivora {
namespace {

using namespace std::chrono_literals;
using testing::FakePrinter;

// Runs a print call and gives the text of its failure, or nothing on success.
std::optional<QString> failureOf(QCoro::Task<> task) {
    // Any exception other than AppException is marked "unexpected: ", so a wrong exception type
    // can never match an expected message.
    try {
        testing::waitTask(std::move(task));
        return std::nullopt;
    } catch (const AppException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("unexpected: ") + errorText(e);
    }
}

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort() {
    // Port 0 lets the system pick a free port; closing at once leaves that port with no listener.
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

class NetworkPrintTest : public testing::EnvTest {
protected:
    // Short limits keep a stalled printer from holding the test for seconds.
    NetworkThermalPrintService service{
        env.preferences(),
        NetworkPrintLimits{.connect = 2000ms, .flush = 400ms, .settle = 20ms, .close = 500ms}};
    PreferenceStore& store() { return env.preferences(); }
};

TEST_F(NetworkPrintTest, DeliversExactlyTheBytesAndCloses) {
    FakePrinter printer;
    ASSERT_TRUE(printer.listen());
    QByteArray bytes = testing::hex("1B 40") + QByteArray("Bonjour\n");
    bytes += QByteArray(200 * 1024, 'x');  // larger than one socket buffer
    // 200 KiB plus a short prefix must arrive whole, which proves the service keeps writing until
    // everything is flushed.
    EXPECT_EQ(failureOf(service.sendRawBytes(bytes, printer.host(), printer.port())), std::nullopt);
    ASSERT_TRUE(printer.waitForClosed(1));
    // A single connection means the ticket was neither retried nor split.
    ASSERT_EQ(printer.connectionCount(), 1);
    EXPECT_TRUE(printer.tickets().first() == bytes);
}

TEST_F(NetworkPrintTest, PrintSaleReceiptSendsTheBuiltTicketToTheSavedPrinter) {
    FakePrinter printer;
    ASSERT_TRUE(printer.listen());
    // The host is saved with spaces around it, so this also shows it is trimmed before use.
    testing::waitTask(service.saveNetworkPrinter(QStringLiteral(" 127.0.0.1 "), printer.port()));
    store().setString(prefkeys::receiptHeaderText, QStringLiteral("Chez Marie"));
    const EscPosReceiptData receipt{.saleLabel = QStringLiteral("Credit"),
                                    .lines = {{QStringLiteral("Pain"), 3, 75}},
                                    .total = 75,
                                    .saleDateRaw = QStringLiteral("2024-03-05T14:07:00")};
    EXPECT_EQ(failureOf(service.printSaleReceipt(receipt)), std::nullopt);
    ASSERT_TRUE(printer.waitForClosed(1));

    // The expected ticket is rebuilt from the same stored settings, so any difference points to
    // the sending path rather than the layout.
    ReceiptPrintSettings settings =
        testing::waitTask(ThermalPrintService(env.preferences()).getReceiptSettings());
    const QByteArray expected =
        testing::waitTask(EscPosReceiptBuilder().buildBytes(receipt, settings));
    EXPECT_EQ(printer.allBytes(), expected);
    EXPECT_TRUE(expected.contains("Chez Marie"));
}

TEST_F(NetworkPrintTest, TestPrintSendsTheFixedTicketWithTheRealHeader) {
    FakePrinter printer;
    ASSERT_TRUE(printer.listen());
    store().setString(prefkeys::receiptHeaderText, QStringLiteral("Chez Marie"));
    store().setBool(prefkeys::receiptAutoCut, true);
    // The host passed in has leading spaces and is trimmed for the connection.
    EXPECT_EQ(failureOf(service.testPrint(QStringLiteral("  127.0.0.1 "), printer.port())),
              std::nullopt);
    ASSERT_TRUE(printer.waitForClosed(1));
    const QByteArray bytes = printer.allBytes();
    EXPECT_TRUE(bytes.contains("Chez Marie"));
    EXPECT_TRUE(bytes.contains("Vente : Test\n"));
    EXPECT_TRUE(bytes.contains("Test impression reseau\n"));
    // The fixed test item is one unit at 0 HTG, padded to 32 columns.
    EXPECT_TRUE(bytes.contains("Qte: 1                     0 HTG\n"));
    // autoCut was stored as true, so the ticket ends with the full cut.
    EXPECT_TRUE(bytes.endsWith(testing::hex("1D 56 30")));
    // Nothing was saved by the test.
    EXPECT_FALSE(testing::waitTask(service.hasConfiguredPrinter()));
}

TEST_F(NetworkPrintTest, RefusedPortGivesTheConnectionMessage) {
    const quint16 port = closedPort();
    // The message includes host:port and the socket's own error text after "Détail: ".
    const auto failure = failureOf(service.sendRawBytes("x", QStringLiteral("127.0.0.1"), port));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure,
              QStringLiteral("Connexion imprimante réseau impossible (127.0.0.1:") +
                  QString::number(port) +
                  QStringLiteral("). Vérifiez le Wi‑Fi et l’IP. Détail: Connection refused"));

    // The fake printer's refusing mode behaves like a printer switched off.
    FakePrinter printer;
    ASSERT_TRUE(printer.listen());
    printer.setMode(FakePrinter::Mode::refuse);
    const auto off = failureOf(service.sendRawBytes("x", printer.host(), printer.port()));
    ASSERT_TRUE(off.has_value());
    EXPECT_TRUE(
        off->startsWith(QStringLiteral("Connexion imprimante réseau impossible (127.0.0.1:")))
        << off->toStdString();
}

TEST_F(NetworkPrintTest, PrinterThatStopsReadingGivesTheTimeOutMessage) {
    FakePrinter printer;
    ASSERT_TRUE(printer.listen());
    // The printer stops reading after 1000 bytes, so the send can only end when the flush limit
    // runs out.
    printer.setMode(FakePrinter::Mode::stall, 1000);
    const QByteArray big(48 * 1024 * 1024, 'x');  // far more than both socket buffers hold
    const auto failure = failureOf(service.sendRawBytes(big, printer.host(), printer.port()));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, QStringLiteral("Délai dépassé lors de l’envoi à 127.0.0.1:") +
                            QString::number(printer.port()) +
                            QStringLiteral(". Imprimante hors ligne ou réseau lent."));
    // Exactly the bytes read before the stall arrived; nothing else was counted.
    EXPECT_EQ(printer.allBytes().size(), 1000);
    // The connection was closed by us even though the printer never caught up.
    printer.resume();
    EXPECT_TRUE(printer.waitForClosed(1));
}

TEST_F(NetworkPrintTest, PrinterThatHangsUpMidTicketGivesTheConnectionMessage) {
    // Takes the connection, reads a little, then drops it hard.
    QTcpServer rude;
    ASSERT_TRUE(rude.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&rude, &QTcpServer::newConnection, [&rude] {
        QTcpSocket* s = rude.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
            // Reads one chunk, then abort() resets the connection while the service is still
            // writing.
            s->read(4096);
            s->abort();
            s->deleteLater();
        });
    });
    const QByteArray big(48 * 1024 * 1024, 'x');
    const auto failure =
        failureOf(service.sendRawBytes(big, QStringLiteral("127.0.0.1"), rude.serverPort()));
    ASSERT_TRUE(failure.has_value());
    // Only the prefix is checked, because the detail text depends on how the system reports the
    // reset.
    EXPECT_TRUE(failure->startsWith(
        QStringLiteral("Connexion imprimante réseau impossible (127.0.0.1:%1). Vérifiez le Wi‑Fi "
                       "et l’IP. Détail: ")
            .arg(rude.serverPort())))
        << failure->toStdString();
}

TEST_F(NetworkPrintTest, ConnectionThatNeverCompletesGivesTheConnectionMessage) {
    // A server that accepts nobody: once its queue is full, the system ignores new
    // connection requests and the connection attempt can only time out.
    QTcpServer full;
    // With a backlog of 0 and accepting paused, the four filler sockets fill the queue; after
    // that, new connection requests get no reply.
    full.setListenBacklogSize(0);
    ASSERT_TRUE(full.listen(QHostAddress::LocalHost, 0));
    full.pauseAccepting();
    QList<QTcpSocket*> fillers;
    for (int i = 0; i < 4; ++i) {
        auto* s = new QTcpSocket(&full);
        s->connectToHost(QHostAddress::LocalHost, full.serverPort());
        fillers << s;
    }
    // Lets the fillers' connection attempts start before the real one is made.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);

    // Only the connect limit is given here, so a 300 ms timeout decides the result.
    NetworkThermalPrintService quick{env.preferences(), NetworkPrintLimits{.connect = 300ms}};
    const auto failure =
        failureOf(quick.sendRawBytes("x", QStringLiteral("127.0.0.1"), full.serverPort()));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, QStringLiteral("Connexion imprimante réseau impossible (127.0.0.1:%1). "
                                       "Vérifiez le Wi‑Fi et l’IP. Détail: Socket operation timed "
                                       "out")
                            .arg(full.serverPort()));
}

TEST_F(NetworkPrintTest, MissingAddressesFailBeforeAnyConnection) {
    // A host of only spaces counts as missing, and nothing is dialled.
    EXPECT_EQ(failureOf(service.testPrint(QStringLiteral("   "), 9100)),
              QStringLiteral("Adresse IP manquante."));
    store().setString(prefkeys::networkPrinterHost, QStringLiteral("   "));
    // A stored host of only spaces counts as no saved printer.
    EXPECT_EQ(failureOf(service.printSaleReceipt(EscPosReceiptData{})),
              QStringLiteral("Aucune imprimante réseau configurée. Indiquez l’adresse IP (et le "
                             "port) dans Paramètres > Imprimante."));
    // 70000 is above 65535, so it is rejected before any socket is opened.
    EXPECT_EQ(failureOf(service.sendRawBytes("x", QStringLiteral("127.0.0.1"), 70000)),
              QStringLiteral("Erreur impression réseau: port invalide (70000)."));
}

TEST_F(NetworkPrintTest, SavedPrinterAndModeReadBack) {
    EXPECT_EQ(testing::waitTask(service.getHost()), std::nullopt);
    // With nothing saved, the host is absent and the port falls back to 9100.
    EXPECT_EQ(testing::waitTask(service.getPort()), 9100);

    const struct {
        int saved;
        int read;
    } ports[] = {{0, 9100}, {70000, 9100}, {-5, 9100}, {1, 1}, {65535, 65535}, {9101, 9101}};
    for (const auto& p : ports) {
        testing::waitTask(service.saveNetworkPrinter(QStringLiteral(" 192.168.1.50 "), p.saved));
        EXPECT_EQ(store().getInt(prefkeys::networkPrinterPort), p.read) << p.saved;
        EXPECT_EQ(testing::waitTask(service.getPort()), p.read);
    }
    EXPECT_EQ(testing::waitTask(service.getHost()), QStringLiteral("192.168.1.50"));
    EXPECT_TRUE(testing::waitTask(service.hasConfiguredPrinter()));

    // An out-of-range value stored directly is still read as 9100.
    store().setInt(prefkeys::networkPrinterPort, 123456);  // written by someone else
    EXPECT_EQ(testing::waitTask(service.getPort()), 9100);

    // A blank host removes the host key but still saves the port.
    testing::waitTask(service.saveNetworkPrinter(QStringLiteral("  "), 9200));
    EXPECT_FALSE(store().contains(prefkeys::networkPrinterHost));
    EXPECT_EQ(store().getInt(prefkeys::networkPrinterPort), 9200);
    testing::waitTask(service.clearNetworkPrinter());
    EXPECT_FALSE(store().contains(prefkeys::networkPrinterPort));

    const struct {
        const char* stored;
        ThermalPrintMode mode;
    } modes[] = {{" Network ", ThermalPrintMode::network},
                 {"BLUETOOTH", ThermalPrintMode::bluetooth},
                 {"wifi", ThermalPrintMode::automatic},
                 {"auto", ThermalPrintMode::automatic}};
    for (const auto& m : modes) {
        store().setString(prefkeys::thermalPrintMode, QString::fromLatin1(m.stored));
        EXPECT_EQ(testing::waitTask(service.getPrintMode()), m.mode) << m.stored;
    }
    store().remove(prefkeys::thermalPrintMode);
    EXPECT_EQ(testing::waitTask(service.getPrintMode()), ThermalPrintMode::automatic);
    testing::waitTask(service.savePrintMode(ThermalPrintMode::network));
    // Saving writes the lower-case name.
    EXPECT_EQ(store().getString(prefkeys::thermalPrintMode), QStringLiteral("network"));
}

}  // namespace
}  // namespace zivora
