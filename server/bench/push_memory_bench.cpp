// Memory and fairness of one big push, in-process on the SQLite or PostgreSQL store: the peak
// resident memory a 64 MiB push of client rows adds, against its size (target: at most 4
// times), and the wait of another company's pull made while the push runs (target: at most
// 1 s), its median and worst, beside the same pulls with nothing else running just before
// each push. On PostgreSQL the server's own processes (a throw-away cluster, flushing to disk
// as a production one does) are measured too. Plain program, figures on standard output;
// ZIVORA_BENCH_PUSHES pushes one after the other (1 by default), each of new rows:
//   build/release/server/server_push_memory_bench [MiB] [sqlite|postgresql]
#include "credentials.h"
#include "pg_cluster.h"
#include "pg_store.h"
#include "service_api.h"
#include "sqlite_store.h"

#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace zivora::server;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Resident memory now, in bytes (Linux).
long long residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atoll(line.c_str() + 6) * 1024;
        }
    }
    return 0;
}

// The largest peak resident memory of the PostgreSQL server's processes (its backends are
// the postmaster's children), and their sum: shared buffers count in each that touched them.
std::pair<long long, long long> serverPeakBytes(int postmaster) {
    long long largest = 0;
    long long sum = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        std::string line;
        long long hwm = 0;
        int parent = 0;
        const int pid = std::atoi(entry.path().filename().c_str());
        while (std::getline(status, line)) {
            if (line.rfind("PPid:", 0) == 0) {
                parent = std::atoi(line.c_str() + 5);
            } else if (line.rfind("VmHWM:", 0) == 0) {
                hwm = std::atoll(line.c_str() + 6) * 1024;
            }
        }
        if (pid == postmaster || parent == postmaster) {
            largest = std::max(largest, hwm);
            sum += hwm;
        }
    }
    return {largest, sum};
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one;
    std::string five;
    file >> one >> five;
    return one + " " + five;
}

long long peakBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

std::string tokenFor(Store& store, std::int64_t company, const std::string& login) {
    User u;
    u.companyId = company;
    u.login = login;
    u.name = login;
    u.role = "admin";
    u.passwordHash = hashPassword("mot-de-passe", HashCost::minimum());
    const auto id = store.createUser(u);
    const std::string token = newToken();
    store.addToken(tokenDigest(token), id);
    return token;
}

HttpRequest request(const std::string& method, const std::string& path, const std::string& token,
                    std::string body = {}) {
    HttpRequest r;
    r.method = method;
    r.path = path;
    r.headers["content-type"] = "application/json";
    r.headers["authorization"] = "Bearer " + token;
    r.body = std::move(body);
    r.remoteAddress = "127.0.0.1";
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const long long mib = argc > 1 ? std::atoll(argv[1]) : 64;
    const bool postgres = argc > 2 && std::string(argv[2]) == "postgresql";
    initCrypto();
    std::unique_ptr<zivora::server::testing::PgCluster> cluster;
    if (postgres) {
        cluster = std::make_unique<zivora::server::testing::PgCluster>(true);
    }
    const auto dir = std::filesystem::temp_directory_path() /
                     ("zivora-push-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::unique_ptr<Store> owned;
        if (postgres) {
            owned = std::make_unique<PgStore>(cluster->newDatabase());
        } else {
            owned = std::make_unique<SqliteStore>(SqliteStore::fileIn(dir.string()));
        }
        Store& store = *owned;
        const std::string big = tokenFor(store, store.createCompany("Grande"), "grande");
        const std::string other = tokenFor(store, store.createCompany("Autre"), "autre");
        ApiOptions options;
        options.hashCost = HashCost::minimum();
        options.log = [](const std::string&) {};
        // Another part size to compare (ZIVORA_BENCH_PART_ROWS), the service's by default.
        if (const char* rows = std::getenv("ZIVORA_BENCH_PART_ROWS"); rows != nullptr) {
            options.pushPartRows = static_cast<std::size_t>(std::atoll(rows));
        }
        ServiceApi api(store, options);

        // Client rows as devices send them, up to the size asked; each push new rows.
        const auto bodyOfPush = [mib](int push) {
            std::string body = R"({"change_log":true,"data":{"clients":[)";
            body.reserve(static_cast<std::size_t>(mib) * 1024 * 1024 + 1024);
            const auto limit = static_cast<std::size_t>(mib) * 1024 * 1024 - 64;
            for (long long i = 0; body.size() < limit; ++i) {
                if (i > 0) {
                    body += ',';
                }
                body += json{{"id", "client-" + std::to_string(push) + "-" + std::to_string(i) +
                                        "-0123456789abcdef"},
                             {"nom", "Client " + std::to_string(i)},
                             {"telephone", "+509 3700 0000"}}
                            .dump();
            }
            body += "]}}";
            return body;
        };
        // The other company's pull, one every 50 ms, for as long as `running` holds.
        int failedPulls = 0;
        const auto pullWhile = [&](const std::function<bool()>& running) {
            std::vector<double> waits;
            while (running()) {
                const auto start = Clock::now();
                try {
                    api.handle(request("GET", "/api/v1/sync/pull", other));
                } catch (const std::exception&) {
                    ++failedPulls;  // the HTTP layer would answer 500
                }
                waits.push_back(std::chrono::duration<double>(Clock::now() - start).count());
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return waits;
        };
        const auto describe = [](std::vector<double> waits) {
            std::sort(waits.begin(), waits.end());
            std::ostringstream out;
            out << waits.size() << " pulls, median " << waits[waits.size() / 2] * 1000
                << " ms, worst " << waits.back() * 1000 << " ms";
            return out.str();
        };
        const char* pushesText = std::getenv("ZIVORA_BENCH_PUSHES");
        const int pushes = pushesText != nullptr ? std::max(1, std::atoi(pushesText)) : 1;

        std::cout << (postgres ? "PostgreSQL" : "SQLite") << " store, load average "
                  << loadAverage() << '\n';
        double size = 0;
        double added = 0;
        std::vector<double> allDuring;
        for (int k = 0; k < pushes; ++k) {
            // The reference: the same pulls with nothing else running, just before.
            const auto idleUntil = Clock::now() + std::chrono::seconds(2);
            const auto idle = pullWhile([&] { return Clock::now() < idleUntil; });

            std::string body = bodyOfPush(k);
            size = static_cast<double>(body.size());
            // Memory is the first push's: the peak is the process's whole life.
            const long long before = k == 0 ? residentBytes() : 0;
            std::atomic<bool> pushing{true};
            std::vector<double> during;
            std::thread puller([&] { during = pullWhile([&] { return pushing.load(); }); });
            const auto start = Clock::now();
            const auto reply =
                api.handle(request("POST", "/api/v1/sync/push", big, std::move(body)));
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (k == 0) {
                added = static_cast<double>(peakBytes() - before);
            }
            pushing = false;
            puller.join();
            std::cout << "push " << k + 1 << " of " << size / 1048576 << " MiB: status "
                      << reply.status << ", " << seconds << " s; another company's pull: idle "
                      << describe(idle) << "; during the push " << describe(during)
                      << "; load average " << loadAverage() << '\n';
            allDuring.insert(allDuring.end(), during.begin(), during.end());
        }
        std::cout << "first push: peak memory added " << added / 1048576 << " MiB (" << added / size
                  << " x its size)\n"
                  << "another company's pull during the pushes: " << describe(allDuring) << " ("
                  << failedPulls << " failed)\n";
        if (cluster) {
            const auto [largest, sum] = serverPeakBytes(cluster->serverPid());
            std::cout << "PostgreSQL server processes: largest peak " << largest / 1048576
                      << " MiB, sum of peaks " << sum / 1048576 << " MiB\n";
        }
    }
    std::filesystem::remove_all(dir);
    return 0;
}
