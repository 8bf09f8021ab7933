// The real application services against the real service over loopback HTTP: two devices
// of one shop, each with its own database, preferences and token.
#include "http_server.h"
#include "service_api.h"
#include "sqlite_store.h"

#include "data/database/app_database.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "data/repositories/inventory_repository.h"
#include "data/repositories/sales_repository.h"
#include "services/announcements_service.h"
#include "services/auth_service.h"
#include "services/service_client.h"
#include "services/stored_token.h"
#include "services/sync_service.h"
#include "support/fake_connectivity.h"
#include "support/fake_secret_store.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace zivora::testing {
namespace {

using server::HashCost;

// One device: its own folder, database, preferences and token, wired as the
// application wires them.
struct Device {
    explicit Device(const QString& baseUrl)
        : preferences(env.path(QStringLiteral("preferences.ini"))),
          database(env.path(QStringLiteral("zivora_stock.db"))),
          token(preferences, secrets),
          client(baseUrl, token),
          auth(preferences, token, database, client),
          sync(database, preferences, client, auth, net),
          inventory(database),
          sales(database, auth) {}

    TestEnv env;
    MemorySecretStore secrets;
    FakeConnectivity net;
    PreferenceStore preferences;
    AppDatabase database;
    StoredToken token;
    ServiceClient client;
    AuthService auth;
    SyncService sync;
    InventoryRepository inventory;
    SalesRepository sales;
};

class ClientSyncEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        server::initCrypto();
        ASSERT_TRUE(m_serverDir.isValid());
        m_store = std::make_unique<server::SqliteStore>(
            server::SqliteStore::fileIn(m_serverDir.path().toStdString()));
        m_company = m_store->createCompany("Boutique Démo");
        for (const auto& [login, role] :
             {std::pair{"marie", "admin"}, std::pair{"jean", "cashier"}}) {
            server::User u;
            u.companyId = m_company;
            u.login = login;
            u.name = login;
            u.role = role;
            u.passwordHash =
                server::hashPassword("mot-de-passe-" + std::string(login), HashCost::minimum());
            m_store->createUser(u);
        }
        server::ApiOptions options;
        options.hashCost = HashCost::minimum();
        m_api = std::make_unique<server::ServiceApi>(*m_store, options);
        server::HttpServerOptions http;
        http.port = 0;
        auto* api = m_api.get();
        m_http = std::make_unique<server::HttpServer>(
            http, [api](const server::HttpRequest& r) { return api->handle(r); });
        m_http->start();
        m_baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(m_http->port());
    }

    void TearDown() override { m_http.reset(); }

    QTemporaryDir m_serverDir;
    std::unique_ptr<server::SqliteStore> m_store;
    std::unique_ptr<server::ServiceApi> m_api;
    std::unique_ptr<server::HttpServer> m_http;
    std::int64_t m_company = 0;
    QString m_baseUrl;
};

TEST_F(ClientSyncEndToEnd, SaleRecordedOnOneDeviceAppearsOnTheOtherAfterItsPull) {
    Device one(m_baseUrl);
    Device two(m_baseUrl);

    AuthService& authOne = one.auth;
    const AuthUser marie =
        waitTask(authOne.login(QStringLiteral(" marie "), QStringLiteral("mot-de-passe-marie")));
    EXPECT_EQ(marie.companyId, m_company);
    EXPECT_EQ(marie.role, QStringLiteral("admin"));
    EXPECT_EQ(marie.companyName, QStringLiteral("Boutique Démo"));
    one.inventory.addOrIncreaseProduct(QStringLiteral("Riz"), 50, 100, 10);
    const QString productId = one.inventory.listProducts().at(0).id;
    const QString saleId = one.sales.sellCash({SaleInputItem{productId, 2, std::nullopt}});
    SyncService& syncOne = one.sync;
    const SyncResult first = waitTask(syncOne.syncPendingData());
    EXPECT_GE(first.pushed, 4);  // product, its stock movements, the sale, ...
    EXPECT_EQ(syncOne.countPendingPushRows(), 0);
    // The service's time is kept as the next starting point and reads as a recent time.
    const QString lastSync = one.preferences.getString(prefkeys::lastSyncAt).value_or(QString());
    const QDateTime lastSyncTime = QDateTime::fromString(lastSync, Qt::ISODateWithMs);
    ASSERT_TRUE(lastSyncTime.isValid()) << lastSync.toStdString();
    EXPECT_LT(std::abs(lastSyncTime.secsTo(QDateTime::currentDateTimeUtc())), 60);

    AuthService& authTwo = two.auth;
    waitTask(authTwo.login(QStringLiteral("jean"), QStringLiteral("mot-de-passe-jean")));
    SyncService& syncTwo = two.sync;
    const SyncResult pulled = waitTask(syncTwo.syncPendingData());
    EXPECT_GT(pulled.pulled, 0);
    const auto sales = two.sales.listSales();
    ASSERT_EQ(sales.size(), 1u);
    EXPECT_EQ(sales[0].id, saleId);
    EXPECT_DOUBLE_EQ(sales[0].total, 200.0);
    EXPECT_EQ(two.sales.getSaleDetails(saleId).size(), 1u);
    EXPECT_EQ(two.inventory.listProducts().at(0).quantiteStock, 8);
    // Pulled rows arrive as synchronised: nothing bounces back to the service.
    EXPECT_EQ(syncTwo.countPendingPushRows(), 0);
    const SyncResult quiet = waitTask(syncTwo.syncPendingData());
    EXPECT_EQ(quiet.pushed, 0);
    EXPECT_EQ(quiet.pulled, 0);

    // The company is suspended: the next synchronisation is refused and the device knows why.
    m_store->setCompanyBlocked(m_company, true, "Abonnement expiré.", "SUBSCRIPTION_EXPIRED");
    EXPECT_ANY_THROW(waitTask(syncTwo.syncPendingData()));
    const CompanyAccessState local = authTwo.getLocalCompanyAccessState();
    EXPECT_TRUE(local.isBlocked);
    EXPECT_EQ(local.reason.value_or(QString()), QStringLiteral("Abonnement expiré."));
    EXPECT_EQ(local.code.value_or(QString()), QStringLiteral("SUBSCRIPTION_EXPIRED"));
    m_store->setCompanyBlocked(m_company, false, "", "");
    const auto state = waitTask(authTwo.refreshCompanyAccessStateFromServer());
    ASSERT_TRUE(state.has_value());
    EXPECT_FALSE(state->isBlocked);

    // Announcements published with the admin command reach the device with their time.
    server::Announcement news;
    news.title = "Nouvelle version";
    news.body = "Mise à jour disponible.";
    news.publishedAt = "2026-12-14T12:00:00.000Z";
    m_store->addAnnouncement(news);
    AnnouncementsService announcements(two.preferences, two.client);
    const auto items = waitTask(announcements.fetchAnnouncements());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, QStringLiteral("Nouvelle version"));
    EXPECT_EQ(items[0].body, QStringLiteral("Mise à jour disponible."));
    ASSERT_TRUE(items[0].publishedAt.has_value());
    EXPECT_EQ(items[0].publishedAt->toUTC().toString(Qt::ISODateWithMs),
              QStringLiteral("2026-12-14T12:00:00.000Z"));

    // Logging out revokes the token on the service.
    const std::optional<QString> token = one.secrets.token;
    ASSERT_TRUE(token.has_value());
    waitTask(authOne.logout());
    EXPECT_FALSE(m_store->findSession(server::tokenDigest(token->toStdString())).has_value());
}

}  // namespace
}  // namespace zivora::testing
