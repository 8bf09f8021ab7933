#include "services/sync_service.h"
#include "core/errors.h"
#include "data/database/app_database.h"
#include "data/database/schema.h"
#include "data/database/sql.h"
#include "support/notice_log.h"
#include "support/service_fixture.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace zivora;
using namespace zivora::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kPush = "/api/v1/sync/push";
constexpr const char* kPull = "/api/v1/sync/pull";

class SyncServiceTest : public ServiceFixture {
protected:
    SyncServiceTest() { storeLogin(QStringLiteral("tok-sync")); }

    SyncService service() { return SyncService(database(), prefs(), api, authService, net); }
    SQLite::Database& db() { return env.database().database(); }

    void insert(const char* table, const RowMap& row) { sql::insertRow(db(), table, row); }

    void product(const char* id, const char* name, int synced = 0) {
        insert("produits", obj({{"id", id},
                                {"nom", name},
                                {"prix_achat", 80.0},
                                {"prix_vente", 100.0},
                                {"quantite_stock", 10},
                                {"created_at", "2025-03-07T09:00:00.000"},
                                {"updated_at", "2025-03-07T09:00:00.000"},
                                {"is_synced", synced}}));
    }

    // A sale with one line, one payment and (for credit) a client debt.
    void sale(const char* id, int synced, bool withDebt = false) {
        insert("ventes", obj({{"id", id},
                              {"type", withDebt ? "CREDIT" : "COMPTANT"},
                              {"total", 200.0},
                              {"montant_paye", 200.0},
                              {"solde_restant", 0.0},
                              {"date", "2025-03-07T14:05:09.000"},
                              {"is_synced", synced}}));
        const std::string sid(id);
        insert("vente_details", obj({{"id", "d-" + sid},
                                     {"vente_id", sid},
                                     {"produit_id", "p1"},
                                     {"quantite", 2},
                                     {"prix_unitaire", 100.0}}));
        insert("vente_paiements", obj({{"id", "pay-" + sid},
                                       {"vente_id", sid},
                                       {"payment_method", "cash"},
                                       {"montant", 200.0},
                                       {"is_synced", synced}}));
        if (withDebt)
            insert("dettes_clients", obj({{"id", "debt-" + sid},
                                          {"client_id", "c1"},
                                          {"vente_id", sid},
                                          {"description", "Vente"},
                                          {"montant_total", 200.0},
                                          {"montant_paye", 0.0},
                                          {"solde_restant", 200.0},
                                          {"date", "2025-03-07T14:05:09.000"},
                                          {"is_synced", synced}}));
    }

    std::int64_t count(const std::string& sqlText, const sql::Params& params = {}) {
        const RowMap row = sql::queryOne(db(), sqlText, params);
        return row.begin().value().get<std::int64_t>();
    }

    std::int64_t syncedFlag(const char* table, const char* id) {
        return count(std::string("SELECT is_synced FROM ") + table + " WHERE id = ?", {RowMap(id)});
    }

    static FakeReply okPush(RowMap extra = RowMap::object()) {
        RowMap body = obj({{"ok", true}});
        for (auto& [k, v] : extra.items()) body[k] = v;
        return FakeReply::json(200, body);
    }
    static FakeReply okPull(RowMap extra = RowMap::object()) { return okPush(std::move(extra)); }

    SyncResult run(SyncService& s, bool full = false) { return waitTask(s.syncPendingData(full)); }

    // errorText of the failure of one synchronisation.
    QString failure(SyncService& s) {
        try {
            waitTask(s.syncPendingData());
        } catch (const std::exception& e) {
            return errorText(e);
        }
        return QStringLiteral("<no failure>");
    }
};

TEST_F(SyncServiceTest, OfflineSaleIsPushedAcknowledgedAndPulledRowsLand) {
    product("p1", "Riz");
    insert("clients", obj({{"id", "c1"}, {"nom", "Jean"}, {"telephone", "3700"}}));
    sale("v1", 0, true);
    sale("v-old", 1);
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("2025-03-07T10:00:00Z"));

    server.on("POST", kPush,
              okPush(obj({{"synced_ids", obj({{"produits", RowMap::array({"p1"})},
                                              {"ventes", RowMap::array({"v1"})},
                                              {"vente_paiements", RowMap::array({"pay-v1"})},
                                              {"dettes_clients", RowMap::array({"debt-v1"})},
                                              {"clients", RowMap::array({"c1"})}})},
                          {"server_time", "push-time"}})));
    RowMap pulledProduct = obj({{"id", "p2"},
                                {"nom", "Huile"},
                                {"prix_achat", 150},
                                {"prix_vente", 200},
                                {"quantite_stock", 4},
                                {"created_at", "a"},
                                {"updated_at", "b"},
                                {"is_synced", 1},
                                {"couleur", "jaune"}});
    server.on(
        "GET", kPull,
        okPull(obj(
            {{"data",
              obj({{"produits", RowMap::array({pulledProduct, obj({{"nom", "sans id"}}),
                                               RowMap("pas un objet")})},
                   {"clients", RowMap::array({obj(
                                   {{"id", "c2"}, {"nom", "Rose"}, {"telephone", "3800"}})})}})},
             {"server_time", "2025-03-07T15:00:00.000Z"}})));

    SyncService s = service();
    const SyncResult result = run(s);
    EXPECT_EQ(result.pushed, 4);
    EXPECT_EQ(result.pulled, 2);

    // The push: token, device label, the nine tables in order, pending rows only
    // for flagged tables, every row with its columns in table order.
    ASSERT_EQ(server.requestsTo(kPush).size(), 1u);
    const RecordedRequest push = server.requestsTo(kPush)[0];
    EXPECT_EQ(push.header("Authorization"), QByteArray("Bearer tok-sync"));
    EXPECT_EQ(push.header("Content-Type"), QByteArray("application/json"));
    const RowMap body = push.json();
    EXPECT_EQ(body["device_id"], SyncService::kDeviceId);
    std::vector<std::string> tables;
    for (const auto& [k, v] : body["data"].items()) tables.push_back(k);
    EXPECT_EQ(tables, schema::syncedTables());
    ASSERT_EQ(body["data"]["ventes"].size(), 1u);
    EXPECT_EQ(body["data"]["ventes"][0]["id"], "v1");
    EXPECT_EQ(body["data"]["vente_details"].size(), 2u);  // unflagged: whole table
    const RowMap& pushedProduct = body["data"]["produits"][0];
    std::vector<std::string> keys;
    for (const auto& [k, v] : pushedProduct.items()) keys.push_back(k);
    EXPECT_EQ(keys, sql::tableColumns(db(), "produits"));
    EXPECT_EQ(pushedProduct["is_synced"], 0);
    EXPECT_EQ(pushedProduct["prix_vente"], 100.0);
    EXPECT_TRUE(pushedProduct["unite"].is_null());

    // Acknowledged rows are synchronised; the pull is incremental from the stored time.
    EXPECT_EQ(syncedFlag("produits", "p1"), 1);
    EXPECT_EQ(syncedFlag("ventes", "v1"), 1);
    EXPECT_EQ(syncedFlag("vente_paiements", "pay-v1"), 1);
    EXPECT_EQ(syncedFlag("dettes_clients", "debt-v1"), 1);
    const RecordedRequest pull = server.requestsTo(kPull).at(0);
    EXPECT_EQ(pull.method, "GET");
    EXPECT_EQ(pull.target, "/api/v1/sync/pull?since=2025-03-07T10%3A00%3A00Z");
    EXPECT_EQ(pull.header("Authorization"), QByteArray("Bearer tok-sync"));

    // Pulled rows land without unknown keys; the row without id is skipped.
    const RowMap p2 = sql::queryOne(db(), "SELECT * FROM produits WHERE id = 'p2'");
    ASSERT_TRUE(p2.is_object());
    EXPECT_EQ(p2["nom"], "Huile");
    EXPECT_EQ(p2["is_synced"], 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM produits"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients WHERE id = 'c2'"), 1);
    EXPECT_EQ(prefs().getString(prefkeys::lastSyncAt), QStringLiteral("2025-03-07T15:00:00.000Z"));
    EXPECT_EQ(s.countPendingPushRows(), 0);
}

TEST_F(SyncServiceTest, PulledRowWithoutSyncFlagStaysPendingAndValuesKeepTheirKinds) {
    product("p1", "Riz", 1);
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("t0"));
    server.on("POST", kPush, okPush());
    server.on(
        "GET", kPull,
        okPull(obj(
            {{"data", obj({{"produits", RowMap::array({obj({{"id", "p3"},
                                                            {"nom", "Savon"},
                                                            {"prix_achat", 1.5},
                                                            {"prix_vente", 2},
                                                            {"quantite_stock", 7},
                                                            {"unite", obj({{"k", "v"}})},
                                                            {"promo_group", RowMap::array({1, 2})},
                                                            {"created_at", "a"},
                                                            {"updated_at", "b"}})})}})},
             {"server_time", "t1"}})));
    SyncService s = service();
    EXPECT_EQ(run(s).pulled, 1);
    const RowMap p3 = sql::queryOne(db(), "SELECT * FROM produits WHERE id = 'p3'");
    EXPECT_EQ(p3["is_synced"], 0);
    EXPECT_EQ(p3["prix_achat"], 1.5);
    EXPECT_EQ(p3["quantite_stock"], 7);
    EXPECT_EQ(p3["unite"], R"({"k":"v"})");
    EXPECT_EQ(p3["promo_group"], "[1,2]");
    EXPECT_EQ(s.countPendingPushRows(), 1);
}

TEST_F(SyncServiceTest, PullModeAndSinceEncoding) {
    server.on("POST", kPush, okPush());
    server.on("GET", kPull, okPull());
    SyncService s = service();

    // A fresh database pulls in full even with a stored time.
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("2025-03-07 14:05:09+01:00"));
    run(s);
    EXPECT_EQ(server.requestsTo(kPull).back().target, "/api/v1/sync/pull");

    // With data: incremental, the time form-encoded.
    product("p1", "Riz");
    run(s);
    EXPECT_EQ(server.requestsTo(kPull).back().target,
              "/api/v1/sync/pull?since=2025-03-07+14%3A05%3A09%2B01%3A00");

    // Forced, or without (or with an empty) stored time: full.
    run(s, true);
    EXPECT_EQ(server.requestsTo(kPull).back().target, "/api/v1/sync/pull");
    prefs().setString(prefkeys::lastSyncAt, QString());
    run(s);
    EXPECT_EQ(server.requestsTo(kPull).back().target, "/api/v1/sync/pull");
}

TEST_F(SyncServiceTest, FailureCombinationsGiveTheirTexts) {
    struct Case {
        const char* label;
        FakeReply push;
        FakeReply pull;
        QString expected;  // "" = success
    };
    const std::vector<Case> cases = {
        {"push ok, pull refused with message", okPush(),
         FakeReply::json(500, obj({{"ok", false}, {"message", "Base indisponible"}})),
         QStringLiteral("Exception: Base indisponible")},
        {"push ok, pull ok false", okPush(), FakeReply::json(200, obj({{"ok", false}})),
         QStringLiteral("Exception: Echec pull sync")},
        {"both refused",
         FakeReply::json(422, obj({{"ok", false}, {"message", "Donnees invalides"}})),
         FakeReply::json(500, obj({{"ok", false}})),
         QStringLiteral("Exception: Push et pull ont echoue. Push: Exception: Donnees invalides ; "
                        "Pull: Echec pull sync")},
        {"push without message, pull with", FakeReply::json(500, obj({{"ok", false}})),
         FakeReply::json(500, obj({{"ok", false}, {"message", "Maintenance"}})),
         QStringLiteral("Exception: Push et pull ont echoue. Push: Exception: Echec push sync ; "
                        "Pull: Maintenance")},
        {"push refused, pull ok", FakeReply::json(500, obj({{"ok", false}})), okPull(), QString()},
        {"push dropped, pull ok", FakeReply::dropped(), okPull(), QString()},
        {"push not json, pull ok", FakeReply::raw(200, "text/html", "<html>"), okPull(), QString()},
    };
    product("p1", "Riz");
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("before"));
    for (const Case& k : cases) {
        server.enqueue("POST", kPush, k.push);
        server.enqueue("GET", kPull, k.pull);
        SyncService s = service();
        if (k.expected.isEmpty()) {
            EXPECT_NO_THROW(run(s)) << k.label;
        } else {
            EXPECT_EQ(failure(s), k.expected) << k.label;
        }
        EXPECT_EQ(prefs().getString(prefkeys::lastSyncAt), QStringLiteral("before")) << k.label;
        EXPECT_EQ(syncedFlag("produits", "p1"), 0) << k.label;
    }
}

TEST_F(SyncServiceTest, PullTransportAndFormatFailuresAreTheirOwnErrors) {
    ServiceClient::setInactivityLimit(200ms);
    product("p1", "Riz");
    server.on("POST", kPush,
              okPush(obj({{"synced_ids", obj({{"produits", RowMap::array({"p1"})}})}})));
    SyncService s = service();

    server.enqueue("GET", kPull, FakeReply::raw(200, "text/html", "<html>502</html>"));
    EXPECT_THROW(run(s), ResponseFormatError);
    EXPECT_EQ(syncedFlag("produits", "p1"), 1);  // push effects stay

    // Qt resends once on a connection closed before any answer: drop both.
    server.enqueue("GET", kPull, FakeReply::dropped());
    server.enqueue("GET", kPull, FakeReply::dropped());
    EXPECT_THROW(run(s), TransportError);

    // Accepted and never answered: the synchronisation still ends.
    server.enqueue("GET", kPull, FakeReply::silent());
    try {
        run(s);
        ADD_FAILURE() << "sync kept running";
    } catch (const TransportError& e) {
        EXPECT_TRUE(e.timedOut());
    }

    // A silent push only costs the push.
    server.enqueue("POST", kPush, FakeReply::silent());
    server.enqueue("GET", kPull, okPull(obj({{"server_time", "t9"}})));
    EXPECT_EQ(run(s).pushed, 0);
    EXPECT_EQ(prefs().getString(prefkeys::lastSyncAt), QStringLiteral("t9"));
    EXPECT_FALSE(prefs().getString(prefkeys::lastSyncAt) == QStringLiteral("before"));
}

TEST_F(SyncServiceTest, ForbiddenAnswersBlockTheCompanyLocally) {
    AuthService& auth = authService;
    SyncService s = service();

    server.enqueue("POST", kPush,
                   FakeReply::json(403, obj({{"ok", false},
                                             {"message", "Abonnement expiré"},
                                             {"code", "subscription_expired"}})));
    server.enqueue("GET", kPull, okPull());
    EXPECT_NO_THROW(run(s));
    EXPECT_EQ(auth.getLocalCompanyAccessState(),
              (CompanyAccessState{true, QStringLiteral("Abonnement expiré"),
                                  QStringLiteral("subscription_expired")}));

    auth.setLocalCompanyBlocked(false);
    server.enqueue("POST", kPush, okPush());
    server.enqueue("GET", kPull, FakeReply::raw(403, "text/plain", "Forbidden"));
    EXPECT_THROW(run(s), ResponseFormatError);
    EXPECT_EQ(auth.getLocalCompanyAccessState(),
              (CompanyAccessState{true, QStringLiteral("Entreprise suspendue."), std::nullopt}));

    server.enqueue("POST", kPush, okPush());
    server.enqueue("GET", kPull,
                   FakeReply::json(403, obj({{"ok", false}, {"message", ""}, {"code", "x"}})));
    EXPECT_EQ(failure(s), QStringLiteral("Exception: "));
    EXPECT_EQ(
        auth.getLocalCompanyAccessState(),
        (CompanyAccessState{true, QStringLiteral("Entreprise suspendue."), QStringLiteral("x")}));
}

TEST_F(SyncServiceTest, AcknowledgementsTouchOnlyFlaggedTablesAndSplitLongLists) {
    insert("clients", obj({{"id", "c1"}, {"nom", "Jean"}, {"telephone", "1"}}));
    product("p-keep", "Garder");
    // A low parameter cap shows the split with a small list.
    sqlite3_limit(db().getHandle(), SQLITE_LIMIT_VARIABLE_NUMBER, 50);
    RowMap ids = RowMap::array();
    for (int i = 0; i < 120; ++i) {
        const std::string id = "m" + std::to_string(i);
        insert("mouvements_stock", obj({{"id", id},
                                        {"produit_id", "p-keep"},
                                        {"type", "SORTIE"},
                                        {"quantite", 1},
                                        {"date", "d"}}));
        ids.push_back(id);
    }
    insert("mouvements_stock", obj({{"id", "42"},
                                    {"produit_id", "p-keep"},
                                    {"type", "ENTREE"},
                                    {"quantite", 1},
                                    {"date", "d"}}));
    ids.push_back(42);  // numbers are matched by their text form

    server.on("POST", kPush,
              okPush(obj({{"synced_ids", obj({{"mouvements_stock", ids},
                                              {"ventes", RowMap::array()},
                                              {"clients", RowMap::array({"c1"})},
                                              {"app_access_guard", RowMap::array({1})},
                                              {"inconnue", RowMap::array({"x"})}})}})));
    server.on("GET", kPull, okPull());
    SyncService s = service();
    EXPECT_EQ(run(s).pushed, 121);
    EXPECT_EQ(count("SELECT COUNT(*) FROM mouvements_stock WHERE is_synced = 1"), 121);
    EXPECT_EQ(syncedFlag("produits", "p-keep"), 0);
    EXPECT_EQ(s.countPendingPushRows(), 1);
}

TEST_F(SyncServiceTest, StaleDataOverwritesLocalRowsAsSynchronised) {
    product("p1", "Riz");
    sale("v1", 0);
    insert("clients", obj({{"id", "c1"}, {"nom", "Jean"}, {"telephone", "1"}}));
    server.on(
        "POST", kPush,
        okPush(obj(
            {{"synced_ids", obj({{"produits", RowMap::array({"p1"})}})},
             {"stale_data",
              obj({{"produits", RowMap::array({obj({{"id", "p1"},
                                                    {"nom", "Riz long"},
                                                    {"prix_achat", 90},
                                                    {"prix_vente", 120},
                                                    {"quantite_stock", 8},
                                                    {"created_at", "a"},
                                                    {"updated_at", "b"},
                                                    {"is_synced", 0},
                                                    {"obsolete", true}})})},
                   {"clients",
                    RowMap::array({obj({{"id", "c1"}, {"nom", "Jean B."}, {"telephone", "2"}})})},
                   {"ventes", RowMap::array({obj({{"type", "X"}})})},
                   {"nulle_part", RowMap::array({obj({{"id", "z"}})})}})}})));
    server.on("GET", kPull, okPull());
    SyncService s = service();
    const SyncResult result = run(s);
    EXPECT_EQ(result.pushed, 1);
    EXPECT_EQ(result.pulled, 0);
    const RowMap p1 =
        sql::queryOne(db(), "SELECT nom, prix_vente, is_synced FROM produits WHERE id = 'p1'");
    EXPECT_EQ(p1["nom"], "Riz long");
    EXPECT_EQ(p1["is_synced"], 1);
    EXPECT_EQ(sql::queryOne(db(), "SELECT nom FROM clients WHERE id = 'c1'")["nom"], "Jean B.");
    EXPECT_EQ(syncedFlag("ventes", "v1"), 0);
}

TEST_F(SyncServiceTest, FullPullRemovesSynchronisedSalesTheServiceNoLongerHas) {
    product("p1", "Riz", 1);
    insert("clients", obj({{"id", "c1"}, {"nom", "Jean"}, {"telephone", "1"}}));
    sale("kept", 1, true);
    sale("gone", 1, true);
    sale("pending", 0, true);
    server.on("POST", kPush, okPush());
    server.on("GET", kPull,
              okPull(obj({{"data", obj({{"ventes", RowMap::array({obj({{"id", "kept"},
                                                                       {"type", "CREDIT"},
                                                                       {"total", 200},
                                                                       {"montant_paye", 200},
                                                                       {"solde_restant", 0},
                                                                       {"date", "d"},
                                                                       {"is_synced", 1}})})}})}})));
    SyncService s = service();
    const SyncResult result = run(s, true);
    EXPECT_EQ(result.pulled, 2);  // one row written + one sale removed
    EXPECT_EQ(count("SELECT COUNT(*) FROM ventes WHERE id = 'gone'"), 0);
    for (const char* table : {"vente_details", "vente_paiements", "dettes_clients"}) {
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE vente_id = 'gone'"),
                  0)
            << table;
        EXPECT_EQ(
            count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE vente_id = 'pending'"), 1)
            << table;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM ventes"), 2);
    EXPECT_EQ(count("SELECT quantite_stock FROM produits WHERE id = 'p1'"), 10);

    // Without any "ventes" list every synchronised sale goes; pending ones stay.
    server.on("GET", kPull, okPull(obj({{"data", obj({{"produits", RowMap::array()}})}})));
    EXPECT_EQ(run(s, true).pulled, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ventes"), 1);

    // An incremental pull never removes anything.
    sale("other", 1);
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("t"));
    EXPECT_EQ(run(s).pulled, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ventes"), 2);
}

TEST_F(SyncServiceTest, MalformedVentesListNeverWipesSales) {
    product("p1", "Riz", 1);
    sale("v1", 1);
    server.on("POST", kPush, okPush());
    server.on("GET", kPull, okPull(obj({{"data", obj({{"ventes", "oups"}})}})));
    SyncService s = service();
    EXPECT_THROW(run(s, true), ResponseFormatError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ventes"), 1);
}

TEST_F(SyncServiceTest, DeletionsRemoveRowsAndSalesWithTheirChildren) {
    product("p1", "Riz", 1);
    product("p2", "Sel", 1);
    insert("clients", obj({{"id", "c1"}, {"nom", "Jean"}, {"telephone", "1"}}));
    sale("v1", 1, true);
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("t"));
    RowMap deletions = RowMap::array({
        obj({{"table", "ventes"}, {"id", "v1"}}),
        obj({{"table", "produits"}, {"id", "p2"}}),
        obj({{"table", "produits"}, {"id", "absent"}}),  // counted though nothing existed
        obj({{"table", "produits"}, {"id", ""}}),        // skipped
        obj({{"table", "produits"}}),                    // skipped
        obj({{"table", "pas_une_table"}, {"id", "x"}}),  // skipped
        obj({{"table", "produits\"; DROP TABLE clients; --"}, {"id", "p1"}}),  // skipped
        RowMap("pas un objet"),
    });
    server.on("POST", kPush, okPush());
    server.on("GET", kPull, okPull(obj({{"deletions", deletions}})));
    SyncService s = service();
    EXPECT_EQ(run(s).pulled, 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ventes"), 0);
    for (const char* table : {"vente_details", "vente_paiements", "dettes_clients"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    EXPECT_EQ(count("SELECT COUNT(*) FROM produits"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), 1);
}

TEST_F(SyncServiceTest, ServiceTableNamesAreUsedOnlyForLocalTables) {
    product("p1", "Riz", 1);
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("t"));
    server.on("POST", kPush, okPush());
    server.on("GET", kPull,
              okPull(obj({{"data",
                           obj({{"produits\" (id) VALUES ('x'); DROP TABLE clients; --",
                                 RowMap::array({obj({{"id", "x"}})})},
                                {"sqlite_master", RowMap::array({obj({{"name", "x"}, {"id", 1}})})},
                                {"inconnue", RowMap::array({obj({{"id", "y"}})})}})}})));
    SyncService s = service();
    EXPECT_EQ(run(s).pulled, 0);
    EXPECT_TRUE(sql::tableExists(db(), "clients"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM produits"), 1);
}

TEST_F(SyncServiceTest, ColumnSetsAreCachedPerServiceObject) {
    product("p1", "Riz", 1);
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("t"));
    server.on("POST", kPush, okPush());
    server.on(
        "GET", kPull,
        okPull(obj(
            {{"data", obj({{"notes", RowMap::array({obj({{"id", "n1"}, {"texte", "a"}})})}})}})));
    SyncService first = service();
    EXPECT_EQ(run(first).pulled, 0);  // no such table yet
    db().exec("CREATE TABLE notes (id TEXT PRIMARY KEY, texte TEXT)");
    EXPECT_EQ(run(first).pulled, 0);  // this object still knows "notes" as absent
    SyncService second = service();
    EXPECT_EQ(run(second).pulled, 1);
}

TEST_F(SyncServiceTest, ServerTimeComesFromThePullElseFromThePush) {
    product("p1", "Riz", 1);
    SyncService s = service();
    server.enqueue("POST", kPush, okPush(obj({{"server_time", "push-1"}})));
    server.enqueue("GET", kPull, okPull());
    run(s);
    EXPECT_EQ(prefs().getString(prefkeys::lastSyncAt), QStringLiteral("push-1"));

    server.enqueue("POST", kPush, okPush(obj({{"server_time", "push-2"}})));
    server.enqueue("GET", kPull, okPull(obj({{"server_time", "pull-2"}})));
    run(s);
    EXPECT_EQ(prefs().getString(prefkeys::lastSyncAt), QStringLiteral("pull-2"));

    server.enqueue("POST", kPush, okPush());
    server.enqueue("GET", kPull, okPull(obj({{"server_time", ""}})));
    run(s);
    EXPECT_EQ(prefs().getString(prefkeys::lastSyncAt), QStringLiteral("pull-2"));

    server.enqueue("POST", kPush, okPush());
    server.enqueue("GET", kPull, okPull(obj({{"server_time", 1741359909}})));
    run(s);
    EXPECT_EQ(prefs().getString(prefkeys::lastSyncAt), QStringLiteral("1741359909"));
}

TEST_F(SyncServiceTest, ProductWithTheSameNameFromTheServiceReplacesTheLocalOne) {
    product("local-id", "Riz");
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("t"));
    server.on("POST", kPush, okPush());
    server.on(
        "GET", kPull,
        okPull(obj({{"data", obj({{"produits", RowMap::array({obj({{"id", "server-id"},
                                                                   {"nom", "Riz"},
                                                                   {"prix_achat", 1},
                                                                   {"prix_vente", 2},
                                                                   {"quantite_stock", 3},
                                                                   {"created_at", "a"},
                                                                   {"updated_at", "b"}})})}})}})));
    SyncService s = service();
    run(s);
    EXPECT_EQ(count("SELECT COUNT(*) FROM produits"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM produits WHERE id = 'server-id'"), 1);
}

TEST_F(SyncServiceTest, LargePullsLandInBatchesAndAFailureKeepsWhatWasCommitted) {
    product("p0", "Base", 1);
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("t0"));
    auto clients = [](int n, int brokenAt) {
        RowMap rows = RowMap::array();
        for (int i = 0; i < n; ++i) {
            RowMap row =
                obj({{"id", "c" + std::to_string(i)}, {"nom", "Client"}, {"telephone", "1"}});
            if (i == brokenAt) row["nom"] = nullptr;  // NOT NULL refuses it
            rows.push_back(row);
        }
        return rows;
    };
    server.on("POST", kPush, okPush());
    server.enqueue(
        "GET", kPull,
        okPull(obj({{"data", obj({{"clients", clients(1200, -1)}})}, {"server_time", "t1"}})));
    SyncService s = service();
    EXPECT_EQ(run(s).pulled, 1200);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), 1200);

    db().exec("DELETE FROM clients");
    server.enqueue(
        "GET", kPull,
        okPull(obj({{"data", obj({{"clients", clients(1200, 700)}})}, {"server_time", "t2"}})));
    EXPECT_THROW(run(s), SQLite::Exception);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), 500);  // the first batch stays
    EXPECT_EQ(prefs().getString(prefkeys::lastSyncAt), QStringLiteral("t1"));
}

TEST_F(SyncServiceTest, NothingLandsWhenAnotherCompanyLoggedInDuringTheRequest) {
    product("p0", "Base", 1);
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("t0"));
    server.on("POST", kPush, okPush());
    server.setHandler([this](const RecordedRequest&) {
        // What a login to another company does while the pull is in flight.
        env.database().resetDatabase();
        env.preferences().remove(prefkeys::lastSyncAt);
        env.preferences().setInt(prefkeys::localSqliteCompanyId, 99);
        return okPull(obj(
            {{"data", obj({{"clients", RowMap::array({obj(
                                           {{"id", "c1"}, {"nom", "A"}, {"telephone", "1"}})})}})},
             {"server_time", "t-old-company"}}));
    });
    SyncService s = service();
    EXPECT_EQ(failure(s),
              QStringLiteral(
                  "Exception: Synchronisation interrompue : l’entreprise connectée a changé."));
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), 0);
    EXPECT_FALSE(prefs().contains(prefkeys::lastSyncAt));
}

TEST_F(SyncServiceTest, WithoutTokenNothingIsSent) {
    secrets.token.reset();
    prefs().remove(prefkeys::authToken);
    SyncService s = service();
    EXPECT_EQ(failure(s), QStringLiteral("Exception: Utilisateur non connecte."));
    EXPECT_FALSE(waitTask(s.syncIfOnline()));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SyncServiceTest, QuietSyncRunsOnlyOnlineAndNeverThrows) {
    server.on("POST", kPush, okPush());
    server.on("GET", kPull, okPull());
    SyncService s = service();

    net.kinds = {ConnectionKind::vpn, ConnectionKind::bluetooth};
    EXPECT_FALSE(s.isOnline());
    EXPECT_FALSE(waitTask(s.syncIfOnline()));
    EXPECT_TRUE(server.requests().empty());

    net.kinds = {ConnectionKind::ethernet};
    EXPECT_TRUE(waitTask(s.syncIfOnline()));
    EXPECT_EQ(server.requests().size(), 2u);
    // One read of the credential store, however many requests need the token.
    EXPECT_EQ(secrets.reads, 1);
    EXPECT_TRUE(waitTask(s.syncIfOnline()));
    EXPECT_EQ(secrets.reads, 1);
    for (const RecordedRequest& r : server.requests())
        EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer tok-sync"));

    server.on("GET", kPull, FakeReply::json(500, obj({{"ok", false}})));
    EXPECT_FALSE(waitTask(s.syncIfOnline()));
    server.on("GET", kPull, FakeReply::dropped());
    EXPECT_FALSE(waitTask(s.syncIfOnline()));
}

TEST_F(SyncServiceTest, WrittenRowsAreAnnouncedOnceAfterTheirBatchesCommit) {
    product("p1", "Riz", 1);
    sale("v1", 1, true);
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("t"));
    SQLite::Database reader(env.database().getDatabaseFilePath().toStdString(),
                            SQLite::OPEN_READONLY);
    std::vector<qint64> clientsSeen;
    NoticeLog notices(env.notices(), [&] {
        clientsSeen.push_back(reader.execAndGet("SELECT COUNT(*) FROM clients").getInt64());
    });
    SyncService s = service();

    // Nothing received: nothing to announce.
    server.enqueue("POST", kPush, okPush());
    server.enqueue("GET", kPull, okPull());
    run(s);
    EXPECT_TRUE(notices.seen.empty());

    // Stale rows of the push, pulled rows and deletions: one notice for the run.
    server.enqueue(
        "POST", kPush,
        okPush(obj(
            {{"stale_data", obj({{"produits", RowMap::array({obj({{"id", "p1"},
                                                                  {"nom", "Riz blanc"},
                                                                  {"prix_achat", 80.0},
                                                                  {"prix_vente", 100.0},
                                                                  {"quantite_stock", 9},
                                                                  {"created_at", "a"},
                                                                  {"updated_at", "b"}})})}})}})));
    server.enqueue(
        "GET", kPull,
        okPull(obj(
            {{"data",
              obj({{"clients", RowMap::array({obj(
                                   {{"id", "c2"}, {"nom", "Rose"}, {"telephone", "3800"}})})}})},
             {"deletions", RowMap::array({obj({{"table", "ventes"}, {"id", "v1"}})})}})));
    run(s);
    EXPECT_EQ(notices.seen, std::vector<DataChanges>({DataChange::products | DataChange::clients |
                                                      DataChange::sales | DataChange::debts}));
    EXPECT_EQ(clientsSeen, std::vector<qint64>({1}));

    // A failed pull still announces what the push had already written.
    notices.seen.clear();
    server.enqueue(
        "POST", kPush,
        okPush(obj(
            {{"stale_data",
              obj({{"clients", RowMap::array({obj(
                                   {{"id", "c3"}, {"nom", "Paul"}, {"telephone", "1"}})})}})}})));
    server.enqueue("GET", kPull, FakeReply::json(500, obj({{"ok", false}})));
    EXPECT_THROW(run(s), AppException);
    EXPECT_EQ(notices.seen, std::vector<DataChanges>({DataChange::clients}));
}

TEST_F(SyncServiceTest, PendingRowsAreCountedOverTheSixFlaggedTables) {
    SyncService s = service();
    EXPECT_EQ(s.countPendingPushRows(), 0);
    product("p1", "Riz");
    product("p2", "Sel", 1);
    insert("clients", obj({{"id", "c1"}, {"nom", "Jean"}, {"telephone", "1"}}));
    sale("v1", 0, true);  // sale + payment + client debt pending; the line has no flag
    insert("fournisseurs", obj({{"id", "f1"}, {"nom", "Grossiste"}, {"telephone", "1"}}));
    insert("dettes_fournisseurs", obj({{"id", "df1"},
                                       {"fournisseur_id", "f1"},
                                       {"description", "x"},
                                       {"type", "CREDIT"},
                                       {"montant_total", 1},
                                       {"montant_paye", 0},
                                       {"solde_restant", 1},
                                       {"date", "d"}}));
    insert("mouvements_stock", obj({{"id", "m1"},
                                    {"produit_id", "p1"},
                                    {"type", "SORTIE"},
                                    {"quantite", 1},
                                    {"date", "d"},
                                    {"is_synced", 1}}));
    EXPECT_EQ(s.countPendingPushRows(), 5);
}

}  // namespace
