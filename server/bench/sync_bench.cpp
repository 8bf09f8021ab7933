// Service-side cost of synchronisation on both stores, for a shop with a long history: a
// first push, the push a device sends at every synchronisation (unflagged tables whole), a
// full and an incremental pull; then the real program, one process against two on one
// PostgreSQL database, under devices that sync at once.
//
// Last, a hosted service: many companies of three tills each, tills of different companies
// syncing at once through one or two processes, beside pgbench running the same statements
// straight on the database (its limit on this machine).
//
// ZIVORA_BENCH_ROWS: rows in the shop's history (default 100,000: a quarter sales, the rest
// their 3 lines each). ZIVORA_BENCH_SYNCS: synchronisations in the process comparison
// (default 2,000). ZIVORA_BENCH_COMPANIES: companies of the hosted service (default 10,000);
// ZIVORA_BENCH_DEVICES: tills syncing at once there (default 16). PostgreSQL is a throw-away server
// of this program, flushing to disk as a production server does.
#include "admin_commands.h"
#include "credentials.h"
#include "http_client.h"
#include "pg_cluster.h"
#include "pg_store.h"
#include "running_service.h"
#include "server_time.h"
#include "service_api.h"
#include "sqlite_store.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
const int kCompanies = fromEnv("ZIVORA_BENCH_COMPANIES", 10'000);
const int kBusyDevices = fromEnv("ZIVORA_BENCH_DEVICES", 16);
constexpr int kTillsPerCompany = 3;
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
std::string pushBody(int sales, int offset = 0, const std::string& prefix = "v-") {
    json ventes = json::array();
    json details = json::array();
    for (int i = offset; i < offset + sales; ++i) {
        const std::string id = prefix + std::to_string(i);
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
        services.push_back(
            std::make_unique<testing::RunningService>(std::vector<std::string>{"--database", db}));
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

// CPU seconds of a process from /proc (user + system), with its waited-for children's.
double cpuSeconds(int pid, bool withChildren, int* parent = nullptr) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string field; fields >> field && f.size() < 15;) {
        f.push_back(field);
    }
    if (f.size() < 15) {
        return 0;
    }
    if (parent != nullptr) {
        *parent = std::stoi(f[1]);
    }
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    double total = std::stod(f[11]) + std::stod(f[12]);
    if (withChildren) {
        total += std::stod(f[13]) + std::stod(f[14]);
    }
    return total / ticks;
}

// The database server's CPU: its main process, the backends it has reaped and those alive.
double databaseCpuSeconds() {
    const int server = cluster().serverPid();
    double total = cpuSeconds(server, true);
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            const int pid = std::atoi(entry->d_name);
            int parent = 0;
            if (pid > 0 && pid != server) {
                const double cpu = cpuSeconds(pid, false, &parent);
                if (parent == server) {
                    total += cpu;
                }
            }
        }
        ::closedir(proc);
    }
    return total;
}

double ownCpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

// CPU per synchronisation of each side over one run, and the machine's load meanwhile.
class CpuMeter {
public:
    explicit CpuMeter(std::vector<int> services) : m_services(std::move(services)) {
        m_start = sample();
    }
    void report(benchmark::State& state, double syncs) const {
        const auto end = sample();
        const auto perSync = [&](double a, double b) {
            return benchmark::Counter((b - a) * 1000.0 / std::max(syncs, 1.0));
        };
        state.counters["ms_cpu_service"] = perSync(m_start.service, end.service);
        state.counters["ms_cpu_pg"] = perSync(m_start.database, end.database);
        state.counters["ms_cpu_client"] = perSync(m_start.client, end.client);
        state.counters["load"] = (m_start.load + end.load) / 2;
    }

private:
    struct Sample {
        double service = 0, database = 0, client = 0, load = 0;
    };
    Sample sample() const {
        Sample s;
        for (const int pid : m_services) {
            s.service += cpuSeconds(pid, false);
        }
        s.database = databaseCpuSeconds();
        // The devices are this process's threads, or pgbench (a waited-for child).
        s.client = ownCpuSeconds(RUSAGE_SELF) + ownCpuSeconds(RUSAGE_CHILDREN);
        s.load = loadAverage();
        return s;
    }
    std::vector<int> m_services;
    Sample m_start;
};

// The token of till `till` (company till / 3 + 1): a plain counter is enough for a benchmark,
// and pgbench can compute its digest in SQL.
std::string tillToken(int till) {
    char text[65];
    std::snprintf(text, sizeof text, "%064x", till);
    return text;
}

// A hosted service's database: `kCompanies` companies, each with its administrator, three
// tills logged in and one sale of history; built once, straight into the store.
struct Hosted {
    std::string db;
    std::string lastPull;  // every till pulled when the service was set up
    int tills = 0;
};

const Hosted& hosted() {
    static const Hosted instance = [] {
        initCrypto();
        Hosted h;
        h.db = cluster().newDatabase();
        PgStore store(h.db);
        StoreCopy copy;
        const std::string created = isoTimeText(currentTimeMs());
        const std::string hash = hashPassword("mot-de-passe-bench", HashCost::minimum());
        const json history = json::parse(pushBody(1, 0, "h-")).at("data");
        for (int c = 1; c <= kCompanies; ++c) {
            StoreCopy::CompanyRow company;
            company.company.id = c;
            company.company.name = "Boutique " + std::to_string(c);
            company.changeClock = 1;
            company.createdAt = created;
            copy.companies.push_back(company);
            StoreCopy::UserRow user;
            user.user.id = c;
            user.user.companyId = c;
            user.user.login = "gerant-" + std::to_string(c);
            user.user.name = user.user.login;
            user.user.role = "admin";
            user.user.passwordHash = hash;
            user.createdAt = created;
            copy.users.push_back(user);
            for (int t = 0; t < kTillsPerCompany; ++t) {
                const int till = (c - 1) * kTillsPerCompany + t;
                // Each token is a session of its own (its pulls leave out its own rows).
                copy.tokens.push_back(
                    {tokenDigest(tillToken(till)), c, created, std::nullopt, till + 1});
            }
            for (const auto& [table, rows] : history.items()) {
                for (const auto& row : rows) {
                    StoreCopy::Row r;
                    r.companyId = c;
                    r.row = {table, row.at("id").get<std::string>(), row.dump()};
                    r.changeStamp = 1;
                    copy.rows.push_back(std::move(r));
                }
            }
        }
        store.load(copy);
        h.lastPull = isoTimeText(currentTimeMs());
        h.tills = kCompanies * kTillsPerCompany;
        return h;
    }();
    return instance;
}

// One synchronisation of a till of the hosted service: one new sale pushed, then what
// changed since the till's last pull.
bool syncTill(std::uint16_t port, int till, int sale) {
    const Hosted& h = hosted();
    const std::map<std::string, std::string> headers = {
        {"Content-Type", "application/json"}, {"Authorization", "Bearer " + tillToken(till)}};
    const auto pushed =
        testing::httpRequest(port, "POST", "/api/v1/sync/push", headers,
                             pushBody(1, sale, "t" + std::to_string(till) + "-"), true);
    const auto pulled = testing::httpRequest(
        port, "GET", "/api/v1/sync/pull?since=" + testing::urlEncode(h.lastPull), headers);
    return pushed.status == 200 && pulled.status == 200;
}

// The real program serving many companies, one process or two: `kBusyDevices` tills of
// different companies sync at once, each till of the service at most once per run (a till
// syncs every minute or so, far slower than this).
void BM_HostedService(benchmark::State& state) {
    const int processes = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const Hosted& h = hosted();
    std::vector<std::unique_ptr<testing::RunningService>> services;
    std::vector<int> pids;
    for (int p = 0; p < processes; ++p) {
        services.push_back(std::make_unique<testing::RunningService>(
            std::vector<std::string>{"--database", h.db, "--threads", std::to_string(threads)}));
        pids.push_back(services.back()->pid());
    }
    // Connections and the first statements of each process are not what is measured.
    for (int p = 0; p < processes; ++p) {
        for (int i = 0; i < threads; ++i) {
            syncTill(services[static_cast<std::size_t>(p)]->port(), i, 0);
        }
    }
    static std::atomic<int> nextTill{0};
    std::atomic<int> done{0};
    std::atomic<int> failures{0};
    const CpuMeter meter(pids);
    for (auto _ : state) {
        std::vector<std::thread> devices;
        for (int d = 0; d < kBusyDevices; ++d) {
            devices.emplace_back([&, d] {
                const std::uint16_t port =
                    services[static_cast<std::size_t>(d % processes)]->port();
                while (done++ < kSyncs) {
                    const int n = nextTill++;
                    if (!syncTill(port, n % h.tills, 1 + n / h.tills)) {
                        ++failures;
                    }
                }
            });
        }
        for (auto& device : devices) {
            device.join();
        }
    }
    meter.report(state, kSyncs);
    if (failures > 0) {
        state.SkipWithError("a synchronisation failed");
    }
    state.counters["syncs_per_s"] =
        benchmark::Counter(static_cast<double>(kSyncs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HostedService)
    ->ArgNames({"processes", "threads"})
    ->Args({1, 4})
    ->Args({1, 16})
    ->Args({2, 16})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The database's own limit for the same work: pgbench sends the statements the service sends
// for one synchronisation, in the same round trips (the session looked up at the push's
// headers and again with its body; BEGIN with the lock; the rows named; the rows, the clock
// and COMMIT; the pull's session, clock and rows), prepared, from as many connections as
// there are tills syncing at once.
const char* const kPgbenchScript = R"(\set till random(0, :tills - 1)
\set c :till / 3 + 1
\set n random(1, 1000000000000)
SELECT u.id, c.is_active FROM tokens t JOIN users u ON u.id = t.user_id JOIN companies c ON c.id = u.company_id WHERE t.token_digest = encode(sha256(convert_to(lpad(to_hex(:till::bigint), 64, '0'), 'UTF8')), 'hex') AND t.revoked_at IS NULL;
SELECT u.id, c.is_active FROM tokens t JOIN users u ON u.id = t.user_id JOIN companies c ON c.id = u.company_id WHERE t.token_digest = encode(sha256(convert_to(lpad(to_hex(:till::bigint), 64, '0'), 'UTF8')), 'hex') AND t.revoked_at IS NULL;
\startpipeline
BEGIN;
SELECT change_clock, FLOOR(EXTRACT(EPOCH FROM clock_timestamp()) * 1000)::BIGINT FROM companies WHERE id = :c FOR UPDATE;
\endpipeline
SELECT s.table_name, s.row_id, s.data FROM unnest(ARRAY['ventes', 'vente_details', 'vente_details', 'vente_details', 'ventes'], ARRAY['p' || :n, 'p' || :n || '-0', 'p' || :n || '-1', 'p' || :n || '-2', 'p' || :n]) AS k(t, id) JOIN sync_rows s ON s.company_id = :c AND s.table_name = k.t AND s.row_id = k.id WHERE s.is_deleted = 0;
\startpipeline
INSERT INTO sync_rows (company_id, table_name, row_id, data, change_stamp, is_deleted) SELECT :c, r.t, r.id, r.data, (SELECT GREATEST(change_clock + 1, FLOOR(EXTRACT(EPOCH FROM clock_timestamp()) * 1000)::BIGINT) FROM companies WHERE id = :c), 0 FROM unnest(ARRAY['ventes', 'vente_details', 'vente_details', 'vente_details'], ARRAY['p' || :n, 'p' || :n || '-0', 'p' || :n || '-1', 'p' || :n || '-2'], ARRAY['{"date":"2026-12-14T09:30:00.000","id":"v","is_synced":1,"montant_paye":250.0,"payment_method":"cash","solde_restant":0.0,"total":250.0,"type":"COMPTANT"}', '{"id":"d0","prix_unitaire":125.0,"produit_id":"p-0","quantite":2,"vente_id":"v"}', '{"id":"d1","prix_unitaire":125.0,"produit_id":"p-1","quantite":2,"vente_id":"v"}', '{"id":"d2","prix_unitaire":125.0,"produit_id":"p-2","quantite":2,"vente_id":"v"}']) AS r(t, id, data) ON CONFLICT (company_id, table_name, row_id) DO UPDATE SET data = excluded.data, change_stamp = excluded.change_stamp, is_deleted = 0;
UPDATE companies SET change_clock = GREATEST(change_clock + 1, FLOOR(EXTRACT(EPOCH FROM clock_timestamp()) * 1000)::BIGINT) WHERE id = :c;
COMMIT;
\endpipeline
SELECT u.id, c.is_active FROM tokens t JOIN users u ON u.id = t.user_id JOIN companies c ON c.id = u.company_id WHERE t.token_digest = encode(sha256(convert_to(lpad(to_hex(:till::bigint), 64, '0'), 'UTF8')), 'hex') AND t.revoked_at IS NULL;
\startpipeline
BEGIN;
SET LOCAL synchronous_commit = off;
UPDATE companies SET change_clock = GREATEST(change_clock, FLOOR(EXTRACT(EPOCH FROM clock_timestamp()) * 1000)::BIGINT) WHERE id = :c RETURNING change_clock;
COMMIT;
\endpipeline
SELECT table_name, row_id, data, is_deleted FROM sync_rows WHERE company_id = :c AND change_stamp > (SELECT change_clock - 60000 FROM companies WHERE id = :c) AND change_stamp <= (SELECT change_clock FROM companies WHERE id = :c) ORDER BY change_stamp, table_name, row_id;
)";

void BM_DatabaseReference(benchmark::State& state) {
    const Hosted& h = hosted();
    const std::string script = (std::filesystem::temp_directory_path() /
                                ("zivora-sync-bench-" + std::to_string(::getpid()) + ".sql"))
                                   .string();
    std::ofstream(script) << kPgbenchScript;
    const int perClient = std::max(1, kSyncs / kBusyDevices);
    const std::string command =
        "'" + testing::PgCluster::binDir() + "/pgbench' -n -M prepared -c " +
        std::to_string(kBusyDevices) + " -j 2 -t " + std::to_string(perClient) +
        " -D tills=" + std::to_string(h.tills) + " -f '" + script + "' '" + h.db + "' 2>&1";
    std::string output;
    const CpuMeter meter({});
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[4096];
        for (std::size_t n;
             pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            output.append(buffer, n);
        }
        if (pipe == nullptr || ::pclose(pipe) != 0) {
            state.SkipWithError(("pgbench: " + output).c_str());
        }
    }
    std::filesystem::remove(script);
    meter.report(state, perClient * kBusyDevices);
    const auto tps = output.find("tps = ");
    state.counters["syncs_per_s"] =
        tps == std::string::npos ? 0.0 : std::atof(output.c_str() + tps + 6);
}
BENCHMARK(BM_DatabaseReference)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace zivora::server

BENCHMARK_MAIN();
