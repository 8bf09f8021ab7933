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
#include "support/test_env.h"
#include "support/wait_task.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace zivora {
namespace {

using namespace zivora::testing;

const QString kPassword = QStringLiteral("caisse du soleil 2025");

QString serverBinary() {
    const QString fromEnv = qEnvironmentVariable("ZIVORA_SERVER_BINARY");
    if (!fromEnv.isEmpty()) return fromEnv;
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../server/zivora-server"));
}

class SaleJourneyTest : public EnvTest {
protected:
    void SetUp() override {
        if (!QFileInfo(serverBinary()).isExecutable())
            GTEST_SKIP() << "zivora-server not built at " << serverBinary().toStdString();
        const QString data = env.path(QStringLiteral("server"));
        QProcess init;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("ZIVORA_ADMIN_PASSWORD"), kPassword);
        init.setProcessEnvironment(e);
        init.start(serverBinary(), {QStringLiteral("init"), QStringLiteral("--data"), data,
                                    QStringLiteral("--company"), QStringLiteral("Boutique Soleil"),
                                    QStringLiteral("--admin"), QStringLiteral("marie@soleil.ht")});
        ASSERT_TRUE(init.waitForFinished(30000));
        ASSERT_EQ(init.exitCode(), 0) << init.readAllStandardError().toStdString();

        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        m_port = probe.serverPort();
        probe.close();
        m_server.setProgram(serverBinary());
        m_server.setArguments({QStringLiteral("serve"), QStringLiteral("--data"), data,
                               QStringLiteral("--listen"),
                               QStringLiteral("127.0.0.1:%1").arg(m_port)});
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start();
        ASSERT_TRUE(m_server.waitForStarted(10000));
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            up = socket.waitForConnected(100);
            if (!up) QThread::msleep(50);
        }
        ASSERT_TRUE(up) << "zivora-server did not start listening";
    }

    void TearDown() override {
        AppPaths::setAppSupportDirOverride(QString());
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000)) m_server.kill();
        }
    }

    std::unique_ptr<AppServices> device(const QString& folder) {
        const QString dir = env.path(folder);
        QDir().mkpath(dir);
        AppPaths::setAppSupportDirOverride(dir);
        AppServices::Options o;
        o.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(m_port);
        o.secrets = &m_secrets[folder];
        o.connectivity = &m_net;
        return std::make_unique<AppServices>(o);
    }

    quint16 m_port = 0;
    QProcess m_server;
    std::map<QString, MemorySecretStore> m_secrets;
    FakeConnectivity m_net;
};

TEST_F(SaleJourneyTest, LoginSellMixedPrintAndPullOnAnotherDevice) {
    auto till = device(QStringLiteral("till"));

    // Log in through the screen.
    bool loggedIn = false;
    LoginScreen login(std::make_shared<ServiceBackend>(*till), [&] { loggedIn = true; });
    login.resize(400, 800);
    login.show();
    login.identifierField()->setText(QStringLiteral("marie@soleil.ht"));
    login.passwordField()->setText(kPassword);
    QTest::mouseClick(login.loginButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(loggedIn);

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
    for (const char* name : {"Riz 5 lb", "Riz 5 lb", "Huile 1 L"}) {
        screen.searchField()->setText(QString::fromUtf8(name));
        QTest::keyClick(screen.searchField(), Qt::Key_Return);
    }
    ASSERT_EQ(screen.draft().articleCount(), 3);  // 650 + 410 = 1060
    QTest::mouseClick(screen.mixedSwitch(), Qt::LeftButton);
    ASSERT_EVENTUALLY(screen.paymentAmountFields().size() == 2);
    QTest::keyClicks(screen.paymentAmountFields()[0], QStringLiteral("1000"));
    QTest::keyClicks(screen.paymentAmountFields()[1], QStringLiteral("60"));
    QTest::mouseClick(screen.submitButton(), Qt::LeftButton);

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
    ASSERT_TRUE(waitUntil([&] { return dialog->phase() == PrintTicketPhase::success; }, 20000))
        << dialog->errorText().toStdString();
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
