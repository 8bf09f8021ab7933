// The service on PostgreSQL: two service processes sharing one database, and an SQLite store
// copied into PostgreSQL.
#include "admin_commands.h"
#include "pg_store.h"
#include "pg_test_server.h"
#include "row_rules.h"
#include "running_service.h"
#include "server_time.h"
#include "service_fixture.h"

#include <libpq-fe.h>

#include <map>
#include <sstream>
#include <thread>

namespace zivora::server::testing {
namespace {

CommandContext quickContext() {
    CommandContext context;
    context.hashCost = HashCost::minimum();
    context.env = [](const std::string&) -> std::optional<std::string> {
        return std::string("mot-de-passe-admin");
    };
    return context;
}

int command(const std::vector<std::string>& args, std::string* output = nullptr) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = runCommand(args, out, err, quickContext());
    if (output != nullptr) {
        *output = out.str() + err.str();
    }
    return code;
}

std::string login(std::uint16_t port) {
    const auto reply =
        httpRequest(port, "POST", "/api/v1/auth/login", {{"Content-Type", "application/json"}},
                    json{{"email", "admin"}, {"password", "mot-de-passe-admin"}}.dump(), true);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json().value("token", "");
}

json pullFrom(std::uint16_t port, const std::string& token, const std::string& since) {
    const auto reply = httpRequest(
        port, "GET",
        since.empty() ? "/api/v1/sync/pull" : "/api/v1/sync/pull?since=" + urlEncode(since),
        {{"Authorization", "Bearer " + token}});
    if (reply.status != 200) {
        throw std::runtime_error("pull: " + reply.body);
    }
    return reply.json();
}

// Four devices push sales through two service processes on one database, each pulling
// through the other process after every push: every device holds every sale exactly once,
// its own as it pushed them and the others' from its pulls.
TEST(PostgresService, TwoProcessesOnOneDatabaseSkipAndDoubleNothing) {
    initCrypto();
    const std::string db = PgTestServer::newDatabase();
    ASSERT_EQ(command({"init", "--database", db, "--company", "Boutique", "--admin", "admin"}), 0);
    RunningService first(std::vector<std::string>{"--database", db, "--threads", "4"});
    RunningService second(std::vector<std::string>{"--database", db, "--threads", "4"});
    const std::uint16_t ports[2] = {first.port(), second.port()};
    // Each device logs in for itself: a session of its own.
    std::vector<std::string> tokens;
    for (int d = 0; d < 4; ++d) {
        tokens.push_back(login(ports[d % 2]));
        ASSERT_FALSE(tokens.back().empty());
    }

    constexpr int kDevices = 4;
    constexpr int kSalesEach = 25;
    std::vector<std::map<std::string, int>> received(kDevices);
    std::vector<std::string> errors(kDevices);
    std::vector<std::string> cursors(kDevices);
    std::vector<std::thread> devices;
    for (int d = 0; d < kDevices; ++d) {
        devices.emplace_back([&, d] {
            try {
                std::string& cursor = cursors[d];
                const auto take = [&](const json& answer) {
                    for (const auto& row : answer.at("data").at("ventes")) {
                        ++received[d][row.at("id").get<std::string>()];
                    }
                    cursor = answer.at("server_time");
                };
                // A full pull first, as a new device does; other devices may already push.
                const std::string& token = tokens[static_cast<std::size_t>(d)];
                take(pullFrom(ports[d % 2], token, ""));
                for (int n = 0; n < kSalesEach; ++n) {
                    const std::string id = "v" + std::to_string(d) + "-" + std::to_string(n);
                    const auto reply =
                        httpRequest(ports[(d + n) % 2], "POST", "/api/v1/sync/push",
                                    {{"Content-Type", "application/json"},
                                     {"Authorization", "Bearer " + token}},
                                    json{{"device_id", "desktop"},
                                         {"data",
                                          {{"ventes", {saleRow(id)}},
                                           {"vente_details", {saleLineRow(id + "-l", id, "p1")}}}}}
                                        .dump(),
                                    true);
                    if (reply.status != 200 ||
                        reply.json().at("synced_ids").at("ventes").size() != 1) {
                        throw std::runtime_error("push: " + reply.body);
                    }
                    // The device holds what it pushed: no pull of its may bring it again.
                    ++received[d][id];
                    take(pullFrom(ports[(d + n + 1) % 2], token, cursor));
                }
            } catch (const std::exception& e) {
                errors[d] = e.what();
            }
        });
    }
    for (auto& t : devices) {
        t.join();
    }
    for (int d = 0; d < kDevices; ++d) {
        ASSERT_EQ(errors[d], "") << "device " << d;
    }
    // One last pull each, now that every push is over: with what came along the way, every
    // device has every sale exactly once.
    for (int d = 0; d < kDevices; ++d) {
        SCOPED_TRACE("device " + std::to_string(d));
        const json last = pullFrom(ports[d % 2], tokens[static_cast<std::size_t>(d)], cursors[d]);
        for (const auto& row : last.at("data").at("ventes")) {
            ++received[d][row.at("id").get<std::string>()];
        }
        EXPECT_EQ(received[d].size(), static_cast<std::size_t>(kDevices * kSalesEach));
        for (const auto& [id, count] : received[d]) {
            EXPECT_EQ(count, 1) << id;
        }
    }
    EXPECT_EQ(pullFrom(ports[1], tokens[0], "").at("data").at("ventes").size(),
              static_cast<std::size_t>(kDevices * kSalesEach));
}

TEST(PostgresService, MigrateStoreCopiesEverythingAndRefusesAFullDatabase) {
    initCrypto();
    TempDir dir;
    const std::string data = dir.path().string();
    ASSERT_EQ(command({"init", "--data", data, "--company", "Boutique", "--admin", "admin"}), 0);
    std::int64_t company = 0;
    std::int64_t stamp = 0;
    std::int64_t admin = 0;
    std::int64_t session = 0;
    {
        SqliteStore store(SqliteStore::fileIn(data));
        company = store.findCompanyByName("Boutique")->id;
        admin = store.findUserByLogin("admin")->id;
        store.addToken("digest", admin);
        session = store.findSession("digest")->sessionId;
        store.addAnnouncement({0, std::nullopt, "Bienvenue", "Texte", "2026-12-14T00:00:00.000Z"});
        stamp =
            store
                .applyPush(
                    company,
                    {{"produits", "p1",
                      json{{"id", "p1"}, {"nom", "Riz"}, {"quantite_stock", 10}}.dump()},
                     {"mouvements_stock", "m1",
                      json{{"id", "m1"}, {"produit_id", "p1"}, {"type", "SORTIE"}, {"quantite", 2}}
                          .dump()},
                     {"ventes", "v1", R"({"id":"v1"})"},
                     {"vente_details", "d1", R"({"id":"d1","vente_id":"v1"})"}},
                    PushRules(true, currentTimeMs()), session)
                .stamp;
        store.deleteRow(company, "vente_details", "d1");
    }
    const std::string db = PgTestServer::newDatabase();
    std::string output;
    ASSERT_EQ(command({"migrate-store", "--from", data, "--to", db}, &output), 0) << output;

    SqliteStore source(SqliteStore::fileIn(data));
    PgStore target(db);
    const auto before = source.pull(company, std::nullopt);
    const auto after = target.pull(company, std::nullopt);
    ASSERT_EQ(after.rows.size(), before.rows.size());
    for (std::size_t i = 0; i < before.rows.size(); ++i) {
        EXPECT_EQ(after.rows[i].json, before.rows[i].json);
    }
    EXPECT_EQ(after.deletions.size(), 1u);
    // A device's cursor from the old service still means the same thing.
    EXPECT_TRUE(target.pull(company, after.cursor).rows.empty());
    EXPECT_EQ(target.pull(company, stamp - 1).rows.size(), before.rows.size());
    ASSERT_TRUE(target.findSession("digest").has_value());
    // Sessions keep their numbers and rows who pushed them: that device's pulls still leave
    // its own rows out, and a new session gets a number of its own.
    EXPECT_EQ(target.findSession("digest")->sessionId, session);
    EXPECT_TRUE(target.pull(company, stamp - 1, session).rows.empty());
    target.addToken("digest-2", admin);
    EXPECT_GT(target.findSession("digest-2")->sessionId, session);
    EXPECT_EQ(target.findUserByLogin("admin")->passwordHash,
              source.findUserByLogin("admin")->passwordHash);
    EXPECT_EQ(target.announcementsFor(company, 5).size(), 1u);
    // The starting stock came along: a further sale is counted from it.
    target.applyPush(
        company,
        {{"mouvements_stock", "m2",
          json{{"id", "m2"}, {"produit_id", "p1"}, {"type", "SORTIE"}, {"quantite", 1}}.dump()}});
    std::string product;
    for (const auto& row : target.pull(company, after.cursor).rows) {
        if (row.table == "produits") {
            product = row.json;
        }
    }
    EXPECT_NE(product.find("\"quantite_stock\":9"), std::string::npos) << product;
    // New ids follow the copied ones.
    EXPECT_GT(target.createCompany("Autre"), company);

    EXPECT_EQ(command({"migrate-store", "--from", data, "--to", db}, &output), 1);
    EXPECT_NE(output.find("contient déjà"), std::string::npos) << output;
    EXPECT_EQ(command({"migrate-store", "--from", data, "--to", data}), 2);
}

// A new database's rows table has no planner statistics until autovacuum analyses it, and
// without them a big first push looked every row up through the index by product (minutes
// for 8 MiB): the first push that stores rows takes them.
TEST(PostgresService, TheFirstPushGivesTheRowsTablePlannerStatistics) {
    const std::string db = PgTestServer::newDatabase();
    const auto hasStatistics = [&db] {
        PGconn* c = PQconnectdb(db.c_str());
        PGresult* r = PQexec(c,
                             "SELECT count(*) FROM pg_stats WHERE tablename = 'sync_rows' "
                             "AND attname = 'row_id'");
        const bool has =
            PQresultStatus(r) == PGRES_TUPLES_OK && std::string(PQgetvalue(r, 0, 0)) != "0";
        PQclear(r);
        PQfinish(c);
        return has;
    };
    PgStore store(db);
    const auto company = store.createCompany("Boutique");
    EXPECT_FALSE(hasStatistics());
    std::vector<SyncRow> rows;
    for (int i = 0; i < 50; ++i) {
        const std::string id = "c" + std::to_string(i);
        rows.push_back({"clients", id, json{{"id", id}, {"nom", "Client"}}.dump()});
    }
    store.applyPush(company, rows);
    EXPECT_TRUE(hasStatistics());
}

}  // namespace
}  // namespace zivora::server::testing
