#include "service_fixture.h"

#include "push_engine.h"
#include "server_time.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace zivora::server::testing {
namespace {

// Another connection (another process) that has stamped row "slow" of `company` and moved
// the company's clock, and holds the write lock until `tx` commits.
struct WriteInFlight {
    WriteInFlight(const std::string& file, std::int64_t company)
        : db(file, SQLite::OPEN_READWRITE),
          tx((db.setBusyTimeout(15000), db), SQLite::TransactionBehavior::IMMEDIATE) {
        db.exec(
            "INSERT INTO sync_rows (company_id, table_name, row_id, data, change_stamp) VALUES (" +
            std::to_string(company) + ", 'ventes', 'slow', '{\"id\":\"slow\"}', " +
            std::to_string(stamp) + ")");
        db.exec("UPDATE companies SET change_clock = " + std::to_string(stamp) +
                " WHERE id = " + std::to_string(company));
    }
    SQLite::Database db;
    SQLite::Transaction tx;
    const std::int64_t stamp = currentTimeMs();
};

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
    WriteInFlight write(SqliteStore::fileIn(m_dir.path().string()), m_company);
    const std::int64_t stamp = write.stamp;

    auto pulled = std::async(std::launch::async,
                             [this, stamp] { return m_store->pull(m_company, stamp - 1000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    write.tx.commit();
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

// A push of this process that holds the write lock until someone tells it to go on, one
// at a time: `hold` is called with the push's number inside its transaction, after its
// rows but the last are written.
class HeldPushes {
public:
    // Runs in the push's transaction; answers whether `release` came while it waited.
    bool hold(int push) {
        std::unique_lock lock(m_mutex);
        m_inside = push;
        m_changed.notify_all();
        return m_changed.wait_for(lock, std::chrono::seconds(5),
                                  [&] { return m_released >= push; });
    }
    // Waits until push `push` holds the lock (false if it never does).
    bool waitInside(int push) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_inside >= push; });
    }
    void release(int push) {
        std::lock_guard lock(m_mutex);
        m_released = push;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_inside = -1;
    int m_released = -1;
};

RowResolver holdingAt(HeldPushes& held, int push, const std::string& lastId, bool& answered) {
    return [&held, push, lastId, &answered](const SyncRow& row, const std::optional<std::string>&) {
        if (row.id == lastId) {
            answered = held.hold(push);
        }
        return RowDecision{RowDecision::Action::write, row.json, {}};
    };
}

// Pulls of the pushing company and of another one while this process's pushes hold the
// write lock: each is answered while the push still holds it, and a device that chains their
// cursors, as every device does, gets every row of both companies.
TEST_F(SqliteStoreTest, PullsDuringAPushAreAnsweredWithoutWaitingAndMissNoRow) {
    const std::int64_t other = m_store->createCompany("Autre");
    constexpr int kPushes = 4;
    HeldPushes held;
    std::vector<char> answered(kPushes, 0);
    std::set<std::string> pushedMine;
    std::set<std::string> pushedOther;
    std::vector<std::vector<SyncRow>> parts;
    for (int p = 0; p < kPushes; ++p) {
        std::vector<SyncRow> rows;
        for (int r = 0; r < 3; ++r) {
            const std::string id = "v" + std::to_string(p) + "-" + std::to_string(r);
            rows.push_back({"ventes", id, R"({"id":")" + id + R"("})"});
            pushedMine.insert(id);
        }
        parts.push_back(std::move(rows));
    }
    auto pushing = std::async(std::launch::async, [&] {
        for (int p = 0; p < kPushes; ++p) {
            // The other company writes between the held pushes.
            const std::string id = "c" + std::to_string(p);
            m_store->applyPush(other, {{"clients", id, R"({"id":")" + id + R"("})"}});
            pushedOther.insert(id);
            bool inTime = false;
            m_store->applyPush(m_company, parts[p], holdingAt(held, p, parts[p].back().id, inTime));
            answered[p] = inTime ? 1 : 0;
        }
    });

    std::set<std::string> pulledMine;
    std::set<std::string> pulledOther;
    std::optional<std::int64_t> mine;
    std::optional<std::int64_t> others;
    const auto pullBoth = [&] {
        const auto a = m_store->pull(m_company, mine);
        const auto b = m_store->pull(other, others);
        EXPECT_GE(a.cursor, mine.value_or(0));
        EXPECT_GE(b.cursor, others.value_or(0));
        mine = a.cursor;
        others = b.cursor;
        for (const auto& r : a.rows) {
            pulledMine.insert(r.id);
        }
        for (const auto& r : b.rows) {
            pulledOther.insert(r.id);
        }
    };
    pullBoth();
    for (int p = 0; p < kPushes; ++p) {
        ASSERT_TRUE(held.waitInside(p));
        pullBoth();
        held.release(p);
    }
    pushing.get();
    pullBoth();

    for (int p = 0; p < kPushes; ++p) {
        EXPECT_TRUE(answered[p]) << "the pulls waited for push " << p;
    }
    EXPECT_EQ(pulledMine, pushedMine);
    EXPECT_EQ(pulledOther, pushedOther);
}

// Another process sees the cursors handed out while this one pushed: they are in the file
// once that push commits, so a write of the other process is stamped after them.
TEST_F(SqliteStoreTest, ACursorHandedOutDuringAPushIsSavedWithItForOtherProcesses) {
    const std::int64_t other = m_store->createCompany("Autre");
    HeldPushes held;
    bool answered = false;
    auto pushing = std::async(std::launch::async, [&] {
        m_store->applyPush(m_company, {{"ventes", "v1", R"({"id":"v1"})"}},
                           holdingAt(held, 0, "v1", answered));
    });
    ASSERT_TRUE(held.waitInside(0));
    const std::int64_t cursor = m_store->pull(other, std::nullopt).cursor;
    held.release(0);
    pushing.get();
    ASSERT_TRUE(answered);

    SQLite::Database file(SqliteStore::fileIn(m_dir.path().string()), SQLite::OPEN_READONLY);
    SQLite::Statement clock(file, "SELECT change_clock FROM companies WHERE id = ?");
    clock.bind(1, other);
    ASSERT_TRUE(clock.executeStep());
    EXPECT_GE(clock.getColumn(0).getInt64(), cursor);

    SqliteStore otherProcess(SqliteStore::fileIn(m_dir.path().string()));
    const auto push = otherProcess.applyPush(other, {{"clients", "c1", R"({"id":"c1"})"}});
    EXPECT_GT(push.stamp, cursor);
    EXPECT_EQ(m_store->pull(other, cursor).rows.size(), 1u);
}

// A push given up halfway (an error after its first row) no longer counts as holding the
// lock: the next pull, of another company, waits again for another process's write in
// flight instead of reading around it.
TEST_F(SqliteStoreTest, AfterAPushGivenUpAPullWaitsAgainForAnotherProcess) {
    const std::int64_t other = m_store->createCompany("Autre");
    EXPECT_THROW(m_store->inPushTransaction(other,
                                            [](PushTransaction& tx) -> bool {
                                                tx.write("ventes", "v1", R"({"id":"v1"})",
                                                         std::nullopt, std::nullopt);
                                                throw std::runtime_error("disque plein");
                                            }),
                 std::runtime_error);
    EXPECT_TRUE(m_store->pull(other, std::nullopt).rows.empty());

    WriteInFlight write(SqliteStore::fileIn(m_dir.path().string()), m_company);
    const std::int64_t stamp = write.stamp;
    // The pull's own clock is then past the stamp: only the lock keeps it from skipping.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto pulled = std::async(std::launch::async,
                             [this, stamp] { return m_store->pull(m_company, stamp - 1000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    write.tx.commit();
    const PullResult result = pulled.get();
    const bool carried = !result.rows.empty();
    EXPECT_TRUE(carried || result.cursor < stamp)
        << "cursor " << result.cursor << " stamp " << stamp;
    if (!carried) {
        EXPECT_EQ(m_store->pull(m_company, result.cursor).rows.size(), 1u);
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
