// Service-side cost of synchronisation for a shop with a long sales history: the push a
// device sends at every synchronisation (unflagged tables whole), a first push, and pulls.
#include "credentials.h"
#include "service_api.h"
#include "sqlite_store.h"

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace zivora::server {
namespace {

using nlohmann::json;

struct Shop {
    std::filesystem::path dir;
    std::unique_ptr<SqliteStore> store;
    std::unique_ptr<ServiceApi> api;
    std::string token;

    explicit Shop(int id) {
        initCrypto();
        dir = std::filesystem::temp_directory_path() /
              ("zivora-sync-bench-" + std::to_string(::getpid()) + "-" + std::to_string(id));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        store = std::make_unique<SqliteStore>(SqliteStore::fileIn(dir.string()));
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
    ~Shop() { std::filesystem::remove_all(dir); }

    HttpResponse call(const std::string& method, const std::string& path, std::string body = {},
                      std::map<std::string, std::string> query = {}) {
        HttpRequest r{method,
                      path,
                      std::move(query),
                      {{"content-type", "application/json"}, {"authorization", "Bearer " + token}},
                      std::move(body),
                      "127.0.0.1"};
        return api->handle(r);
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

void BM_FirstPush(benchmark::State& state) {
    const std::string body = pushBody(static_cast<int>(state.range(0)));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Shop shop(round++);
        state.ResumeTiming();
        benchmark::DoNotOptimize(shop.call("POST", "/api/v1/sync/push", body));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_FirstPush)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// What every later synchronisation costs: the whole history again, nothing changed.
void BM_UnchangedRepush(benchmark::State& state) {
    Shop shop(1000);
    const std::string body = pushBody(static_cast<int>(state.range(0)));
    shop.call("POST", "/api/v1/sync/push", body);
    for (auto _ : state) {
        benchmark::DoNotOptimize(shop.call("POST", "/api/v1/sync/push", body));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_UnchangedRepush)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FullPull(benchmark::State& state) {
    Shop shop(2000);
    shop.call("POST", "/api/v1/sync/push", pushBody(static_cast<int>(state.range(0))));
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes += shop.call("GET", "/api/v1/sync/pull").body.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_FullPull)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The common case: a device asks what changed since its last synchronisation; one sale did.
void BM_IncrementalPull(benchmark::State& state) {
    Shop shop(3000);
    shop.call("POST", "/api/v1/sync/push", pushBody(static_cast<int>(state.range(0))));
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
BENCHMARK(BM_IncrementalPull)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace zivora::server

BENCHMARK_MAIN();
