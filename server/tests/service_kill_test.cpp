// The real program killed with SIGKILL while pushes are in flight, ten times. A device keeps
// every sale it has not seen acknowledged and pushes it again; at the end the service holds
// each sale exactly once, with its lines, and its file passes SQLite's integrity check.
#include "running_service.h"
#include "service_fixture.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace zivora::server::testing {
namespace {

std::string initService(const std::string& data) {
    const std::string command = "ZIVORA_ADMIN_PASSWORD=mot-de-passe-admin '" +
                                std::string(ZIVORA_SERVER_BINARY) + "' init --data '" + data +
                                "' --company Boutique --admin admin 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[512];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    return pipe != nullptr && ::pclose(pipe) == 0 ? "mot-de-passe-admin" : out;
}

// One sale as a device pushes it: the sale, two lines and a payment.
json saleBatch(int n) {
    const std::string id = "v" + std::to_string(n);
    return json{
        {"ventes", {saleRow(id)}},
        {"vente_details", {saleLineRow(id + "-l1", id, "p1"), saleLineRow(id + "-l2", id, "p2")}},
        {"vente_paiements",
         {json{{"id", id + "-pay"},
               {"vente_id", id},
               {"payment_method", "cash"},
               {"montant", 250.0},
               {"payment_reference", nullptr},
               {"sort_order", 0},
               {"is_synced", 0}}}}};
}

bool pushed(std::uint16_t port, const std::string& token, const json& data) {
    try {
        const auto reply = httpRequest(
            port, "POST", "/api/v1/sync/push",
            {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}},
            json{{"device_id", "desktop"}, {"data", data}}.dump(), true);
        return reply.status == 200 && reply.json().at("synced_ids").at("ventes").size() == 1;
    } catch (const std::exception&) {
        return false;  // killed before or while answering: still pending on the device
    }
}

TEST(ServiceKill, EverySaleIsStoredExactlyOnceAcrossKillsDuringPushes) {
    initCrypto();
    TempDir dir;
    const std::string data = dir.path().string();
    ASSERT_EQ(initService(data), "mot-de-passe-admin");

    std::string token;
    {
        RunningService service(data);
        const auto login = httpRequest(
            service.port(), "POST", "/api/v1/auth/login", {{"Content-Type", "application/json"}},
            json{{"email", "admin"}, {"password", "mot-de-passe-admin"}}.dump());
        ASSERT_EQ(login.status, 200) << login.body;
        token = login.json().at("token");
    }

    std::mt19937 random(20261214);  // fixed seed: the same run every time
    std::set<int> pending;
    std::set<int> acknowledged;
    int next = 0;
    constexpr int kKills = 10;
    for (int kill = 0; kill < kKills; ++kill) {
        RunningService service(data);
        const auto delay =
            std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 400)(random));
        std::thread killer([delay, pid = service.pid()] {
            std::this_thread::sleep_for(delay);
            ::kill(pid, SIGKILL);
        });
        // The device retries what is pending first, then records new sales, until the
        // service goes away under it.
        bool alive = true;
        while (alive) {
            std::vector<int> batch(pending.begin(), pending.end());
            batch.push_back(next++);
            pending.insert(batch.back());
            for (int n : batch) {
                if (!pushed(service.port(), token, saleBatch(n))) {
                    alive = false;
                    break;
                }
                pending.erase(n);
                acknowledged.insert(n);
            }
        }
        killer.join();
        service.kill();
    }

    RunningService last(data);
    for (int n : std::vector<int>(pending.begin(), pending.end())) {
        ASSERT_TRUE(pushed(last.port(), token, saleBatch(n))) << n;
    }
    const auto full = httpRequest(last.port(), "GET", "/api/v1/sync/pull",
                                  {{"Authorization", "Bearer " + token}});
    ASSERT_EQ(full.status, 200);
    const json answer = full.json();
    std::map<std::string, int> sales;
    for (const auto& row : answer.at("data").at("ventes")) {
        ++sales[row.at("id")];
    }
    std::map<std::string, int> lines;
    for (const auto& row : answer.at("data").at("vente_details")) {
        ++lines[row.at("vente_id")];
    }
    EXPECT_EQ(sales.size(), static_cast<std::size_t>(next));
    for (int n = 0; n < next; ++n) {
        const std::string id = "v" + std::to_string(n);
        EXPECT_EQ(sales[id], 1) << id;
        EXPECT_EQ(lines[id], 2) << id;
    }
    EXPECT_GT(acknowledged.size(), static_cast<std::size_t>(kKills));
    last.kill();

    SQLite::Database db(SqliteStore::fileIn(data), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

}  // namespace
}  // namespace zivora::server::testing
