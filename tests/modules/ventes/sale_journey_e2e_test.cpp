// A cashier's whole journey against the reference web service on 127.0.0.1: log in
// through the login screen, sell with a mixed payment through the sale screen, get
// the ticket on a network printer, and see the sale arrive on a second device.
// Skipped when the server was not built (Windows).
#include "app/app_services.h"
#include "app/screen_backends.h"
#include "app/service_backend.h"
#include "core/app_paths.h"
#include "data/repositories/inventory_repository.h"
#include "data/repositories/sales_repository.h"
#include "modules/auth/login_screen.h"
#include "modules/ventes/print_ticket_dialog.h"
#include "modules/ventes/product_catalog_model.h"
#include "modules/ventes/sale_screen.h"
#include "services/network_thermal_print_service.h"
#include "services/sync_service.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/toggle_switch.h"
#include "support/escpos_decoder.h"
#include "support/fake_connectivity.h"
#include "support/fake_printer.h"
#include "support/fake_secret_store.h"
#include "support/reference_service.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace zivora {
namespace {

using namespace zivora::testing;

// Given to the server's admin init and typed at both logins below.
const QString kPassword = QStringLiteral("caisse du soleil 2025");

// Each test starts a fresh reference server holding one company and its admin, and is skipped when
// the server binary is absent.
class SaleJourneyTest : public EnvTest {
protected:
    void SetUp() override {
        if (!ReferenceService::isBuilt())
            GTEST_SKIP() << "zivora-server not built at "
                         << ReferenceService::binary().toStdString();
        ASSERT_NO_FATAL_FAILURE(
            m_service.admin({"init", "--company", "Boutique Soleil", "--admin", "marie@soleil.ht"},
                            {"ZIVORA_ADMIN_PASSWORD", kPassword}));
        ASSERT_NO_FATAL_FAILURE(m_service.start());
    }

    // Clears the app-support override set by device(), so later tests use the default folder.
    void TearDown() override { AppPaths::setAppSupportDirOverride(QString()); }

    // The app-support override is a static setting, so it is set just before each AppServices is
    // built. Each device gets its own folder and its own in-memory secret store, and all devices
    // share one fake connectivity.
    std::unique_ptr<AppServices> device(const QString& folder) {
        const QString dir = env.path(folder);
        QDir().mkpath(dir);
        AppPaths::setAppSupportDirOverride(dir);
        AppServices::Options o;
        o.baseUrl = m_service.baseUrl();
        o.secrets = &m_secrets[folder];
        o.connectivity = &m_net;
        return std::make_unique<AppServices>(o);
    }

    ReferenceService m_service{env.path(QStringLiteral("server"))};
    // std::map nodes keep their address as new folders are added, so the store pointers handed out
    // in Options stay valid.
    std::map<QString, MemorySecretStore> m_secrets;
    FakeConnectivity m_net;
};

TEST_F(SaleJourneyTest, LoginSellMixedPrintAndPullOnAnotherDevice) {
    auto till = device(QStringLiteral("till"));

    // Log in through the screen.
    bool loggedIn = false;
    // The callback only sets a flag; the ASSERT_EVENTUALLY below polls it.
    LoginScreen login(std::make_shared<ServiceBackend>(*till), [&] { loggedIn = true; });
    login.resize(400, 800);
    login.show();
    login.identifierField()->setText(QStringLiteral("marie@soleil.ht"));
    login.passwordField()->setText(kPassword);
    QTest::mouseClick(login.loginButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(loggedIn);

    // The expected total of 1060 is two units at 325 plus one at 410.
    till->inventory().addOrIncreaseProduct(QStringLiteral("Riz 5 lb"), 250, 325, 10);
    till->inventory().addOrIncreaseProduct(QStringLiteral("Huile 1 L"), 300, 410, 4);
    FakePrinter printer;
    ASSERT_TRUE(printer.listen());
    {
        NetworkThermalPrintService network(till->preferences());
        waitTask(network.saveNetworkPrinter(printer.host(), printer.port()));
    }

    SaleScreen screen(std::make_shared<ServicesSaleBackend>(*till), true, [] {});
    screen.resize(1280, 800);
    screen.show();
    // Typing a name and pressing Enter adds the first match, so riz is added twice, then huile
    // once.
    for (const char* name : {"Riz 5 lb", "Riz 5 lb", "Huile 1 L"}) {
        screen.searchField()->setText(QString::fromUtf8(name));
        QTest::keyClick(screen.searchField(), Qt::Key_Return);
    }
    ASSERT_EQ(screen.draft().articleCount(), 3);  // 650 + 410 = 1060
    QTest::mouseClick(screen.mixedSwitch(), Qt::LeftButton);
    ASSERT_EVENTUALLY(screen.paymentAmountFields().size() == 2);
    // 1000 + 60 = 1060 matches the total, as mixed payment requires.
    QTest::keyClicks(screen.paymentAmountFields()[0], QStringLiteral("1000"));
    QTest::keyClicks(screen.paymentAmountFields()[1], QStringLiteral("60"));
    QTest::mouseClick(screen.submitButton(), Qt::LeftButton);

    // The print dialog is a top-level widget, found by scanning the visible ones; the 20 s limit
    // leaves room for the sale to be recorded and synced first.
    PrintTicketDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<PrintTicketDialog*>(w); d && d->isVisible()) dialog = d;
            return dialog != nullptr;
        },
        20000));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Vente enregistree et synchronisee."));
    EXPECT_EQ(dialog->contentText(),
              QStringLiteral("Envoyer le reçu vers : Réseau (127.0.0.1:%1).").arg(printer.port()));
    QTest::mouseClick(dialog->button(QStringLiteral("Imprimer")), Qt::LeftButton);
    // If success never comes, the dialog's error text is reported.
    ASSERT_TRUE(waitUntil([&] { return dialog->phase() == PrintTicketPhase::success; }, 20000))
        << dialog->errorText().toStdString();
    // The ticket is read only after the printer connection closes, then its ESC/POS bytes are
    // decoded into lines.
    ASSERT_TRUE(printer.waitForClosed(1));
    const QString ticket = decodeEscPos(printer.allBytes()).join(QLatin1Char('\n'));
    EXPECT_TRUE(ticket.contains(QStringLiteral("Riz 5 lb"))) << ticket.toStdString();
    EXPECT_TRUE(ticket.contains(QStringLiteral("Huile 1 L"))) << ticket.toStdString();
    EXPECT_TRUE(ticket.contains(QStringLiteral("1060"))) << ticket.toStdString();
    QTest::mouseClick(dialog->button(QStringLiteral("Fermer")), Qt::LeftButton);
    EXPECT_EVENTUALLY(!screen.isSubmitting());

    // A second device of the same company pulls the sale.
    auto other = device(QStringLiteral("office"));
    ServiceBackend otherLogin(*other);
    waitTask(otherLogin.login(QStringLiteral("marie@soleil.ht"), kPassword));
    waitTask(other->sync().syncPendingData(false));
    const auto sales = other->sales().listSales();
    ASSERT_EQ(sales.size(), 1u);
    EXPECT_DOUBLE_EQ(sales[0].total, 1060);
    EXPECT_EQ(other->sales().getSalePayments(sales[0].id).size(), 2u);
}

}  // namespace
}  // namespace zivora
