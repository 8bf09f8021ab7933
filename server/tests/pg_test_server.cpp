/*
 * Shares one lazily started PgCluster across the test process. newDatabase creates it under the
 * mutex on first call, and a registered googletest environment resets it at the end of the tests.
 */
#include "pg_test_server.h"

#include "pg_cluster.h"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace zivora::server::testing {

namespace {

std::mutex g_mutex;
std::unique_ptr<PgCluster> g_cluster;

// Stops the server when the tests are over, before static destruction.
class StopAtEnd : public ::testing::Environment {
public:
    void TearDown() override {
        std::lock_guard lock(g_mutex);
        g_cluster.reset();
    }
};

// Registration runs during static initialization; googletest then owns the environment object.
[[maybe_unused]] const auto* const g_stopAtEnd = ::testing::AddGlobalTestEnvironment(new StopAtEnd);

}  // namespace

std::string PgTestServer::newDatabase() {
    std::lock_guard lock(g_mutex);
    if (!g_cluster) {
        g_cluster = std::make_unique<PgCluster>();
    }
    return g_cluster->newDatabase();
}

}  // namespace zivora::server::testing
