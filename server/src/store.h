#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zivora::server {

struct Company {
    std::int64_t id = 0;
    std::string name;
    bool isActive = true;
    std::string blockMessage;
    std::string blockCode;
};

struct User {
    std::int64_t id = 0;
    std::int64_t companyId = 0;
    std::string login;
    std::string name;
    std::string role;
    bool isActive = true;
    std::string passwordHash;
};

// What a live token stands for.
struct Session {
    User user;
    Company company;
    // The token's own number: rows a push of this session stored as it sent them are not
    // sent back to it by its pulls. 0 for none.
    std::int64_t sessionId = 0;
};

// One row of a synchronised table as the service keeps it: the row object's JSON text
// (keys sorted, so the same content always gives the same text).
struct SyncRow {
    std::string table;
    std::string id;
    std::string json;
    // Set by the push engine for a sale line or payment whose sale was stored before the push.
    bool ofStoredSale = false;
    // Set when the service replaced the row's time from the future: the device gets it back.
    bool timeReplaced = false;
    // Set by the push engine for a cash movement: its session as stored or pushed earlier
    // in the push (absent when unknown), and whether it was closed before the push.
    std::optional<std::string> cashSession = std::nullopt;
    bool sessionClosedBefore = false;
};

// What the service does with one pushed row, given the live stored version if there is one.
struct RowDecision {
    enum class Action {
        write,       // store `json` (the pushed row, or one with some fields kept as stored)
        keepStored,  // acknowledge the push but keep the stored row
        refuse,      // neither store nor acknowledge
        ignore,      // acknowledge a new row without storing it; its sale goes back instead
    };
    Action action = Action::write;
    std::string json;
    // Why the row, or some of its fields, were refused; empty for an ordinary outcome (an
    // older edit losing to a newer one is not a refusal).
    std::string reason;
};

using RowResolver =
    std::function<RowDecision(const SyncRow& pushed, const std::optional<std::string>& stored)>;

struct RefusedRow {
    std::string table;
    std::string id;
    std::string reason;
};

struct PushOutcome {
    // Rows accepted (stored, or already stored with the same content), per table.
    std::vector<SyncRow> accepted;
    // The service's version of accepted rows it did not store as pushed; devices take it.
    std::vector<SyncRow> stale;
    // Rows neither stored nor acknowledged.
    std::vector<RefusedRow> refused;
    // Accepted rows of which the service refused something (their version is in `stale`).
    std::vector<RefusedRow> overruled;
    std::int64_t stamp = 0;
};

struct Deletion {
    std::string table;
    std::string id;
};

struct PullResult {
    std::vector<SyncRow> rows;        // in change order
    std::vector<Deletion> deletions;  // in change order
    std::int64_t cursor = 0;          // every change up to here is in this answer or an earlier one
};

struct Announcement {
    std::int64_t id = 0;
    std::optional<std::int64_t> companyId;  // absent: for every company
    std::string title;
    std::string body;
    std::string publishedAt;
};

class PushTransaction;

struct LoginKey {
    std::string key;
    std::size_t limit = 0;
};

// Everything the service keeps. Handlers only speak to this interface, so another engine
// (PostgreSQL) can stand in for the embedded SQLite one. Every sync call is scoped by company.
class Store {
public:
    virtual ~Store() = default;

    virtual std::int64_t createCompany(const std::string& name) = 0;
    virtual std::optional<Company> findCompany(std::int64_t id) = 0;
    virtual std::optional<Company> findCompanyByName(const std::string& name) = 0;
    virtual std::vector<Company> listCompanies() = 0;
    virtual void setCompanyBlocked(std::int64_t companyId, bool blocked, const std::string& message,
                                   const std::string& code) = 0;

    // Throws when the login is already taken.
    virtual std::int64_t createUser(const User& user) = 0;
    virtual std::optional<User> findUserByLogin(const std::string& login) = 0;
    virtual std::vector<User> listUsers(std::int64_t companyId) = 0;
    virtual void setUserPassword(std::int64_t userId, const std::string& passwordHash) = 0;
    virtual void setUserActive(std::int64_t userId, bool active) = 0;

    // Counts a login attempt under each key (an identifier, an address) unless one of them
    // already has its limit of attempts in the window, in one step shared by every process
    // on the store. Answers the milliseconds to wait; 0 when the attempt was counted.
    virtual std::int64_t beginLoginAttempt(const std::vector<LoginKey>& keys,
                                           std::int64_t attemptId, std::int64_t nowMs,
                                           std::int64_t windowMs) = 0;
    // The attempt was right: every attempt under `forgiven` is dropped, and this one no
    // longer counts under the other keys.
    virtual void loginSucceeded(const std::string& forgiven, std::int64_t attemptId) = 0;

    virtual void addToken(const std::string& digest, std::int64_t userId) = 0;
    // Absent for an unknown or revoked token.
    virtual std::optional<Session> findSession(const std::string& digest) = 0;
    virtual void revokeToken(const std::string& digest) = 0;

    // Runs `work` in one write transaction of the company, its writes stamped with
    // max(now, clock + 1); the clock moves to that stamp when `work` answers that it wrote.
    // Answers the stamp.
    virtual std::int64_t inPushTransaction(std::int64_t companyId,
                                           const std::function<bool(PushTransaction&)>& work) = 0;
    // Stores the rows for the company in one transaction, each as `resolve` decides against
    // the stored version read in that transaction. A row whose stored content is identical
    // keeps its change stamp, so replays cost nothing and are pulled by nobody.
    // `origin`: the session pushing, recorded on the rows stored as it sent them.
    PushOutcome applyPush(std::int64_t companyId, const std::vector<SyncRow>& rows,
                          const RowResolver& resolve,
                          std::optional<std::int64_t> origin = std::nullopt);
    // With a manager's rules: the later edit wins.
    PushOutcome applyPush(std::int64_t companyId, const std::vector<SyncRow>& rows);
    // Changes strictly after `since` (everything live when absent) up to the returned cursor.
    // With `since` and `asker`, rows whose last write stored what that session pushed are
    // left out: it holds them already. A full answer leaves nothing out.
    virtual PullResult pull(std::int64_t companyId, std::optional<std::int64_t> since,
                            std::optional<std::int64_t> asker) = 0;
    PullResult pull(std::int64_t companyId, std::optional<std::int64_t> since) {
        return pull(companyId, since, std::nullopt);
    }
    // Removes a row (a sale with its lines, payments and client debts) and records a deletion.
    virtual int deleteRow(std::int64_t companyId, const std::string& table,
                          const std::string& id) = 0;

    virtual std::int64_t addAnnouncement(const Announcement& announcement) = 0;
    virtual std::vector<Announcement> announcementsFor(std::int64_t companyId, int limit) = 0;
};

}  // namespace zivora::server
