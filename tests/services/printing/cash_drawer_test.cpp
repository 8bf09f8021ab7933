// The cash drawer's pulse: its bytes, which sales call for it, and how the network
// printer service sends it (with a ticket, alone, or not at all when switched off).
#include "services/cash_drawer.h"

#include "core/errors.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "receipt_bytes.h"
#include "services/network_thermal_print_service.h"
#include "support/escpos_decoder.h"
#include "support/fake_printer.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

namespace zivora {
namespace {

using namespace std::chrono_literals;
using testing::FakePrinter;
using testing::hex;

TEST(CashDrawerPulse, IsEscPOnThePinWithFiftyMillisecondsOfCurrent) {
    // pulse(pin) gives the bytes sent to the printer. Only the third byte differs between pin 2
    // and pin 5, and decodeEscPos reads the pin-5 form back as 50 ms on and 500 ms off.
    EXPECT_EQ(cash_drawer::pulse(2), hex("1B 70 00 19 FA"));
    EXPECT_EQ(cash_drawer::pulse(5), hex("1B 70 01 19 FA"));
    EXPECT_EQ(testing::decodeEscPos(cash_drawer::pulse(5)),
              QStringList{"ESC p drawer pulse pin 5 on 50 ms off 500 ms"});
}

TEST(CashDrawerRule, OnlyASaleWithACashPartOpensTheDrawer) {
    // A split line without a payment reference.
    const auto line = [](const char* method, double amount) {
        return SalePaymentSplit{QString::fromLatin1(method), amount, std::nullopt};
    };
    struct Case {
        const char* what;
        bool credit;
        std::optional<QString> method;
        std::vector<SalePaymentSplit> payments;
        bool opens;
    };
    // A credit sale keeps the drawer shut even when it names cash. Otherwise, with two or more
    // lines, a cash line decides, but one with a zero amount does not count. With zero or one
    // line, the sale's method decides, matched after trimming and ignoring case, and a missing
    // method counts as cash.
    const std::vector<Case> cases = {
        {"cash", false, QStringLiteral("cash"), {}, true},
        {"cash as typed elsewhere", false, QStringLiteral(" Cash "), {}, true},
        {"a cash sale naming no method", false, std::nullopt, {}, true},
        {"MonCash", false, QStringLiteral("moncash"), {}, false},
        {"NatCash", false, QStringLiteral("natcash"), {}, false},
        {"bank", false, QStringLiteral("bank"), {}, false},
        {"another method", false, QStringLiteral("other"), {}, false},
        {"credit", true, std::nullopt, {}, false},
        {"credit naming cash", true, QStringLiteral("cash"), {}, false},
        {"mixed with a cash line",
         false,
         QStringLiteral("moncash"),
         {line("moncash", 300), line("cash", 200)},
         true},
        {"mixed, cash first",
         false,
         QStringLiteral("cash"),
         {line("cash", 100), line("bank", 400)},
         true},
        {"mixed without cash",
         false,
         QStringLiteral("moncash"),
         {line("moncash", 300), line("natcash", 100), line("bank", 100)},
         false},
        {"mixed whose cash line is empty",
         false,
         QStringLiteral("moncash"),
         {line("moncash", 500), line("cash", 0)},
         false},
        // One line is a single-method payment: the sale's own method decides.
        {"one line", false, QStringLiteral("moncash"), {line("cash", 500)}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cash_drawer::saleHasCashPart(c.credit, c.method, c.payments), c.opens) << c.what;
}

class CashDrawerPrintTest : public testing::EnvTest {
protected:
    // Starts the fake printer on a local port and saves it as the network printer, so every print
    // in the test reaches it and its received bytes can be compared.
    void SetUp() override {
        ASSERT_TRUE(printer.listen());
        testing::waitTask(service.saveNetworkPrinter(printer.host(), printer.port()));
    }
    // Short connect, flush, settle and close limits keep a refused or slow connection from holding
    // the test for long.
    NetworkThermalPrintService service{
        env.preferences(),
        NetworkPrintLimits{.connect = 2000ms, .flush = 400ms, .settle = 20ms, .close = 500ms}};
    FakePrinter printer;
    // A minimal sale. Each case copies it and changes only openCashDrawer.
    const EscPosReceiptData receipt{.saleLabel = QStringLiteral("Comptant"),
                                    .lines = {{QStringLiteral("Pain"), 3, 75}},
                                    .total = 75,
                                    .saleDateRaw = QStringLiteral("2026-12-12T14:07:00")};
};

TEST_F(CashDrawerPrintTest, TheTicketCarriesThePulseOnlyWhenTheSaleAndTheSwitchSaySo) {
    // The expected ticket is built separately from the stored receipt settings. Each case then
    // only varies whether the pulse bytes come in front of it.
    const QByteArray ticket = testing::waitTask(EscPosReceiptBuilder().buildBytes(
        receipt, testing::waitTask(ThermalPrintService(env.preferences()).getReceiptSettings())));
    struct Case {
        const char* what;
        bool enabled;
        int pin;
        bool saleOpens;
        QByteArray expected;
    };
    const std::vector<Case> cases = {
        {"cash sale, drawer on pin 2", true, 2, true, hex("1B 70 00 19 FA") + ticket},
        {"cash sale, drawer on pin 5", true, 5, true, hex("1B 70 01 19 FA") + ticket},
        {"cash sale, drawer switched off", false, 2, true, ticket},
        {"sale without cash, drawer on", true, 2, false, ticket},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The saved switch and pin are the drawer settings the service reads when it prints this
        // case's sale.
        testing::waitTask(service.saveCashDrawer({.enabled = c.enabled, .pin = c.pin}));
        EscPosReceiptData sale = receipt;
        sale.openCashDrawer = c.saleOpens;
        // Waiting until the connection count rises by one ensures this print's connection is
        // closed before tickets().last() is read.
        const int before = printer.connectionCount();
        testing::waitTask(service.printSaleReceipt(sale));
        ASSERT_TRUE(printer.waitForClosed(before + 1));
        // On a mismatch, the dump of the received bytes is streamed into the failure message.
        EXPECT_EQ(printer.tickets().last(), c.expected)
            << testing::dump(printer.tickets().last()).toStdString();
    }
}

TEST_F(CashDrawerPrintTest, ThePulseAloneAndItsTest) {
    // Switched off: nothing goes out.
    testing::waitTask(service.openCashDrawer());
    // With the drawer switched off, openCashDrawer completes without ever connecting to the
    // printer.
    EXPECT_EQ(printer.connectionCount(), 0);

    testing::waitTask(service.saveCashDrawer({.enabled = true, .pin = 5}));
    // saveCashDrawer writes to the preferences, and cash_drawer::read reads the stored pin back
    // from there.
    EXPECT_EQ(cash_drawer::read(env.preferences()).pin, 5);
    testing::waitTask(service.openCashDrawer());
    ASSERT_TRUE(printer.waitForClosed(1));
    // Sent alone, the ticket is exactly the pin-5 pulse with nothing before or after it.
    EXPECT_EQ(printer.tickets()[0], hex("1B 70 01 19 FA"));

    // The settings' test uses the pin it is given, whatever the switch says.
    testing::waitTask(service.saveCashDrawer({.enabled = false, .pin = 5}));
    testing::waitTask(service.testCashDrawer(printer.host(), printer.port(), 2));
    ASSERT_TRUE(printer.waitForClosed(2));
    EXPECT_EQ(printer.tickets()[1], hex("1B 70 00 19 FA"));

    // A pin that no drawer has is stored as pin 2.
    testing::waitTask(service.saveCashDrawer({.enabled = true, .pin = 7}));
    EXPECT_EQ(cash_drawer::read(env.preferences()).pin, 2);
    // A value written straight into the preferences, bypassing saveCashDrawer, is also read back
    // as pin 2.
    env.preferences().setInt(prefkeys::cashDrawerPin, 9);
    EXPECT_EQ(cash_drawer::read(env.preferences()).pin, 2);
}

TEST_F(CashDrawerPrintTest, APrinterThatRefusesGivesTheConnectionMessage) {
    testing::waitTask(service.saveCashDrawer({.enabled = true, .pin = 2}));
    printer.setMode(FakePrinter::Mode::refuse);
    try {
        testing::waitTask(service.openCashDrawer());
        FAIL() << "the refusal should be reported";
    } catch (const AppException& e) {
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("Connexion imprimante réseau impossible (127.0.0.1:%1).")
                .arg(printer.port())))
            << e.message().toStdString();
    }
}

}  // namespace
}  // namespace zivora
