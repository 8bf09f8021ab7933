// What a hostile or broken device, or an older service's leftovers, can do to each store:
// numbers out of any shop's reach. Run against the SQLite store and the PostgreSQL one.
#include "pg_store.h"
#include "pg_test_server.h"
#include "row_rules.h"
#include "server_time.h"
#include "service_api.h"
#include "service_fixture.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <libpq-fe.h>
#include <map>

namespace zivora::server::testing {
namespace {

std::string engineName(const ::testing::TestParamInfo<std::string>& info) {
    return info.param;
}

class StoreLimits : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "postgresql") {
            m_address = PgTestServer::newDatabase();
        }
        reopen();
        m_company = m_store->createCompany("Boutique");
    }
    bool sqlite() const { return GetParam() == "sqlite"; }
    Store& store() { return *m_store; }

    // A new store object on the same data (what a restart of the service does).
    void reopen() {
        m_store.reset();
        if (sqlite()) {
            m_store = std::make_unique<SqliteStore>(SqliteStore::fileIn(m_dir.path().string()));
        } else {
            m_store = std::make_unique<PgStore>(m_address);
        }
    }

    // SQL run straight on the data, as an older service would have left it.
    void raw(const std::string& sql) {
        if (sqlite()) {
            SQLite::Database db(SqliteStore::fileIn(m_dir.path().string()), SQLite::OPEN_READWRITE);
            db.exec(sql);
            return;
        }
        PGconn* c = PQconnectdb(m_address.c_str());
        ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
        PGresult* r = PQexec(c, sql.c_str());
        const auto status = PQresultStatus(r);
        EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            << PQresultErrorMessage(r);
        PQclear(r);
        PQfinish(c);
    }

    // A push under a cashier's or a manager's rules, each row checked as the service does.
    PushOutcome push(const std::vector<std::pair<std::string, json>>& rows, bool manager = true) {
        std::vector<SyncRow> checked;
        const auto now = currentTimeMs();
        for (const auto& [table, row] : rows) {
            auto c = checkPushedRow(table, row, now);
            EXPECT_TRUE(c.row.has_value()) << c.reason;
            if (c.row) {
                checked.push_back(*c.row);
            }
        }
        return store().applyPush(m_company, checked, PushRules(manager, now));
    }

    std::int64_t stockOf(const std::string& id) {
        for (const auto& row : store().pull(m_company, std::nullopt).rows) {
            if (row.table == "produits" && row.id == id) {
                return json::parse(row.json).at("quantite_stock").get<std::int64_t>();
            }
        }
        return -1;
    }

    TempDir m_dir;
    std::string m_address;
    std::unique_ptr<Store> m_store;
    std::int64_t m_company = 0;
};

INSTANTIATE_TEST_SUITE_P(Engines, StoreLimits, ::testing::Values("sqlite", "postgresql"),
                         engineName);

json product(const std::string& id, std::int64_t stock) {
    return json{{"id", id},
                {"nom", "Riz " + id},
                {"prix_achat", 900.0},
                {"prix_vente", 1100.0},
                {"quantite_stock", stock},
                {"created_at", "2026-12-14T08:00:00.000"},
                {"updated_at", "2026-12-14T08:00:00.000"},
                {"is_synced", 0}};
}

json movement(const std::string& id, const std::string& type, std::int64_t quantity) {
    return json{{"id", id},
                {"produit_id", "p1"},
                {"type", type},
                {"quantite", quantity},
                {"date", "2026-12-14T09:00:00.000"},
                {"is_synced", 0}};
}

// An older service took any number: a SORTIE of -(2^63 - 1) counted as an entry of as much,
// wrapped the product's stock and made every later push of that product fail. A SORTIE of
// -500 raised the stock by 500. Such leftovers move nothing now, on the running service and
// once the store is upgraded at start.
TEST_P(StoreLimits, MovementsStoredOutOfRangeMoveNothing) {
    push({{"produits", product("p1", 10)}, {"mouvements_stock", movement("e", "ENTREE", 10)}});
    ASSERT_EQ(stockOf("p1"), 10);
    const std::string huge = "9223372036854775807";
    raw("INSERT INTO sync_rows (company_id, table_name, row_id, data, change_stamp, is_deleted, "
        "ref_id, stock_delta) VALUES (" +
        std::to_string(m_company) +
        ", 'mouvements_stock', 'huge', '{\"date\":\"2026-12-14T09:00:00.000\",\"id\":\"huge\","
        "\"is_synced\":1,\"produit_id\":\"p1\",\"quantite\":-" +
        huge + ",\"type\":\"SORTIE\"}', 1, 0, 'p1', " + huge + ")");
    raw("UPDATE sync_rows SET stock_base = -" + huge +
        ", data = replace(data, '\"quantite_stock\":10', "
        "'\"quantite_stock\":-9223372036854775000') "
        "WHERE table_name = 'produits'");

    auto outcome = push({{"mouvements_stock", movement("s1", "SORTIE", 1)}}, false);
    EXPECT_TRUE(outcome.refused.empty());
    EXPECT_EQ(stockOf("p1"), 9);

    // A wrongly signed exit as an older service stored it, then a restart that upgrades.
    raw("INSERT INTO sync_rows (company_id, table_name, row_id, data, change_stamp, is_deleted, "
        "ref_id, stock_delta) VALUES (" +
        std::to_string(m_company) +
        ", 'mouvements_stock', 'neg', '{\"date\":\"2026-12-14T09:00:00.000\",\"id\":\"neg\","
        "\"is_synced\":1,\"produit_id\":\"p1\",\"quantite\":-500,\"type\":\"SORTIE\"}', 1, 0, "
        "'p1', 500)");
    raw(sqlite() ? "PRAGMA user_version = 2" : "UPDATE store_version SET version = 2");
    reopen();
    outcome = push({{"mouvements_stock", movement("s2", "SORTIE", 1)}}, false);
    EXPECT_TRUE(outcome.refused.empty());
    EXPECT_EQ(stockOf("p1"), 8);
}

// Checked arithmetic at the edges of what the checks let through: the largest movements and
// stocks a shop can reach still add up, and the store answers.
TEST_P(StoreLimits, TheLargestReachableNumbersAddUp) {
    push({{"produits", product("p1", kMaxStock)}});
    for (int i = 0; i < 3; ++i) {
        const auto outcome = push({{"mouvements_stock", movement("e" + std::to_string(i), "ENTREE",
                                                                 kMaxMovementQuantity)}});
        EXPECT_TRUE(outcome.refused.empty());
    }
    // Past the reachable range the derived stock is not written; the push still answers.
    EXPECT_EQ(stockOf("p1"), kMaxStock);
    push({{"mouvements_stock", movement("s", "SORTIE", kMaxMovementQuantity)}});
    push({{"produits", product("p2", -kMaxStock)}});
    EXPECT_EQ(stockOf("p2"), -kMaxStock);
}

// A text with a NUL character (taken by an older service) made PostgreSQL fail every later
// look-up by name and every deletion. Such texts lose their NUL at the store's upgrade.
TEST_P(StoreLimits, NulCharactersLeftByAnOlderServiceAreCleanedAtStart) {
    push({{"ventes", json{{"id", "v1"},
                          {"type", "COMPTANT"},
                          {"total", 10.0},
                          {"montant_paye", 10.0},
                          {"solde_restant", 0.0},
                          {"date", "2026-12-14T09:00:00.000"}}}});
    raw("INSERT INTO sync_rows (company_id, table_name, row_id, data, change_stamp, is_deleted) "
        "VALUES (" +
        std::to_string(m_company) +
        ", 'produits', 'nul', '{\"id\":\"nul\",\"nom\":\"Riz\\u0000 25 kg\"}', 1, 0)");
    raw(sqlite() ? "PRAGMA user_version = 2" : "UPDATE store_version SET version = 2");
    reopen();
    const auto outcome = push({{"produits", product("p1", 5)}});
    EXPECT_TRUE(outcome.refused.empty());
    EXPECT_EQ(store().deleteRow(m_company, "ventes", "v1"), 1);
    for (const auto& row : store().pull(m_company, std::nullopt).rows) {
        if (row.id == "nul") {
            EXPECT_EQ(json::parse(row.json).at("nom"), "Riz 25 kg");
        }
    }
}

// A SQLite store holding such a text, copied into PostgreSQL.
TEST_P(StoreLimits, MigratingAStoreWithANulTextLeavesItReadable) {
    if (sqlite()) {
        GTEST_SKIP() << "a copy into PostgreSQL";
    }
    TempDir source;
    const std::string file = SqliteStore::fileIn(source.path().string());
    {
        SqliteStore old(file);
        const auto company = old.createCompany("Boutique");
        old.applyPush(company, {{"clients", "c1", R"({"id":"c1","nom":"Jean\u0000"})"}});
    }
    const std::string target = PgTestServer::newDatabase();
    PgStore pg(target);
    pg.load(copySqliteStore(file));
    const auto company = pg.findCompanyByName("Boutique")->id;
    const auto outcome = pg.applyPush(company, {{"produits", "p1", product("p1", 1).dump()}});
    EXPECT_TRUE(outcome.refused.empty());
    EXPECT_EQ(pg.deleteRow(company, "clients", "c1"), 1);
}

// A login with a NUL is no other login: PostgreSQL's parameters would end at the NUL.
TEST_P(StoreLimits, ALoginWithANulFindsNobody) {
    User u;
    u.companyId = m_company;
    u.login = "marie";
    u.name = "Marie";
    u.role = "cashier";
    u.passwordHash = "h";
    store().createUser(u);
    ASSERT_TRUE(store().findUserByLogin("marie").has_value());
    EXPECT_FALSE(store().findUserByLogin(std::string("marie\0x", 7)).has_value());
}

// Two service processes on one store: the failed logins of an identifier count once for
// both, so the limit is the number of password checks whichever process gets them.
TEST_P(StoreLimits, LoginAttemptsAreCountedInTheStore) {
    initCrypto();
    User u;
    u.companyId = m_company;
    u.login = "marie";
    u.name = "Marie";
    u.role = "cashier";
    u.passwordHash = hashPassword("le-bon", HashCost::minimum());
    store().createUser(u);
    std::unique_ptr<Store> second;
    if (sqlite()) {
        second = std::make_unique<SqliteStore>(SqliteStore::fileIn(m_dir.path().string()));
    } else {
        second = std::make_unique<PgStore>(m_address);
    }
    ApiOptions options;
    options.hashCost = HashCost::minimum();
    options.rateLimits = RateLimits{5, 1000, std::chrono::seconds(600)};
    options.log = [](const std::string&) {};
    ServiceApi one(store(), options);
    ServiceApi two(*second, options);
    const auto attempt = [](ServiceApi& api, const std::string& password) {
        HttpRequest r;
        r.method = "POST";
        r.path = "/api/v1/auth/login";
        r.headers["content-type"] = "application/json";
        r.body = json{{"login", "marie"}, {"password", password}}.dump();
        r.remoteAddress = "10.0.0.7";
        return api.handle(r).status;
    };
    std::map<int, int> statuses;
    for (int i = 0; i < 10; ++i) {
        ++statuses[attempt(i % 2 == 0 ? one : two, "faux")];
    }
    EXPECT_EQ(statuses, (std::map<int, int>{{401, 5}, {429, 5}}));
    EXPECT_EQ(attempt(two, "le-bon"), 429);
}

// Re-enabling a user does not bring back the sessions it had before it was disabled.
TEST_P(StoreLimits, DisablingAUserEndsItsSessionsForGood) {
    User u;
    u.companyId = m_company;
    u.login = "marie";
    u.name = "Marie";
    u.role = "cashier";
    u.passwordHash = "h";
    const auto id = store().createUser(u);
    store().addToken("avant", id);
    store().setUserActive(id, true);
    ASSERT_TRUE(store().findSession("avant").has_value());
    store().setUserActive(id, false);
    // Still readable, so the device learns why it is refused.
    ASSERT_TRUE(store().findSession("avant").has_value());
    EXPECT_FALSE(store().findSession("avant")->user.isActive);
    store().setUserActive(id, true);
    EXPECT_FALSE(store().findSession("avant").has_value());
    store().addToken("apres", id);
    EXPECT_TRUE(store().findSession("apres").has_value());
}

// A second service starting on a database that is taking pushes does no schema work, so it
// neither waits behind nor deadlocks with them.
TEST_P(StoreLimits, AStartBesideLivePushesTakesNoTableLock) {
    if (sqlite()) {
        GTEST_SKIP() << "several processes on one database";
    }
    push({{"produits", product("p1", 5)}});
    PGconn* c = PQconnectdb(m_address.c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK);
    PQclear(PQexec(c, "BEGIN"));
    PGresult* r = PQexec(c, "UPDATE sync_rows SET change_stamp = change_stamp + 1");
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
    PQclear(r);
    // Any wait for a table lock fails at once instead of hanging the test.
    EXPECT_NO_THROW(PgStore(m_address + "&options=-c%20lock_timeout%3D200"));
    PQclear(PQexec(c, "ROLLBACK"));
    PQfinish(c);
}

}  // namespace
}  // namespace zivora::server::testing
