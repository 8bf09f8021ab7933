// SyncService against the reference service through a proxy that drops, stalls and
// cuts connections at random (fixed seed), with sales recorded between 30 syncs:
// after one clean sync every sale is on the service exactly once, with its lines,
// payments, debts and movements, and the service's stock is the device's.
#include "data/database/app_database.h"
#include "data/database/schema.h"
#include "data/database/sql.h"
#include "data/preferences/preference_store.h"
#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"
#include "services/auth_service.h"
#include "services/stored_token.h"
#include "services/sync_service.h"
#include "support/fake_connectivity.h"
#include "support/fake_secret_store.h"
#include "support/reference_service.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>

using namespace zivora;
using namespace zivora::testing;
using namespace std::chrono_literals;

namespace {

const QString kPassword = QStringLiteral("mot de passe 2025 fautes");

// Forwards each connection to the service, or (as the seeded dice say) drops it,
// stalls it, or cuts the request or the answer part-way.
class FaultProxy : public QObject {
public:
    enum Fault { pass, drop, stall, cutRequest, cutAnswer, kinds };

    FaultProxy(quint16 upstreamPort, unsigned seed) : m_upstreamPort(upstreamPort), m_dice(seed) {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = m_server.nextPendingConnection()) _pipe(client);
        });
    }

    QString baseUrl() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }
    int seen(Fault fault) const { return m_seen[fault]; }

private:
    struct Link {
        Fault fault = pass;
        QByteArray pending;  // from the client, not yet upstream
        bool held = false;
        qint64 answerLeft = 0;  // bytes of the answer still let through (cutAnswer)
        bool headersDone = false;
        QByteArray head;  // the request's headers, until they are whole
    };

    static QByteArray withConnectionClose(const QByteArray& headers) {
        QList<QByteArray> lines = headers.split('\n');
        lines.removeIf([](const QByteArray& line) {
            return line.trimmed().toLower().startsWith("connection:");
        });
        lines.insert(1, "Connection: close\r");
        return lines.join('\n');
    }

    void _pipe(QTcpSocket* client) {
        auto link = std::make_shared<Link>();
        const unsigned roll = m_dice() % 20;
        link->fault = roll < 8 ? pass : static_cast<Fault>(1 + (roll - 8) / 3);
        ++m_seen[link->fault];
        link->answerLeft = static_cast<qint64>(m_dice() % 400);
        const int stallMs = 200 + static_cast<int>(m_dice() % 2300);
        QPointer<QTcpSocket> upstream = new QTcpSocket(client);

        const auto flush = [link, upstream] {
            if (upstream && upstream->state() == QAbstractSocket::ConnectedState && !link->held) {
                upstream->write(link->pending);
                link->pending.clear();
            }
        };
        if (link->fault == stall) {
            link->held = true;
            QTimer::singleShot(stallMs, client, [link, flush] {
                link->held = false;
                flush();
            });
        }
        connect(client, &QTcpSocket::readyRead, client, [client, upstream, link, flush] {
            QByteArray bytes = client->readAll();
            if (link->fault == drop) {
                client->abort();
                return;
            }
            if (link->fault == cutRequest) {
                // Half of what came, then both sides go.
                if (upstream && upstream->state() == QAbstractSocket::ConnectedState) {
                    upstream->write(link->pending + bytes.left(bytes.size() / 2));
                    upstream->flush();
                    upstream->abort();
                }
                client->abort();
                return;
            }
            if (!link->headersDone) {
                // One request per connection, so that each one meets its own fault.
                link->head += bytes;
                const qsizetype end = link->head.indexOf("\r\n\r\n");
                if (end < 0) return;
                link->headersDone = true;
                bytes = withConnectionClose(link->head.left(end)) + link->head.mid(end);
            }
            link->pending += bytes;
            flush();
        });
        connect(upstream, &QTcpSocket::connected, client, flush);
        connect(upstream, &QTcpSocket::readyRead, client, [client, upstream, link] {
            QByteArray bytes = upstream->readAll();
            if (link->fault == cutAnswer) {
                // The service has done the work; its answer never arrives whole.
                client->write(bytes.left(link->answerLeft));
                client->flush();
                client->abort();
                return;
            }
            client->write(bytes);
        });
        connect(upstream, &QTcpSocket::disconnected, client,
                [client] { client->disconnectFromHost(); });
        connect(client, &QTcpSocket::disconnected, client, [client, upstream] {
            if (upstream) upstream->abort();
            client->deleteLater();
        });
        upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
    }

    QTcpServer m_server;
    quint16 m_upstreamPort;
    std::mt19937 m_dice;
    int m_seen[kinds] = {};
};

class SyncFaultTest : public EnvTest {
protected:
    ~SyncFaultTest() override { ServiceClient::setInactivityLimit({}); }

    void SetUp() override {
        if (!ReferenceService::isBuilt())
            GTEST_SKIP() << "zivora-server not built at "
                         << ReferenceService::binary().toStdString();
        ASSERT_NO_FATAL_FAILURE(
            m_service.admin({"init", "--company", "Boutique Soleil", "--admin", "marie@soleil.ht"},
                            {"ZIVORA_ADMIN_PASSWORD", kPassword}));
        ASSERT_NO_FATAL_FAILURE(m_service.start());
    }

    SQLite::Database& db() { return env.database().database(); }

    // Ids of a table on this device.
    std::set<std::string> localIds(const std::string& table) {
        std::set<std::string> ids;
        for (const RowMap& row : sql::query(db(), "SELECT id FROM " + table))
            ids.insert(row.at("id").get<std::string>());
        return ids;
    }

    MemorySecretStore secrets;
    FakeConnectivity net;
    ReferenceService m_service{env.path(QStringLiteral("server"))};
};

TEST_F(SyncFaultTest, ThirtySyncsThroughDropsStallsAndCutsLoseAndDoubleNoSale) {
    PreferenceStore& prefs = env.preferences();
    AppDatabase& database = env.database();
    StoredToken token(prefs, secrets);
    ServiceClient direct(m_service.baseUrl(), token);
    AuthService auth(prefs, token, database, direct);
    waitTask(auth.login(QStringLiteral("marie@soleil.ht"), kPassword));

    for (const auto& [id, name, price] :
         {std::tuple{"p-riz", "Riz 5 lb", 325.0}, std::tuple{"p-huile", "Huile 1 L", 450.0}})
        sql::insertRow(db(), "produits",
                       RowMap{{"id", id},
                              {"nom", name},
                              {"prix_achat", price / 2},
                              {"prix_vente", price},
                              {"quantite_stock", 1000},
                              {"created_at", "2025-03-07T09:00:00.000"},
                              {"updated_at", "2025-03-07T09:00:00.000"}});
    sql::insertRow(db(), "clients", RowMap{{"id", "c1"}, {"nom", "Jean"}, {"telephone", "3700"}});

    // A stall past this limit is a timed-out request; a shorter one only a slow one.
    ServiceClient::setInactivityLimit(1s);
    FaultProxy proxy(m_service.port(), 20250307);
    ServiceClient faulty(proxy.baseUrl(), token);
    PreferenceRoleProvider roles(prefs);
    SalesRepository sales(database, roles);
    SyncService sync(database, prefs, faulty, auth, net);

    std::mt19937 dice(7);
    int failed = 0;
    for (int round = 0; round < 30; ++round) {
        const int count = 1 + static_cast<int>(dice() % 2);
        for (int i = 0; i < count; ++i) {
            const std::vector<SaleInputItem> items{
                {QStringLiteral("p-riz"), 1 + static_cast<qint64>(dice() % 3), {}},
                {QStringLiteral("p-huile"), static_cast<qint64>(dice() % 2), {}}};
            if (dice() % 3 == 0)
                sales.sellCredit(items, QStringLiteral("c1"));
            else
                sales.sellCash(items, std::nullopt, QStringLiteral("cash"));
        }
        try {
            waitTask(sync.syncPendingData());
        } catch (const std::exception&) {
            ++failed;  // what failed stays pending here and goes up on a later run
        }
    }
    EXPECT_GT(failed, 0) << "the proxy never got in the way";
    for (int fault = FaultProxy::drop; fault < FaultProxy::kinds; ++fault)
        EXPECT_GT(proxy.seen(static_cast<FaultProxy::Fault>(fault)), 0) << "fault " << fault;

    // One clean run sends whatever is left.
    SyncService clean(database, prefs, direct, auth, net);
    waitTask(clean.syncPendingData());
    EXPECT_EQ(clean.countPendingPushRows(), 0);

    // What the service holds, as a new device of the shop would receive it.
    const RowMap answer = waitTask(direct.get(QStringLiteral("/api/v1/sync/pull"))).jsonObject();
    ASSERT_TRUE(answer.value("ok", false));
    const RowMap& data = answer.at("data");
    for (const std::string& table : schema::syncedTables()) {
        SCOPED_TRACE(table);
        std::multiset<std::string> onService;
        for (const RowMap& row : data.value(table, RowMap::array()))
            onService.insert(row.at("id").get<std::string>());
        const std::set<std::string> here = localIds(table);
        EXPECT_EQ(std::set<std::string>(onService.begin(), onService.end()), here);
        EXPECT_EQ(onService.size(), here.size()) << "a row twice on the service";
    }
    EXPECT_GT(localIds("ventes").size(), 30u);

    // Stock: the service's is the device's, and both are what the sales took.
    for (const RowMap& product : data.at("produits")) {
        const std::string id = product.at("id").get<std::string>();
        SCOPED_TRACE(id);
        const RowMap sold = sql::queryOne(
            db(), "SELECT COALESCE(SUM(quantite), 0) AS q FROM vente_details WHERE produit_id = ?",
            {RowMap(id)});
        const RowMap local = sql::queryOne(
            db(), "SELECT quantite_stock AS q FROM produits WHERE id = ?", {RowMap(id)});
        EXPECT_EQ(product.at("quantite_stock"), local.at("q"));
        EXPECT_EQ(local.at("q").get<qint64>(), 1000 - sold.at("q").get<qint64>());
    }
}

}  // namespace
