// Memory and fairness of one big push, in-process on the SQLite store: the peak resident
// memory a 64 MiB push of client rows adds, against its size (target: at most 4 times), and
// the wait of another company's pull made while the push runs (target: at most 1 s).
// Plain program, one run, figures on standard output:
//   build/release/server/server_push_memory_bench [MiB]
#include "credentials.h"
#include "service_api.h"
#include "sqlite_store.h"

#include <sys/resource.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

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
    initCrypto();
    const auto dir = std::filesystem::temp_directory_path() /
                     ("zivora-push-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        SqliteStore store(SqliteStore::fileIn(dir.string()));
        const std::string big = tokenFor(store, store.createCompany("Grande"), "grande");
        const std::string other = tokenFor(store, store.createCompany("Autre"), "autre");
        ApiOptions options;
        options.hashCost = HashCost::minimum();
        options.log = [](const std::string&) {};
        ServiceApi api(store, options);

        // Client rows as devices send them, up to the size asked.
        std::string body = R"({"change_log":true,"data":{"clients":[)";
        body.reserve(static_cast<std::size_t>(mib) * 1024 * 1024 + 1024);
        const auto limit = static_cast<std::size_t>(mib) * 1024 * 1024 - 64;
        for (long long i = 0; body.size() < limit; ++i) {
            if (i > 0) {
                body += ',';
            }
            body += json{{"id", "client-" + std::to_string(i) + "-0123456789abcdef"},
                         {"nom", "Client " + std::to_string(i)},
                         {"telephone", "+509 3700 0000"}}
                        .dump();
        }
        body += "]}}";
        const double size = static_cast<double>(body.size());

        const long long before = residentBytes();
        std::atomic<bool> pushing{true};
        double longestPull = 0;
        int failedPulls = 0;
        std::thread puller([&] {
            while (pushing) {
                const auto start = Clock::now();
                try {
                    api.handle(request("GET", "/api/v1/sync/pull", other));
                } catch (const std::exception&) {
                    ++failedPulls;  // the HTTP layer would answer 500
                }
                longestPull = std::max(longestPull,
                                       std::chrono::duration<double>(Clock::now() - start).count());
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        const auto start = Clock::now();
        const auto reply = api.handle(request("POST", "/api/v1/sync/push", big, std::move(body)));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        pushing = false;
        puller.join();
        const double added = static_cast<double>(peakBytes() - before);
        std::cout << "push of " << size / 1048576 << " MiB: status " << reply.status << ", "
                  << seconds << " s, peak memory added " << added / 1048576 << " MiB ("
                  << added / size << " x its size)\n"
                  << "another company's longest pull during it: " << longestPull << " s ("
                  << failedPulls << " failed)\n";
    }
    std::filesystem::remove_all(dir);
    return 0;
}
