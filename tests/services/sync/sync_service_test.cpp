/*
 * Exercises SyncService against a scripted fake HTTP server and a real SQLite database. Each test
 * seeds rows, scripts the answers of the push and pull endpoints, runs one or more
 * synchronisations to completion, then checks row flags, counts, the cursor stored under
 * prefkeys::lastSyncAt and the requests the server recorded. SyncServiceTest holds the seeding and
 * counting helpers and scripts answers per path. StoringServiceTest instead keeps every pushed row
 * and returns all of them on each pull, with one-shot hooks that change local data while a request
 * is held. Some tests loop over cases on one database, so later cases see what earlier ones left.
 */
#include "services/sync_service.h"
#include "core/errors.h"
#include "data/database/app_database.h"
#include "data/database/schema.h"
#include "data/database/sql.h"
#include "data/models/models.h"
#include "data/repositories/inventory_repository.h"
#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"
#include "support/notice_log.h"
#include "support/service_fixture.h"

#include <SQLiteCpp/Transaction.h>
#include <QDateTime>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace zivora;
using namespace zivora::testing;
using namespace std::chrono_literals;

namespace {

// Recorded requests are looked up by these exact paths. A request to any other path gets no
// scripted answer, so the paths must match what the service calls.
constexpr const char* kPush = "/api/v1/sync/push";
constexpr const char* kPull = "/api/v1/sync/pull";

// Base fixture. Rows are written straight into the tables through sql::insertRow, not through
// repositories, so each test decides exactly which rows carry is_synced = 0 and which tables are
// touched.
class SyncServiceTest : public ServiceFixture {
protected:
    // The header checks expect exactly "Bearer tok-sync". WithoutTokenNothingIsSent removes both
    // copies of this login to reach the logged-out path.
    SyncServiceTest() { storeLogin(QStringLiteral("tok-sync")); }

    // Each call builds a new SyncService over the same database, preferences, API client, auth
    // service and network probe. ColumnSetsAreCachedPerServiceObject depends on a second call
    // giving an object with a cache of its own.
    SyncService service() { return SyncService(database(), prefs(), api, authService, net); }
    SQLite::Database& db() { return env.database().database(); }

    // Columns the row leaves out take the table's defaults. In these tests, rows of flagged tables
    // inserted without is_synced are counted and pushed as pending.
    void insert(const char* table, const RowMap& row) { sql::insertRow(db(), table, row); }

    // Every seeded product holds a stock of 10 with prices 80 and 100. The push assertions read
    // back prix_vente 100.0 and a null unite. The default synced = 0 makes a plain call a pending
    // push row.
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
        // A sale of 200, paid in full: one line of two units at 100 and one cash payment of 200.
        // Only a credit sale also gets a client debt of 200 on client c1. The sale's flag is
        // copied to its payment and its debt.
        insert("ventes", obj({{"id", id},
                              {"type", withDebt ? "CREDIT" : "COMPTANT"},
                              {"total", 200.0},
                              {"montant_paye", 200.0},
                              {"solde_restant", 0.0},
                              {"date", "2025-03-07T14:05:09.000"},
                              {"is_synced", synced}}));
        // Child ids are the sale id behind the prefixes d-, pay- and debt-. That is how
        // acknowledgement lists such as pay-v1 and debt-v1 can name them.
        const std::string sid(id);
        // The line gets no is_synced key. vente_details is sent whole (two lines once v1 and v-old
        // exist) or through the change log, never by flag.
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
        // Only credit sales get a debt row, so tests that count dettes_clients per sale depend on
        // passing withDebt = true.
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

    // Takes the first column of the only row the query returns and reads it as an integer. The
    // query must return a row whose first value is an integer, as COUNT(*) and single-value
    // selects here do.
    std::int64_t count(const std::string& sqlText, const sql::Params& params = {}) {
        const RowMap row = sql::queryOne(db(), sqlText, params);
        return row.begin().value().get<std::int64_t>();
    }

    // The id is bound as a parameter. Only the table name is spliced into the SQL, and the callers
    // pass it as a literal.
    std::int64_t syncedFlag(const char* table, const char* id) {
        return count(std::string("SELECT is_synced FROM ") + table + " WHERE id = ?", {RowMap(id)});
    }

    // Starts from ok true and copies every extra key over it, so extras such as synced_ids,
    // stale_data, rejected or server_time go at the top level of the answer.
    static FakeReply okPush(RowMap extra = RowMap::object()) {
        RowMap body = obj({{"ok", true}});
        for (auto& [k, v] : extra.items()) body[k] = v;
        return FakeReply::json(200, body);
    }
    // Pull answers have the same shape as push answers: ok true plus extra top-level keys such as
    // data, deletions and server_time.
    static FakeReply okPull(RowMap extra = RowMap::object()) { return okPush(std::move(extra)); }

    // With full set, the pull is asked for in full whatever cursor is stored.
    SyncResult run(SyncService& s, bool full = false) { return waitTask(s.syncPendingData(full)); }

    // errorText of the failure of one synchronisation.
    QString failure(SyncService& s) {
        // Every std::exception goes through errorText, so format, transport and application errors
        // compare as plain text. The sentinel makes a run that unexpectedly succeeds fail any
        // equality check on its text.
        try {
            waitTask(s.syncPendingData());
        } catch (const std::exception& e) {
            return errorText(e);
        }
        return QStringLiteral("<no failure>");
    }
};

// Mixes a pending credit sale with an already synchronised cash sale. It shows which rows go up,
// how acknowledgements are counted and how pulled rows are filtered.
TEST_F(SyncServiceTest, OfflineSaleIsPushedAcknowledgedAndPulledRowsLand) {
    product("p1", "Riz");
    insert("clients", obj({{"id", "c1"}, {"nom", "Jean"}, {"telephone", "3700"}}));
    sale("v1", 0, true);
    sale("v-old", 1);
    // A stored cursor makes the pull incremental, so the pull target must carry it as since.
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("2025-03-07T10:00:00Z"));

    // Five ids are acknowledged, but clients has no sync flag, so only p1, v1, pay-v1 and debt-v1
    // change. That is why result.pushed is 4.
    server.on("POST", kPush,
              okPush(obj({{"synced_ids", obj({{"produits", RowMap::array({"p1"})},
                                              {"ventes", RowMap::array({"v1"})},
                                              {"vente_paiements", RowMap::array({"pay-v1"})},
                                              {"dettes_clients", RowMap::array({"debt-v1"})},
                                              {"clients", RowMap::array({"c1"})}})},
                          {"server_time", "push-time"}})));
    // couleur is not a column of produits. The row must still be stored, with that key dropped.
    RowMap pulledProduct = obj({{"id", "p2"},
                                {"nom", "Huile"},
                                {"prix_achat", 150},
                                {"prix_vente", 200},
                                {"quantite_stock", 4},
                                {"created_at", "a"},
                                {"updated_at", "b"},
                                {"is_synced", 1},
                                {"couleur", "jaune"}});
    // Of the three product entries, only p2 has an id and is an object. With c2 in clients, that
    // makes pulled 2.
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
    // Exactly one push was recorded, so index 0 is the push of this run.
    const RecordedRequest push = server.requestsTo(kPush)[0];
    EXPECT_EQ(push.header("Authorization"), QByteArray("Bearer tok-sync"));
    EXPECT_EQ(push.header("Content-Type"), QByteArray("application/json"));
    const RowMap body = push.json();
    EXPECT_EQ(body["device_id"], SyncService::kDeviceId);
    // The device's present in its own local form, which the service reads its times against.
    ASSERT_TRUE(body["device_time"].is_string());
    // The value depends on the clock, so it is only parsed, as ISO with milliseconds, to check its
    // form.
    const std::string deviceTime = body["device_time"];
    EXPECT_TRUE(
        QDateTime::fromString(QString::fromStdString(deviceTime), Qt::ISODateWithMs).isValid())
        << deviceTime;
    // Key order is compared with the schema list. Unflagged tables appear too, even when they hold
    // nothing pending.
    std::vector<std::string> tables;
    for (const auto& [k, v] : body["data"].items()) tables.push_back(k);
    EXPECT_EQ(tables, schema::syncedTables());
    ASSERT_EQ(body["data"]["ventes"].size(), 1u);
    EXPECT_EQ(body["data"]["ventes"][0]["id"], "v1");
    // Both sales' lines go up (d-v1 and d-v-old), although v-old is already synchronised, because
    // the table has no flag to filter on.
    EXPECT_EQ(body["data"]["vente_details"].size(), 2u);  // unflagged: whole table
    const RowMap& pushedProduct = body["data"]["produits"][0];
    // Keys are collected in the order the push sent them. The comparison therefore checks both the
    // set of columns and their order.
    std::vector<std::string> keys;
    for (const auto& [k, v] : pushedProduct.items()) keys.push_back(k);
    // Every local column but the barcode, which this service does not say it takes.
    std::vector<std::string> columns = sql::tableColumns(db(), "produits");
    std::erase(columns, "code_barre");
    EXPECT_EQ(keys, columns);
    // Values go up as stored before the acknowledgement: the flag still 0, the price as a real,
    // and unite, which product() never sets, as JSON null.
    EXPECT_EQ(pushedProduct["is_synced"], 0);
    EXPECT_EQ(pushedProduct["prix_vente"], 100.0);
    EXPECT_TRUE(pushedProduct["unite"].is_null());

    // Acknowledged rows are synchronised; the pull is incremental from the stored time.
    EXPECT_EQ(syncedFlag("produits", "p1"), 1);
    EXPECT_EQ(syncedFlag("ventes", "v1"), 1);
    EXPECT_EQ(syncedFlag("vente_paiements", "pay-v1"), 1);
    EXPECT_EQ(syncedFlag("dettes_clients", "debt-v1"), 1);
    // The pull came after the push, because a cursor was stored.
    const RecordedRequest pull = server.requestsTo(kPull).at(0);
    EXPECT_EQ(pull.method, "GET");
    // Form encoding of the cursor: each colon becomes %3A and the rest of the text is unchanged.
    EXPECT_EQ(pull.target, "/api/v1/sync/pull?since=2025-03-07T10%3A00%3A00Z");
    EXPECT_EQ(pull.header("Authorization"), QByteArray("Bearer tok-sync"));

    // Pulled rows land without unknown keys; the row without id is skipped.
    const RowMap p2 = sql::queryOne(db(), "SELECT * FROM produits WHERE id = 'p2'");
    ASSERT_TRUE(p2.is_object());
    EXPECT_EQ(p2["nom"], "Huile");
    // The pulled row said is_synced 1, and it lands with that flag.
    EXPECT_EQ(p2["is_synced"], 1);
    // p1 and p2 only: the entry without id and the string entry added nothing.
    EXPECT_EQ(count("SELECT COUNT(*) FROM produits"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients WHERE id = 'c2'"), 1);
    // The cursor takes the pull's server_time. The push's "push-time" is not used when the pull
    // gives one.
    EXPECT_EQ(prefs().getString(prefkeys::lastSyncAt), QStringLiteral("2025-03-07T15:00:00.000Z"));
    // After the acknowledgements and the whole-table push, nothing is left to send.
    EXPECT_EQ(s.countPendingPushRows(), 0);
}

// A pulled row that gives no is_synced is stored as pending and will go back up. Object and array
// values are stored as compact JSON text, while numbers keep their kind.
TEST_F(SyncServiceTest, PulledRowWithoutSyncFlagStaysPendingAndValuesKeepTheirKinds) {
    // p1 is already synchronised, so the only pending row afterwards is the pulled p3.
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
    // The pull answer has a server_time, so the run behaves like any incremental synchronisation.
    SyncService s = service();
    EXPECT_EQ(run(s).pulled, 1);
    const RowMap p3 = sql::queryOne(db(), "SELECT * FROM produits WHERE id = 'p3'");
    EXPECT_EQ(p3["is_synced"], 0);
    EXPECT_EQ(p3["prix_achat"], 1.5);
    EXPECT_EQ(p3["quantite_stock"], 7);
    // The object {"k":"v"} is stored as its JSON text with no spaces. The array [1,2] becomes
    // "[1,2]".
    EXPECT_EQ(p3["unite"], R"({"k":"v"})");
    EXPECT_EQ(p3["promo_group"], "[1,2]");
    // One pending row, p3, because its missing flag made it pending.
    EXPECT_EQ(s.countPendingPushRows(), 1);
}

// Decides between a full and an incremental pull, and checks how the stored time is written into
// the query string.
TEST_F(SyncServiceTest, PullModeAndSinceEncoding) {
    server.on("POST", kPush, okPush());
    server.on("GET", kPull, okPull());
    SyncService s = service();

    // A fresh database pulls in full even with a stored time.
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("2025-03-07 14:05:09+01:00"));
    // The database holds no product yet, so the target has no since although a time is stored.
    run(s);
    EXPECT_EQ(server.requestsTo(kPull).back().target, "/api/v1/sync/pull");

    // With data: incremental, the time form-encoded.
    product("p1", "Riz");
    run(s);
    // Form encoding turns the space into +, each colon into %3A and the offset's plus into %2B.
    // Without the last one, the offset would read back as a space.
    EXPECT_EQ(server.requestsTo(kPull).back().target,
              "/api/v1/sync/pull?since=2025-03-07+14%3A05%3A09%2B01%3A00");

    // Forced, or without (or with an empty) stored time: full.
    run(s, true);
    EXPECT_EQ(server.requestsTo(kPull).back().target, "/api/v1/sync/pull");
    // An empty string is treated like no stored time at all.
    prefs().setString(prefkeys::lastSyncAt, QString());
    run(s);
    EXPECT_EQ(server.requestsTo(kPull).back().target, "/api/v1/sync/pull");
}

// Pairs each push outcome with a pull outcome and checks the exact error text. All cases share one
// pending product and one cursor, which every case must leave as they were.
TEST_F(SyncServiceTest, FailureCombinationsGiveTheirTexts) {
    struct Case {
        const char* label;
        FakeReply push;
        FakeReply pull;
        QString expected;        // "" = success
        int pushAnswers = 1;     // Qt resends once on a connection closed before any answer
        bool startOnly = false;  // the rest is Qt's own wording
    };
    // When only the pull fails, its message is the text. When both fail, the two are joined: the
    // push part keeps its "Exception: " prefix and the pull part is the bare message. A refused
    // push fails the run even after a good pull. A 413 without JSON names its status, while a JSON
    // message is used as is.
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
        // A refused push fails the synchronisation even when the pull went well.
        {"push refused, pull ok", FakeReply::json(500, obj({{"ok", false}})), okPull(),
         QStringLiteral("Exception: Echec push sync")},
        {"push too large (error page), pull ok",
         FakeReply::raw(413, "text/html", "<html>Request Entity Too Large</html>"), okPull(),
         QStringLiteral("Exception: Echec push sync (HTTP 413)")},
        {"push too large (message), pull ok",
         FakeReply::json(413, obj({{"ok", false}, {"message", "Envoi trop volumineux"}})), okPull(),
         QStringLiteral("Exception: Envoi trop volumineux")},
        {"push dropped, pull ok", FakeReply::dropped(), okPull(),
         QStringLiteral("Connexion au service impossible : "), 2, true},
        {"push not json, pull ok", FakeReply::raw(200, "text/html", "<html>"), okPull(),
         QStringLiteral("Réponse du service illisible : le contenu n’est pas du JSON.")},
    };
    // p1 stays pending in every case: no push answer here acknowledges it, and the check at the
    // end of each case depends on that.
    product("p1", "Riz");
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("before"));
    for (const Case& k : cases) {
        // Queues as many push answers as the case expects requests. A leftover answer would
        // otherwise be served to the next case's push.
        for (int i = 0; i < k.pushAnswers; ++i) server.enqueue("POST", kPush, k.push);
        server.enqueue("GET", kPull, k.pull);
        SyncService s = service();
        if (k.expected.isEmpty()) {
            EXPECT_NO_THROW(run(s)) << k.label;
        } else if (k.startOnly) {
            // Only the start is compared where the rest of the text comes from Qt.
            EXPECT_TRUE(failure(s).startsWith(k.expected)) << k.label;
        } else {
            EXPECT_EQ(failure(s), k.expected) << k.label;
        }
        // No case changes the cursor. Pull failures leave it alone, and the successful pulls here
        // carry no server_time.
        EXPECT_EQ(prefs().getString(prefkeys::lastSyncAt), QStringLiteral("before")) << k.label;
        EXPECT_EQ(syncedFlag("produits", "p1"), 0) << k.label;
    }
}

// A push refused for its size fails the run, yet the pull's rows and its time are kept. With no
// cursor stored, the pull runs first.
TEST_F(SyncServiceTest, PushOverTheBodyLimitFailsButThePulledRowsStay) {
    sale("v1", 0);
    server.enqueue("POST", kPush,
                   FakeReply::raw(413, "text/html", "<html>Request Entity Too Large</html>"));
    server.enqueue(
        "GET", kPull,
        okPull(obj(
            {{"data",
              obj({{"clients", RowMap::array({obj(
                                   {{"id", "c2"}, {"nom", "Rose"}, {"telephone", "3800"}})})}})},
             {"server_time", "t1"}})));
    SyncService s = service();
    // The 413 answer is an HTML page, so the text falls back to the status.
    EXPECT_EQ(failure(s), QStringLiteral("Exception: Echec push sync (HTTP 413)"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients WHERE id = 'c2'"), 1);
    // The cursor is the time of the pull that ran before the failed push.
    EXPECT_EQ(prefs().getString(prefkeys::lastSyncAt), QStringLiteral("t1"));
    // Nothing left the device: the sale waits for the next push.
    EXPECT_EQ(syncedFlag("ventes", "v1"), 0);
    // One push request only: the refused push is not retried within the run.
    EXPECT_EQ(server.requestsTo(kPush).size(), 1u);
}

TEST_F(SyncServiceTest, PullTransportAndFormatFailuresAreTheirOwnErrors) {
    // A short inactivity limit lets the silent answers below end the run quickly with a timeout.
    ServiceClient::setInactivityLimit(200ms);
    product("p1", "Riz");
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("before"));
    // The push acknowledges p1. Each later run pushes again with this same answer.
    server.on("POST", kPush,
              okPush(obj({{"synced_ids", obj({{"produits", RowMap::array({"p1"})}})}})));
    SyncService s = service();

    server.enqueue("GET", kPull, FakeReply::raw(200, "text/html", "<html>502</html>"));
    // A 200 answer that is HTML is a format error, not a transport error.
    EXPECT_THROW(run(s), ResponseFormatError);
    EXPECT_EQ(syncedFlag("produits", "p1"), 1);  // push effects stay

    // Qt resends once on a connection closed before any answer: drop both.
    server.enqueue("GET", kPull, FakeReply::dropped());
    server.enqueue("GET", kPull, FakeReply::dropped());
    // With both attempts dropped, the run fails with TransportError rather than a format error.
    EXPECT_THROW(run(s), TransportError);

    // Accepted and never answered: the synchronisation still ends.
    server.enqueue("GET", kPull, FakeReply::silent());
    // The run must end with a TransportError that reports a timeout. If it returns normally, the
    // test records a failure.
    try {
        run(s);
        ADD_FAILURE() << "sync kept running";
    } catch (const TransportError& e) {
        EXPECT_TRUE(e.timedOut());
    }

    // A silent push fails the synchronisation, but what was pulled stays.
    server.enqueue("POST", kPush, FakeReply::silent());
    server.enqueue("GET", kPull, okPull(obj({{"server_time", "t9"}})));
    EXPECT_THROW(run(s), TransportError);
    EXPECT_EQ(prefs().getString(prefkeys::lastSyncAt), QStringLiteral("t9"));
    EXPECT_FALSE(prefs().getString(prefkeys::lastSyncAt) == QStringLiteral("before"));
}

// A pull since a cursor leaves out what the device pushed itself; a full one cannot, so a
// device without a cursor (or asked for everything) pulls before it pushes, and keeps that
// pull's time: rows of other tills stored during its push come with the next pull.
TEST_F(SyncServiceTest, AFullPullComesBeforeThePushAndItsTimeIsTheCursor) {
    // pullFirst is the expected order of the two requests: GET before POST, or the reverse.
    struct Case {
        const char* label;
        std::optional<QString> cursor;
        bool forced;
        bool pullFirst;
    };
    const Case cases[] = {{"no cursor yet", std::nullopt, false, true},
                          {"asked for everything", QStringLiteral("t0"), true, true},
                          {"since a cursor", QStringLiteral("t0"), false, false}};
    product("p1", "Riz");
    // The answers are fixed per path. Only the cursor and the forced flag change between cases,
    // yet the cursor must always end as pull-time.
    server.on("POST", kPush, okPush(obj({{"server_time", "push-time"}})));
    server.on("GET", kPull, okPull(obj({{"server_time", "pull-time"}})));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        if (k.cursor)
            prefs().setString(prefkeys::lastSyncAt, *k.cursor);
        else
            prefs().remove(prefkeys::lastSyncAt);
        // Clearing the requests lets each case check only its own two requests and their order.
        server.clearRequests();
        SyncService s = service();
        run(s, k.forced);
        // One pull and one push per run, whatever their order.
        ASSERT_EQ(server.requests().size(), 2u);
        EXPECT_EQ(server.requests()[0].method, k.pullFirst ? "GET" : "POST");
        EXPECT_EQ(server.requests()[1].method, k.pullFirst ? "POST" : "GET");
        EXPECT_EQ(prefs().getString(prefkeys::lastSyncAt), QStringLiteral("pull-time"));
    }
}

// A 403 answer blocks the company locally. The block takes the service's message and code when the
// body is JSON, and a default message otherwise.
TEST_F(SyncServiceTest, ForbiddenAnswersBlockTheCompanyLocally) {
    AuthService& auth = authService;
    SyncService s = service();

    // The refused push gives its message as the error text. The company is blocked with that
    // message and the code subscription_expired.
    server.enqueue("POST", kPush,
                   FakeReply::json(403, obj({{"ok", false},
                                             {"message", "Abonnement expiré"},
                                             {"code", "subscription_expired"}})));
    server.enqueue("GET", kPull, okPull());
    EXPECT_EQ(failure(s), QStringLiteral("Exception: Abonnement expiré"));
    EXPECT_EQ(auth.getLocalCompanyAccessState(),
              (CompanyAccessState{true, QStringLiteral("Abonnement expiré"),
                                  QStringLiteral("subscription_expired")}));

    // Unblocks between steps, so each later step must set the block again on its own.
    auth.setLocalCompanyBlocked(false);
    server.enqueue("POST", kPush, okPush());
    // A 403 with a plain-text body still blocks, with the message "Entreprise suspendue." and no
    // code. The run itself fails as a format error.
    server.enqueue("GET", kPull, FakeReply::raw(403, "text/plain", "Forbidden"));
    EXPECT_THROW(run(s), ResponseFormatError);
    EXPECT_EQ(auth.getLocalCompanyAccessState(),
              (CompanyAccessState{true, QStringLiteral("Entreprise suspendue."), std::nullopt}));

    server.enqueue("POST", kPush, okPush());
    // An empty message gives the error text "Exception: " with nothing after it. The block falls
    // back to the default message but keeps the code x.
    server.enqueue("GET", kPull,
                   FakeReply::json(403, obj({{"ok", false}, {"message", ""}, {"code", "x"}})));
    EXPECT_EQ(failure(s), QStringLiteral("Exception: "));
    EXPECT_EQ(
        auth.getLocalCompanyAccessState(),
        (CompanyAccessState{true, QStringLiteral("Entreprise suspendue."), QStringLiteral("x")}));
}

// Acknowledgements only set the flag on tables that have one. Unknown or unflagged tables in the
// list are ignored, and long lists are split to stay within SQLite's parameter cap.
TEST_F(SyncServiceTest, AcknowledgementsTouchOnlyFlaggedTablesAndSplitLongLists) {
    insert("clients", obj({{"id", "c1"}, {"nom", "Jean"}, {"telephone", "1"}}));
    product("p-keep", "Garder");
    // A low parameter cap shows the split with a small list.
    sqlite3_limit(db().getHandle(), SQLITE_LIMIT_VARIABLE_NUMBER, 50);
    RowMap ids = RowMap::array();
    // 120 movements plus one with id "42" make 121 ids. With a cap of 50 bound variables, marking
    // them needs at least three statements; one statement binding all 121 would pass the cap.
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
    // The acknowledgement holds the JSON number 42, while the row's id is the text "42". Both must
    // match.
    ids.push_back(42);  // numbers are matched by their text form

    // clients has no flag, app_access_guard and inconnue are not pushed tables, and the ventes
    // list is empty: none of these may change anything.
    server.on("POST", kPush,
              okPush(obj({{"synced_ids", obj({{"mouvements_stock", ids},
                                              {"ventes", RowMap::array()},
                                              {"clients", RowMap::array({"c1"})},
                                              {"app_access_guard", RowMap::array({1})},
                                              {"inconnue", RowMap::array({"x"})}})}})));
    server.on("GET", kPull, okPull());
    SyncService s = service();
    // pushed counts the 120 text ids and the numeric one: 121.
    EXPECT_EQ(run(s).pushed, 121);
    EXPECT_EQ(count("SELECT COUNT(*) FROM mouvements_stock WHERE is_synced = 1"), 121);
    // p-keep was not acknowledged, so it stays pending. It is then the one row
    // countPendingPushRows still reports.
    EXPECT_EQ(syncedFlag("produits", "p-keep"), 0);
    EXPECT_EQ(s.countPendingPushRows(), 1);
}

// Rows the service returns as stale_data replace the local copies and are marked synchronised. The
// row's own is_synced 0 and its unknown key are dropped.
TEST_F(SyncServiceTest, StaleDataOverwritesLocalRowsAsSynchronised) {
    product("p1", "Riz");
    sale("v1", 0);
    insert("clients", obj({{"id", "c1"}, {"nom", "Jean"}, {"telephone", "1"}}));
    // The stale ventes entry has no id, and nulle_part is no local table. Neither may write
    // anything.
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
    // Stale rows are not counted as pulled: pushed 1 for p1, pulled 0.
    EXPECT_EQ(result.pushed, 1);
    EXPECT_EQ(result.pulled, 0);
    const RowMap p1 =
        sql::queryOne(db(), "SELECT nom, prix_vente, is_synced FROM produits WHERE id = 'p1'");
    EXPECT_EQ(p1["nom"], "Riz long");
    // The stale row said is_synced 0, but the stored row reads 1.
    EXPECT_EQ(p1["is_synced"], 1);
    EXPECT_EQ(sql::queryOne(db(), "SELECT nom FROM clients WHERE id = 'c1'")["nom"], "Jean B.");
    // v1 was not acknowledged, and the stale entry without id did not touch it.
    EXPECT_EQ(syncedFlag("ventes", "v1"), 0);
}

// A full pull removes synchronised sales that its ventes list lacks, together with their lines,
// payments and debts. Pending sales stay, and product stock is left as it is.
TEST_F(SyncServiceTest, FullPullRemovesSynchronisedSalesTheServiceNoLongerHas) {
    product("p1", "Riz", 1);
    insert("clients", obj({{"id", "c1"}, {"nom", "Jean"}, {"telephone", "1"}}));
    // Three credit sales, each with a line, a payment and a debt. Only "pending" carries is_synced
    // 0.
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
    // Removed sales count as pulled rows next to written ones, so the one kept row and the one
    // removed sale give 2.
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
    // "kept" and "pending" remain.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ventes"), 2);
    // Removing the sale's line does not give its two units back: the stock stays at the 10
    // product() stored.
    EXPECT_EQ(count("SELECT quantite_stock FROM produits WHERE id = 'p1'"), 10);

    // Without any "ventes" list every synchronised sale goes; pending ones stay.
    server.on("GET", kPull, okPull(obj({{"data", obj({{"produits", RowMap::array()}})}})));
    // The data has a produits list but no ventes list, so "kept" goes as well. The single removal
    // makes pulled 1.
    EXPECT_EQ(run(s, true).pulled, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ventes"), 1);

    // An incremental pull never removes anything.
    sale("other", 1);
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("t"));
    EXPECT_EQ(run(s).pulled, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ventes"), 2);
}

// A ventes value that is not a list makes a full pull fail as a format error. It is never read as
// an empty list that would remove every synchronised sale.
TEST_F(SyncServiceTest, MalformedVentesListNeverWipesSales) {
    product("p1", "Riz", 1);
    sale("v1", 1);
    server.on("POST", kPush, okPush());
    server.on("GET", kPull, okPull(obj({{"data", obj({{"ventes", "oups"}})}})));
    SyncService s = service();
    EXPECT_THROW(run(s, true), ResponseFormatError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ventes"), 1);
}

// A deletion removes its row and, for a sale, the sale's children. Each deletion naming a local
// table and a non-empty id counts as pulled, even when the row is absent.
TEST_F(SyncServiceTest, DeletionsRemoveRowsAndSalesWithTheirChildren) {
    product("p1", "Riz", 1);
    product("p2", "Sel", 1);
    insert("clients", obj({{"id", "c1"}, {"nom", "Jean"}, {"telephone", "1"}}));
    sale("v1", 1, true);
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("t"));
    // Only the first three entries count, which gives pulled 3. The table name that contains SQL
    // is not a local table, so it is skipped and clients survives.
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
    // p1 is left: the entry aimed at it used a table name that matched no local table.
    EXPECT_EQ(count("SELECT COUNT(*) FROM produits"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), 1);
}

// Received table names are only used when they name a local table. SQL in a name, SQLite's own
// catalogue and unknown names write nothing.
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
    // clients must still exist, which shows the injected text was never run as SQL.
    EXPECT_TRUE(sql::tableExists(db(), "clients"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM produits"), 1);
}

// A SyncService object keeps the column sets it has read, including the fact that a table is
// absent. A table created afterwards is only used by a new object.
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
    // The same object keeps treating notes as absent, although the table now exists.
    EXPECT_EQ(run(first).pulled, 0);  // this object still knows "notes" as absent
    SyncService second = service();
    // A new object reads the columns again and stores n1.
    EXPECT_EQ(run(second).pulled, 1);
}

// The cursor takes the pull's server_time when it is given, otherwise the push's. An empty value
// never replaces the cursor, and a number is stored as its decimal text.
TEST_F(SyncServiceTest, ServerTimeComesFromThePullElseFromThePush) {
    product("p1", "Riz", 1);
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("t0"));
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
    // The empty server_time of the pull leaves pull-2 in place. The push gave none, so there is
    // nothing to fall back on either.
    EXPECT_EQ(prefs().getString(prefkeys::lastSyncAt), QStringLiteral("pull-2"));

    server.enqueue("POST", kPush, okPush());
    server.enqueue("GET", kPull, okPull(obj({{"server_time", 1741359909}})));
    run(s);
    EXPECT_EQ(prefs().getString(prefkeys::lastSyncAt), QStringLiteral("1741359909"));
}

// Once the push has been answered, a received product with a local product's name and another id
// replaces the local one: a single product remains, under the service's id.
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

// Large pulls are written in committed batches. One refused row is skipped on its own, and a later
// failure keeps the committed batches but not the cursor.
TEST_F(SyncServiceTest, LargePullsLandInBatchesAndAFailureKeepsWhatWasCommitted) {
    product("p0", "Base", 1);
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("t0"));
    // Builds n clients. Passing -1 as brokenAt leaves every row valid.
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
    // Pulled 1200, so the test holds more rows than one batch.
    EXPECT_EQ(run(s).pulled, 1200);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), 1200);

    // A row SQLite refuses is skipped alone.
    db().exec("DELETE FROM clients");
    server.enqueue(
        "GET", kPull,
        okPull(obj({{"data", obj({{"clients", clients(1200, 700)}})}, {"server_time", "t2"}})));
    const SyncResult skipped = run(s);
    // 1199 stored and 1 counted as not stored. The cursor still moves to t2, because the rest of
    // the pull succeeded.
    EXPECT_EQ(skipped.pulled, 1199);
    EXPECT_EQ(skipped.notStored, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), 1199);
    EXPECT_EQ(prefs().getString(prefkeys::lastSyncAt), QStringLiteral("t2"));

    // A failure after the rows keeps the batches that committed.
    db().exec("DELETE FROM clients");
    // The deletions value is not a list, so the pull fails after its rows were written.
    server.enqueue("GET", kPull,
                   okPull(obj({{"data", obj({{"clients", clients(1200, -1)}})},
                               {"deletions", "pas une liste"},
                               {"server_time", "t3"}})));
    EXPECT_THROW(run(s), ResponseFormatError);
    // 1000 of the 1200 rows remain: the rows already committed in a batch stay, and the rest go.
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), 1000);
    // The failed pull does not store its t3, so the next run asks again from t2.
    EXPECT_EQ(prefs().getString(prefkeys::lastSyncAt), QStringLiteral("t2"));
}

// When the connected company changes while a request is in flight, nothing received is stored and
// no cursor is written for the new company.
TEST_F(SyncServiceTest, NothingLandsWhenAnotherCompanyLoggedInDuringTheRequest) {
    product("p0", "Base", 1);
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("t0"));
    server.on("POST", kPush, okPush());
    // This handler answers every request, push included, with the same pull-shaped answer, after
    // resetting the database and switching the company id to 99.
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
    // The received client is not stored in the other company's database.
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), 0);
    EXPECT_FALSE(prefs().contains(prefkeys::lastSyncAt));
}

// Without a token in either store, the run fails before any request is sent. The quiet variant
// returns false.
TEST_F(SyncServiceTest, WithoutTokenNothingIsSent) {
    secrets.token.reset();
    prefs().remove(prefkeys::authToken);
    SyncService s = service();
    EXPECT_EQ(failure(s), QStringLiteral("Exception: Utilisateur non connecte."));
    EXPECT_FALSE(waitTask(s.syncIfOnline()));
    EXPECT_TRUE(server.requests().empty());
}

// syncIfOnline first checks the connection kinds. It never throws, and returns false for offline,
// refused or dropped runs.
TEST_F(SyncServiceTest, QuietSyncRunsOnlyOnlineAndNeverThrows) {
    server.on("POST", kPush, okPush());
    server.on("GET", kPull, okPull());
    SyncService s = service();

    // A VPN and Bluetooth alone do not count as online, so no request is made.
    net.kinds = {ConnectionKind::vpn, ConnectionKind::bluetooth};
    EXPECT_FALSE(s.isOnline());
    EXPECT_FALSE(waitTask(s.syncIfOnline()));
    EXPECT_TRUE(server.requests().empty());

    net.kinds = {ConnectionKind::ethernet};
    // Ethernet counts as online, and one run makes its two requests.
    EXPECT_TRUE(waitTask(s.syncIfOnline()));
    EXPECT_EQ(server.requests().size(), 2u);
    // One read of the credential store, however many requests need the token.
    EXPECT_EQ(secrets.reads, 1);
    // A second run adds no read of the credential store, so the token read once is reused by this
    // service object.
    EXPECT_TRUE(waitTask(s.syncIfOnline()));
    EXPECT_EQ(secrets.reads, 1);
    for (const RecordedRequest& r : server.requests())
        EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer tok-sync"));

    // A refused pull now gives false rather than an exception. A dropped connection does the same.
    server.on("GET", kPull, FakeReply::json(500, obj({{"ok", false}})));
    EXPECT_FALSE(waitTask(s.syncIfOnline()));
    server.on("GET", kPull, FakeReply::dropped());
    EXPECT_FALSE(waitTask(s.syncIfOnline()));
}

// Everything received in one run is announced in a single notice after it is committed. A failed
// pull still announces what the push wrote.
TEST_F(SyncServiceTest, WrittenRowsAreAnnouncedOnceAfterTheirBatchesCommit) {
    product("p1", "Riz", 1);
    sale("v1", 1, true);
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("t"));
    // A second, read-only connection to the same file sees only committed rows. What it reads
    // during a notice shows whether the batch had committed when the notice went out.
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
    // A run that receives nothing sends no notice at all.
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
    // One notice for the run, combining the stale product, the pulled client, and the deleted sale
    // with its debt.
    EXPECT_EQ(notices.seen, std::vector<DataChanges>({DataChange::products | DataChange::clients |
                                                      DataChange::sales | DataChange::debts}));
    // The reader saw c2 at the moment of the notice, so the notice came after the commit.
    EXPECT_EQ(clientsSeen, std::vector<qint64>({1}));

    // A failed pull still announces what the push had already written.
    notices.seen.clear();
    server.enqueue(
        "POST", kPush,
        okPush(obj(
            {{"stale_data",
              obj({{"clients", RowMap::array({obj(
                                   {{"id", "c3"}, {"nom", "Paul"}, {"telephone", "1"}})})}})}})));
    // The pull fails, yet the stale client c3 that the push already wrote is still announced, with
    // clients only.
    server.enqueue("GET", kPull, FakeReply::json(500, obj({{"ok", false}})));
    EXPECT_THROW(run(s), AppException);
    EXPECT_EQ(notices.seen, std::vector<DataChanges>({DataChange::clients}));
}

// Pending rows are the rows of flagged tables with is_synced 0 plus the distinct rows still in the
// change log. The database gives the same count.
TEST_F(SyncServiceTest, PendingRowsAreCountedOverTheFlaggedTablesAndTheChangeLog) {
    SyncService s = service();
    // An empty database has nothing pending.
    EXPECT_EQ(s.countPendingPushRows(), 0);
    product("p1", "Riz");
    product("p2", "Sel", 1);
    insert("clients", obj({{"id", "c1"}, {"nom", "Jean"}, {"telephone", "1"}}));
    sale("v1", 0, true);  // sale + payment + client debt pending; the line is logged
    insert("fournisseurs", obj({{"id", "f1"}, {"nom", "Grossiste"}, {"telephone", "1"}}));
    insert("dettes_fournisseurs", obj({{"id", "df1"},
                                       {"fournisseur_id", "f1"},
                                       {"description", "x"},
                                       {"type", "CREDIT"},
                                       {"montant_total", 1},
                                       {"montant_paye", 0},
                                       {"solde_restant", 1},
                                       {"date", "d"}}));
    // m1 is already synchronised, so it adds nothing. p2 does not count either.
    insert("mouvements_stock", obj({{"id", "m1"},
                                    {"produit_id", "p1"},
                                    {"type", "SORTIE"},
                                    {"quantite", 1},
                                    {"date", "d"},
                                    {"is_synced", 1}}));
    // Flagged: p1, the sale, its payment, its debt, the supplier debt. Logged: the
    // client, the sale's line (a row of its own) and the supplier.
    EXPECT_EQ(s.countPendingPushRows(), 8);
    // A row changed again is still one row; a row deleted since has nothing to send.
    db().exec("UPDATE clients SET nom = 'Jean B.' WHERE id = 'c1'");
    db().exec("UPDATE clients SET telephone = '2' WHERE id = 'c1'");
    // Two updates of c1 leave it as one logged row.
    EXPECT_EQ(s.countPendingPushRows(), 8);
    db().exec("DELETE FROM fournisseurs WHERE id = 'f1'");
    // Deleting the logged supplier takes it out of the count: 8 becomes 7.
    EXPECT_EQ(s.countPendingPushRows(), 7);
    // One count for every caller: the banner, the logout, another company's login.
    EXPECT_EQ(database().countUnsyncedRows(), 7);
}

}  // namespace

// A service that keeps what is pushed (by table and id, as synchronised) and
// answers every pull with all of it. A hook runs while a request is held, before
// its answer: what a cashier does while the synchronisation waits.
class StoringServiceTest : public SyncServiceTest {
protected:
    // The handler serves both endpoints. Push rows are stored by table and id as synchronised, and
    // each pull returns every stored row.
    StoringServiceTest() {
        server.setHandler([this](const RecordedRequest& request) {
            if (request.path == kPush) {
                RowMap acknowledged = RowMap::object();
                const RowMap body = request.json();
                // Only when this service offers changes and the push says change_log does it
                // acknowledge rows of unflagged tables as well. Otherwise only rows with a sync
                // flag are listed.
                const bool listAll = offersChanges && body.value("change_log", false);
                for (const auto& [table, rows] : body["data"].items()) {
                    for (RowMap row : rows) {
                        const std::string id = row["id"].get<std::string>();
                        // The stored copy is marked synchronised, so pulls bring it back as
                        // is_synced 1.
                        if (row.contains("is_synced")) row["is_synced"] = 1;
                        if (row.contains("is_synced") || listAll) acknowledged[table].push_back(id);
                        // Storing by id replaces an earlier copy. Pushing the same row again
                        // therefore never adds a second one.
                        stored[table][id] = row;
                    }
                }
                // The hook runs after the body has been read and stored but before the answer. A
                // change it makes is not in this push and must survive the acknowledgement.
                hold(duringPush);
                RowMap answer = obj({{"synced_ids", acknowledged}, {"server_time", "t"}});
                if (offersChanges) answer["push_changes_only"] = true;
                return okPush(answer);
            }
            // The pull data is built before the hook runs. A change the hook makes is therefore
            // not in this answer, and the pulled copies may be older than the local rows.
            RowMap data = RowMap::object();
            for (const auto& [table, rows] : stored)
                for (const auto& [id, row] : rows) data[table].push_back(row);
            hold(duringPull);
            RowMap answer = obj({{"data", data}, {"server_time", "t"}});
            if (offersChanges) answer["push_changes_only"] = true;
            return okPull(answer);
        });
    }

    // The hook is moved out and cleared before it is called, so it runs at most once even when
    // several requests reach it.
    static void hold(std::function<void()>& action) {
        if (action) std::exchange(action, nullptr)();
    }

    // The device's stock for one product, read with a bound id.
    qint64 localStock(const char* id) {
        return count("SELECT quantite_stock FROM produits WHERE id = ?", {RowMap(id)});
    }
    // The stock of the service's stored copy of the product.
    std::int64_t storedStock(const char* id) {
        return stored["produits"][id]["quantite_stock"].get<std::int64_t>();
    }
    // Sells one unit through SalesRepository. This writes the sale, its line, its payment, a stock
    // movement and the lower stock, as a real cash sale would.
    void sellOne(const char* productId) {
        sales.sellCash({SaleInputItem{QString::fromLatin1(productId), 1, std::nullopt}});
    }

    // Rows of a table in the last push received.
    std::vector<std::string> lastPushed(const char* table) {
        // Returns an empty list when no push was recorded yet.
        std::vector<std::string> ids;
        const auto pushes = server.requestsTo(kPush);
        if (pushes.empty()) return ids;
        const RowMap body = pushes.back().json();
        for (const RowMap& row : body["data"][table]) ids.push_back(row["id"].get<std::string>());
        return ids;
    }
    qsizetype lastPushBytes() { return server.requestsTo(kPush).back().body.size(); }
    // Counts distinct row ids of one table that the change log still holds with seq > 0. The tests
    // use this count for rows still waiting to go up.
    std::int64_t logged(const char* table) {
        return count(
            "SELECT COUNT(DISTINCT row_id) FROM sync_change_log WHERE table_name = ? AND seq > 0",
            {RowMap(table)});
    }

    // Rows the service holds, by table and then by id.
    std::map<std::string, std::map<std::string, RowMap>> stored;
    bool offersChanges = false;  // the service takes pushes of changed rows only
    // One-shot hooks. hold() clears each one before running it.
    std::function<void()> duringPush;
    std::function<void()> duringPull;
    PreferenceRoleProvider roles{env.preferences()};
    SalesRepository sales{env.database(), roles};
};

// A sale made while a request is held must keep its stock change pending until a later push. This
// holds for a held push and for a held pull alike.
TEST_F(StoringServiceTest, SaleDuringAHeldRequestKeepsItsStockChangeUntilPushed) {
    struct Case {
        const char* product;
        bool duringPush;  // else during the pull
    };
    const Case cases[] = {{"p-push", true}, {"p-pull", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.product);
        product(k.product, k.product);
        // Stock 100, then one sale before the run leaves 99 pending.
        db().exec(std::string("UPDATE produits SET quantite_stock = 100 WHERE id = '") + k.product +
                  "'");
        sellOne(k.product);  // 99, pending
        (k.duringPush ? duringPush : duringPull) = [&] { sellOne(k.product); };

        SyncService s = service();
        run(s);
        // The service received 99, while the device shows 98 after the second sale. The product
        // stays pending, and in the pull case the pulled copy at 99 did not overwrite 98.
        EXPECT_EQ(storedStock(k.product), 99);
        EXPECT_EQ(localStock(k.product), 98);
        EXPECT_EQ(syncedFlag("produits", k.product), 0);  // the second sale's change waits

        // The next run sends 98, and both sides then agree.
        run(s);
        EXPECT_EQ(storedStock(k.product), 98);
        EXPECT_EQ(localStock(k.product), 98);
        EXPECT_EQ(syncedFlag("produits", k.product), 1);
        EXPECT_EQ(s.countPendingPushRows(), 0);
        // Every local sale reached the service exactly once: the stored and local counts match.
        EXPECT_EQ(static_cast<std::int64_t>(stored["ventes"].size()),
                  count("SELECT COUNT(*) FROM ventes"));
    }
}

// Received rows that cannot be stored are skipped and counted in notStored. The good rows and the
// cursor still land, and a stored product is left unchanged.
TEST_F(SyncServiceTest, UnstorableReceivedRowsAreSkippedAndCounted) {
    product("p-keep", "Garder", 1);
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("t0"));
    const RowMap good = obj({{"id", "p-good"},
                             {"nom", "Bon"},
                             {"prix_achat", 1},
                             {"prix_vente", 2},
                             {"quantite_stock", 3},
                             {"created_at", "a"},
                             {"updated_at", "b"},
                             {"is_synced", 1}});
    // Copies the good row with a given id and a name built from it. A null value deletes the key,
    // other values replace it, and id is always set directly.
    const auto variant = [&](const char* id, const char* key, RowMap value) {
        RowMap row = good;
        row["id"] = id;
        row["nom"] = std::string("Nom ") + id;
        if (value.is_null() && std::string(key) != "id")
            row.erase(key);
        else
            row[key] = std::move(value);
        return row;
    };
    struct Case {
        const char* label;
        RowMap row;
    };
    // Ten broken products, whose faults are missing text, wrong kinds, a fractional stock, empty
    // or spaced ids, and ids that are an object or a real.
    const std::vector<Case> bad = {
        {"missing required text", variant("b1", "nom", nullptr)},
        {"text stock", variant("b2", "quantite_stock", "beaucoup")},
        {"fractional stock", variant("b3", "quantite_stock", 1.5)},
        {"text price", variant("b4", "prix_vente", "cher")},
        {"flag as text", variant("b5", "is_synced", "oui")},
        {"text stock over a stored product", variant("p-keep", "quantite_stock", "x")},
        {"empty id", variant("", "prix_achat", 1)},
        {"id with a space", variant("b 6", "prix_achat", 1)},
        {"id as an object", variant("b7", "id", obj({{"k", 1}}))},
        {"id as a real", variant("b8", "id", 2.5)},
    };
    RowMap products = RowMap::array({good});
    for (const Case& k : bad) products.push_back(k.row);
    // The stale client has a null nom. It too must be skipped and counted, which makes notStored
    // one more than the broken products.
    server.on(
        "POST", kPush,
        okPush(obj({{"stale_data",
                     obj({{"clients",
                           RowMap::array({obj(
                               {{"id", "c-stale"}, {"nom", nullptr}, {"telephone", "1"}})})}})}})));
    server.on(
        "GET", kPull,
        okPull(obj(
            {{"data",
              obj({{"produits", products},
                   {"clients",
                    RowMap::array({obj({{"id", "c1"}, {"nom", "Jean"}, {"telephone", "1"}})})}})},
             {"server_time", "t1"}})));
    SyncService s = service();
    const SyncResult result = run(s);
    // p-good and c1 are the only rows stored: pulled 2.
    EXPECT_EQ(result.pulled, 2);
    EXPECT_EQ(result.notStored, static_cast<int>(bad.size()) + 1);
    EXPECT_EQ(prefs().getString(prefkeys::lastSyncAt), QStringLiteral("t1"));

    // What is stored reads as records; the stored product kept its stock.
    const auto stored = sql::queryAs<Product>(db(), "SELECT * FROM produits ORDER BY id");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].id, QStringLiteral("p-good"));
    // p-keep keeps its stock of 10 although a row with a text stock arrived for it.
    EXPECT_EQ(stored[1].quantiteStock, 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), 1);
}

// Rows listed under rejected stay pending even when synced_ids also lists them. Each entry of the
// list is counted, malformed ones included.
TEST_F(SyncServiceTest, RowsTheServiceRejectsStayPending) {
    product("p1", "Riz");
    product("p2", "Huile");
    server.on(
        "POST", kPush,
        okPush(obj({{"synced_ids", obj({{"produits", RowMap::array({"p1", "p2"})}})},
                    {"rejected",
                     obj({{"produits", RowMap::array({obj({{"id", "p1"}, {"reason", "prix_vente"}}),
                                                      obj({{"reason", "sans id"}}),
                                                      RowMap("pas un objet")})}})}})));
    server.on("GET", kPull, okPull());
    SyncService s = service();
    const SyncResult result = run(s);
    // The entry without id and the string entry count too: 3.
    EXPECT_EQ(result.rejected, 3);
    // p1 is in both lists, and the rejection decides: it stays 0.
    EXPECT_EQ(syncedFlag("produits", "p1"), 0);
    EXPECT_EQ(syncedFlag("produits", "p2"), 1);

    // A rejected value that is not an object fails the run with this text. The pull still runs.
    server.on("POST", kPush, okPush(obj({{"rejected", "pas un objet"}})));
    // A malformed answer fails the synchronisation with its reason; the pull still ran.
    EXPECT_EQ(
        failure(s),
        QStringLiteral("Réponse de synchronisation invalide : « rejected » n’est pas un objet."));
}

// The service's reason for refusing a row is kept for the screens while the row
// waits, announced when it changes, and dropped once the row is taken or removed.
TEST_F(SyncServiceTest, ARefusedRowKeepsItsReasonUntilTheServiceTakesIt) {
    product("p1", "Riz blanc");
    product("p2", "Huile");
    const QString reason = QStringLiteral("Un produit porte déjà ce nom : Riz.");
    // Builds a rejected object for produits that gives every listed id the same reason.
    const auto refusing = [&](std::initializer_list<const char*> ids, const char* why) {
        RowMap list = RowMap::array();
        for (const char* id : ids) list.push_back(obj({{"id", id}, {"reason", why}}));
        return obj({{"produits", list}});
    };
    server.on(
        "POST", kPush,
        okPush(obj({{"synced_ids", obj({{"produits", RowMap::array({"p2"})}})},
                    // p9 was not in this push: a reason for it is not kept.
                    {"rejected", refusing({"p1", "p9"}, "Un produit porte déjà ce nom : Riz.")}})));
    server.on("GET", kPull, okPull());
    InventoryRepository inventory(database());
    NoticeLog notices(env.notices());
    SyncService s = service();

    // Both p1 and p9 count as rejected, but only p1 keeps its reason.
    EXPECT_EQ(run(s).rejected, 2);
    EXPECT_EQ(inventory.syncRefusals(), (QHash<QString, QString>{{"p1", reason}}));
    EXPECT_EQ(syncedFlag("produits", "p1"), 0);
    ASSERT_EQ(notices.seen.size(), 1u);
    // A reason that is new sends one products notice.
    EXPECT_TRUE(notices.seen[0].testFlag(DataChange::products));

    // Refused again for the same reason: nothing new for the screens to show.
    notices.seen.clear();
    // The same push answer again: the same reason is stored and no notice is sent.
    run(s);
    EXPECT_EQ(inventory.syncRefusals(), (QHash<QString, QString>{{"p1", reason}}));
    EXPECT_TRUE(notices.seen.empty());

    // Renamed and taken: the reason goes, and the screens hear of it.
    sql::execute(db(), "UPDATE produits SET nom = 'Riz parfumé' WHERE id = 'p1'");
    server.on("POST", kPush,
              okPush(obj({{"synced_ids", obj({{"produits", RowMap::array({"p1"})}})}})));
    // p1 is now acknowledged and no longer rejected, so its reason is dropped and one products
    // notice is sent.
    run(s);
    EXPECT_TRUE(inventory.syncRefusals().isEmpty());
    EXPECT_EQ(syncedFlag("produits", "p1"), 1);
    ASSERT_EQ(notices.seen.size(), 1u);
    EXPECT_TRUE(notices.seen[0].testFlag(DataChange::products));

    // A refused product removed here takes its reason with it.
    product("p3", "Sel");
    // p3 is refused and its reason kept, which makes exactly one reason.
    server.on("POST", kPush, okPush(obj({{"rejected", refusing({"p3"}, "prix_vente")}})));
    run(s);
    EXPECT_EQ(inventory.syncRefusals().size(), 1);
    sql::execute(db(), "DELETE FROM produits WHERE id = 'p3'");
    server.on("POST", kPush, okPush());
    // p3 no longer exists, and its reason is gone after the next run.
    run(s);
    EXPECT_TRUE(inventory.syncRefusals().isEmpty());
}

namespace {

// A sale history made here (so every row is logged), as a device upgraded with
// a long history starts.
void writeHistory(SQLite::Database& db, int sales) {
    // One transaction, so the hundreds of inserts commit together. The lines refer to p1, which
    // callers create first.
    SQLite::Transaction tx(db);
    for (int c = 0; c < 20; ++c)
        sql::insertRow(
            db, "clients",
            RowMap{{"id", "c" + std::to_string(c)}, {"nom", "Client"}, {"telephone", "1"}});
    sql::insertRow(db, "fournisseurs",
                   RowMap{{"id", "f1"}, {"nom", "Fournisseur"}, {"telephone", "2"}});
    // Each sale is pending, with three lines of one unit at 100 and a total of 300. A history of
    // 400 sales therefore gives 1200 lines.
    for (int v = 0; v < sales; ++v) {
        const std::string id = "v" + std::to_string(v);
        sql::insertRow(db, "ventes",
                       RowMap{{"id", id},
                              {"type", "COMPTANT"},
                              {"total", 300.0},
                              {"montant_paye", 300.0},
                              {"solde_restant", 0.0},
                              {"date", "2025-03-07T14:05:09.000"},
                              {"is_synced", 0}});
        for (int l = 0; l < 3; ++l)
            sql::insertRow(db, "vente_details",
                           RowMap{{"id", id + "-" + std::to_string(l)},
                                  {"vente_id", id},
                                  {"produit_id", "p1"},
                                  {"quantite", 1},
                                  {"prix_unitaire", 100.0}});
    }
    tx.commit();
}

}  // namespace

// Once a whole push has gone up, a service that takes changes receives only the rows touched
// since. After one sale that is its line, not the history.
TEST_F(StoringServiceTest, AfterOneSaleOnlyItsRowsGoUpToAServiceThatTakesChanges) {
    product("p1", "Riz");
    db().exec("UPDATE produits SET quantite_stock = 1000");
    writeHistory(db(), 400);
    offersChanges = true;
    SyncService s = service();

    // The first push knows nothing of the service: everything goes up once.
    run(s);
    EXPECT_EQ(lastPushed("vente_details").size(), 1200u);
    EXPECT_EQ(lastPushed("clients").size(), 20u);
    const qsizetype wholeBytes = lastPushBytes();
    // The whole push leaves nothing logged for these tables.
    EXPECT_EQ(logged("vente_details") + logged("clients") + logged("fournisseurs"), 0);

    // A cash sale of two units of p1. Its line is the only vente_details row written since the
    // whole push.
    const QString saleId = sales.sellCash({SaleInputItem{QStringLiteral("p1"), 2, std::nullopt}});
    run(s);
    const std::vector<std::string> lines = lastPushed("vente_details");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(stored["vente_details"][lines[0]]["vente_id"], saleId.toStdString());
    EXPECT_TRUE(lastPushed("clients").empty());
    EXPECT_TRUE(lastPushed("fournisseurs").empty());
    // The change push must be more than fifty times smaller than the whole one.
    EXPECT_LT(lastPushBytes() * 50, wholeBytes) << lastPushBytes() << " of " << wholeBytes;
    EXPECT_EQ(logged("vente_details"), 0);

    // Rows written by the pull are the service's: nothing to send back.
    run(s);
    // The pull stored the service's rows locally, yet the next push carries no line, so rows
    // written by a pull are not logged.
    EXPECT_TRUE(lastPushed("vente_details").empty());
    // 1200 history lines plus the one from the sale.
    EXPECT_EQ(count("SELECT COUNT(*) FROM vente_details"), 1201);
}

// A service whose answers never say push_changes_only gets whole tables on every run. The stored
// preference turns false after the first push.
TEST_F(StoringServiceTest, AServiceThatDoesNotOfferChangesStillReceivesWholeTables) {
    product("p1", "Riz");
    writeHistory(db(), 30);
    // Even where an earlier service had offered it.
    prefs().setBool(prefkeys::syncPushChangesOnly, true);
    SyncService s = service();
    run(s);  // one push of changes only, then it knows
    EXPECT_EQ(lastPushed("vente_details").size(), 90u);
    EXPECT_FALSE(prefs().getBool(prefkeys::syncPushChangesOnly).value_or(true));
    EXPECT_EQ(logged("vente_details"), 0);
    // Every run sends the whole table again: 90 lines and 20 clients.
    run(s);
    EXPECT_EQ(lastPushed("vente_details").size(), 90u);
    EXPECT_EQ(lastPushed("clients").size(), 20u);
    run(s);
    EXPECT_EQ(lastPushed("vente_details").size(), 90u);
    // Nothing it took is waiting, so pulled versions land.
    EXPECT_EQ(logged("vente_details") + logged("clients"), 0);
}

// A change made while a push is held is not cleared by that push's acknowledgement. It stays
// logged, outlives the pull and goes up next.
TEST_F(StoringServiceTest, AChangeDuringAHeldPushStaysLoggedAndGoesUpNext) {
    insert("clients", obj({{"id", "c1"}, {"nom", "Jean"}, {"telephone", "1"}}));
    offersChanges = true;
    SyncService s = service();
    run(s);
    // The first run sends c1 once and clears the log.
    EXPECT_EQ(lastPushed("clients"), std::vector<std::string>{"c1"});
    EXPECT_EQ(logged("clients"), 0);

    db().exec("UPDATE clients SET nom = 'Jean B.' WHERE id = 'c1'");
    duringPush = [&] { db().exec("UPDATE clients SET telephone = '3700' WHERE id = 'c1'"); };
    run(s);
    // The service got telephone 1: the hook ran after the body was read.
    EXPECT_EQ(stored["clients"]["c1"]["telephone"], "1");
    // The pull brought back the service's copy; the local change still wins.
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients WHERE telephone = '3700'"), 1);
    // c1 is still logged because of the change made during the push.
    EXPECT_EQ(logged("clients"), 1);

    run(s);
    // The next run sends both changes together.
    EXPECT_EQ(stored["clients"]["c1"]["telephone"], "3700");
    EXPECT_EQ(stored["clients"]["c1"]["nom"], "Jean B.");
    EXPECT_EQ(logged("clients"), 0);
    // Nothing is logged any more, so the following push has no client.
    run(s);
    EXPECT_TRUE(lastPushed("clients").empty());
}

// With a change-log push, only acknowledged rows that are not also rejected leave the log. Logged
// rows keep their local values over pulled copies, and pulled rows are not logged.
TEST_F(SyncServiceTest, LoggedRowsTheServiceDidNotTakeStayLoggedAndWinOverPulls) {
    insert("clients", obj({{"id", "c1"}, {"nom", "Jean"}, {"telephone", "1"}}));
    insert("clients", obj({{"id", "c2"}, {"nom", "Rose"}, {"telephone", "2"}}));
    insert("fournisseurs", obj({{"id", "f1"}, {"nom", "Marc"}, {"telephone", "3"}}));
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("t0"));
    server.on(
        "POST", kPush,
        okPush(obj({{"push_changes_only", true},
                    {"synced_ids", obj({{"clients", RowMap::array({"c1", "c2"})}})},
                    {"rejected",
                     obj({{"clients", RowMap::array({obj({{"id", "c2"}, {"reason", "x"}})})}})}})));
    server.on(
        "GET", kPull,
        okPull(obj(
            {{"data", obj({{"clients",
                            RowMap::array(
                                {obj({{"id", "c2"}, {"nom", "Service"}, {"telephone", "9"}}),
                                 obj({{"id", "c3"}, {"nom", "Nouveau"}, {"telephone", "9"}})})}})},
             {"server_time", "t1"}})));
    SyncService s = service();
    run(s);
    // The first push of this run already marked itself as carrying the change log.
    EXPECT_TRUE(server.requestsTo(kPush)[0].json()["change_log"].get<bool>());
    // c1 taken; c2 refused stays with its local values; f1 not listed stays; c3 pulled, not logged.
    const auto loggedIds = [&] {
        std::vector<std::string> ids;
        for (const RowMap& r : sql::query(db(),
                                          "SELECT DISTINCT row_id FROM sync_change_log "
                                          "WHERE seq > 0 ORDER BY row_id"))
            ids.push_back(r["row_id"].get<std::string>());
        return ids;
    };
    // c1 left the log. c2, rejected, and f1, never listed, are still logged.
    EXPECT_EQ(loggedIds(), (std::vector<std::string>{"c2", "f1"}));
    // The pulled c2 named "Service" did not replace the local "Rose".
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients WHERE id = 'c2' AND nom = 'Rose'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients WHERE id = 'c3'"), 1);

    // The next push carries only what is still logged.
    run(s);
    const RowMap data = server.requestsTo(kPush)[1].json()["data"];
    ASSERT_EQ(data["clients"].size(), 1u);
    EXPECT_EQ(data["clients"][0]["id"], "c2");
    ASSERT_EQ(data["fournisseurs"].size(), 1u);
}

// More logged rows than fit in one part: the parts go up in the same run, oldest rows first.
TEST_F(StoringServiceTest, ALongLogGoesUpInPartsOldestFirst) {
    {
        SQLite::Transaction tx(db());
        // 10050 clients in one transaction, all logged.
        for (int c = 0; c < 10050; ++c)
            insert("clients",
                   obj({{"id", "c" + std::to_string(c)}, {"nom", "N"}, {"telephone", "1"}}));
        tx.commit();
    }
    offersChanges = true;
    prefs().setBool(prefkeys::syncPushChangesOnly, true);
    SyncService s = service();
    run(s);
    // Both parts go up in the same synchronisation, the oldest entries first.
    const auto pushes = server.requestsTo(kPush);
    ASSERT_EQ(pushes.size(), 2u);
    std::vector<std::string> first;
    const RowMap firstBody = pushes[0].json();
    for (const RowMap& row : firstBody["data"]["clients"])
        first.push_back(row["id"].get<std::string>());
    // The first part holds 10000 rows, and the newest client, c10049, is not among them.
    ASSERT_EQ(first.size(), 10000u);
    EXPECT_EQ(std::count(first.begin(), first.end(), "c10049"), 0);
    // The last push carries the remaining 50. Afterwards nothing is logged and the service holds
    // all 10050.
    EXPECT_EQ(lastPushed("clients").size(), 50u);
    EXPECT_EQ(logged("clients"), 0);
    EXPECT_EQ(stored["clients"].size(), 10050u);
}

// An unsent history of sales (a flagged table) goes up in parts too, oldest first, all in
// one synchronisation: each sale once, each acknowledged. Products go with all their
// movements (the service fixes a product's starting stock from those pushed with it).
TEST_F(StoringServiceTest, AnUnsentHistoryOfSalesGoesUpInPartsOldestFirst) {
    // Nine sales of one unit leave p1 with one unit. The history then has nine sales and nine
    // movements.
    product("p1", "Riz");  // ten in stock
    for (int i = 0; i < 9; ++i) sellOne("p1");
    std::vector<std::string> oldestFirst;
    for (const RowMap& row : sql::query(db(), "SELECT id FROM ventes ORDER BY rowid"))
        oldestFirst.push_back(row["id"].get<std::string>());
    offersChanges = true;
    prefs().setBool(prefkeys::syncPushChangesOnly, true);
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("t0"));
    SyncService s = service();
    // Parts of four rows: the nine sales go up in three pushes of 4, 4 and 1.
    s.setLoggedRowsPerPush(4);
    run(s);
    const auto pushes = server.requestsTo(kPush);
    ASSERT_EQ(pushes.size(), 3u);
    std::vector<std::string> sent;
    for (const auto& push : pushes) {
        const RowMap body = push.json();
        EXPECT_LE(body["data"]["ventes"].size(), 4u);
        for (const RowMap& row : body["data"]["ventes"])
            sent.push_back(row["id"].get<std::string>());
    }
    // The sales went up in insertion order and each only once.
    EXPECT_EQ(sent, oldestFirst);
    // The first push carries all nine movements and the product together.
    EXPECT_EQ(pushes[0].json()["data"]["mouvements_stock"].size(), 9u);
    EXPECT_EQ(pushes[0].json()["data"]["produits"].size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ventes WHERE is_synced = 0"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM mouvements_stock WHERE is_synced = 0"), 0);
    // Every sale and movement is acknowledged, and the service stores each movement once.
    EXPECT_EQ(stored["mouvements_stock"].size(), 9u);
    EXPECT_EQ(s.countPendingPushRows(), 0);
}

// A pull answer that says push_changes_only is stored in the preference for later runs.
TEST_F(SyncServiceTest, APullThatSaysTheServiceTakesChangesIsRemembered) {
    product("p1", "Riz");
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("t0"));
    server.on("POST", kPush, okPush());
    server.on("GET", kPull, okPull(obj({{"push_changes_only", true}})));
    SyncService s = service();
    run(s);
    EXPECT_TRUE(prefs().getBool(prefkeys::syncPushChangesOnly).value_or(false));
}

// A client created offline counts as pending until a run takes it, whether or not the service
// takes changes only.
TEST_F(StoringServiceTest, AClientCreatedOfflineIsCountedUntilASyncTakesIt) {
    for (const bool offers : {true, false}) {
        SCOPED_TRACE(offers ? "a service that takes changes" : "an older service");
        offersChanges = offers;
        prefs().remove(prefkeys::syncPushChangesOnly);
        // The database is not reset between the two passes, so each pass uses its own id. The
        // first client, taken already, no longer counts in the second.
        const std::string id = offers ? "c-new" : "c-other";
        insert("clients", obj({{"id", id}, {"nom", "Rose"}, {"telephone", "509"}}));
        SyncService s = service();
        EXPECT_EQ(s.countPendingPushRows(), 1);
        run(s);
        EXPECT_EQ(stored["clients"].count(id), 1u);
        EXPECT_EQ(s.countPendingPushRows(), 0);
    }
}

// A device upgraded with a long history does not yet know whether the service
// takes changes only: its pull tells it before anything goes up whole.
TEST_F(StoringServiceTest, AFirstPushPastOnePartLearnsFromThePullFirst) {
    // linesPerSync lists the sale lines in each push of each run. A run's request count is one
    // pull plus its pushes.
    struct Case {
        const char* label;
        bool offers;
        // Sale lines in each push of each synchronisation.
        std::vector<std::vector<std::size_t>> linesPerSync;
    };
    // With parts of 50, a service that takes changes gets 50, 50 and 20 in the first run and an
    // empty push next. An older service gets all 120 lines in every run.
    const Case cases[] = {
        // Learnt from the first pull: the whole log goes up in parts in that sync.
        {"a service that takes changes", true, {{50, 50, 20}, {0}}},
        {"an older service", false, {{120}, {120}, {120}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        env.database().resetDatabase();
        prefs().remove(prefkeys::syncPushChangesOnly);
        prefs().setString(prefkeys::lastSyncAt, QStringLiteral("t0"));
        stored.clear();
        offersChanges = c.offers;
        product("p1", "Riz");
        // 40 sales of three lines each: 120 lines, more than one part of 50.
        writeHistory(db(), 40);  // 120 lines
        SyncService s = service();
        s.setLoggedRowsPerPush(50);
        std::size_t linesSent = 0;
        for (std::size_t n = 0; n < c.linesPerSync.size(); ++n) {
            SCOPED_TRACE(n);
            const std::size_t before = server.requests().size();
            const std::size_t pushesBefore = server.requestsTo(kPush).size();
            run(s);
            const auto& requests = server.requests();
            ASSERT_EQ(requests.size(), before + 1 + c.linesPerSync[n].size());
            // Only the very first sync asks before it pushes.
            EXPECT_EQ(requests[before].method, QByteArray(n == 0 ? "GET" : "POST"));
            const auto pushes = server.requestsTo(kPush);
            ASSERT_EQ(pushes.size(), pushesBefore + c.linesPerSync[n].size());
            for (std::size_t p = 0; p < c.linesPerSync[n].size(); ++p) {
                const std::size_t lines =
                    pushes[pushesBefore + p].json()["data"]["vente_details"].size();
                EXPECT_EQ(lines, c.linesPerSync[n][p]) << "push " << p;
                linesSent += lines;
            }
        }
        EXPECT_EQ(stored["vente_details"].size(), 120u);
        EXPECT_EQ(s.countPendingPushRows(), 0);
        // Nothing went twice to the service that takes parts.
        if (c.offers) {
            // The service that takes changes received each of the 120 lines exactly once.
            EXPECT_EQ(linesSent, 120u);
        }
    }
}

// If the pull that comes first to learn the service's mode fails, no push is sent and every logged
// row stays pending.
TEST_F(SyncServiceTest, APullFailingWhileLearningSendsNothingAndLosesNothing) {
    for (int c = 0; c < 30; ++c)
        insert("clients", obj({{"id", "c" + std::to_string(c)}, {"nom", "N"}, {"telephone", "1"}}));
    server.on("GET", kPull, FakeReply::json(500, obj({{"ok", false}, {"message", "En panne"}})));
    SyncService s = service();
    // 30 logged clients in parts of 10 exceed one part, so the run pulls first.
    s.setLoggedRowsPerPush(10);
    EXPECT_EQ(failure(s), QStringLiteral("Exception: En panne"));
    EXPECT_TRUE(server.requestsTo(kPush).empty());
    // All 30 clients still count as pending.
    EXPECT_EQ(s.countPendingPushRows(), 30);
}
