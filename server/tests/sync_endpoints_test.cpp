/*
 * Exercises the service's sync push and pull endpoints end to end through the ServiceTest fixture.
 * Each test pushes rows with one session's token, then pulls with the same session or another one
 * and checks what comes back. A push answer carries per-table "synced_ids", "rejected" and
 * "stale_data" and a "server_time". A pull answer carries per-table "data", "deletions" and a
 * "server_time" cursor that the next pull passes back to get only later changes. Two companies are
 * set up so tests can check that rows never cross between them, and the last test runs pulls
 * against concurrent writers.
 */
#include "service_fixture.h"

#include "server_time.h"

#include <atomic>
#include <set>
#include <thread>

namespace zivora::server::testing {
namespace {

// Company A has two users, a1 and the cashier a2; company B has only b1. The tokens of a1 and b1
// are logged in once per test, and tests that need another session log in again.
class SyncEndpoints : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        m_companyA = addCompany("Boutique A");
        m_companyB = addCompany("Boutique B");
        addUser(m_companyA, "a1", "mot-de-passe-a1");
        addUser(m_companyA, "a2", "mot-de-passe-a2", "cashier");
        addUser(m_companyB, "b1", "mot-de-passe-b1");
        m_tokenA = loginToken("a1", "mot-de-passe-a1");
        m_tokenB = loginToken("b1", "mot-de-passe-b1");
    }
    // Company ids as returned by addCompany, used for deletions made straight on the store rather
    // than through the endpoints.
    std::int64_t m_companyA = 0;
    std::int64_t m_companyB = 0;
    std::string m_tokenA;
    std::string m_tokenB;
};

// One sale v1 with one line and one cash payment of 250, plus two products and one client, spread
// over the nine tables that a full pull returns; tests push it whole or build variants on it.
json saleData() {
    return json{
        {"produits",
         json::array({productRow("p-riz", "Riz"), productRow("p-huile", "Huile", 300)})},
        {"mouvements_stock", json::array()},
        {"ventes", json::array({saleRow("v1")})},
        {"vente_details", json::array({saleLineRow("d1", "v1", "p-riz")})},
        {"vente_paiements", json::array({json{{"id", "vp1"},
                                              {"vente_id", "v1"},
                                              {"payment_method", "cash"},
                                              {"montant", 250.0},
                                              {"payment_reference", nullptr},
                                              {"sort_order", 0},
                                              {"is_synced", 0}}})},
        {"fournisseurs", json::array()},
        {"dettes_fournisseurs", json::array()},
        {"clients", json::array({json{{"id", "c1"}, {"nom", "Jean"}, {"telephone", "3700 0000"}}})},
        {"dettes_clients", json::array()}};
}

TEST_F(SyncEndpoints, PushedRowsAreAcknowledgedAndReachAnotherDevice) {
    const auto reply = push(m_tokenA, saleData());
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto body = reply.json();
    EXPECT_EQ(body.at("ok"), true);
    const auto& synced = body.at("synced_ids");
    // Acknowledged ids keep the order in which the rows were pushed, and a table pushed empty is
    // acknowledged as an empty list.
    EXPECT_EQ(synced.at("produits"), json::array({"p-riz", "p-huile"}));
    EXPECT_EQ(synced.at("ventes"), json::array({"v1"}));
    EXPECT_EQ(synced.at("vente_paiements"), json::array({"vp1"}));
    EXPECT_EQ(synced.at("mouvements_stock"), json::array());
    // Unflagged tables travel whole every time; the device has nothing to mark for them.
    EXPECT_FALSE(synced.contains("clients"));
    EXPECT_FALSE(synced.contains("vente_details"));
    EXPECT_TRUE(parseIsoTime(body.at("server_time")).has_value());

    // A second device of the same company, full pull.
    const std::string device2 = loginToken("a2", "mot-de-passe-a2");
    // A pull without a cursor is a full answer with all the company's rows, whichever session
    // pushed them.
    const auto pulled = pull(device2);
    ASSERT_EQ(pulled.status, 200) << pulled.body;
    const auto p = pulled.json();
    EXPECT_EQ(p.at("ok"), true);
    std::vector<std::string> tables;
    for (const auto& [table, rows] : p.at("data").items()) {
        tables.push_back(table);
    }
    // The full pull lists exactly nine tables, the ones saleData fills, including those pushed
    // empty.
    EXPECT_EQ(tables.size(), 9u);
    EXPECT_EQ(idsOf(p, "ventes"), std::vector<std::string>{"v1"});
    EXPECT_EQ(idsOf(p, "vente_details"), std::vector<std::string>{"d1"});
    EXPECT_EQ(idsOf(p, "clients"), std::vector<std::string>{"c1"});
    EXPECT_EQ(p.at("deletions"), json::array());
    EXPECT_EQ(p.at("push_changes_only"), true);
    // The test does not rely on row order within a table, so it picks the rice row by its id.
    const auto& riz = p.at("data").at("produits").at(0).at("id") == "p-riz"
                          ? p["data"]["produits"][0]
                          : p["data"]["produits"][1];
    EXPECT_EQ(riz.at("nom"), "Riz");
    EXPECT_EQ(riz.at("prix_vente"), 100.0);
    EXPECT_TRUE(riz.at("unite").is_null());
    // The service's copy of a flagged row is synchronised; unflagged rows carry no flag.
    EXPECT_EQ(riz.at("is_synced"), 1);
    EXPECT_FALSE(p["data"]["clients"][0].contains("is_synced"));

    // The cursor is an ISO time close to now (the stale-data banner reads it as one).
    const std::string cursor = p.at("server_time");
    const auto cursorMs = parseIsoTime(cursor);
    ASSERT_TRUE(cursorMs.has_value());
    // The check uses this machine's clock and allows a minute of slack for the round trip.
    EXPECT_LT(std::llabs(*cursorMs - currentTimeMs()), 60'000);

    // Nothing new: an incremental pull is empty.
    const auto again = pull(device2, cursor).json();
    EXPECT_TRUE(idsOf(again, "produits").empty());
    EXPECT_TRUE(idsOf(again, "clients").empty());

    // A change after the cursor comes with the next pull, alone.
    push(m_tokenA,
         json{{"produits",
               json::array({productRow("p-riz", "Riz", 125, "2026-12-14T10:00:00.000")})}});
    // The push above came from a1's session, so device2 gets it even though it pulls since its own
    // cursor.
    const auto next = pull(device2, cursor).json();
    EXPECT_EQ(idsOf(next, "produits"), std::vector<std::string>{"p-riz"});
    EXPECT_EQ(next["data"]["produits"][0].at("prix_vente"), 125.0);
    // The new cursor never moves back, so a device can keep chaining pulls.
    EXPECT_GE(parseIsoTime(next.at("server_time")).value(), *cursorMs);
}

// Two tills logged in with one account are two sessions: a pull since a cursor leaves out
// what its own till pushed, never what the other one did; a full pull has everything.
TEST_F(SyncEndpoints, APullSinceACursorLeavesOutWhatThisTillPushedItself) {
    // A second login of the same user makes a separate session, which stands for the second till.
    const std::string otherTill = loginToken("a1", "mot-de-passe-a1");
    // The cursor is taken before either till pushes, so every later row is newer than it.
    const std::string cursor = pull(m_tokenA).json().at("server_time");
    ASSERT_EQ(push(m_tokenA, saleData()).status, 200);
    ASSERT_EQ(
        push(otherTill,
             json{{"clients",
                   json::array({json{{"id", "c2"}, {"nom", "Rose"}, {"telephone", "3700 0001"}}})}})
            .status,
        200);

    // This till's own pushes, all of saleData, are left out. Only the other till's client c2
    // remains, and every other table comes back empty.
    const json mine = pull(m_tokenA, cursor).json();
    for (const auto& [table, rows] : mine.at("data").items()) {
        EXPECT_EQ(idsOf(mine, table),
                  table == "clients" ? std::vector<std::string>{"c2"} : std::vector<std::string>{})
            << table;
    }
    const json theirs = pull(otherTill, cursor).json();
    EXPECT_EQ(idsOf(theirs, "ventes"), std::vector<std::string>{"v1"});
    // The expected order is p-huile then p-riz, not the order in which they were pushed.
    EXPECT_EQ(idsOf(theirs, "produits"), (std::vector<std::string>{"p-huile", "p-riz"}));
    EXPECT_EQ(idsOf(theirs, "clients"), std::vector<std::string>{"c1"});
    // Without a cursor nothing is left out, this till's own pushes included.
    EXPECT_EQ(idsOf(pull(m_tokenA).json(), "clients"), (std::vector<std::string>{"c1", "c2"}));
}

// Each table's rows are read once wherever the body puts them, whatever their texts hold
// (quotes, brackets, braces, colons); nothing outside the root's "data" counts.
TEST_F(SyncEndpoints, EveryRowOfABodyIsReadOnceWhateverItsTextsHold) {
    const std::string tricky = "Jean \"[le] {grand}\" \\ : , Désir";
    // The body is built as text because a JSON object value cannot hold the key "clients" twice
    // inside "data". The decoy under "meta", the number given for "ventes" and the object given
    // for "fournisseurs" must be ignored without failing the request.
    const std::string body =
        R"({"device_id":"d","meta":{"data":{"clients":[{"id":"x1","nom":"X","telephone":"1"}]}},)"
        R"("data":{"clients":[{"id":"c1","nom":)" +
        json(tricky).dump() +
        R"(,"telephone":"1"}],"ventes":5,"fournisseurs":{},)"
        R"("clients" : [ {"id":"c2","nom":"B","telephone":"2"} ]},"change_log":true})";
    // The request is sent raw through httpRequest so the body reaches the service byte for byte
    // instead of being rebuilt by push().
    const auto reply =
        httpRequest(port(), "POST", "/api/v1/sync/push",
                    {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + m_tokenA}},
                    body, true);
    ASSERT_EQ(reply.status, 200) << reply.body;
    // Both "clients" arrays inside "data" count, in body order, while x1 under "meta" does not.
    EXPECT_EQ(reply.json().at("synced_ids").at("clients"), json::array({"c1", "c2"}));
    const json all = pull(m_tokenA).json();
    EXPECT_EQ(idsOf(all, "clients"), (std::vector<std::string>{"c1", "c2"}));
    // The quotes, backslash, brackets, braces, colon, comma and accented letter come back
    // unchanged.
    EXPECT_EQ(all.at("data").at("clients").at(0).at("nom"), tricky);
}

TEST_F(SyncEndpoints, ADeviceWithAChangeLogGetsEveryTakenRowAcknowledged) {
    json data = saleData();
    // This line's quantity is text: the service refuses that row while taking the rest of the
    // push.
    json badLine = saleLineRow("d-bad", "v1", "p-riz");
    badLine["quantite"] = "beaucoup";
    data["vente_details"].push_back(badLine);
    struct Case {
        const char* label;
        json flag;  // the request's "change_log"; null when absent
        bool listsUnflagged;
    };
    // Only a true boolean turns on the listing of unflagged tables; a string such as "oui" behaves
    // as if the flag were absent.
    const Case cases[] = {{"change log", true, true},
                          {"older device", nullptr, false},
                          {"not a boolean", "oui", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        json body{{"device_id", "desktop"}, {"data", data}};
        // The older-device case leaves the key out entirely instead of sending null.
        if (!k.flag.is_null()) body["change_log"] = k.flag;
        const auto reply = postJson("/api/v1/sync/push", body, m_tokenA);
        ASSERT_EQ(reply.status, 200) << reply.body;
        const auto answer = reply.json();
        // Every answer says the service takes pushes of changed rows only.
        EXPECT_EQ(answer.at("push_changes_only"), true);
        const auto& synced = answer.at("synced_ids");
        EXPECT_EQ(synced.at("ventes"), json::array({"v1"}));
        if (k.listsUnflagged) {
            // The refused line is not acknowledged: the device keeps it logged.
            EXPECT_EQ(synced.at("vente_details"), json::array({"d1"}));
            EXPECT_EQ(synced.at("clients"), json::array({"c1"}));
            // An unflagged table pushed empty is still listed, as an empty array.
            EXPECT_EQ(synced.at("fournisseurs"), json::array());
        } else {
            EXPECT_FALSE(synced.contains("vente_details"));
            EXPECT_FALSE(synced.contains("clients"));
        }
        // The refusal is reported in every case, whether or not unflagged tables are acknowledged.
        EXPECT_EQ(answer.at("rejected").at("vente_details").at(0).at("id"), "d-bad");
    }
}

TEST_F(SyncEndpoints, ReplayedPushStoresEachRowOnceAndChangesNothing) {
    const auto first = push(m_tokenA, saleData()).json();
    // The cursor is taken after the first push and before the replay.
    const std::string cursor = pull(m_tokenA).json().at("server_time");
    const auto replay = push(m_tokenA, saleData()).json();
    // A replay is acknowledged exactly like the first push, so a device that lost the first answer
    // can resend and still clear its pending rows.
    EXPECT_EQ(replay.at("synced_ids"), first.at("synced_ids"));

    const auto full = pull(m_tokenA).json();
    EXPECT_EQ(idsOf(full, "produits").size(), 2u);
    EXPECT_EQ(idsOf(full, "ventes").size(), 1u);
    EXPECT_EQ(idsOf(full, "vente_details").size(), 1u);
    // The replay wrote nothing, so devices have nothing new to pull.
    const auto since = pull(m_tokenA, cursor).json();
    // Every table since the cursor is empty, so resending identical rows does not count as a
    // change.
    for (const auto& [table, rows] : since.at("data").items()) {
        EXPECT_TRUE(rows.empty()) << table;
    }
}

TEST_F(SyncEndpoints, CompaniesNeverSeeOrOverwriteEachOthersRowsEvenWithTheSameIds) {
    push(m_tokenA, saleData());
    const std::string cursorA = pull(m_tokenA).json().at("server_time");

    // B pushes rows that carry A's ids with other content.
    auto intruder = json{{"produits", json::array({productRow("p-riz", "Riz de B", 1)})},
                         {"ventes", json::array({saleRow("v1", 1.0)})}};
    // B's push is acknowledged like any other, yet its rows are stored under B alone.
    const auto reply = push(m_tokenB, intruder).json();
    EXPECT_EQ(reply.at("synced_ids").at("produits"), json::array({"p-riz"}));

    const auto a = pull(m_tokenA).json();
    EXPECT_EQ(idsOf(a, "produits").size(), 2u);
    for (const auto& row : a["data"]["produits"]) {
        EXPECT_NE(row.at("nom"), "Riz de B");
    }
    // A's sale keeps its own total rather than the 1.0 that B's v1 carried.
    EXPECT_EQ(a["data"]["ventes"][0].at("total"), 250.0);
    // A's devices get no change from B's push.
    const auto aSince = pull(m_tokenA, cursorA).json();
    EXPECT_TRUE(idsOf(aSince, "produits").empty());
    EXPECT_TRUE(idsOf(aSince, "ventes").empty());

    // B sees only its own rows.
    const auto b = pull(m_tokenB).json();
    EXPECT_EQ(idsOf(b, "produits"), std::vector<std::string>{"p-riz"});
    EXPECT_EQ(b["data"]["produits"][0].at("nom"), "Riz de B");
    EXPECT_TRUE(idsOf(b, "clients").empty());
    EXPECT_TRUE(idsOf(b, "vente_details").empty());

    // Deleting in B leaves A's row of the same id alone.
    EXPECT_EQ(store().deleteRow(m_companyB, "produits", "p-riz"), 1);
    EXPECT_EQ(idsOf(pull(m_tokenA).json(), "produits").size(), 2u);
}

TEST_F(SyncEndpoints, OlderEditOfARowLosesAndTheStoredVersionComesBack) {
    push(m_tokenA, json{{"produits",
                         json::array({productRow("p1", "Savon", 50, "2026-12-14T10:00:00.000")})}});
    // Another device pushes an edit made before the stored one.
    const auto reply =
        push(m_tokenA,
             json{{"produits",
                   json::array({productRow("p1", "Savon", 40, "2026-12-14T09:00:00.000")})}})
            .json();
    // The older edit is still acknowledged, so the device stops resending it.
    EXPECT_EQ(reply.at("synced_ids").at("produits"), json::array({"p1"}));
    // Instead of being written, the older edit is answered with the stored row under "stale_data",
    // marked synchronised, for the device to take in place of its own.
    ASSERT_EQ(reply.at("stale_data").at("produits").size(), 1u);
    EXPECT_EQ(reply["stale_data"]["produits"][0].at("prix_vente"), 50.0);
    EXPECT_EQ(reply["stale_data"]["produits"][0].at("is_synced"), 1);
    EXPECT_EQ(pull(m_tokenA).json()["data"]["produits"][0].at("prix_vente"), 50.0);
}

TEST_F(SyncEndpoints, RowsTheServiceCannotTakeAreNotAcknowledged) {
    // Each rejected product breaks one rule: no id, an empty id, a field holding an object, or an
    // entry that is not an object.
    const json data{{"produits", json::array({productRow("ok", "Bon"), json{{"nom", "Sans id"}},
                                              json{{"id", ""}, {"nom", "Id vide"}},
                                              json{{"id", "nested"}, {"nom", json::object()}},
                                              json("pas un objet")})},
                    {"inconnue", json::array({json{{"id", "x"}}})},
                    {"ventes", "pas une liste"}};
    // Bad rows and tables do not fail the request as a whole.
    const auto reply = push(m_tokenA, data);
    ASSERT_EQ(reply.status, 200) << reply.body;
    // Only the valid row is acknowledged; "ventes" given as a string and the unknown table
    // "inconnue" are skipped.
    EXPECT_EQ(reply.json().at("synced_ids").at("produits"), json::array({"ok"}));
    EXPECT_FALSE(reply.json().at("synced_ids").contains("inconnue"));
    const auto full = pull(m_tokenA).json();
    EXPECT_EQ(idsOf(full, "produits"), std::vector<std::string>{"ok"});
    EXPECT_FALSE(full.at("data").contains("inconnue"));
}

TEST_F(SyncEndpoints, DeletedSaleComesAsDeletionsWithItsLinesAndLeavesFullPulls) {
    push(m_tokenA, saleData());
    const std::string cursor = pull(m_tokenA).json().at("server_time");
    // Deleting the sale removes three rows: the sale, its line d1 and its payment vp1.
    EXPECT_EQ(store().deleteRow(m_companyA, "ventes", "v1"), 3);

    const auto since = pull(m_tokenA, cursor).json();
    std::set<std::pair<std::string, std::string>> deleted;
    // Each deletion is a table and id pair; collecting them into a set makes their order
    // irrelevant.
    for (const auto& d : since.at("deletions")) {
        deleted.emplace(d.at("table"), d.at("id"));
    }
    EXPECT_EQ(deleted, (std::set<std::pair<std::string, std::string>>{
                           {"ventes", "v1"}, {"vente_details", "d1"}, {"vente_paiements", "vp1"}}));
    const auto full = pull(m_tokenA).json();
    // A full pull simply omits the deleted rows, and the products that the line referred to
    // remain.
    EXPECT_TRUE(idsOf(full, "ventes").empty());
    EXPECT_EQ(idsOf(full, "produits").size(), 2u);

    // A device that still had the sale pending brings it back: the last write wins.
    push(m_tokenA, json{{"ventes", json::array({saleRow("v1")})}});
    EXPECT_EQ(idsOf(pull(m_tokenA).json(), "ventes"), std::vector<std::string>{"v1"});
}

TEST_F(SyncEndpoints, UnreadableOrFutureCursorGivesAFullAnswer) {
    push(m_tokenA, saleData());
    // An unreadable word, an impossible date and a date far in the future each make the service
    // ignore the cursor.
    for (const std::string since : {"hier", "2026-13-40T99:00:00", "2999-01-01T00:00:00.000Z"}) {
        const auto reply = pull(m_tokenA, since);
        ASSERT_EQ(reply.status, 200) << since;
        // Both products come back, as in a full pull.
        EXPECT_EQ(idsOf(reply.json(), "produits").size(), 2u) << since;
    }
}

// Rows written while devices pull are either in that pull or in the next one: following
// the cursor from pull to pull, a device ends up with every row ever pushed.
TEST_F(SyncEndpoints, CursorNeverSkipsRowsWrittenDuringPulls) {
    // Three writers with 25 pushes each make 75 stock movements, each with a distinct id of the
    // form w<writer>-<index>.
    constexpr int kWriters = 3;
    constexpr int kPushesEach = 25;
    std::atomic<int> running{kWriters};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([this, w, &running] {
            // Each writer logs in as a2 in its own session, so the reader on a1's token never has
            // these rows left out as its own.
            const std::string token = loginToken("a2", "mot-de-passe-a2");
            for (int i = 0; i < kPushesEach; ++i) {
                const std::string id = "w" + std::to_string(w) + "-" + std::to_string(i);
                push(token, json{{"mouvements_stock",
                                  json::array({json{{"id", id},
                                                    {"produit_id", "p"},
                                                    {"type", "SORTIE"},
                                                    {"quantite", 1},
                                                    {"date", "2026-12-14T10:00:00.000"},
                                                    {"is_synced", 0}}})}});
            }
            --running;
        });
    }
    std::set<std::string> seen;
    std::string cursor;
    int pulls = 0;
    bool last = false;
    while (!last) {
        // The flag is read before the pull. Once every writer has finished, one more pull runs
        // after their last push, so the loop ends only on a pull that covers every write.
        last = running == 0;
        const auto reply = pull(m_tokenA, cursor);
        ASSERT_EQ(reply.status, 200);
        const auto body = reply.json();
        for (const auto& id : idsOf(body, "mouvements_stock")) {
            seen.insert(id);
        }
        // Each pull's server_time feeds the next pull, as a device would chain them.
        cursor = body.at("server_time");
        ++pulls;
    }
    for (auto& t : writers) {
        t.join();
    }
    // A row missed between two cursors would leave the set short of 75.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kPushesEach))
        << "after " << pulls << " pulls";
    // More than one pull means at least one pull started before every writer had finished, so rows
    // were really written while pulls ran.
    EXPECT_GT(pulls, 1);
}

}  // namespace
}  // namespace zivora::server::testing
