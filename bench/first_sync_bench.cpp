// The first synchronisation of a device with a long unsent history (an older build's file
// whose sales were never acknowledged: every sale, line, payment, debt and movement goes up),
// against the service's own request handler and SQLite store in this process, over loopback
// HTTP, as `zivora-server serve` answers. Repeated until nothing is left to send; then the
// next synchronisation, which must bring back nothing the device pushed.
//
// The reference is the run's own CPU: the wall time against the CPU of every thread of the
// process (device and service), and where the rest went, request by request: the device
// before a request (collecting, encoding) and after its answer (reading, applying), the
// body's transfer, the service reading the body and applying the rows, and its store's
// commits (WAL checkpoint included).
//
// ZIVORA_BENCH_FIRST_SYNC_SALES sizes the history (4300 sales by default: about 100,000 rows
// with their lines and movements), ZIVORA_BENCH_DIR keeps the generated shop.
#include "busy_shop.h"

#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "services/auth_service.h"
#include "services/connectivity.h"
#include "services/secret_store.h"
#include "services/service_client.h"
#include "services/stored_token.h"
#include "services/sync_service.h"

#include "credentials.h"
#include "http_server.h"
#include "service_api.h"
#include "sqlite_store.h"

#include "bench_main.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <SQLiteCpp/Database.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace zivora;
using namespace zivora::bench;

// Turns a timespec into seconds as one double, for example {2, 500000000} gives 2.5.
double seconds(const timespec& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU time of the calling thread alone; callers read it at both ends of a span and subtract, so
// only differences mean anything.
double threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return seconds(t);
}

// User plus system CPU of every thread of the process, device and service alike. Seconds and
// microseconds are summed apart before being joined, so a carry comes out right: 1 s 600000 µs
// user plus 0 s 700000 µs system gives 1 + 1.3 = 2.3 s.
double processCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Seconds on the monotonic steady clock. Its epoch is arbitrary, so only differences count; stamps
// taken on the service's handler thread and on the device's thread share the clock and can be
// subtracted from each other.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The store's time within the request being handled on this thread.
struct StoreTimes {
    double pushWork = 0;   // reading and writing the rows of each part
    double pushOther = 0;  // the rest of each part: its turn, begin, stamp, commit, checkpoint
    // Push transactions run during one request, so a single request may count several.
    int parts = 0;
    // Seconds spent inside the store's pull during the request.
    double pull = 0;
};
// Per thread, so each handler thread adds up its own request without a lock. The handler zeroes it
// before handling and copies it after, which holds only while the store is called on the thread
// that runs the handler.
thread_local StoreTimes t_store;

// The SQLite store, timed.
class TimedStore final : public server::Store {
public:
    // Every override forwards unchanged to the wrapped SqliteStore; only inPushTransaction and
    // pull add their time into t_store.
    explicit TimedStore(const std::string& file) : m_store(file) {}

    std::int64_t createCompany(const std::string& name) override {
        return m_store.createCompany(name);
    }
    std::optional<server::Company> findCompany(std::int64_t id) override {
        return m_store.findCompany(id);
    }
    std::optional<server::Company> findCompanyByName(const std::string& name) override {
        return m_store.findCompanyByName(name);
    }
    std::vector<server::Company> listCompanies() override { return m_store.listCompanies(); }
    void setCompanyBlocked(std::int64_t companyId, bool blocked, const std::string& message,
                           const std::string& code) override {
        m_store.setCompanyBlocked(companyId, blocked, message, code);
    }
    std::int64_t createUser(const server::User& user) override { return m_store.createUser(user); }
    std::optional<server::User> findUserByLogin(const std::string& login) override {
        return m_store.findUserByLogin(login);
    }
    std::vector<server::User> listUsers(std::int64_t companyId) override {
        return m_store.listUsers(companyId);
    }
    void setUserPassword(std::int64_t userId, const std::string& hash) override {
        m_store.setUserPassword(userId, hash);
    }
    void setUserActive(std::int64_t userId, bool active) override {
        m_store.setUserActive(userId, active);
    }
    std::int64_t beginLoginAttempt(const std::vector<server::LoginKey>& keys,
                                   std::int64_t attemptId, std::int64_t nowMs,
                                   std::int64_t windowMs) override {
        return m_store.beginLoginAttempt(keys, attemptId, nowMs, windowMs);
    }
    void loginSucceeded(const std::string& forgiven, std::int64_t attemptId) override {
        m_store.loginSucceeded(forgiven, attemptId);
    }
    void addToken(const std::string& digest, std::int64_t userId) override {
        m_store.addToken(digest, userId);
    }
    std::optional<server::Session> findSession(const std::string& digest) override {
        return m_store.findSession(digest);
    }
    void revokeToken(const std::string& digest) override { m_store.revokeToken(digest); }
    std::int64_t inPushTransaction(
        std::int64_t companyId,
        const std::function<bool(server::PushTransaction&)>& work) override {
        // The whole call is timed from here, the caller's work inside it apart; the difference
        // goes to pushOther. For example 0.9 s overall with 0.6 s of work adds 0.6 to pushWork and
        // 0.3 to pushOther.
        const double start = now();
        // Stays 0 if the wrapped store never calls the work, and then the whole call counts as
        // other.
        double inside = 0;
        const std::int64_t stamp =
            m_store.inPushTransaction(companyId, [&](server::PushTransaction& tx) {
                const double began = now();
                const bool wrote = work(tx);
                inside = now() - began;
                return wrote;
            });
        t_store.pushWork += inside;
        t_store.pushOther += now() - start - inside;
        ++t_store.parts;
        return stamp;
    }
    using Store::pull;
    server::PullResult pull(std::int64_t companyId, std::optional<std::int64_t> since,
                            std::optional<std::int64_t> asker) override {
        const double start = now();
        auto result = m_store.pull(companyId, since, asker);
        t_store.pull += now() - start;
        return result;
    }
    int deleteRow(std::int64_t companyId, const std::string& table,
                  const std::string& id) override {
        return m_store.deleteRow(companyId, table, id);
    }
    std::int64_t addAnnouncement(const server::Announcement& a) override {
        return m_store.addAnnouncement(a);
    }
    std::vector<server::Announcement> announcementsFor(std::int64_t companyId, int limit) override {
        return m_store.announcementsFor(companyId, limit);
    }

private:
    server::SqliteStore m_store;
};

// One request as the service saw it.
struct RequestTimes {
    // Method and path joined by a space; the first column of the per-request table.
    std::string what;
    // Size of the body the handler received; summed into push_MB for the pushing requests.
    std::size_t bodyBytes = 0;
    // Size of the answer body; summed only for the next synchronisation's requests, as
    // next_answer_KB.
    std::size_t answerBytes = 0;
    double headersIn = 0;  // the headers arrived
    double started = 0;    // the body is in: the handler starts
    double answered = 0;   // the handler is done
    double cpu = 0;        // the handler thread's CPU
    StoreTimes store;
};

// The service in this process: a company and its admin are written straight into the timed store,
// then the API and an HTTP server on a port of the system's choosing. Each handled request leaves
// a RequestTimes in m_requests, under m_mutex, for takeRequests to collect.
class TimedService {
public:
    explicit TimedService(const QString& folder)
        : m_store(server::SqliteStore::fileIn(folder.toStdString())) {
        server::initCrypto();
        const auto company = m_store.createCompany("Boutique");
        server::User admin;
        admin.companyId = company;
        admin.login = "marie";
        admin.name = "Marie";
        admin.role = "admin";
        // The minimum hash cost, here and in the API options, keeps password work small beside the
        // synchronisation.
        admin.passwordHash = server::hashPassword(password(), server::HashCost::minimum());
        m_store.createUser(admin);
        server::ApiOptions options;
        options.hashCost = server::HashCost::minimum();
        // The service's log lines are dropped so they do not mix with the benchmark's output.
        options.log = [](const std::string&) {};
        m_api = std::make_unique<server::ServiceApi>(m_store, options);
        server::HttpServerOptions http;
        // Port 0 lets the system pick a free port; baseUrl reads the chosen one back from the
        // server.
        http.port = 0;
        m_http = std::make_unique<server::HttpServer>(
            http,
            [this](const server::HttpRequest& r) {
                // Zeroed first so the store times copied below belong to this request only.
                t_store = {};
                const double cpu = threadCpu();
                const double started = now();
                server::HttpResponse answer = m_api->handle(r);
                RequestTimes times;
                times.what = r.method + " " + r.path;
                times.bodyBytes = r.body.size();
                times.answerBytes = answer.body.size();
                times.started = started;
                times.answered = now();
                times.cpu = threadCpu() - cpu;
                times.store = t_store;
                std::lock_guard lock(m_mutex);
                // The header time comes from the single shared stamp the admit callback writes, so
                // it pairs with the right request only while requests do not overlap.
                times.headersIn = m_headersIn;
                m_requests.push_back(std::move(times));
                return answer;
            },
            [this](const server::HttpRequest& head) {
                {
                    std::lock_guard lock(m_mutex);
                    // The admit callback runs when the headers are in, before the body, so this
                    // stamp marks the start of the body's transfer.
                    m_headersIn = now();
                }
                return m_api->admit(head);
            });
        m_http->start();
    }
    // The same password is hashed into the admin's record and given by the device at login.
    static std::string password() { return "mot de passe du banc"; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_http->port()); }
    std::vector<RequestTimes> takeRequests() {
        std::lock_guard lock(m_mutex);
        // Hands over and empties the list in one step under the lock, so each call returns only
        // the requests since the previous one: the benchmark calls it to drop the login's
        // requests, then for the pushing loop, then for the next synchronisation.
        return std::exchange(m_requests, {});
    }

private:
    // Declared before m_api and m_http, so the store is built before the API that takes it and
    // destroyed after the server and API are gone.
    TimedStore m_store;
    std::unique_ptr<server::ServiceApi> m_api;
    std::unique_ptr<server::HttpServer> m_http;
    std::mutex m_mutex;
    double m_headersIn = 0;
    std::vector<RequestTimes> m_requests;
};

// Keeps the token in memory only; each coroutine finishes at once without suspending.
class MemorySecrets final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> readToken() override { co_return m_token; }
    QCoro::Task<void> writeToken(QString token) override {
        m_token = std::move(token);
        co_return;
    }
    QCoro::Task<void> removeToken() override {
        m_token.reset();
        co_return;
    }

private:
    std::optional<QString> m_token;
};

// Always reports a Wi-Fi connection, so the synchronisation sees the device online.
class Online final : public Connectivity {
public:
    std::vector<ConnectionKind> currentConnections() const override {
        return {ConnectionKind::wifi};
    }
};

// Member order matters: token is built from prefs and secrets declared above it, and client, auth
// and sync take members that are already built.
struct Device {
    Device(const QString& databasePath, const QString& folder, const QString& baseUrl)
        : database(databasePath),
          prefs(folder + QStringLiteral("/preferences.ini")),
          client(baseUrl, token) {}
    AppDatabase database;
    PreferenceStore prefs;
    MemorySecrets secrets;
    StoredToken token{prefs, secrets};
    ServiceClient client;
    Online online;
    AuthService auth{prefs, token, database, client};
    SyncService sync{database, prefs, client, auth, online};
};

// The busy shop as an older build left it, none of its sales acknowledged.
QString unsentHistory(const QString& folder) {
    BusyShopShape shape;
    bool ok = false;
    // An unset, non-numeric or non-positive value falls back to 4300 sales; "0" gives 4300.
    const int sales = qEnvironmentVariableIntValue("ZIVORA_BENCH_FIRST_SYNC_SALES", &ok);
    shape.sales = ok && sales > 0 ? sales : 4300;
    const QString path = folder + QStringLiteral("/device.db");
    // Works on a copy in the temporary folder, so the generated shop file stays as it is; the copy
    // is then made writable by its owner before SQLite opens it read-write.
    QFile::copy(busyShopFile(shape), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    // Clears is_synced on these six tables so their rows all count as never acknowledged.
    for (const char* table : {"produits", "mouvements_stock", "ventes", "vente_paiements",
                              "dettes_fournisseurs", "dettes_clients"})
        db.exec(std::string("UPDATE ") + table + " SET is_synced = 0");
    return path;
}

void BM_FirstSyncOfALongHistory(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // The folder, service and device last one iteration and are built with the timing paused.
        QTemporaryDir folder;
        const QString path = unsentHistory(folder.path());
        TimedService service(folder.path());
        Device device(path, folder.path(), service.baseUrl());
        // The file's first opening (indexes, change log) is not the synchronisation's.
        const qint64 pending = device.sync.countPendingPushRows();
        // The login runs untimed, and takeRequests then drops its requests from the record.
        QCoro::waitFor(device.auth.login(QStringLiteral("marie"),
                                         QString::fromStdString(TimedService::password())));
        service.takeRequests();
        state.ResumeTiming();

        const double wallStart = now();
        const double cpuStart = processCpu();
        const double mainStart = threadCpu();
        int syncs = 0;
        int pushed = 0;
        int failed = 0;
        // Stops when nothing is left to send, or after 200 synchronisations, so a run whose count
        // never falls still ends.
        while (device.sync.countPendingPushRows() > 0 && syncs < 200) {
            ++syncs;
            // A failed synchronisation is tried again at once, as the next one would.
            try {
                // Only successful synchronisations add to pushed; a failed one still counts in
                // syncs.
                pushed += QCoro::waitFor(device.sync.syncPendingData()).pushed;
            } catch (const std::exception& e) {
                ++failed;
                std::fprintf(stderr, "synchronisation %d failed: %s\n", syncs, e.what());
            }
        }
        const double wall = now() - wallStart;
        const double cpu = processCpu() - cpuStart;
        const double mainCpu = threadCpu() - mainStart;
        const std::vector<RequestTimes> requests = service.takeRequests();

        // The next synchronisation: nothing the device pushed may come back.
        const double nextStart = now();
        // Runs after the measured spans, so its time is outside wall_s; its requests are taken
        // apart.
        const SyncResult next = QCoro::waitFor(device.sync.syncPendingData());
        const double nextWall = now() - nextStart;
        const std::vector<RequestTimes> nextRequests = service.takeRequests();

        double handler = 0, handlerCpu = 0, upload = 0, work = 0, other = 0, pullStore = 0;
        double deviceBefore = 0;  // from the previous answer (or the start) to the next headers
        int parts = 0;
        std::size_t bytes = 0;
        double last = wallStart;
        // Device time before a request runs from the previous answer, or the start, to this
        // request's headers: an answer at 1.0 s and the next headers at 1.4 s add 0.4 s on the
        // device.
        for (const RequestTimes& r : requests) {
            handler += r.answered - r.started;
            handlerCpu += r.cpu;
            // Transfer is from the headers' arrival to the handler's start, when the body is in.
            upload += r.started - r.headersIn;
            work += r.store.pushWork;
            other += r.store.pushOther;
            parts += r.store.parts;
            pullStore += r.store.pull;
            bytes += r.bodyBytes;
            deviceBefore += r.headersIn - last;
            last = r.answered;
        }
        // From the last answer to the end of the loop; with no request at all, last is still
        // wallStart and the whole wall time counts here.
        const double deviceAfter = wallStart + wall - last;
        std::size_t nextBytes = 0;
        for (const RequestTimes& r : nextRequests) nextBytes += r.answerBytes;

        state.counters["pending_rows"] = static_cast<double>(pending);
        state.counters["pushed_rows"] = pushed;
        state.counters["push_MB"] = static_cast<double>(bytes) / 1e6;
        state.counters["syncs"] = syncs;
        state.counters["failed_syncs"] = failed;
        state.counters["requests"] = static_cast<double>(requests.size());
        state.counters["service_parts"] = parts;
        state.counters["wall_s"] = wall;
        state.counters["cpu_s"] = cpu;
        // Above 1, some wall time had no thread of the process on a core; below 1, threads ran
        // side by side. For example 10 s wall over 5 s CPU gives 2.
        state.counters["wall_per_cpu"] = wall / cpu;
        state.counters["device_main_cpu_s"] = mainCpu;
        // Only the handler threads' CPU within handle, not the server's reading of the requests.
        state.counters["service_cpu_s"] = handlerCpu;
        state.counters["device_s"] = deviceBefore + deviceAfter;
        state.counters["transfer_s"] = upload;
        state.counters["service_s"] = handler;
        state.counters["rows_s"] = work;
        state.counters["commits_s"] = other;
        state.counters["next_pulled_rows"] = next.pulled;
        state.counters["next_answer_KB"] = static_cast<double>(nextBytes) / 1e3;
        state.counters["next_sync_ms"] = nextWall * 1e3;

        // Request by request, for the notes.
        std::fprintf(stderr, "%-22s %9s %8s %8s %8s %8s %8s %6s\n", "request", "body_MB", "device",
                     "transfer", "service", "rows", "commits", "parts");
        // Reset so the table's device column gives the same differences that deviceBefore summed.
        last = wallStart;
        for (const RequestTimes& r : requests) {
            std::fprintf(stderr, "%-22s %9.2f %8.3f %8.3f %8.3f %8.3f %8.3f %6d\n", r.what.c_str(),
                         static_cast<double>(r.bodyBytes) / 1e6, r.headersIn - last,
                         r.started - r.headersIn, r.answered - r.started, r.store.pushWork,
                         r.store.pushOther, r.store.parts);
            last = r.answered;
        }
        std::fprintf(stderr, "after the last answer: %.3f s on the device\n", deviceAfter);
    }
}
// A single iteration: each one builds a fresh history, service and device.
BENCHMARK(BM_FirstSyncOfALongHistory)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

// QCoreApplication is the application type given to runBenchmarks; QCoro::waitFor turns Qt's event
// loop while the synchronisation runs.
int main(int argc, char** argv) {
    return zivora::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
