/*
 * Exercises the printer settings screen over its preferences-backed backend and a local fake
 * network printer. make() builds a screen with short network limits so failing connections end
 * quickly, shows it, and waits out its loading. All screens in one test share the same
 * preferences, which is how later screens see what earlier ones saved. Tests cover the defaults,
 * how the host and port fields are saved and reported, test prints that succeed or fail, the print
 * mode, forgetting the printer, and the cash drawer's switch, pin and test pulse. A standalone
 * test checks the form's port parsing and status line.
 */
#include "modules/printer/printer_settings_screen.h"
#include "data/preferences/preferences.h"
#include "modules/printer/printer_settings_form.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/progress_indicators.h"
#include "shared_ui/toggle_switch.h"
#include "support/fake_printer.h"
#include "support/test_env.h"
#include "support/wait_until.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace zivora {
namespace {

using namespace std::chrono_literals;

class PrinterSettingsScreenTest : public testing::EnvTest {
protected:
    // The 2000 ms connect limit bounds how long a test against an address with no listener waits
    // before failing.
    std::unique_ptr<PrinterSettingsScreen> make() {
        auto backend = std::make_shared<ServicePrinterSettingsBackend>(
            env.preferences(),
            NetworkPrintLimits{.connect = 2000ms, .flush = 400ms, .settle = 20ms, .close = 500ms});
        auto s = std::make_unique<PrinterSettingsScreen>(backend, true);
        s->resize(800, 900);
        s->show();
        EXPECT_EVENTUALLY(!s->isLoading());
        return s;
    }
    // Only sets the text; nothing is stored until a save, test or drawer test runs.
    void fill(PrinterSettingsScreen& s, const QString& host, const QString& port) {
        s.hostField()->setText(host);
        s.portField()->setText(port);
    }
};

TEST_F(PrinterSettingsScreenTest, FirstVisitShowsDefaults) {
    auto s = make();
    EXPECT_EQ(s->modeBox()->currentText(), QStringLiteral("Automatique (recommandé)"));
    EXPECT_EQ(s->hostField()->text(), QString());
    EXPECT_EQ(s->portField()->text(), QStringLiteral("9100"));
    EXPECT_TRUE(s->forgetButton()->isHidden());
    // A dash before a channel name marks that channel as not configured; on a first visit neither
    // channel is configured.
    EXPECT_EQ(s->statusLine()->text(), QStringLiteral("Configuré : — BT · — Réseau"));
    EXPECT_FALSE(s->loadingBar()->isVisible());
}

// The cases run in order on one screen, each saving over the one before. A non-numeric port falls
// back to 9100. A port of 70000 is echoed in the message, but the stored port stays 9100. Spaces
// around host and port are trimmed. An empty host clears the stored address and hides the forget
// button.
TEST_F(PrinterSettingsScreenTest, SavingReadsThePortAndReportsWhatWasTyped) {
    struct Case {
        QString host, port;
        QString message;
        std::optional<QString> storedHost;
        int storedPort;
    } cases[] = {
        {QStringLiteral(" 10.0.0.9 "), QStringLiteral("abc"),
         QStringLiteral("Imprimante réseau enregistrée : 10.0.0.9:9100"),
         QStringLiteral("10.0.0.9"), 9100},
        {QStringLiteral("10.0.0.9"), QStringLiteral("70000"),
         QStringLiteral("Imprimante réseau enregistrée : 10.0.0.9:70000"),
         QStringLiteral("10.0.0.9"), 9100},
        {QStringLiteral("printer.local"), QStringLiteral(" 9101 "),
         QStringLiteral("Imprimante réseau enregistrée : printer.local:9101"),
         QStringLiteral("printer.local"), 9101},
        {QString(), QStringLiteral("9100"), QStringLiteral("Imprimante réseau effacée."),
         std::nullopt, 9100},
    };
    auto s = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        fill(*s, c.host, c.port);
        QTest::mouseClick(s->saveButton(), Qt::LeftButton);
        EXPECT_EVENTUALLY(MessageBar::lastText() == c.message);
        EXPECT_EVENTUALLY(!s->isBusy());
        EXPECT_EQ(prefs::networkPrinterHost(env.preferences()), c.storedHost);
        EXPECT_EQ(prefs::networkPrinterPort(env.preferences()), c.storedPort);
        EXPECT_EQ(s->forgetButton()->isHidden(), !c.storedHost.has_value());
        // Once an address is stored, the dash before the network channel disappears.
        EXPECT_EQ(s->statusLine()->text(), c.storedHost
                                               ? QStringLiteral("Configuré : — BT · Réseau")
                                               : QStringLiteral("Configuré : — BT · — Réseau"));
    }
}

TEST_F(PrinterSettingsScreenTest, TestPrintsToTheFakePrinterAndKeepsTheAddress) {
    testing::FakePrinter printer;
    ASSERT_TRUE(printer.listen());
    auto s = make();
    fill(*s, printer.host(), QString::number(printer.port()));
    QTest::mouseClick(s->testButton(), Qt::LeftButton);
    // These are checked right after the click, before the event loop runs: the screen is busy, and
    // the test button, host field and mode box are disabled while the print runs.
    EXPECT_TRUE(s->isBusy());
    EXPECT_FALSE(s->testButton()->isEnabled());
    EXPECT_FALSE(s->hostField()->isEnabled());
    EXPECT_FALSE(s->modeBox()->isEnabled());
    EXPECT_EVENTUALLY(!s->isBusy());
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Test d’impression envoyé."));
    // Once the connection has closed, any bytes received show that the test page reached the
    // printer.
    ASSERT_TRUE(printer.waitForClosed(1));
    EXPECT_FALSE(printer.allBytes().isEmpty());
    // A successful test also saves the address it printed to.
    EXPECT_TRUE(s->isNetworkSaved());
    EXPECT_FALSE(s->forgetButton()->isHidden());
    EXPECT_EQ(prefs::networkPrinterHost(env.preferences()), printer.host());
    EXPECT_EQ(prefs::networkPrinterPort(env.preferences()), printer.port());
}

// A printer switched off refuses; one that never answers (an address where nothing
// lives) runs into the connection time limit.
TEST_F(PrinterSettingsScreenTest, FailedTestsSayWhyAndLeaveTheScreenUsable) {
    // The first target is a listening fake set to refuse. The second has no listener, so it fails
    // only when make()'s connect limit runs out.
    testing::FakePrinter off;
    ASSERT_TRUE(off.listen());
    off.setMode(testing::FakePrinter::Mode::refuse);
    const std::pair<QString, int> targets[] = {{off.host(), off.port()},
                                               {QStringLiteral("192.0.2.1"), 9100}};
    // Each target gets a fresh screen. Awaiting _testNetwork directly returns only after the
    // attempt has ended.
    for (const auto& [host, port] : targets) {
        SCOPED_TRACE(host.toStdString());
        auto s = make();
        fill(*s, host, QString::number(port));
        QCoro::waitFor(s->_testNetwork());
        // The reason follows a fixed prefix, so only the prefix is compared; the full text is
        // printed when it differs.
        EXPECT_TRUE(
            MessageBar::lastText().startsWith(QStringLiteral("Échec du test : Exception: ")))
            << MessageBar::lastText().toStdString();
        EXPECT_FALSE(s->isBusy());
        EXPECT_TRUE(s->testButton()->isEnabled());
        EXPECT_EQ(prefs::networkPrinterHost(env.preferences()),
                  host);  // stays saved for the next try
    }
}

TEST_F(PrinterSettingsScreenTest, TestWithoutAddressAsksForIt) {
    auto s = make();
    // A host of spaces only counts as no address, so the test fails with a request for the address
    // and nothing is saved.
    fill(*s, QStringLiteral("   "), QStringLiteral("9100"));
    QCoro::waitFor(s->_testNetwork());
    EXPECT_EQ(MessageBar::lastText(),
              QStringLiteral("Échec du test : Exception: Indiquez l’adresse IP de l’imprimante."));
    EXPECT_FALSE(s->isNetworkSaved());
    EXPECT_EQ(prefs::networkPrinterHost(env.preferences()), std::nullopt);
}

TEST_F(PrinterSettingsScreenTest, ModeIsStoredAndShownAgain) {
    {
        auto s = make();
        const int network = s->modeBox()->findText(QStringLiteral("Réseau (Wi\u2011Fi ESC/POS)"));
        ASSERT_GE(network, 0);
        // After _setMode is awaited, both the stored name and the box must show the network mode.
        QCoro::waitFor(s->_setMode(ThermalPrintMode::network));
        EXPECT_EQ(prefs::printModeName(env.preferences()), QStringLiteral("network"));
        EXPECT_EQ(s->modeBox()->currentIndex(), network);
    }
    auto again = make();
    EXPECT_EQ(again->mode(), ThermalPrintMode::network);
    EXPECT_EQ(again->modeBox()->currentText(), QStringLiteral("Réseau (Wi\u2011Fi ESC/POS)"));
}

TEST_F(PrinterSettingsScreenTest, ForgettingClearsTheFields) {
    auto s = make();
    fill(*s, QStringLiteral("10.0.0.9"), QStringLiteral("9200"));
    // Saving first makes the forget button appear.
    QCoro::waitFor(s->_saveNetwork());
    ASSERT_FALSE(s->forgetButton()->isHidden());
    QTest::mouseClick(s->forgetButton(), Qt::LeftButton);
    EXPECT_EVENTUALLY(MessageBar::lastText() == QStringLiteral("Imprimante réseau supprimée."));
    EXPECT_EVENTUALLY(!s->isBusy());
    // Forgetting resets the fields to their first-visit values: an empty host and port 9100.
    EXPECT_EQ(s->hostField()->text(), QString());
    EXPECT_EQ(s->portField()->text(), QStringLiteral("9100"));
    EXPECT_TRUE(s->forgetButton()->isHidden());
    EXPECT_EQ(prefs::networkPrinterHost(env.preferences()), std::nullopt);
}

// The drawer starts off on pin 2. Switching it on and picking the second pin entry stores pin 5.
TEST_F(PrinterSettingsScreenTest, TheCashDrawerIsSwitchedOnGivenItsPinAndTested) {
    testing::FakePrinter printer;
    ASSERT_TRUE(printer.listen());
    auto s = make();
    EXPECT_FALSE(s->drawerSwitch()->isChecked());
    EXPECT_EQ(s->drawerPinBox()->currentText(), QStringLiteral("Broche 2"));
    EXPECT_EQ(s->drawerTestButton()->text(), QStringLiteral("Tester le tiroir"));
    QStringList texts;
    for (const QLabel* l : s->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Ouvrir le tiroir-caisse")));
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "Impulsion envoyée par l'imprimante ticket après chaque vente payée en espèces")));

    QTest::mouseClick(s->drawerSwitch(), Qt::LeftButton);
    EXPECT_EVENTUALLY(!s->isBusy());
    s->drawerPinBox()->setCurrentIndex(1);
    // Setting the index does not emit activated, and that signal is what leads to the pin being
    // stored, so it is emitted by hand.
    Q_EMIT s->drawerPinBox()->activated(1);
    EXPECT_EVENTUALLY(!s->isBusy());
    EXPECT_TRUE(cash_drawer::read(env.preferences()).enabled);
    EXPECT_EQ(cash_drawer::read(env.preferences()).pin, 5);

    fill(*s, printer.host(), QString::number(printer.port()));
    QTest::mouseClick(s->drawerTestButton(), Qt::LeftButton);
    EXPECT_TRUE(s->isBusy());
    EXPECT_EVENTUALLY(!s->isBusy());
    EXPECT_EQ(MessageBar::lastText(),
              QStringLiteral("Impulsion envoyée au tiroir-caisse (broche 5)."));
    ASSERT_TRUE(printer.waitForClosed(1));
    // The drawer test must send exactly the pin-5 pulse, with no receipt around it.
    EXPECT_EQ(printer.allBytes(), cash_drawer::pulse(5)) << "the pulse and nothing else";
    // Like the network test, the drawer test saves the host it used.
    EXPECT_EQ(prefs::networkPrinterHost(env.preferences()), printer.host());

    // Shown as saved on the next visit; a printer that refuses is said.
    auto again = make();
    EXPECT_TRUE(again->drawerSwitch()->isChecked());
    EXPECT_EQ(again->drawerPinBox()->currentText(), QStringLiteral("Broche 5"));
    // The fake now refuses, so the next drawer test must fail, report the connection error and
    // leave its button usable.
    printer.setMode(testing::FakePrinter::Mode::refuse);
    QCoro::waitFor(again->_testDrawer());
    EXPECT_TRUE(MessageBar::lastText().startsWith(QStringLiteral(
        "Échec du test du tiroir : Exception: Connexion imprimante réseau impossible")))
        << MessageBar::lastText().toStdString();
    EXPECT_TRUE(again->drawerTestButton()->isEnabled());

    // Switched off again.
    QTest::mouseClick(again->drawerSwitch(), Qt::LeftButton);
    EXPECT_EVENTUALLY(!again->isBusy());
    EXPECT_FALSE(cash_drawer::read(env.preferences()).enabled);
}

// readPort accepts only whole numbers, trimming surrounding spaces, and falls back to 9100 for
// anything else. It does no range check, so 70000 passes here; the saving test shows 9100 stored
// for it.
TEST(PrinterSettingsFormTest, ReadsThePortField) {
    const std::pair<QString, int> cases[] = {
        {QStringLiteral("9100"), 9100}, {QStringLiteral(" 515 "), 515},
        {QStringLiteral(""), 9100},     {QStringLiteral("abc"), 9100},
        {QStringLiteral("12.5"), 9100}, {QStringLiteral("70000"), 70000}};
    for (const auto& [text, port] : cases)
        EXPECT_EQ(PrinterSettingsForm::readPort(text), port) << text.toStdString();
    // With both channels configured, neither name carries a dash.
    EXPECT_EQ(PrinterSettingsForm::statusLine(true, true),
              QStringLiteral("Configuré : BT · Réseau"));
}

}  // namespace
}  // namespace zivora
