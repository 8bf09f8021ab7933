#include "service_fixture.h"

#include "server_time.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <future>
#include <thread>

namespace zivora::server::testing {
namespace {

class SqliteStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_store = std::make_unique<SqliteStore>(SqliteStore::fileIn(m_dir.path().string()));
        m_company = m_store->createCompany("Boutique");
    }
    TempDir m_dir;
    std::unique_ptr<SqliteStore> m_store;
    std::int64_t m_company = 0;
};

// A writer that has stamped a row but not yet committed when a pull starts: the pull must
// either carry the row or hand out a cursor before its stamp, never one past it.
TEST_F(SqliteStoreTest, PullWaitsForAWriteInFlightInsteadOfSkippingIt) {
    SQLite::Database writer(SqliteStore::fileIn(m_dir.path().string()), SQLite::OPEN_READWRITE);
    writer.setBusyTimeout(15000);
    SQLite::Transaction tx(writer, SQLite::TransactionBehavior::IMMEDIATE);
    const std::int64_t stamp = currentTimeMs();
    writer.exec(
        "INSERT INTO sync_rows (company_id, table_name, row_id, data, change_stamp) VALUES (" +
        std::to_string(m_company) + ", 'ventes', 'slow', '{\"id\":\"slow\"}', " +
        std::to_string(stamp) + ")");
    writer.exec("UPDATE companies SET change_clock = " + std::to_string(stamp) +
                " WHERE id = " + std::to_string(m_company));

    auto pulled = std::async(std::launch::async,
                             [this, stamp] { return m_store->pull(m_company, stamp - 1000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    tx.commit();
    const PullResult result = pulled.get();

    const bool carried = std::any_of(result.rows.begin(), result.rows.end(),
                                     [](const SyncRow& r) { return r.id == "slow"; });
    EXPECT_TRUE(carried || result.cursor < stamp)
        << "cursor " << result.cursor << " stamp " << stamp;
    // And the next pull from that cursor has it when this one did not.
    if (!carried) {
        const auto next = m_store->pull(m_company, result.cursor);
        ASSERT_EQ(next.rows.size(), 1u);
    }
}

TEST_F(SqliteStoreTest, StampsOnlyMoveForwardEvenWhenTheCursorIsAhead) {
    // A cursor handed out moves the company clock, so later writes land after it.
    const auto first = m_store->pull(m_company, std::nullopt);
    const auto push = m_store->applyPush(m_company, {{"clients", "c1", R"({"id":"c1"})"}});
    EXPECT_GT(push.stamp, first.cursor);
    const auto second = m_store->pull(m_company, first.cursor);
    ASSERT_EQ(second.rows.size(), 1u);
    EXPECT_GE(second.cursor, push.stamp);
    EXPECT_TRUE(m_store->pull(m_company, second.cursor).rows.empty());
}

TEST_F(SqliteStoreTest, DataSurvivesReopeningTheFile) {
    m_store->applyPush(m_company, {{"produits", "p1", R"({"id":"p1","nom":"Riz"})"}});
    m_store.reset();
    SqliteStore reopened(SqliteStore::fileIn(m_dir.path().string()));
    const auto result = reopened.pull(m_company, std::nullopt);
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0].json, R"({"id":"p1","nom":"Riz"})");
    SQLite::Database db(SqliteStore::fileIn(m_dir.path().string()), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
}

}  // namespace
}  // namespace zivora::server::testing
