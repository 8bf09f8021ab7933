#pragma once

#include "http_client.h"
#include "http_server.h"
#include "service_api.h"
#include "sqlite_store.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zivora::server::testing {

using nlohmann::json;

// A temp folder for test data, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A real service on 127.0.0.1 (any free port) over an SQLite file in a temp folder, with the
// cheapest password hashing so tests stay quick.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Restarts the API and HTTP server with other limits (same store), and m_http.
    void restart(RateLimits limits);

    std::int64_t addCompany(const std::string& name);
    std::int64_t addUser(std::int64_t companyId, const std::string& login,
                         const std::string& password, const std::string& role = "admin",
                         const std::string& name = "Marie");

    Reply get(const std::string& target, const std::string& token = {});
    Reply postJson(const std::string& target, const json& body, const std::string& token = {});
    Reply post(const std::string& target, const std::string& token);

    std::string loginToken(const std::string& login, const std::string& password);
    Reply push(const std::string& token, const json& data);
    Reply pull(const std::string& token, const std::string& since = {});

    std::uint16_t port() const { return m_server->port(); }
    Store& store() { return *m_store; }
    // What the service reported through its log so far.
    std::vector<std::string> logLines();

    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<SqliteStore> m_store;
    std::unique_ptr<ServiceApi> m_api;
    std::unique_ptr<HttpServer> m_server;
    HttpServerOptions m_http;
    // Off: the service answers as one from before the additions (restart to apply).
    bool m_announceExtensions = true;
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
};

// A product row as the device sends it.
json productRow(const std::string& id, const std::string& name, double price = 100.0,
                const std::string& updatedAt = "2026-12-14T09:00:00.000");
json saleRow(const std::string& id, double total = 250.0);
json saleLineRow(const std::string& id, const std::string& saleId, const std::string& productId);

// A device's local date-time text for a time in milliseconds (UTC, no zone letter).
std::string localTimeText(std::int64_t ms);

// Ids of the rows of one table in a pull answer.
std::vector<std::string> idsOf(const json& pullAnswer, const std::string& table);

}  // namespace zivora::server::testing
