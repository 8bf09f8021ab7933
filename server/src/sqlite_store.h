#pragma once

#include "store.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
class Transaction;
}  // namespace SQLite

namespace zivora::server {

// The embedded store: one SQLite file in WAL mode, one connection per concurrent caller
// (taken from a small pool), writers serialised by SQLite's write lock.
//
// Change cursor: each company has a `change_clock` (milliseconds, never decreasing). A push
// stamps the rows it writes with max(now, clock + 1) inside its write transaction and moves
// the clock there. A pull hands out a cursor T and reads the rows stamped in (since, T]; T,
// written as an ISO time, is the cursor, and no write committed after the pull may be
// stamped T or earlier:
// - when the write lock is free, the pull takes it for an instant, sets T = max(now, clock)
//   and moves the clock to T;
// - while one of this process's writes holds it, the pull reads a snapshot instead: every
//   other write is committed and in it (the lock is ours), the one in flight is stamped S,
//   so T = max(now - 1, clock), kept below S when that write is the pull's company. T is
//   remembered (later writes here stamp past it) and saved into the file by the write in
//   flight before it commits, so writers of other processes stamp past it too. A pull thus
//   never waits for another company's big push.
// Write transactions of this process take turns in the order they asked: SQLite's busy
// handler polls, so a push applied in many short parts could otherwise take the write lock
// again and again while another writer sleeps between its polls.
class WriteTurns {
public:
    void wait() {
        std::unique_lock lock(m_mutex);
        const std::uint64_t ticket = m_next++;
        m_turn.wait(lock, [&] { return m_serving == ticket; });
    }
    void done() {
        {
            std::lock_guard lock(m_mutex);
            ++m_serving;
        }
        m_turn.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_turn;
    std::uint64_t m_next = 0;
    std::uint64_t m_serving = 0;
};

class WriteTurn {
public:
    explicit WriteTurn(WriteTurns& turns) : m_turns(turns) { m_turns.wait(); }
    ~WriteTurn() { m_turns.done(); }
    WriteTurn(const WriteTurn&) = delete;
    WriteTurn& operator=(const WriteTurn&) = delete;

private:
    WriteTurns& m_turns;
};

class SqliteStore final : public Store {
public:
    explicit SqliteStore(std::string filePath);
    ~SqliteStore() override;

    static std::string fileIn(const std::string& dataDir);

    std::int64_t createCompany(const std::string& name) override;
    std::optional<Company> findCompany(std::int64_t id) override;
    std::optional<Company> findCompanyByName(const std::string& name) override;
    std::vector<Company> listCompanies() override;
    void setCompanyBlocked(std::int64_t companyId, bool blocked, const std::string& message,
                           const std::string& code) override;

    std::int64_t createUser(const User& user) override;
    std::optional<User> findUserByLogin(const std::string& login) override;
    std::vector<User> listUsers(std::int64_t companyId) override;
    void setUserPassword(std::int64_t userId, const std::string& passwordHash) override;
    void setUserActive(std::int64_t userId, bool active) override;

    std::int64_t beginLoginAttempt(const std::vector<LoginKey>& keys, std::int64_t attemptId,
                                   std::int64_t nowMs, std::int64_t windowMs) override;
    void loginSucceeded(const std::string& forgiven, std::int64_t attemptId) override;
    void addToken(const std::string& digest, std::int64_t userId) override;
    std::optional<Session> findSession(const std::string& digest) override;
    void revokeToken(const std::string& digest) override;

    std::int64_t inPushTransaction(std::int64_t companyId,
                                   const std::function<bool(PushTransaction&)>& work) override;
    using Store::pull;
    PullResult pull(std::int64_t companyId, std::optional<std::int64_t> since,
                    std::optional<std::int64_t> asker) override;
    int deleteRow(std::int64_t companyId, const std::string& table, const std::string& id) override;

    std::int64_t addAnnouncement(const Announcement& announcement) override;
    std::vector<Announcement> announcementsFor(std::int64_t companyId, int limit) override;

private:
    class Lease;
    class StampedWrite;
    Lease acquire();
    void release(std::unique_ptr<SQLite::Database> db);
    std::unique_ptr<SQLite::Database> open() const;
    void createSchema(SQLite::Database& db);
    // The cursor of a pull, taken with the write lock when it is free (true), or from a
    // snapshot while a write of this process holds it; `snapshot` is then left open for
    // the pull's rows.
    bool cursorWithLock(SQLite::Database& db, std::int64_t companyId, std::int64_t& cursor);
    bool cursorFromSnapshot(SQLite::Database& db, std::int64_t companyId,
                            std::optional<SQLite::Transaction>& snapshot, std::int64_t& cursor);

    std::string m_path;
    std::mutex m_poolMutex;
    std::vector<std::unique_ptr<SQLite::Database>> m_idle;
    WriteTurns m_writers;

    // Shared by this process's stamping writes and its pulls (see above).
    struct WriteInFlight {
        std::int64_t companyId = 0;
        std::int64_t stamp = 0;
    };
    std::mutex m_clockMutex;
    std::condition_variable m_clockChanged;
    std::optional<WriteInFlight> m_inFlight;
    // Counts the times a pull or a stamping write of this process let the lock go.
    std::uint64_t m_lockReleases = 0;
    // The latest cursor handed out from a snapshot, per company; and those not yet saved.
    std::map<std::int64_t, std::int64_t> m_handedOut;
    std::map<std::int64_t, std::int64_t> m_unsaved;
};

}  // namespace zivora::server
