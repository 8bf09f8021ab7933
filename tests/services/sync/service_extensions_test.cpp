// Additions a service may or may not take (barcode, credit limit): nothing the device holds
// is lost or pushed to a service that does not name them.
#include "services/service_extensions.h"
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "services/sync_service.h"
#include "support/service_fixture.h"

#include <gtest/gtest.h>

using namespace zivora;
using namespace zivora::testing;

namespace {

constexpr const char* kPush = "/api/v1/sync/push";
constexpr const char* kPull = "/api/v1/sync/pull";

class ServiceExtensionsTest : public ServiceFixture {
protected:
    ServiceExtensionsTest() { storeLogin(QStringLiteral("tok-ext")); }

    SQLite::Database& db() { return database().database(); }

    void product(const char* id, const char* name, RowMap barcode, int synced = 0) {
        sql::insertRow(db(), "produits",
                       obj({{"id", id},
                            {"nom", name},
                            {"prix_achat", 80.0},
                            {"prix_vente", 100.0},
                            {"quantite_stock", 10},
                            {"created_at", "2026-12-14T09:00:00.000"},
                            {"updated_at", "2026-12-14T09:00:00.000"},
                            {"is_synced", synced},
                            {"code_barre", std::move(barcode)}}));
    }
    void client(const char* id, RowMap limit) {
        sql::insertRow(db(), "clients",
                       obj({{"id", id},
                            {"nom", "Jean"},
                            {"telephone", "3700 0000"},
                            {"plafond_credit", std::move(limit)}}));
    }
    RowMap value(const std::string& sqlText) {
        return sql::queryOne(db(), sqlText).begin().value();
    }
    // The rows of `table` pushed since the requests were last cleared, by id.
    std::map<std::string, RowMap> pushedRows(const char* table) {
        std::map<std::string, RowMap> out;
        // Every push since the requests were last cleared, the latest version of a row
        // kept: a device without a cursor pulls first, so rows a pull marks go up in
        // the run's first push.
        for (const auto& request : server.requests()) {
            if (request.path != kPush) continue;
            const RowMap body = request.json();
            for (const RowMap& row : body["data"][table]) out[row["id"].get<std::string>()] = row;
        }
        return out;
    }
    int pushCount() {
        int n = 0;
        for (const auto& r : server.requests()) n += r.path == kPush ? 1 : 0;
        return n;
    }
    // A push answer acknowledging every flagged row it names, with the list given.
    static FakeReply pushAnswer(RowMap extensions, RowMap synced = RowMap::object()) {
        RowMap body = obj({{"ok", true}, {"push_changes_only", true}, {"synced_ids", synced}});
        if (!extensions.is_null()) body["extensions"] = std::move(extensions);
        return FakeReply::json(200, body);
    }
    static FakeReply pullAnswer(RowMap data, RowMap extensions) {
        RowMap body = obj({{"ok", true}, {"data", std::move(data)}, {"push_changes_only", true}});
        if (!extensions.is_null()) body["extensions"] = std::move(extensions);
        return FakeReply::json(200, body);
    }
    SyncResult run(SyncService& s) { return waitTask(s.syncPendingData()); }
};

TEST_F(ServiceExtensionsTest, AServiceWithoutTheListGetsNeitherColumnAndTheValuesStay) {
    product("p1", "Riz", "3017620422003");
    client("c1", 5000.0);
    server.on("POST", kPush,
              pushAnswer(nullptr, obj({{"produits", RowMap::array({"p1"})},
                                       {"clients", RowMap::array({"c1"})}})));
    server.on("GET", kPull, pullAnswer(RowMap::object(), nullptr));
    SyncService sync(database(), prefs(), api, authService, net);
    run(sync);

    const auto products = pushedRows("produits");
    ASSERT_EQ(products.count("p1"), 1u);
    EXPECT_FALSE(products.at("p1").contains("code_barre"));
    EXPECT_EQ(products.at("p1")["nom"], "Riz");
    const auto clients = pushedRows("clients");
    ASSERT_EQ(clients.count("c1"), 1u);
    EXPECT_FALSE(clients.at("c1").contains("plafond_credit"));
    // Acknowledged as pushed, and the local values kept.
    EXPECT_EQ(value("SELECT is_synced FROM produits WHERE id = 'p1'"), 1);
    EXPECT_EQ(value("SELECT code_barre FROM produits WHERE id = 'p1'"), "3017620422003");
    EXPECT_EQ(value("SELECT plafond_credit FROM clients WHERE id = 'c1'"), 5000.0);
    EXPECT_FALSE(sync.extensions().takes(u"code_barre"));
}

TEST_F(ServiceExtensionsTest, ANameNewlyAnnouncedSendsTheRowsHoldingItInTheSameRun) {
    product("p1", "Riz", "3017620422003");
    product("p2", "Huile", nullptr);
    client("c1", 5000.0);
    client("c2", nullptr);
    // First run: the answers name nothing; everything is acknowledged.
    server.on("POST", kPush,
              pushAnswer(nullptr, obj({{"produits", RowMap::array({"p1", "p2"})},
                                       {"clients", RowMap::array({"c1", "c2"})}})));
    server.on("GET", kPull, pullAnswer(RowMap::object(), nullptr));
    SyncService sync(database(), prefs(), api, authService, net);
    run(sync);
    ASSERT_EQ(value("SELECT COUNT(*) FROM produits WHERE is_synced = 0"), 0);
    ASSERT_EQ(sync.countPendingPushRows(), 0);

    // The service learns both: its answer names them, and the rows holding a value go up
    // in the same run, their columns included.
    server.clearRequests();
    const RowMap both = RowMap::array({"code_barre", "plafond_credit"});
    server.on("POST", kPush,
              pushAnswer(both, obj({{"produits", RowMap::array({"p1"})},
                                    {"clients", RowMap::array({"c1"})}})));
    server.on("GET", kPull, pullAnswer(RowMap::object(), both));
    run(sync);
    EXPECT_TRUE(sync.extensions().takes(u"code_barre"));
    EXPECT_TRUE(sync.extensions().takes(u"plafond_credit"));
    EXPECT_EQ(pushCount(), 2);
    const auto products = pushedRows("produits");
    ASSERT_EQ(products.size(), 1u);
    EXPECT_EQ(products.at("p1")["code_barre"], "3017620422003");
    const auto clients = pushedRows("clients");
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients.at("c1")["plafond_credit"], 5000.0);
    EXPECT_EQ(sync.countPendingPushRows(), 0);

    // Known already: nothing is marked again.
    server.clearRequests();
    run(sync);
    EXPECT_EQ(pushCount(), 1);
    EXPECT_TRUE(pushedRows("produits").empty());
}

TEST_F(ServiceExtensionsTest, APulledRowWithoutTheColumnKeepsTheLocalValue) {
    product("p1", "Riz", "3017620422003", 1);
    client("c1", 5000.0);
    client("c2", 800.0);
    const RowMap serviceProduct = obj({{"id", "p1"},
                                       {"nom", "Riz long"},
                                       {"prix_achat", 80.0},
                                       {"prix_vente", 120.0},
                                       {"quantite_stock", 10},
                                       {"created_at", "2026-12-14T09:00:00.000"},
                                       {"updated_at", "2026-12-14T10:00:00.000"},
                                       {"is_synced", 1}});
    struct Case {
        const char* label;
        RowMap extensions;  // the answers' list
        RowMap c2Limit;     // what the pulled c2 carries (absent when null object)
        RowMap expectedC2;
    };
    const Case cases[] = {
        {"service without the additions", nullptr, RowMap::object(), 800.0},
        {"service that takes them, row stored before",
         RowMap::array({"code_barre", "plafond_credit"}), RowMap::object(), 800.0},
        // A value the service holds is the service's, a null one too.
        {"service that sends the column", RowMap::array({"code_barre", "plafond_credit"}), 2500.0,
         2500.0},
        {"service that clears it", RowMap::array({"code_barre", "plafond_credit"}), nullptr,
         nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        // Nothing local waits to be sent, and the list is the case's before the run.
        ServiceExtensions(prefs(), server.baseUrl())
            .readAnswer(obj({{"extensions", k.extensions}}));
        sql::execute(db(), "UPDATE clients SET plafond_credit = 800 WHERE id = 'c2'");
        sql::execute(db(), "UPDATE produits SET is_synced = 1");
        sql::execute(db(), "DELETE FROM sync_change_log WHERE seq > 0");
        RowMap c2 = obj({{"id", "c2"}, {"nom", "Paul"}, {"telephone", "3800 0000"}});
        if (!k.c2Limit.is_object()) c2["plafond_credit"] = k.c2Limit;
        server.on("POST", kPush, pushAnswer(k.extensions));
        server.on("GET", kPull,
                  pullAnswer(obj({{"produits", RowMap::array({serviceProduct})},
                                  {"clients", RowMap::array({obj({{"id", "c1"},
                                                                  {"nom", "Jean B."},
                                                                  {"telephone", "3700 0000"}}),
                                                             c2})}}),
                             k.extensions));
        prefs().remove(prefkeys::lastSyncAt);
        SyncService sync(database(), prefs(), api, authService, net);
        run(sync);
        EXPECT_EQ(value("SELECT nom FROM produits WHERE id = 'p1'"), "Riz long");
        EXPECT_EQ(value("SELECT code_barre FROM produits WHERE id = 'p1'"), "3017620422003");
        EXPECT_EQ(value("SELECT nom FROM clients WHERE id = 'c1'"), "Jean B.");
        EXPECT_EQ(value("SELECT plafond_credit FROM clients WHERE id = 'c1'"), 5000.0);
        EXPECT_EQ(value("SELECT plafond_credit FROM clients WHERE id = 'c2'"), k.expectedC2);
    }
}

TEST_F(ServiceExtensionsTest, TheListIsForgottenForAnotherServiceAddressOrCompany) {
    ServiceExtensions here(prefs(), QStringLiteral("http://127.0.0.1:1"));
    EXPECT_TRUE(here.readAnswer(obj({{"extensions", RowMap::array({"code_barre", 3})}})) ==
                QStringList{QStringLiteral("code_barre")});
    EXPECT_TRUE(here.takes(u"code_barre"));
    EXPECT_FALSE(here.takes(u"plafond_credit"));
    EXPECT_EQ(here.columnsToHold("clients"), std::vector<std::string>{"plafond_credit"});
    EXPECT_TRUE(here.columnsToHold("produits").empty());
    // Survives a restart (a new object on the same preferences).
    EXPECT_TRUE(
        ServiceExtensions(prefs(), QStringLiteral("http://127.0.0.1:1")).takes(u"code_barre"));
    EXPECT_FALSE(ServiceExtensions(prefs(), QStringLiteral("http://autre:1")).takes(u"code_barre"));
    prefs().setInt(prefkeys::localSqliteCompanyId, 8);
    EXPECT_FALSE(here.takes(u"code_barre"));
    // A name already held is not new; an answer without the list takes none.
    prefs().setInt(prefkeys::localSqliteCompanyId, 7);
    EXPECT_TRUE(here.readAnswer(obj({{"extensions", RowMap::array({"code_barre"})}})).isEmpty());
    EXPECT_TRUE(here.readAnswer(obj({{"ok", true}})).isEmpty());
    EXPECT_FALSE(here.takes(u"code_barre"));
}

}  // namespace

// Another till's sessions reach a device that never turned them on: the file gets the
// till's tables and the sales' column while the synchronisation runs, and a sale pulled
// afterwards keeps its session whether the service sends it or not.
TEST_F(ServiceExtensionsTest, TheTillsTablesArriveWithTheirFirstRowsAndSalesKeepTheirSession) {
    const auto sale = [](RowMap session) {
        RowMap row = obj({{"id", "v1"},
                          {"type", "COMPTANT"},
                          {"total", 650.0},
                          {"montant_paye", 650.0},
                          {"solde_restant", 0.0},
                          {"date", "2026-12-14T10:00:00.000"},
                          {"is_synced", 1}});
        if (!session.is_object()) row["session_id"] = std::move(session);
        return row;
    };
    const RowMap session = obj({{"id", "s1"},
                                {"appareil_id", "till-b"},
                                {"appareil_nom", "Caisse B"},
                                {"ouverte_par", "Jo"},
                                {"ouverte_le", "2026-12-14T08:00:00.000"},
                                {"fond_caisse", 500.0},
                                {"statut", "OUVERTE"},
                                {"updated_at", "2026-12-14T08:00:00.000"},
                                {"proprietaire_id", 7},
                                {"is_synced", 1}});
    const RowMap taken = RowMap::array({"sessions_caisse"});
    SyncService sync(database(), prefs(), api, authService, net);
    // The sales' columns are read while the file has no session column.
    server.on("POST", kPush, pushAnswer(taken));
    server.on("GET", kPull,
              pullAnswer(obj({{"ventes", RowMap::array({sale(RowMap::object())})}}), taken));
    run(sync);
    ASSERT_FALSE(sql::tableExists(db(), "sessions_caisse"));

    server.on("GET", kPull,
              pullAnswer(obj({{"ventes", RowMap::array({sale("s1")})},
                              {"sessions_caisse", RowMap::array({session})}}),
                         taken));
    run(sync);
    EXPECT_EQ(value("SELECT appareil_nom FROM sessions_caisse WHERE id = 's1'"), "Caisse B");
    EXPECT_EQ(value("SELECT session_id FROM ventes WHERE id = 'v1'"), "s1");

    server.on("GET", kPull,
              pullAnswer(obj({{"ventes", RowMap::array({sale(RowMap::object())})}}), taken));
    run(sync);
    EXPECT_EQ(value("SELECT session_id FROM ventes WHERE id = 'v1'"), "s1");
    EXPECT_EQ(sync.countPendingPushRows(), 0);
}
