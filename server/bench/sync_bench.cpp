// Service-side cost of synchronisation on both stores, for a shop with a long history: a
// first push, the push a device sends at every synchronisation (unflagged tables whole), a
// full and an incremental pull; then the real program, one process against two on one
// PostgreSQL database, under devices that sync at once.
//
// ZIVORA_BENCH_ROWS: rows in the shop's history (default 100,000: a quarter sales, the rest
// their 3 lines each). ZIVORA_BENCH_SYNCS: synchronisations in the process comparison
// (default 2,000). PostgreSQL is a throw-away server of this program, flushing to disk as a
// production server does.
#include "admin_commands.h"
#include "credentials.h"
#include "http_client.h"
#include "pg_cluster.h"
#include "pg_store.h"
#include "running_service.h"
#include "service_api.h"
#include "sqlite_store.h"

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zivora::server {
namespace {

using nlohmann::json;
using testing::PgCluster;

int fromEnv(const char* name, int fallback) {
    const char* value = std::getenv(name);
    const int n = value != nullptr ? std::atoi(value) : 0;
    return n > 0 ? n : fallback;
}

const int kRows = fromEnv("ZIVORA_BENCH_ROWS", 100'000);
const int kSyncs = fromEnv("ZIVORA_BENCH_SYNCS", 2'000);
constexpr int kRowsPerSale = 4;  // the sale and its 3 lines

PgCluster& cluster() {
    static PgCluster instance(true);
    return instance;
}

enum Engine { sqlite = 0, postgresql = 1 };

struct Shop {
    std::filesystem::path dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<ServiceApi> api;
    std::string token;

    Shop(Engine engine, int id) {
        initCrypto();
        if (engine == sqlite) {
            dir = std::filesystem::temp_directory_path() /
                  ("zivora-sync-bench-" + std::to_string(::getpid()) + "-" + std::to_string(id));
            std::filesystem::remove_all(dir);
            std::filesystem::create_directories(dir);
            store = std::make_unique<SqliteStore>(SqliteStore::fileIn(dir.string()));
        } else {
            store = std::make_unique<PgStore>(cluster().newDatabase());
        }
        const auto company = store->createCompany("Bench");
        User u;
        u.companyId = company;
        u.login = "bench";
        u.name = "Bench";
        u.role = "admin";
        u.passwordHash = hashPassword("bench-password", HashCost::minimum());
        store->createUser(u);
        ApiOptions options;
        options.hashCost = HashCost::minimum();
        api = std::make_unique<ServiceApi>(*store, options);
        HttpRequest login{"POST",
                          "/api/v1/auth/login",
                          {},
                          {{"content-type", "application/json"}},
                          R"({"email":"bench","password":"bench-password"})",
                          "127.0.0.1"};
        token = json::parse(api->handle(login).body).at("token");
    }
    ~Shop() {
        api.reset();
        store.reset();
        if (!dir.empty()) {
            std::filesystem::remove_all(dir);
        }
    }

    HttpResponse call(const std::string& method, const std::string& path, std::string body = {},
                      std::map<std::string, std::string> query = {}) {
        HttpRequest r{method,
                      path,
                      std::move(query),
                      {{"content-type", "application/json"}, {"authorization", "Bearer " + token}},
                      std::move(body),
                      "127.0.0.1"};
        HttpResponse answer = api->handle(r);
        if (answer.status != 200) {
            throw std::runtime_error(path + ": " + std::to_string(answer.status));
        }
        return answer;
    }
};

// `sales` sales of 3 lines each, as a device pushes them.
std::string pushBody(int sales, int offset = 0) {
    json ventes = json::array();
    json details = json::array();
    for (int i = offset; i < offset + sales; ++i) {
        const std::string id = "v-" + std::to_string(i);
        ventes.push_back({{"id", id},
                          {"type", "COMPTANT"},
                          {"total", 250.0},
                          {"montant_paye", 250.0},
                          {"solde_restant", 0.0},
                          {"date", "2026-12-14T09:30:00.000"},
                          {"is_synced", 0},
                          {"payment_method", "cash"},
                          {"payment_reference", nullptr},
                          {"montant_recu", nullptr},
                          {"refund_status", nullptr},
                          {"refunded_at", nullptr},
                          {"montant_rembourse", nullptr}});
        for (int j = 0; j < 3; ++j) {
            details.push_back({{"id", id + "-" + std::to_string(j)},
                               {"vente_id", id},
                               {"produit_id", "p-" + std::to_string(j)},
                               {"quantite", 2},
                               {"prix_unitaire", 125.0},
                               {"remise_htg", nullptr}});
        }
    }
    return json{{"device_id", "bench"}, {"data", {{"ventes", ventes}, {"vente_details", details}}}}
        .dump();
}

void bothEngines(benchmark::internal::Benchmark* b) {
    b->ArgNames({"pg", "rows"});
    for (const int engine : {sqlite, postgresql}) {
        b->Args({engine, kRows});
    }
}

Engine engineOf(const benchmark::State& state) {
    return static_cast<Engine>(state.range(0));
}
int salesOf(const benchmark::State& state) {
    return static_cast<int>(state.range(1)) / kRowsPerSale;
}

void BM_FirstPush(benchmark::State& state) {
    const std::string body = pushBody(salesOf(state));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto shop = std::make_unique<Shop>(engineOf(state), round++);
        state.ResumeTiming();
        benchmark::DoNotOptimize(shop->call("POST", "/api/v1/sync/push", body));
        state.PauseTiming();
        shop.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_FirstPush)->Apply(bothEngines)->Unit(benchmark::kMillisecond)->Iterations(2);

// What every later synchronisation costs: the whole history again, nothing changed.
void BM_UnchangedRepush(benchmark::State& state) {
    Shop shop(engineOf(state), 1000);
    const std::string body = pushBody(salesOf(state));
    shop.call("POST", "/api/v1/sync/push", body);
    for (auto _ : state) {
        benchmark::DoNotOptimize(shop.call("POST", "/api/v1/sync/push", body));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_UnchangedRepush)->Apply(bothEngines)->Unit(benchmark::kMillisecond);

void BM_FullPull(benchmark::State& state) {
    Shop shop(engineOf(state), 2000);
    shop.call("POST", "/api/v1/sync/push", pushBody(salesOf(state)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes += shop.call("GET", "/api/v1/sync/pull").body.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_FullPull)->Apply(bothEngines)->Unit(benchmark::kMillisecond);

// The common case: a device asks what changed since its last synchronisation; one sale did.
void BM_IncrementalPull(benchmark::State& state) {
    Shop shop(engineOf(state), 3000);
    shop.call("POST", "/api/v1/sync/push", pushBody(salesOf(state)));
    int next = 1'000'000;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string cursor =
            json::parse(shop.call("GET", "/api/v1/sync/pull").body).at("server_time");
        shop.call("POST", "/api/v1/sync/push", pushBody(1, next++));
        state.ResumeTiming();
        benchmark::DoNotOptimize(shop.call("GET", "/api/v1/sync/pull", {}, {{"since", cursor}}));
    }
}
BENCHMARK(BM_IncrementalPull)->Apply(bothEngines)->Unit(benchmark::kMillisecond)->Iterations(10);

// The real program on one PostgreSQL database, one process or two: eight devices each push
// one sale and pull what changed since their last pull, over and over, spread evenly over
// the processes. Reported as synchronisations (push + pull) per second.
void BM_ServiceProcesses(benchmark::State& state) {
    const int processes = static_cast<int>(state.range(0));
    constexpr int kDevices = 8;
    const std::string db = cluster().newDatabase();
    {
        CommandContext context;
        context.hashCost = HashCost::minimum();
        context.env = [](const std::string&) -> std::optional<std::string> {
            return std::string("mot-de-passe-bench");
        };
        std::ostringstream out;
        std::ostringstream err;
        if (runCommand({"init", "--database", db, "--company", "Bench", "--admin", "admin"}, out,
                       err, context) != 0) {
            state.SkipWithError(err.str().c_str());
            return;
        }
    }
    std::vector<std::unique_ptr<testing::RunningService>> services;
    for (int p = 0; p < processes; ++p) {
        services.push_back(std::make_unique<testing::RunningService>(
            std::vector<std::string>{"--database", db, "--threads", "4"}));
    }
    const auto login = testing::httpRequest(
        services[0]->port(), "POST", "/api/v1/auth/login", {{"Content-Type", "application/json"}},
        json{{"email", "admin"}, {"password", "mot-de-passe-bench"}}.dump(), true);
    const std::string token = login.json().value("token", "");
    const std::map<std::string, std::string> headers = {{"Content-Type", "application/json"},
                                                        {"Authorization", "Bearer " + token}};
    std::atomic<int> nextSale{0};
    std::atomic<int> failures{0};
    const int syncsEach = std::max(1, kSyncs / kDevices);
    for (auto _ : state) {
        std::vector<std::thread> devices;
        for (int d = 0; d < kDevices; ++d) {
            devices.emplace_back([&, d] {
                const std::uint16_t port = services[d % processes]->port();
                std::string cursor;
                for (int i = 0; i < syncsEach; ++i) {
                    const auto pushed = testing::httpRequest(
                        port, "POST", "/api/v1/sync/push", headers, pushBody(1, nextSale++), true);
                    const auto pulled = testing::httpRequest(
                        port, "GET",
                        cursor.empty() ? "/api/v1/sync/pull"
                                       : "/api/v1/sync/pull?since=" + testing::urlEncode(cursor),
                        headers);
                    if (pushed.status != 200 || pulled.status != 200) {
                        ++failures;
                        continue;
                    }
                    cursor = pulled.json().value("server_time", "");
                }
            });
        }
        for (auto& device : devices) {
            device.join();
        }
    }
    if (failures > 0) {
        state.SkipWithError("a synchronisation failed");
    }
    state.counters["syncs_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kDevices * syncsEach,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ServiceProcesses)
    ->ArgName("processes")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace zivora::server

BENCHMARK_MAIN();
