// What every store must do, run against the embedded SQLite store and the PostgreSQL one.
#include "pg_store.h"
#include "pg_test_server.h"
#include "push_engine.h"
#include "row_rules.h"
#include "server_time.h"
#include "service_fixture.h"

#include <algorithm>

#include <condition_variable>
#include <future>
#include <thread>

namespace zivora::server::testing {
namespace {

std::string engineName(const ::testing::TestParamInfo<std::string>& info) {
    return info.param;
}

// Every test gets a store of its own, a file in a fresh temporary directory for SQLite or a newly
// created database for PostgreSQL, with one company already in it.
class StoreContract : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "sqlite") {
            // Any parameter other than "sqlite" selects PostgreSQL, so the two values listed at
            // instantiation are the only engines run.
            m_store = std::make_unique<SqliteStore>(SqliteStore::fileIn(m_dir.path().string()));
        } else {
            m_store = std::make_unique<PgStore>(PgTestServer::newDatabase());
        }
        // The name "Boutique" is relied on later: the case test expects "BOUTIQUE" to collide with
        // it and a session to report it.
        m_company = m_store->createCompany("Boutique");
    }
    Store& store() { return *m_store; }

    // Declared before m_store, so it is destroyed after it: the SQLite file's directory outlives
    // the store that holds it open.
    TempDir m_dir;
    std::unique_ptr<Store> m_store;
    std::int64_t m_company = 0;
};

INSTANTIATE_TEST_SUITE_P(Engines, StoreContract, ::testing::Values("sqlite", "postgresql"),
                         engineName);

// Flattens rows to "table/id" in the order the store returned them, so comparing against it checks
// order as well as membership; sortedIds is used where order is not part of the contract.
std::vector<std::string> ids(const std::vector<SyncRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        out.push_back(r.table + "/" + r.id);
    }
    return out;
}

TEST_P(StoreContract, StampsOnlyMoveForwardAndAReplayIsPulledByNobody) {
    const auto first = store().pull(m_company, std::nullopt);
    const auto push = store().applyPush(m_company, {{"clients", "c1", R"({"id":"c1"})"}});
    // The empty store's first cursor is still a point in time: the first stamp handed out must lie
    // after it.
    EXPECT_GT(push.stamp, first.cursor);
    const auto second = store().pull(m_company, first.cursor);
    EXPECT_EQ(ids(second.rows), std::vector<std::string>{"clients/c1"});
    EXPECT_GE(second.cursor, push.stamp);
    // Pushing the identical row again is reported as accepted, yet the pull since the second
    // cursor stays empty, so a replay stores no new stamp.
    const auto replay = store().applyPush(m_company, {{"clients", "c1", R"({"id":"c1"})"}});
    EXPECT_EQ(replay.accepted.size(), 1u);
    EXPECT_TRUE(store().pull(m_company, second.cursor).rows.empty());
    // A cursor from the future (another service's) gets everything.
    EXPECT_EQ(store().pull(m_company, second.cursor + 3'600'000).rows.size(), 1u);
}

TEST_P(StoreContract, CompaniesOnlySeeTheirOwnRows) {
    // Both companies hold a row with the same table and id "c1"; each pull must return only its
    // own company's JSON.
    const auto other = store().createCompany("Autre");
    store().applyPush(m_company, {{"clients", "c1", R"({"id":"c1","nom":"A"})"}});
    store().applyPush(other, {{"clients", "c1", R"({"id":"c1","nom":"B"})"}});
    const auto mine = store().pull(m_company, std::nullopt);
    ASSERT_EQ(mine.rows.size(), 1u);
    EXPECT_EQ(mine.rows[0].json, R"({"id":"c1","nom":"A"})");
    EXPECT_EQ(store().pull(other, std::nullopt).rows[0].json, R"({"id":"c1","nom":"B"})");
}

TEST_P(StoreContract, DeletingASaleTakesItsLinesPaymentsAndDebtsAlong) {
    // Sale v1 has one line, one payment and one debt; line d2 points at another sale and must
    // survive.
    store().applyPush(m_company, {{"ventes", "v1", R"({"id":"v1"})"},
                                  {"vente_details", "d1", R"({"id":"d1","vente_id":"v1"})"},
                                  {"vente_details", "d2", R"({"id":"d2","vente_id":"v2"})"},
                                  {"vente_paiements", "p1", R"({"id":"p1","vente_id":"v1"})"},
                                  {"dettes_clients", "k1", R"({"id":"k1","vente_id":"v1"})"}});
    const auto before = store().pull(m_company, std::nullopt);
    // Four rows go: v1, d1, p1 and k1. The second delete finds nothing left and returns 0 rather
    // than failing.
    EXPECT_EQ(store().deleteRow(m_company, "ventes", "v1"), 4);
    EXPECT_EQ(store().deleteRow(m_company, "ventes", "v1"), 0);
    // Each removed row leaves a deletion for a device pulling since the earlier cursor, and the
    // full pull no longer lists them.
    const auto after = store().pull(m_company, before.cursor);
    EXPECT_EQ(after.deletions.size(), 4u);
    EXPECT_EQ(ids(store().pull(m_company, std::nullopt).rows),
              std::vector<std::string>{"vente_details/d2"});
}

TEST_P(StoreContract, NamesAndLoginsAreUniqueWhateverTheirCase) {
    // Collides with the "Boutique" created in SetUp, since company names compare without case.
    EXPECT_THROW(store().createCompany("BOUTIQUE"), std::runtime_error);
    ASSERT_TRUE(store().findCompanyByName("boutique").has_value());
    User u;
    u.companyId = m_company;
    u.login = "Marie";
    u.name = "Marie";
    u.role = "admin";
    u.passwordHash = "h";
    const auto id = store().createUser(u);
    u.login = "marie";
    // "marie" clashes with "Marie" within the same company; the next attempt fails because company
    // 999 was never created.
    EXPECT_THROW(store().createUser(u), std::runtime_error);
    u.login = "jean";
    u.companyId = 999;
    EXPECT_THROW(store().createUser(u), std::runtime_error);
    ASSERT_TRUE(store().findUserByLogin("MARIE").has_value());
    EXPECT_EQ(store().findUserByLogin("MARIE")->id, id);

    // Changing the password drops t1 entirely, whereas deactivating the user or blocking the
    // company leaves t2 readable with the new state.
    store().addToken("t1", id);
    ASSERT_TRUE(store().findSession("t1").has_value());
    EXPECT_EQ(store().findSession("t1")->company.name, "Boutique");
    store().setUserPassword(id, "h2");
    EXPECT_FALSE(store().findSession("t1").has_value());
    store().addToken("t2", id);
    store().setUserActive(id, false);
    EXPECT_FALSE(store().findSession("t2")->user.isActive);
    store().setCompanyBlocked(m_company, true, "Impayé", "UNPAID");
    EXPECT_EQ(store().findSession("t2")->company.blockCode, "UNPAID");
    store().revokeToken("t2");
    EXPECT_FALSE(store().findSession("t2").has_value());
}

TEST_P(StoreContract, AnnouncementsForOneCompanyAndForAllNewestFirst) {
    const auto other = store().createCompany("Autre");
    store().addAnnouncement({0, std::nullopt, "Tous", "a", "2026-12-01T00:00:00.000Z"});
    store().addAnnouncement({0, other, "Autre", "b", ""});
    store().addAnnouncement({0, m_company, "Moi", "c", ""});
    // The other company's announcement is left out, this company's own comes before the one for
    // all (which has no company id), and the second argument caps the list length.
    const auto list = store().announcementsFor(m_company, 10);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].title, "Moi");
    EXPECT_EQ(list[1].title, "Tous");
    EXPECT_FALSE(list[1].companyId.has_value());
    EXPECT_EQ(store().announcementsFor(m_company, 1).size(), 1u);
}

// A push that has stamped its rows but not committed when a pull starts: the pull must carry
// the rows or hand out a cursor before their stamp, never one past it.
TEST_P(StoreContract, APullNeverSkipsAPushInFlight) {
    // These four form a handshake: the push's row callback announces it is inside the push, then
    // blocks until the main thread sets go.
    std::mutex mutex;
    std::condition_variable cv;
    bool inside = false;
    bool go = false;
    // launch::async runs the push on its own thread; get later waits for it and rethrows anything
    // it threw.
    auto pushing = std::async(std::launch::async, [&] {
        return store().applyPush(m_company, {{"ventes", "slow", R"({"id":"slow"})"}},
                                 [&](const SyncRow& row, const std::optional<std::string>&) {
                                     std::unique_lock lock(mutex);
                                     inside = true;
                                     cv.notify_all();
                                     cv.wait(lock, [&] { return go; });
                                     return RowDecision{RowDecision::Action::write, row.json, {}};
                                 });
    });
    {
        std::unique_lock lock(mutex);
        // Waits until the push is known to be inside the callback, so the pull below starts while
        // the push is unfinished.
        cv.wait(lock, [&] { return inside; });
    }
    auto pulled = std::async(std::launch::async, [&] { return store().pull(m_company, 0); });
    // Give the pull time to reach the lock the push holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    {
        // Setting go under the mutex means the callback cannot miss the wake-up between checking
        // go and waiting.
        std::lock_guard lock(mutex);
        go = true;
        cv.notify_all();
    }
    const PushOutcome push = pushing.get();
    const PullResult result = pulled.get();
    const bool carried = !result.rows.empty();
    // Either outcome is acceptable: the pull carries the row, or its cursor stays below the push's
    // stamp so the next pull picks the row up, which the branch below checks.
    EXPECT_TRUE(carried || result.cursor < push.stamp)
        << "cursor " << result.cursor << " stamp " << push.stamp;
    if (!carried) {
        EXPECT_EQ(store().pull(m_company, result.cursor).rows.size(), 1u);
    }
}

// A push whose rows the database refuses at its commit (PostgreSQL takes no text that is not
// UTF-8; the service's JSON parser lets none through) leaves nothing behind: no row, no
// clock moved, and the connection serves the next push and pull.
TEST_P(StoreContract, APushRefusedAtItsCommitLeavesNothingAndTheStoreServesOn) {
    if (GetParam() == "sqlite") {
        GTEST_SKIP() << "SQLite keeps any bytes";
    }
    const auto before = store().pull(m_company, std::nullopt);
    const auto asSent = [](const SyncRow& row, const std::optional<std::string>&) {
        return RowDecision{RowDecision::Action::write, row.json, {}};
    };
    // Each push holds a valid c0 beside a row PostgreSQL refuses; the whole push must fail, and
    // repeating it checks that each failure leaves the store able to take the next.
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_ANY_THROW(store().applyPush(
            m_company,
            {{"clients", "c0", R"({"id":"c0"})"}, {"clients", "bad", "{\"nom\":\"\xff\"}"}},
            asSent));
    }
    // After the refusals neither a full pull nor a pull since the earlier cursor finds any row, c0
    // included.
    const auto after = store().pull(m_company, std::nullopt);
    EXPECT_TRUE(after.rows.empty());
    EXPECT_TRUE(store().pull(m_company, before.cursor).rows.empty());
    const auto push = store().applyPush(m_company, {{"clients", "c1", R"({"id":"c1"})"}});
    // The next accepted push gets a stamp after the current cursor and is the only row pulled
    // since it.
    EXPECT_GT(push.stamp, after.cursor);
    EXPECT_EQ(ids(store().pull(m_company, after.cursor).rows),
              std::vector<std::string>{"clients/c1"});
}

json movement(const std::string& id, const std::string& product, const std::string& type, int q) {
    return json{{"id", id},
                {"produit_id", product},
                {"type", type},
                {"quantite", q},
                {"date", "2026-12-14T09:00:00.000"}};
}

json product(const std::string& id, int stock) {
    return json{{"id", id}, {"nom", "Riz"}, {"quantite_stock", stock}};
}

// Reads a product's stock from a full pull; -1000 means no such product is stored, a value
// distinct from every stock the tests expect.
std::int64_t storedStock(Store& s, std::int64_t company, const std::string& id) {
    for (const auto& row : s.pull(company, std::nullopt).rows) {
        if (row.table == "produits" && row.id == id) {
            return json::parse(row.json).at("quantite_stock").get<std::int64_t>();
        }
    }
    return -1000;
}

// The row id is read from the JSON's "id", so the SyncRow and its payload cannot disagree; at
// throws if there is no id.
SyncRow rowOf(const std::string& table, const json& j) {
    return {table, j.at("id").get<std::string>(), j.dump()};
}

// Two tills each start from the same stock and push what they did; the stored stock is the
// starting stock plus every movement, whatever the stock each till counted.
TEST_P(StoreContract, StockIsTheStartingStockPlusEveryMovement) {
    // Each inner vector is one applyPush call, made in order; stock is the product's expected
    // stored stock afterwards.
    struct Case {
        const char* name;
        std::vector<std::vector<SyncRow>> pushes;
        std::int64_t stock;
    };
    // Expected values follow a starting stock fixed the first time the product is stored, as its
    // pushed count less the movements already held, plus every movement: in "movements that arrive
    // before their product", 8 with the earlier exit of 2 added back gives a start of 10, then 10
    // - 2 - 1 = 7.
    const std::vector<Case> cases = {
        {"created with its entry",
         {{rowOf("produits", product("p", 10)),
           rowOf("mouvements_stock", movement("e", "p", "ENTREE", 10))}},
         10},
        {"two tills sell one each",
         {{rowOf("produits", product("p", 10)),
           rowOf("mouvements_stock", movement("e", "p", "ENTREE", 10))},
          {rowOf("produits", product("p", 9)),
           rowOf("mouvements_stock", movement("a", "p", "SORTIE", 1))},
          {rowOf("produits", product("p", 9)),
           rowOf("mouvements_stock", movement("b", "p", "SORTIE", 1))}},
         8},
        {"a movement pushed again counts once",
         {{rowOf("produits", product("p", 10))},
          {rowOf("produits", product("p", 7)),
           rowOf("mouvements_stock", movement("a", "p", "SORTIE", 3))},
          {rowOf("mouvements_stock", movement("a", "p", "SORTIE", 3))}},
         7},
        {"a product stored before its movements keeps its stock as the start",
         {{rowOf("produits", product("p", 50))},
          {rowOf("mouvements_stock", movement("a", "p", "SORTIE", 5)),
           rowOf("mouvements_stock", movement("r", "p", "ENTREE", 2))}},
         47},
        {"movements that arrive before their product",
         {{rowOf("mouvements_stock", movement("a", "p", "SORTIE", 2))},
          {rowOf("produits", product("p", 8))},
          {rowOf("mouvements_stock", movement("b", "p", "SORTIE", 1))}},
         7},
        {"the starting stock is fixed the first time",
         {{rowOf("produits", product("p", 10)),
           rowOf("mouvements_stock", movement("a", "p", "SORTIE", 2))},
          {rowOf("produits", product("p", 5))}},
         10},
        {"a till that counted wrong is corrected",
         {{rowOf("produits", product("p", 10))}, {rowOf("produits", product("p", 4))}},
         10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own company, named after the case, so the shared product id "p"
        // starts with no rows each time.
        const auto company = store().createCompany(c.name);
        // Only the last push's outcome is kept, so the stale check below concerns what that push
        // sent.
        PushOutcome last;
        for (const auto& push : c.pushes) {
            last = store().applyPush(company, push);
        }
        EXPECT_EQ(storedStock(store(), company, "p"), c.stock);
        // A product the last push named comes back to its device with the derived stock.
        for (const auto& row : c.pushes.back()) {
            // Only a product whose pushed count differs from the derived stock is checked: its
            // outcome must list p in stale with the derived stock, e.g. 10 back to the till that
            // counted 4.
            if (row.table == "produits" && json::parse(row.json).at("quantite_stock") != c.stock) {
                bool returned = false;
                for (const auto& s : last.stale) {
                    returned |= s.table == "produits" && s.id == "p" &&
                                json::parse(s.json).at("quantite_stock") == c.stock;
                }
                EXPECT_TRUE(returned);
            }
        }
    }
}

TEST_P(StoreContract, AProductNameTakenByAnotherIdKeepsTheFirstId) {
    // p1 and p2 share the name "Riz" from product(); p1 is stored first with a stock of 4.
    store().applyPush(m_company, {rowOf("produits", product("p1", 4))});
    const auto outcome = store().applyPush(
        m_company, {rowOf("produits", product("p2", 3)),
                    rowOf("mouvements_stock", movement("e2", "p2", "ENTREE", 3))});
    // Nothing is refused, yet p2 is never stored (hence the -1000) and its entry of 3 lands on p1,
    // giving 4 + 3 = 7; e2 and p1 come back in stale, in that order, so the device takes up what
    // was stored.
    EXPECT_TRUE(outcome.refused.empty());
    EXPECT_EQ(ids(outcome.accepted),
              (std::vector<std::string>{"produits/p2", "mouvements_stock/e2"}));
    EXPECT_EQ(ids(outcome.stale), (std::vector<std::string>{"mouvements_stock/e2", "produits/p1"}));
    EXPECT_EQ(storedStock(store(), m_company, "p1"), 7);
    EXPECT_EQ(storedStock(store(), m_company, "p2"), -1000);
}

std::vector<std::string> sortedIds(const std::vector<SyncRow>& rows) {
    auto out = ids(rows);
    std::sort(out.begin(), out.end());
    return out;
}

// A pull since a cursor leaves out the rows whose last write stored what the asking session
// pushed, as it pushed it: the device holds them. Nothing else: another device's rows, even
// written between two parts of its push, and every row the service stored otherwise (a
// corrected stock, a replaced time, a deletion) reach it. A full pull leaves out nothing.
TEST_P(StoreContract, APullSinceACursorLeavesOutOnlyWhatTheAskerStoredAsItSentIt) {
    // 11 and 22 are two session numbers, passed last to applyPush and pull, standing for the two
    // devices of the comment above.
    constexpr std::int64_t a = 11;
    constexpr std::int64_t b = 22;
    const std::int64_t now = currentTimeMs();
    const auto client = [](const std::string& id, const std::string& name) {
        return SyncRow{"clients", id, json{{"id", id}, {"nom", name}}.dump()};
    };
    // p is stored by 22 with a count of 10 before the starting cursor is taken by 11's full pull.
    store().applyPush(m_company, {rowOf("produits", product("p", 10))}, PushRules(true, now), b);
    const std::int64_t start = store().pull(m_company, std::nullopt, a).cursor;

    // A pushes in parts of two rows; B pushes right after A's first part.
    int parts = 0;
    // Rows go in parts of two; after the first part 22 overwrites a1, adds b1 and writes a3 before
    // 11's second part writes a3 again.
    PartedPush parted(
        store(), m_company, PushRules(true, now), 2,
        [&](PushOutcome&) {
            if (++parts == 1) {
                store().applyPush(m_company,
                                  {client("a1", "B"), client("b1", "B"), client("a3", "B")},
                                  PushRules(true, now), b);
            }
        },
        a);
    for (const auto& row :
         {client("a1", "A"), client("a2", "A"), client("a3", "A"), client("a4", "A")}) {
        parted.add(row);
    }
    SyncRow late = client("a5", "A");
    late.timeReplaced = true;  // the service put its own time in it
    // Although 11 sent a5, the stored row is not as sent once the service replaced its time, so 11
    // gets it back.
    parted.add(late);
    parted.add(rowOf("produits", product("p", 4)));  // a wrong count: the stock stays 10
    parted.add({"ventes", "v1", R"({"id":"v1"})"});
    // The seven adds make four parts (a1,a2 | a3,a4 | a5,p | v1), which is why more than three are
    // expected.
    parted.finish();
    ASSERT_GT(parts, 3);
    // v1 has no lines, so only the sale itself goes; its deletion reaches both sessions.
    EXPECT_EQ(store().deleteRow(m_company, "ventes", "v1"), 1);

    const PullResult forA = store().pull(m_company, start, a);
    // 11 gets a1 and b1 (written last by 22), a5 (time replaced) and p (stock kept at 10, not the
    // pushed 4); a2, a3 and a4 stay out because 11 wrote them last as sent.
    EXPECT_EQ(sortedIds(forA.rows),
              (std::vector<std::string>{"clients/a1", "clients/a5", "clients/b1", "produits/p"}));
    for (const auto& row : forA.rows) {
        if (row.id == "a1") {
            EXPECT_EQ(json::parse(row.json).at("nom"), "B");
        }
        if (row.id == "p") {
            EXPECT_EQ(json::parse(row.json).at("quantite_stock"), 10);
        }
    }
    ASSERT_EQ(forA.deletions.size(), 1u);
    EXPECT_EQ(forA.deletions[0].id, "v1");

    const PullResult forB = store().pull(m_company, start, b);
    // 22 gets every row whose last write came with 11's push, p included, but not a1 and b1, which
    // 22 itself wrote last as sent.
    EXPECT_EQ(sortedIds(forB.rows),
              (std::vector<std::string>{"clients/a2", "clients/a3", "clients/a4", "clients/a5",
                                        "produits/p"}));
    EXPECT_EQ(forB.deletions.size(), 1u);
    // Without a session, or without a cursor, everything comes.
    EXPECT_EQ(store().pull(m_company, start).rows.size(), 7u);
    EXPECT_EQ(store().pull(m_company, std::nullopt, a).rows.size(), 7u);
    // A replay writes nothing, so who wrote last does not change.
    store().applyPush(m_company, {client("a2", "A")}, PushRules(true, now), b);
    EXPECT_EQ(sortedIds(store().pull(m_company, start, a).rows), sortedIds(forA.rows));
}

}  // namespace
}  // namespace zivora::server::testing
