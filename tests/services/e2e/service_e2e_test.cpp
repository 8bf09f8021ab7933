// The client against the reference web service (zivora-server), over real HTTP on
// 127.0.0.1. Skipped when the server was not built (Windows).
#include "core/errors.h"
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"
#include "services/announcements_service.h"
#include "services/auth_service.h"
#include "services/stored_token.h"
#include "services/sync_service.h"
#include "support/fake_connectivity.h"
#include "support/fake_secret_store.h"
#include "support/holding_proxy.h"
#include "support/reference_service.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <SQLiteCpp/Transaction.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

using namespace zivora;
using namespace zivora::testing;

namespace {

const QString kPasswordA = QStringLiteral("mot de passe A 2025");
const QString kPasswordB = QStringLiteral("mot de passe B 2025");

// Each test starts with two companies created on the server's data folder, then a running server;
// m_port is read only after start() has succeeded.
class ServiceE2eTest : public EnvTest {
protected:
    void SetUp() override {
        if (!ReferenceService::isBuilt())
            GTEST_SKIP() << "zivora-server not built at "
                         << ReferenceService::binary().toStdString();
        // Both companies exist before the server starts, so the first test can log into the second
        // company later and check that nothing of the first one reaches it.
        admin({"init", "--company", "Boutique Soleil", "--admin", "marie@soleil.ht"},
              {"ZIVORA_ADMIN_PASSWORD", kPasswordA});
        admin({"init", "--company", "Quincaillerie Lune", "--admin", "jean@lune.ht"},
              {"ZIVORA_ADMIN_PASSWORD", kPasswordB});
        // If start() fails fatally, the assertion returns from SetUp and the test body does not
        // run against a missing server.
        ASSERT_NO_FATAL_FAILURE(m_service.start());
        m_port = m_service.port();
    }

    // Runs one administration command of the server on its data folder.
    void admin(std::initializer_list<const char*> args,
               std::pair<const char*, QString> envVar = {nullptr, QString()}) {
        // The helper returns void because gtest's ASSERT macros can only be used in functions that
        // return void; wrapping the call makes a fatal failure inside ReferenceService::admin
        // visible here.
        ASSERT_NO_FATAL_FAILURE(m_service.admin(args, std::move(envVar)));
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    SQLite::Database& db() { return env.database().database(); }
    // Reads the first column of the first row as a 64-bit integer, so it serves both COUNT(*)
    // queries and single-value reads such as quantite_stock.
    std::int64_t count(const std::string& sqlText) {
        return sql::queryOne(db(), sqlText).begin().value().get<std::int64_t>();
    }

    void recordOfflineSale() {
        sql::insertRow(db(), "produits",
                       RowMap{{"id", "p-riz"},
                              {"nom", "Riz 5 lb"},
                              {"prix_achat", 250.0},
                              {"prix_vente", 325.0},
                              {"quantite_stock", 9},
                              {"created_at", "2025-03-07T09:00:00.000"},
                              {"updated_at", "2025-03-07T14:05:09.000"}});
        sql::insertRow(db(), "ventes",
                       RowMap{{"id", "v-1"},
                              {"type", "COMPTANT"},
                              {"total", 325.0},
                              {"montant_paye", 325.0},
                              {"solde_restant", 0.0},
                              {"date", "2025-03-07T14:05:09.000"},
                              {"payment_method", "cash"}});
        sql::insertRow(db(), "vente_details",
                       RowMap{{"id", "d-1"},
                              {"vente_id", "v-1"},
                              {"produit_id", "p-riz"},
                              {"quantite", 1},
                              {"prix_unitaire", 325.0}});
        sql::insertRow(db(), "vente_paiements",
                       RowMap{{"id", "pay-1"},
                              {"vente_id", "v-1"},
                              {"payment_method", "cash"},
                              {"montant", 325.0}});
        sql::insertRow(db(), "mouvements_stock",
                       RowMap{{"id", "m-1"},
                              {"produit_id", "p-riz"},
                              {"type", "SORTIE"},
                              {"quantite", 1},
                              {"date", "2025-03-07T14:05:09.000"}});
    }

    MemorySecretStore secrets;
    FakeConnectivity net;
    // The server keeps its data in a folder inside the test environment; m_port stays 0 until
    // SetUp starts the server.
    ReferenceService m_service{env.path(QStringLiteral("server"))};
    quint16 m_port = 0;
};

TEST_F(ServiceE2eTest, LoginSyncRoundTripAnnouncementsBlockAndCompanyChange) {
    PreferenceStore& prefs = env.preferences();
    AppDatabase& database = env.database();
    StoredToken token(prefs, secrets);
    ServiceClient client(baseUrl(), token);
    AuthService auth(prefs, token, database, client);
    // The surrounding spaces in the email are part of the check: the login must still succeed and
    // return the first company.
    const AuthUser user = waitTask(auth.login(QStringLiteral(" marie@soleil.ht "), kPasswordA));
    EXPECT_GT(user.companyId, 0);
    EXPECT_EQ(user.companyName, QStringLiteral("Boutique Soleil"));
    EXPECT_EQ(auth.getRole(), QStringLiteral("admin"));

    // A wrong password is refused with the service's own message.
    {
        // A separate secret store, preferences file, token and client keep the refused login away
        // from the main session, while the database is shared.
        MemorySecretStore scratch;
        PreferenceStore scratchPrefs(env.path(QStringLiteral("scratch.ini")));
        StoredToken scratchToken(scratchPrefs, scratch);
        ServiceClient scratchClient(baseUrl(), scratchToken);
        AuthService wrong(scratchPrefs, scratchToken, database, scratchClient);
        try {
            waitTask(wrong.login(QStringLiteral("marie@soleil.ht"), QStringLiteral("faux")));
            ADD_FAILURE() << "wrong password accepted";
        } catch (const AppException& e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
    }

    // Offline sale, then push: every pending row acknowledged (the sale's line counts
    // as a row of its own).
    recordOfflineSale();
    SyncService sync(database, prefs, client, auth, net);
    EXPECT_EQ(sync.countPendingPushRows(), 5);
    const SyncResult first = waitTask(sync.syncPendingData());
    // Five rows are pending but four are reported pushed, and afterwards none remain pending.
    EXPECT_EQ(first.pushed, 4);
    EXPECT_EQ(sync.countPendingPushRows(), 0);
    // The stored lastSyncAt is the cursor the next sync sends, which is what the following
    // incremental sync exercises.
    const auto lastSync = env.preferences().getString(prefkeys::lastSyncAt);
    ASSERT_TRUE(lastSync && !lastSync->isEmpty());

    // An incremental sync with the stored cursor works (the since value is accepted).
    EXPECT_NO_THROW(waitTask(sync.syncPendingData()));

    // A second device of the same company: a fresh database pulls everything back.
    env.database().resetDatabase();
    // Removing the cursor together with the database reset makes the next sync behave like a new
    // device and pull everything.
    env.preferences().remove(prefkeys::lastSyncAt);
    SyncService device2(database, prefs, client, auth, net);
    const SyncResult pulled = waitTask(device2.syncPendingData());
    // At least five rows, because the pull may bring more than the rows recorded here.
    EXPECT_GE(pulled.pulled, 5);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ventes WHERE id = 'v-1'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vente_details WHERE vente_id = 'v-1'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM produits WHERE nom = 'Riz 5 lb'"), 1);

    // A sale deleted on the service goes away locally with its children.
    admin({"delete-row", "--company", "Boutique Soleil", "--table", "ventes", "--id", "v-1"});
    waitTask(device2.syncPendingData());
    EXPECT_EQ(count("SELECT COUNT(*) FROM ventes"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vente_paiements"), 0);

    // Announcements.
    admin({"announce", "--title", "Mise à jour", "--body", "Nouvelle version disponible."});
    AnnouncementsService announcements(prefs, client);
    const auto items = waitTask(announcements.fetchAnnouncements());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, QStringLiteral("Mise à jour"));
    // Nothing has been marked read in these preferences, so the single announcement counts as
    // unread.
    EXPECT_EQ(announcements.unreadCount(items), 1);

    // Blocking: the access state says so, and a sync marks the local guard.
    admin({"block", "--company", "Boutique Soleil", "--message", "Abonnement expiré", "--code",
           "EXPIRED"});
    const auto state = waitTask(auth.refreshCompanyAccessStateFromServer());
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(state->isBlocked);
    EXPECT_EQ(state->reason, QStringLiteral("Abonnement expiré"));
    auth.setLocalCompanyBlocked(false);
    EXPECT_THROW(waitTask(device2.syncPendingData()), AppException);
    EXPECT_TRUE(auth.getLocalCompanyAccessState().isBlocked);
    admin({"unblock", "--company", "Boutique Soleil"});

    // Logout revokes the session; another company wipes the local data.
    waitTask(auth.logout());
    EXPECT_FALSE(auth.isLoggedIn());
    const QString companyBefore = QString::number(user.companyId);
    waitTask(auth.login(QStringLiteral("jean@lune.ht"), kPasswordB));
    // Logging into another company wiped the local rows and the sync cursor.
    EXPECT_EQ(count("SELECT COUNT(*) FROM produits"), 0);
    EXPECT_FALSE(env.preferences().contains(prefkeys::lastSyncAt));
    EXPECT_NE(QString::number(*env.preferences().getInt(prefkeys::localSqliteCompanyId)),
              companyBefore);
    const SyncResult otherCompany =
        waitTask(SyncService(database, prefs, client, auth, net).syncPendingData());
    // The second company's first full pull brings back nothing, so no data of the first company
    // reaches it.
    EXPECT_EQ(otherCompany.pulled, 0);  // nothing of the first company leaks
}

TEST_F(ServiceE2eTest, SaleDuringAHeldPushOrPullReachesTheServiceOnTheNextSync) {
    PreferenceStore& prefs = env.preferences();
    AppDatabase& database = env.database();
    StoredToken token(prefs, secrets);
    // Requests pass through the proxy to the service; arm() below runs a sale while a chosen
    // request is held.
    HoldingProxy proxy(m_port);
    ServiceClient client(proxy.baseUrl(), token);
    AuthService auth(prefs, token, database, client);
    waitTask(auth.login(QStringLiteral("marie@soleil.ht"), kPasswordA));
    PreferenceRoleProvider roles(prefs);
    SalesRepository sales(database, roles);
    const auto sellOne = [&] { sales.sellCash({SaleInputItem{QStringLiteral("p-riz"), 1, {}}}); };
    // There is only one product, so this returns its stock.
    const auto stock = [&] { return count("SELECT quantite_stock FROM produits"); };
    sql::insertRow(db(), "produits",
                   RowMap{{"id", "p-riz"},
                          {"nom", "Riz 5 lb"},
                          {"prix_achat", 250.0},
                          {"prix_vente", 325.0},
                          {"quantite_stock", 100},
                          {"created_at", "2025-03-07T09:00:00.000"},
                          {"updated_at", "2025-03-07T09:00:00.000"}});
    SyncService sync(database, prefs, client, auth, net);
    // This first sync puts the product on the service before any sale refers to it.
    waitTask(sync.syncPendingData());

    struct Case {
        const char* label;
        QByteArray requestLine;
    };
    const Case cases[] = {{"push held", "POST /api/v1/sync/push "},
                          {"pull held", "GET /api/v1/sync/pull"}};
    // Each round makes two sales, one before the sync and one while its request is held, so the
    // stock goes 100, 98, 96.
    std::int64_t expected = 100;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        sellOne();
        proxy.arm(k.requestLine, sellOne);
        waitTask(sync.syncPendingData());
        expected -= 2;
        EXPECT_EQ(stock(), expected);
        // The sale made during the held request was not part of that push, so it is still pending
        // after the sync.
        EXPECT_GT(sync.countPendingPushRows(), 0);
        waitTask(sync.syncPendingData());
        // The stock does not move on the second sync: the device had already counted the held
        // sale, and the pull does not change it.
        EXPECT_EQ(stock(), expected);
        EXPECT_EQ(sync.countPendingPushRows(), 0);
    }

    // Another device of the company pulls the stock every sale left.
    database.resetDatabase();
    prefs.remove(prefkeys::lastSyncAt);
    waitTask(SyncService(database, prefs, client, auth, net).syncPendingData());
    // A fresh pull sees all four sales and the stock they left, 100 − 4 = 96.
    EXPECT_EQ(stock(), 96);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ventes"), 4);
}

// A device upgraded with a history longer than the service takes in one body, before
// it knows that the service takes changes only: it lands whole, in parts.
TEST_F(ServiceE2eTest, AFirstPushPastTheBodyLimitLandsInPartsWithNothingLostOrDoubled) {
    // The server restarts with a 1 MB body limit, so one push of the whole clients table would be
    // too large.
    m_service.stop();
    ASSERT_NO_FATAL_FAILURE(
        m_service.start({QStringLiteral("--max-body-mb"), QStringLiteral("1")}));
    m_port = m_service.port();
    PreferenceStore& prefs = env.preferences();
    AppDatabase& database = env.database();
    StoredToken token(prefs, secrets);
    ServiceClient client(baseUrl(), token);
    AuthService auth(prefs, token, database, client);
    waitTask(auth.login(QStringLiteral("marie@soleil.ht"), kPasswordA));

    // 6000 clients, each with a 180-character note in its name, make the table larger than the
    // limit.
    constexpr int kClients = 6000;
    const std::string note(180, 'x');
    {
        // A single transaction for all 6000 inserts, committed once.
        SQLite::Transaction tx(db());
        for (int c = 0; c < kClients; ++c)
            sql::insertRow(db(), "clients",
                           RowMap{{"id", "c-" + std::to_string(c)},
                                  {"nom", "Client " + std::to_string(c) + " " + note},
                                  {"telephone", "509"}});
        tx.commit();
    }
    // Whole, the table is past the limit: what an unknowing first push used to send.
    std::size_t wholeBytes = 0;
    // Summing the JSON size of every row shows that the table exceeds 1 MiB (1,048,576 bytes) when
    // sent whole.
    for (const RowMap& row : sql::query(db(), "SELECT * FROM clients"))
        wholeBytes += row.dump().size();
    ASSERT_GT(wholeBytes, 1024u * 1024u);

    SyncService sync(database, prefs, client, auth, net);
    // Twelve parts: ten go up in the first synchronisation, the rest in the next.
    sync.setLoggedRowsPerPush(500);
    EXPECT_EQ(sync.countPendingPushRows(), kClients);
    int syncs = 0;
    // The loop stops after at most 20 syncs, so a sync that never clears the pending rows cannot
    // loop forever.
    while (sync.countPendingPushRows() > 0 && syncs < 20) {
        ++syncs;
        EXPECT_NO_THROW(waitTask(sync.syncPendingData())) << "sync " << syncs;
    }
    EXPECT_EQ(sync.countPendingPushRows(), 0);
    // Exactly two syncs: ten parts in the first and the remaining two in the second.
    EXPECT_EQ(syncs, 2);

    // Another device of the company pulls each client once.
    database.resetDatabase();
    prefs.remove(prefkeys::lastSyncAt);
    waitTask(SyncService(database, prefs, client, auth, net).syncPendingData());
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), kClients);
    // The last client arrives exactly once, so no part was lost or sent twice.
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients WHERE nom LIKE 'Client 5999 %'"), 1);
}

}  // namespace
