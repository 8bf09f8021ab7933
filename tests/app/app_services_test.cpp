/*
 * Checks that AppServices builds its parts on the seams passed in through Options (the fake
 * service's address, secret store, connectivity and print dialog), and that those parts share one
 * token, database, notice channel and preferences. Each test builds its own AppServices from
 * options() inside the test environment. It then drives that instance through its repositories,
 * its services or the root widget, and checks what reaches the fakes.
 */
#include "app/app_services.h"

#include "app/auth_gate.h"
#include "app/zivora_app.h"
#include "core/app_paths.h"
#include "core/errors.h"
#include "data/database/app_database.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "data/repositories/inventory_repository.h"
#include "data/repositories/sales_repository.h"
#include "services/announcements_service.h"
#include "services/printing/fake_print_dialog.h"
#include "services/receipt_print_router.h"
#include "services/secret_store.h"
#include "services/service_client.h"
#include "services/stored_token.h"
#include "services/sync_service.h"
#include "support/fake_connectivity.h"
#include "support/fake_secret_store.h"
#include "support/fake_service.h"
#include "support/notice_log.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "support/wait_until.h"

#include <QDir>

#include <gtest/gtest.h>

namespace zivora::testing {
namespace {

class AppServicesTest : public EnvTest {
protected:
    // Sets only the address and the three fakes; every other Options field keeps its default
    // value.
    AppServices::Options options() {
        AppServices::Options o;
        o.baseUrl = server.baseUrl();
        o.secrets = &secrets;
        o.connectivity = &net;
        o.printDialog = &dialog;
        return o;
    }

    FakeService server;
    MemorySecretStore secrets;
    FakeConnectivity net;
    FakePrintDialog dialog;
};

TEST_F(AppServicesTest, PartsAreBuiltOnTheGivenSeamsAndTheApplicationFolders) {
    AppServices services(options());
    EXPECT_EQ(services.serviceClient().baseUrl(), server.baseUrl());
    EXPECT_EQ(&services.secrets(), &secrets);
    EXPECT_EQ(&services.connectivity(), &net);
    // The client's token source must be the very object services.token() returns, so whatever that
    // token holds is what the client sends.
    EXPECT_EQ(&services.serviceClient().tokens(), &services.token());
    EXPECT_EQ(services.database().changeNotices(), &services.notices());
    EXPECT_EQ(services.preferences().filePath(), QDir(env.appDir()).filePath("preferences.ini"));
    EXPECT_EQ(services.database().getDatabaseFilePath(),
              QDir(AppPaths::databasesDir()).filePath(QStringLiteral("zivora_stock.db")));
    EXPECT_FALSE(services.database().isOpen());  // opened on first use
}

TEST_F(AppServicesTest, RepositoriesShareTheDatabaseTheNoticesAndTheLoginRole) {
    AppServices services(options());
    NoticeLog notices(services.notices());
    services.inventory().addOrIncreaseProduct(QStringLiteral("Riz"), 30, 50, 10);
    const QString product = services.inventory().listProducts().at(0).id;
    const QString sale = services.sales().sellCash({{product, 2, std::nullopt}});
    // Exactly two notices are expected: products for the addition, then sales combined with
    // products for the cash sale.
    EXPECT_EQ(notices.seen, std::vector<DataChanges>(
                                {DataChange::products, DataChange::sales | DataChange::products}));

    // Refunds ask the login's role, as the authentication service keeps it.
    services.preferences().setString(prefkeys::authRole, QStringLiteral("cashier"));
    // With the cashier role the refund throws AppException; the same sale refunds once the role is
    // admin.
    EXPECT_THROW(services.sales().refundSale(sale), AppException);
    services.preferences().setString(prefkeys::authRole, QStringLiteral("admin"));
    services.sales().refundSale(sale);
    EXPECT_EQ(services.inventory().listProducts().at(0).quantiteStock, 10);
}

TEST_F(AppServicesTest, ServicesUseTheStoredTokenTheConnectivityAndTheDialog) {
    AppServices services(options());
    // The preference holds only StoredToken::kMarker while the token itself sits in the secret
    // store; the Authorization header then shows the client read it from there.
    secrets.token = QStringLiteral("tok-app");
    services.preferences().setString(prefkeys::authToken,
                                     QString::fromLatin1(StoredToken::kMarker));
    server.on("GET", "/api/v1/announcements", FakeReply::json(200, RowMap::object()));
    waitTask(services.announcements().fetchAnnouncements());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), QByteArray("Bearer tok-app"));

    // An empty set of connection kinds counts as offline: syncIfOnline returns false and the
    // request count stays at one.
    net.kinds = {};
    EXPECT_FALSE(waitTask(services.sync().syncIfOnline()));
    EXPECT_EQ(server.requests().size(), 1u);

    // No network printer saved: the receipt goes to the dialog given.
    waitTask(services.printRouter().printSaleReceipt(
        EscPosReceiptData{.saleLabel = QStringLiteral("Comptant"),
                          .lines = {{QStringLiteral("Riz"), 1, 100}},
                          .total = 100}));
    EXPECT_EQ(dialog.jobs.size(), 1);
}

TEST_F(AppServicesTest, TheRootWidgetOwnsItsServices) {
    // build returns the root widget, which must be an AuthGate owning the services; the QPointer
    // tracks its deletion.
    QPointer<QWidget> root = ZivoraApp::build(options());
    auto* gate = qobject_cast<AuthGate*>(root.data());
    ASSERT_NE(gate, nullptr);
    gate->resize(800, 600);
    gate->show();
    // Waiting for the login screen means the gate has begun its start-up work before the root is
    // deleted.
    ASSERT_EVENTUALLY(gate->shownScreen() == GateScreen::login);
    delete root;
    // Whatever the gate started finishes without touching freed services.
    QTest::qWait(20);
    EXPECT_TRUE(root.isNull());
}

}  // namespace
}  // namespace zivora::testing
