#pragma once

#include "store.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct pg_conn;

namespace zivora::server {

// Everything an SQLite store holds, as copied into a new PostgreSQL one.
struct StoreCopy {
    struct CompanyRow {
        Company company;
        std::int64_t changeClock = 0;
        std::string createdAt;
    };
    struct UserRow {
        User user;
        std::string createdAt;
    };
    struct TokenRow {
        std::string digest;
        std::int64_t userId = 0;
        std::string createdAt;
        std::optional<std::string> revokedAt;
        std::int64_t sessionId = 0;
    };
    struct Row {
        std::int64_t companyId = 0;
        SyncRow row;
        std::int64_t changeStamp = 0;
        bool deleted = false;
        std::optional<std::int64_t> stockBase;
        std::optional<std::int64_t> origin;
    };
    std::vector<CompanyRow> companies;
    std::vector<UserRow> users;
    std::vector<TokenRow> tokens;
    std::vector<Row> rows;
    std::vector<Announcement> announcements;
};

// The store on a PostgreSQL database, which several service processes may share. The
// change clock of each company is a column of its row, and a push or a pull takes that row's
// lock (SELECT ... FOR UPDATE) exactly where the SQLite store takes its write lock, so the
// cursor rule holds across processes: stamps come from the database's clock and the clock
// column, never from one process's memory.
class PgStore final : public Store {
public:
    // `conninfo`: a postgresql:// URI or key=value string as libpq reads it.
    explicit PgStore(std::string conninfo);
    ~PgStore() override;

    static bool isLocation(const std::string& location);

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

    // Loads a whole store into this one, which must hold no company yet; one transaction.
    void load(const StoreCopy& copy);

    class Connection;

private:
    class Lease;
    Lease acquire();
    void release(std::unique_ptr<Connection> connection);

    std::string m_conninfo;
    std::mutex m_poolMutex;
    std::vector<std::unique_ptr<Connection>> m_idle;
    // Whether this process has made sure the rows' table has planner statistics.
    std::atomic<bool> m_statisticsChecked{false};
};

// Reads everything of the SQLite store in `file` (upgrading its schema first).
StoreCopy copySqliteStore(const std::string& file);

}  // namespace zivora::server
