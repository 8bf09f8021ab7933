// The client against the reference web service (zivora-server), over real HTTP on
// 127.0.0.1. Skipped when the server was not built (Windows).
#include "core/errors.h"
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "services/announcements_service.h"
#include "services/auth_service.h"
#include "services/stored_token.h"
#include "services/sync_service.h"
#include "support/fake_connectivity.h"
#include "support/fake_secret_store.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

using namespace zivora;
using namespace zivora::testing;

namespace {

const QString kPasswordA = QStringLiteral("mot de passe A 2025");
const QString kPasswordB = QStringLiteral("mot de passe B 2025");

QString serverBinary() {
    const QString fromEnv = qEnvironmentVariable("ZIVORA_SERVER_BINARY");
    if (!fromEnv.isEmpty()) return fromEnv;
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../server/zivora-server"));
}

class ServiceE2eTest : public EnvTest {
protected:
    void SetUp() override {
        if (!QFileInfo(serverBinary()).isExecutable())
            GTEST_SKIP() << "zivora-server not built at " << serverBinary().toStdString();
        m_data = env.path(QStringLiteral("server"));
        admin({"init", "--company", "Boutique Soleil", "--admin", "marie@soleil.ht"},
              {"ZIVORA_ADMIN_PASSWORD", kPasswordA});
        admin({"init", "--company", "Quincaillerie Lune", "--admin", "jean@lune.ht"},
              {"ZIVORA_ADMIN_PASSWORD", kPasswordB});

        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        m_port = probe.serverPort();
        probe.close();
        m_server.setProgram(serverBinary());
        m_server.setArguments({QStringLiteral("serve"), QStringLiteral("--data"), m_data,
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
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000)) m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    // Runs one administration command of the server on its data folder.
    void admin(std::initializer_list<const char*> args,
               std::pair<const char*, QString> envVar = {nullptr, QString()}) {
        QProcess process;
        QStringList list;
        auto it = args.begin();
        list << QString::fromUtf8(*it++) << QStringLiteral("--data") << m_data;
        for (; it != args.end(); ++it) list << QString::fromUtf8(*it);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (envVar.first) environment.insert(QString::fromLatin1(envVar.first), envVar.second);
        process.setProcessEnvironment(environment);
        process.start(serverBinary(), list);
        ASSERT_TRUE(process.waitForFinished(30000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    SQLite::Database& db() { return env.database().database(); }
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
    QProcess m_server;
    QString m_data;
    quint16 m_port = 0;
};

TEST_F(ServiceE2eTest, LoginSyncRoundTripAnnouncementsBlockAndCompanyChange) {
    PreferenceStore& prefs = env.preferences();
    AppDatabase& database = env.database();
    StoredToken token(prefs, secrets);
    ServiceClient client(baseUrl(), token);
    AuthService auth(prefs, token, database, client);
    const AuthUser user = waitTask(auth.login(QStringLiteral(" marie@soleil.ht "), kPasswordA));
    EXPECT_GT(user.companyId, 0);
    EXPECT_EQ(user.companyName, QStringLiteral("Boutique Soleil"));
    EXPECT_EQ(auth.getRole(), QStringLiteral("admin"));

    // A wrong password is refused with the service's own message.
    {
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

    // Offline sale, then push: every pending row acknowledged.
    recordOfflineSale();
    SyncService sync(database, prefs, client, auth, net);
    EXPECT_EQ(sync.countPendingPushRows(), 4);
    const SyncResult first = waitTask(sync.syncPendingData());
    EXPECT_EQ(first.pushed, 4);
    EXPECT_EQ(sync.countPendingPushRows(), 0);
    const auto lastSync = env.preferences().getString(prefkeys::lastSyncAt);
    ASSERT_TRUE(lastSync && !lastSync->isEmpty());

    // An incremental sync with the stored cursor works (the since value is accepted).
    EXPECT_NO_THROW(waitTask(sync.syncPendingData()));

    // A second device of the same company: a fresh database pulls everything back.
    env.database().resetDatabase();
    env.preferences().remove(prefkeys::lastSyncAt);
    SyncService device2(database, prefs, client, auth, net);
    const SyncResult pulled = waitTask(device2.syncPendingData());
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
    EXPECT_EQ(count("SELECT COUNT(*) FROM produits"), 0);
    EXPECT_FALSE(env.preferences().contains(prefkeys::lastSyncAt));
    EXPECT_NE(QString::number(*env.preferences().getInt(prefkeys::localSqliteCompanyId)),
              companyBefore);
    const SyncResult otherCompany =
        waitTask(SyncService(database, prefs, client, auth, net).syncPendingData());
    EXPECT_EQ(otherCompany.pulled, 0);  // nothing of the first company leaks
}

}  // namespace
