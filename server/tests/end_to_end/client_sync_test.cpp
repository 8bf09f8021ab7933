// The real application services against the real service over loopback HTTP: two devices
// of one shop, each with its own database, preferences and token.
#include "http_server.h"
#include "service_api.h"
#include "sqlite_store.h"

#include "data/database/app_database.h"
#include "data/database/sql.h"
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

#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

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

    // Serves again with these options; `before` sees each request before it is answered.
    void restart(server::ApiOptions options,
                 std::function<void(const server::HttpRequest&)> before) {
        m_http.reset();
        options.hashCost = HashCost::minimum();
        m_api = std::make_unique<server::ServiceApi>(*m_store, options);
        server::HttpServerOptions http;
        http.port = 0;
        auto* api = m_api.get();
        m_http = std::make_unique<server::HttpServer>(
            http, [api, before = std::move(before)](const server::HttpRequest& r) {
                before(r);
                return api->handle(r);
            });
        m_http->start();
        m_baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(m_http->port());
    }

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

// A till with a history pushes it in several parts (its lines by five, the service's parts
// by seven rows) while another till pushes between two of them. Its next synchronisations
// bring back none of its own rows, only the other till's; the other till gets everything.
TEST_F(ClientSyncEndToEnd, AFirstSyncInPartsNeverBringsBackWhatTheTillPushedItself) {
    std::atomic<int> pushes{0};
    std::function<void()> betweenParts;
    server::ApiOptions options;
    options.pushPartRows = 7;
    restart(options, [&](const server::HttpRequest& r) {
        if (r.path == "/api/v1/sync/push" && ++pushes == 2 && betweenParts) betweenParts();
    });
    Device one(m_baseUrl);
    Device two(m_baseUrl);
    waitTask(one.auth.login(QStringLiteral("marie"), QStringLiteral("mot-de-passe-marie")));
    waitTask(two.auth.login(QStringLiteral("jean"), QStringLiteral("mot-de-passe-jean")));
    EXPECT_EQ(waitTask(two.sync.syncPendingData()).pulled, 0);

    one.inventory.addOrIncreaseProduct(QStringLiteral("Riz"), 50, 100, 100);
    one.inventory.addOrIncreaseProduct(QStringLiteral("Huile"), 200, 300, 100);
    const auto products = one.inventory.listProducts();
    for (int i = 0; i < 12; ++i)
        one.sales.sellCash({SaleInputItem{products.at(i % 2).id, 1, std::nullopt}});
    one.sync.setLoggedRowsPerPush(5);

    // The other till's client goes in through the service between the first till's parts.
    const QString twoToken = two.secrets.token.value_or(QString());
    betweenParts = [&] {
        server::HttpRequest r;
        r.method = "POST";
        r.path = "/api/v1/sync/push";
        r.headers["authorization"] = "Bearer " + twoToken.toStdString();
        r.headers["content-type"] = "application/json";
        r.body =
            nlohmann::json{
                {"device_id", "autre"},
                {"data",
                 {{"clients",
                   {{{"id", "c-jean"}, {"nom", "Client de Jean"}, {"telephone", "3700 0000"}}}}}}}
                .dump();
        EXPECT_EQ(m_api->handle(r).status, 200);
    };
    pushes = 0;
    const SyncResult first = waitTask(one.sync.syncPendingData());
    EXPECT_GE(pushes.load(), 3);  // twelve lines by five: three pushes
    EXPECT_EQ(first.pulled, 0);
    EXPECT_EQ(one.sync.countPendingPushRows(), 0);

    // Only the other till's client comes down, once.
    const SyncResult next = waitTask(one.sync.syncPendingData());
    EXPECT_EQ(next.pulled, 1);
    EXPECT_EQ(sql::queryOne(one.database.database(), "SELECT nom FROM clients WHERE id = ?",
                            {RowMap("c-jean")})
                  .value("nom", std::string()),
              "Client de Jean");
    EXPECT_EQ(waitTask(one.sync.syncPendingData()).pulled, 0);

    // The other till gets the whole history.
    waitTask(two.sync.syncPendingData());
    EXPECT_EQ(two.sales.listSales().size(), 12u);
    EXPECT_EQ(sql::queryOne(two.database.database(), "SELECT COUNT(*) AS n FROM vente_details")
                  .value("n", 0),
              12);
    const auto stock = two.inventory.listProducts();
    ASSERT_EQ(stock.size(), 2u);
    EXPECT_EQ(stock[0].quantiteStock + stock[1].quantiteStock, 188);
}

}  // namespace
}  // namespace zivora::testing
