/*
 * Supports the service tests. TempDir gives each test its own folder. ServiceTest::SetUp opens an
 * SQLite store in that folder, then restart builds a ServiceApi over the store and an HttpServer
 * whose handlers call that API, so tests talk to a live server over HTTP through the get, post,
 * login, push and pull helpers. The free functions build the JSON rows a device pushes and read
 * ids back from a pull answer.
 */
#include "service_fixture.h"

#include "server_time.h"

#include <unistd.h>
#include <atomic>
#include <random>

namespace zivora::server::testing {

// The folder name joins the process id, a counter shared by every TempDir in the process and a
// random number, so parallel test processes and repeated fixtures in one process get distinct
// folders.
TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    m_path = std::filesystem::temp_directory_path() /
             ("zivora-server-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
              "-" + std::to_string(rd()));
    std::filesystem::create_directories(m_path);
}

// The error_code overload of remove_all is used so a failed removal reports into ec and the
// destructor does not throw.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

// Port 0 lets the system choose a free port; port() reads the real one back from the running
// server.
void ServiceTest::SetUp() {
    initCrypto();
    m_dir = std::make_unique<TempDir>();
    m_store = std::make_unique<SqliteStore>(SqliteStore::fileIn(m_dir->path().string()));
    m_http.port = 0;
    m_http.threads = 4;
    m_http.maxBodyBytes = 1024 * 1024;
    restart(RateLimits{});
}

// The server goes first because its handlers hold a raw pointer to m_api. The store closes before
// the folder holding its SQLite file is removed.
void ServiceTest::TearDown() {
    m_server.reset();
    m_api.reset();
    m_store.reset();
    m_dir.reset();
}

// The old server is stopped before m_api is replaced, since its handlers point at the old API. The
// store, and the rows it holds, is kept.
void ServiceTest::restart(RateLimits limits) {
    m_server.reset();
    ApiOptions options;
    options.hashCost = HashCost::minimum();
    options.rateLimits = limits;
    options.announceExtensions = m_announceExtensions;
    // The log lambda captures this, so the fixture must outlive the API. It takes the mutex
    // because the server's threads may log at the same time.
    options.log = [this](const std::string& line) {
        std::lock_guard lock(m_logMutex);
        m_log.push_back(line);
    };
    m_api = std::make_unique<ServiceApi>(*m_store, options);
    // The server gets a copy of m_http, so a test can change m_http and then call restart to apply
    // it.
    HttpServerOptions http = m_http;
    auto* api = m_api.get();
    m_server = std::make_unique<HttpServer>(
        http, [api](const HttpRequest& r) { return api->handle(r); },
        [api](const HttpRequest& head) { return api->admit(head); });
    m_server->start();
}

// A copy is returned under the lock, so the caller can read it while the server keeps logging.
std::vector<std::string> ServiceTest::logLines() {
    std::lock_guard lock(m_logMutex);
    return m_log;
}

std::int64_t ServiceTest::addCompany(const std::string& name) {
    return m_store->createCompany(name);
}

std::int64_t ServiceTest::addUser(std::int64_t companyId, const std::string& login,
                                  const std::string& password, const std::string& role,
                                  const std::string& name) {
    User u;
    u.companyId = companyId;
    u.login = login;
    u.name = name;
    u.role = role;
    u.passwordHash = hashPassword(password, HashCost::minimum());
    return m_store->createUser(u);
}

Reply ServiceTest::get(const std::string& target, const std::string& token) {
    std::map<std::string, std::string> headers{{"Accept", "application/json"}};
    if (!token.empty()) {
        headers["Authorization"] = "Bearer " + token;
    }
    return httpRequest(port(), "GET", target, headers);
}

Reply ServiceTest::postJson(const std::string& target, const json& body, const std::string& token) {
    std::map<std::string, std::string> headers{{"Accept", "application/json"},
                                               {"Content-Type", "application/json"}};
    if (!token.empty()) {
        headers["Authorization"] = "Bearer " + token;
    }
    return httpRequest(port(), "POST", target, headers, body.dump(), true);
}

Reply ServiceTest::post(const std::string& target, const std::string& token) {
    std::map<std::string, std::string> headers{{"Accept", "application/json"}};
    if (!token.empty()) {
        headers["Authorization"] = "Bearer " + token;
    }
    return httpRequest(port(), "POST", target, headers);
}

// The same value is sent under several field names, so the login works whichever of them the
// service reads. A failed login records a test failure without stopping the test and returns an
// empty token.
std::string ServiceTest::loginToken(const std::string& login, const std::string& password) {
    const auto reply = postJson("/api/v1/auth/login", json{{"email", login},
                                                           {"username", login},
                                                           {"pseudo", login},
                                                           {"login", login},
                                                           {"password", password}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json().value("token", "");
}

Reply ServiceTest::push(const std::string& token, const json& data) {
    return postJson("/api/v1/sync/push", json{{"device_id", "desktop"}, {"data", data}}, token);
}

Reply ServiceTest::pull(const std::string& token, const std::string& since) {
    // The cursor text is URL-encoded, since time text contains characters such as ':' and '+'.
    return get(since.empty() ? "/api/v1/sync/pull" : "/api/v1/sync/pull?since=" + urlEncode(since),
               token);
}

json productRow(const std::string& id, const std::string& name, double price,
                const std::string& updatedAt) {
    // The purchase price is half the sale price, so the default 100.0 gives 50.0.
    return json{{"id", id},
                {"nom", name},
                {"prix_achat", price / 2},
                {"prix_vente", price},
                {"quantite_stock", 10},
                {"unite", nullptr},
                {"prix_par_3", nullptr},
                {"prix_par_12", nullptr},
                {"promo_group", nullptr},
                {"promo_price_for_3", nullptr},
                {"created_at", "2026-12-14T08:00:00.000"},
                {"updated_at", updatedAt},
                {"is_synced", 0}};
}

json saleRow(const std::string& id, double total) {
    return json{{"id", id},
                {"type", "COMPTANT"},
                {"total", total},
                {"montant_paye", total},
                {"solde_restant", 0.0},
                {"date", "2026-12-14T09:30:00.000"},
                {"is_synced", 0},
                {"payment_method", "cash"},
                {"payment_reference", nullptr},
                {"montant_recu", nullptr},
                {"refund_status", nullptr},
                {"refunded_at", nullptr},
                {"montant_rembourse", nullptr}};
}

json saleLineRow(const std::string& id, const std::string& saleId, const std::string& productId) {
    return json{{"id", id},      {"vente_id", saleId},     {"produit_id", productId},
                {"quantite", 2}, {"prix_unitaire", 125.0}, {"remise_htg", nullptr}};
}

// Drops the trailing 'Z' from isoTimeText, so "2025-12-14T08:13:20.123Z" becomes
// "2025-12-14T08:13:20.123".
std::string localTimeText(std::int64_t ms) {
    std::string text = isoTimeText(ms);
    text.pop_back();
    return text;
}

std::vector<std::string> idsOf(const json& pullAnswer, const std::string& table) {
    std::vector<std::string> ids;
    // at() throws if "data" or the table is missing, so a malformed answer fails the test instead
    // of giving an empty list.
    for (const auto& row : pullAnswer.at("data").at(table)) {
        ids.push_back(row.at("id").get<std::string>());
    }
    return ids;
}

}  // namespace zivora::server::testing
