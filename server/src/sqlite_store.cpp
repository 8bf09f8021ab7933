/*
 * Keeps the service's data in one SQLite file in WAL mode, with a small pool of connections handed
 * out as leases that return themselves when they go out of scope. The constructor creates or
 * migrates the schema in one transaction; the rest are single-purpose reads and writes for
 * companies, users, tokens, login attempts, announcements and synchronised rows. Each write that
 * stamps rows wraps its `BEGIN IMMEDIATE` transaction in a `StampedWrite`, which picks a
 * per-company stamp above every cursor already given out. A pull gets its cursor in one of two
 * ways: from a snapshot while this process's own write is in flight, or by briefly taking the
 * write lock itself. `m_clockMutex` guards the state that links the two (`m_inFlight`,
 * `m_handedOut`, `m_unsaved`, `m_lockReleases`), and `m_clockChanged` wakes pulls when that state
 * moves.
 */
#include "sqlite_store.h"

#include "push_engine.h"
#include "row_rules.h"
#include "server_time.h"
#include "sync_tables.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <tuple>

namespace zivora::server {

namespace {

constexpr int kSchemaVersion = 4;
// `release` keeps at most this many idle connections. A connection returned beyond that is closed
// when its `unique_ptr` goes out of scope, so busy moments may still open more connections than
// this.
constexpr std::size_t kMaxIdleConnections = 16;
// How long a request waits for a write lock held by another process.
constexpr int kBusyTimeoutMs = 15000;

// Run in order on every start; each statement is `IF NOT EXISTS`, so running them again is
// harmless. The columns `ref_id`, `stock_delta`, `stock_base`, `origin` and `session_id` are not
// here. A new file starts at `user_version` 0 and gets them from the migration steps, so those
// steps must keep working on an empty database. Deleted sync rows stay as `is_deleted` rows so
// pulls can report them.
const char* const kSchema[] = {
    R"(CREATE TABLE IF NOT EXISTS companies (
        id INTEGER PRIMARY KEY,
        name TEXT NOT NULL UNIQUE COLLATE NOCASE,
        is_active INTEGER NOT NULL DEFAULT 1,
        block_message TEXT NOT NULL DEFAULT '',
        block_code TEXT NOT NULL DEFAULT '',
        change_clock INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS users (
        id INTEGER PRIMARY KEY,
        company_id INTEGER NOT NULL REFERENCES companies(id),
        login TEXT NOT NULL UNIQUE COLLATE NOCASE,
        name TEXT NOT NULL,
        role TEXT NOT NULL,
        is_active INTEGER NOT NULL DEFAULT 1,
        password_hash TEXT NOT NULL,
        created_at TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS tokens (
        token_digest TEXT PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id),
        created_at TEXT NOT NULL,
        revoked_at TEXT))",
    R"(CREATE TABLE IF NOT EXISTS sync_rows (
        company_id INTEGER NOT NULL REFERENCES companies(id),
        table_name TEXT NOT NULL,
        row_id TEXT NOT NULL,
        data TEXT NOT NULL,
        change_stamp INTEGER NOT NULL,
        is_deleted INTEGER NOT NULL DEFAULT 0,
        PRIMARY KEY (company_id, table_name, row_id)) WITHOUT ROWID)",
    "CREATE INDEX IF NOT EXISTS sync_rows_by_change ON sync_rows (company_id, change_stamp)",
    // Login attempts in their window, per identifier or address (one row per key).
    R"(CREATE TABLE IF NOT EXISTS login_attempts (
        attempt_key TEXT NOT NULL,
        attempt_id INTEGER NOT NULL,
        at_ms INTEGER NOT NULL))",
    "CREATE INDEX IF NOT EXISTS login_attempts_by_key ON login_attempts (attempt_key, at_ms)",
    "CREATE INDEX IF NOT EXISTS login_attempts_by_time ON login_attempts (at_ms)",
    R"(CREATE TABLE IF NOT EXISTS announcements (
        id INTEGER PRIMARY KEY,
        company_id INTEGER REFERENCES companies(id),
        title TEXT NOT NULL,
        body TEXT NOT NULL,
        published_at TEXT NOT NULL))",
};

// Text timestamp for the `created_at`, `revoked_at` and `published_at` columns.
std::string nowText() {
    return isoTimeText(currentTimeMs());
}

// Reads five consecutive columns starting at `first`, in the order of `kCompanyColumns`; a query
// must select them in exactly that order.
Company readCompany(SQLite::Statement& q, int first) {
    Company c;
    c.id = q.getColumn(first).getInt64();
    c.name = q.getColumn(first + 1).getString();
    c.isActive = q.getColumn(first + 2).getInt() != 0;
    c.blockMessage = q.getColumn(first + 3).getString();
    c.blockCode = q.getColumn(first + 4).getString();
    return c;
}

// These lists fix the column order that `readCompany` and `readUser` read by position. Changing
// either one also moves the offsets 7 and 12 used in `findSession`.
constexpr const char* kCompanyColumns = "c.id, c.name, c.is_active, c.block_message, c.block_code";
constexpr const char* kUserColumns =
    "u.id, u.company_id, u.login, u.name, u.role, u.is_active, u.password_hash";

// Reads seven consecutive columns starting at `first`, in the order of `kUserColumns`.
User readUser(SQLite::Statement& q, int first) {
    User u;
    u.id = q.getColumn(first).getInt64();
    u.companyId = q.getColumn(first + 1).getInt64();
    u.login = q.getColumn(first + 2).getString();
    u.name = q.getColumn(first + 3).getString();
    u.role = q.getColumn(first + 4).getString();
    u.isActive = q.getColumn(first + 5).getInt() != 0;
    u.passwordHash = q.getColumn(first + 6).getString();
    return u;
}

}  // namespace

// Owns one pooled connection for the length of one store call. It is move-only, so the connection
// has a single owner, and `acquire` returns it by value.
class SqliteStore::Lease {
public:
    Lease(SqliteStore& store, std::unique_ptr<SQLite::Database> db)
        : m_store(store), m_db(std::move(db)) {}
    // A moved-from lease holds a null pointer, so its destructor hands nothing back and the
    // connection is released only once.
    Lease(Lease&& other) noexcept = default;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    // Returns the connection to the pool even when the call that used it throws.
    ~Lease() {
        if (m_db) {
            m_store.release(std::move(m_db));
        }
    }
    SQLite::Database& db() { return *m_db; }

private:
    SqliteStore& m_store;
    std::unique_ptr<SQLite::Database> m_db;
};

// WAL mode is a property of the file, so setting it once here covers every later connection; it is
// what lets pulls read a snapshot while a writer holds the lock. The first connection then seeds
// the pool.
SqliteStore::SqliteStore(std::string filePath) : m_path(std::move(filePath)) {
    auto db = open();
    db->exec("PRAGMA journal_mode=WAL");
    createSchema(*db);
    release(std::move(db));
}

SqliteStore::~SqliteStore() = default;

// The database file's fixed name inside the given data directory.
std::string SqliteStore::fileIn(const std::string& dataDir) {
    return (std::filesystem::path(dataDir) / "zivora-server.db").string();
}

// Every new connection needs these settings, because `foreign_keys`, `synchronous` and
// `cache_size` last only for the connection. A negative `cache_size` is in KiB, so -32768 gives
// about 32 MiB per connection.
std::unique_ptr<SQLite::Database> SqliteStore::open() const {
    auto db = std::make_unique<SQLite::Database>(
        m_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX);
    db->setBusyTimeout(kBusyTimeoutMs);
    db->exec("PRAGMA foreign_keys=ON");
    db->exec("PRAGMA synchronous=NORMAL");
    // Pushes carry whole tables; a larger page cache keeps their look-ups off the disk.
    db->exec("PRAGMA cache_size=-32768");
    return db;
}

// All steps run in one `IMMEDIATE` transaction. If a migration fails, the rollback leaves the file
// at its old `user_version`, and two processes starting together cannot migrate the file at the
// same time.
void SqliteStore::createSchema(SQLite::Database& db) {
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const int version = db.execAndGet("PRAGMA user_version").getInt();
    if (version > kSchemaVersion) {
        throw std::runtime_error(
            "Le fichier de données vient d'une version plus récente du service.");
    }
    for (const char* sql : kSchema) {
        db.exec(sql);
    }
    // The `CASE` has no `ELSE`, so movement types other than `ENTREE` and `SORTIE` get a NULL
    // `stock_delta`, which `SUM` ignores. Example: `{"type":"SORTIE","quantite":3}` gives -3.
    if (version < 2) {
        // Stock derived from movements: each movement's product and signed quantity, and
        // each product's starting stock once known.
        db.exec("ALTER TABLE sync_rows ADD COLUMN ref_id TEXT");
        db.exec("ALTER TABLE sync_rows ADD COLUMN stock_delta INTEGER");
        db.exec("ALTER TABLE sync_rows ADD COLUMN stock_base INTEGER");
        db.exec(
            "UPDATE sync_rows SET ref_id = json_extract(data, '$.produit_id'), "
            "stock_delta = CASE json_extract(data, '$.type') "
            "WHEN 'ENTREE' THEN json_extract(data, '$.quantite') "
            "WHEN 'SORTIE' THEN -json_extract(data, '$.quantite') END "
            "WHERE table_name = 'mouvements_stock'");
        db.exec(
            "CREATE INDEX IF NOT EXISTS sync_rows_by_ref ON sync_rows "
            "(company_id, table_name, ref_id)");
    }
    // The suspect rows are read fully into `found` before any of them is updated, so the `SELECT`
    // never steps over rows this step is changing.
    if (version < 3) {
        // An older service took any number: movements out of range or of the wrong sign
        // move nothing, and starting stocks out of range are derived again.
        SQLite::Statement suspect(
            db, std::string("SELECT company_id, row_id, data FROM sync_rows ") + kSuspectMovements);
        SQLite::Statement repair(
            db,
            "UPDATE sync_rows SET ref_id = ?, stock_delta = ? WHERE "
            "company_id = ? AND table_name = 'mouvements_stock' AND row_id = ?");
        std::vector<std::tuple<std::int64_t, std::string, std::string>> found;
        while (suspect.executeStep()) {
            found.emplace_back(suspect.getColumn(0).getInt64(), suspect.getColumn(1).getString(),
                               suspect.getColumn(2).getString());
        }
        for (const auto& [company, id, data] : found) {
            const auto effect = stockEffectOf("mouvements_stock", data);
            // A statement that has run must be reset before it is bound and run again; this holds
            // for every prepared statement reused in a loop here.
            repair.reset();
            // When `stockEffectOf` gives no effect, both columns are set to NULL, so the movement
            // counts for nothing in any stock sum.
            if (effect) {
                repair.bind(1, effect->productId);
                repair.bind(2, effect->delta);
            } else {
                // `bind` with only an index binds NULL.
                repair.bind(1);
                repair.bind(2);
            }
            repair.bind(3, company);
            repair.bind(4, id);
            repair.exec();
        }
        db.exec(std::string("UPDATE sync_rows SET stock_base = NULL WHERE ") + kBaseOutOfRange);
        // Texts with NUL characters are taken no more; those already stored lose them.
        SQLite::Statement withNul(db,
                                  "SELECT company_id, table_name, row_id, data FROM sync_rows "
                                  "WHERE instr(data, '\\u0000') > 0");
        // Collected before updating, for the same reason as `found`.
        std::vector<std::tuple<std::int64_t, std::string, std::string, std::string>> texts;
        while (withNul.executeStep()) {
            texts.emplace_back(withNul.getColumn(0).getInt64(), withNul.getColumn(1).getString(),
                               withNul.getColumn(2).getString(), withNul.getColumn(3).getString());
        }
        SQLite::Statement clean(db,
                                "UPDATE sync_rows SET data = ? WHERE company_id = ? "
                                "AND table_name = ? AND row_id = ?");
        for (const auto& [company, table, id, data] : texts) {
            clean.reset();
            clean.bind(1, withoutNulCharacters(data));
            clean.bind(2, company);
            clean.bind(3, table);
            clean.bind(4, id);
            clean.exec();
        }
    }
    // `ALTER TABLE ADD COLUMN` fails if the column already exists. The `hasColumn` checks let this
    // step run on a file that already has either column.
    if (version < 4) {
        // Each token gets a number of its own, and each row the session whose push stored
        // it as sent: that session's pulls leave it out. Rows stored before say nobody's.
        const auto hasColumn = [&](const char* table, const char* column) {
            SQLite::Statement q(
                db, std::string("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name = ?");
            q.bind(1, column);
            return q.executeStep();
        };
        if (!hasColumn("sync_rows", "origin")) {
            db.exec("ALTER TABLE sync_rows ADD COLUMN origin INTEGER");
        }
        if (!hasColumn("tokens", "session_id")) {
            db.exec("ALTER TABLE tokens ADD COLUMN session_id INTEGER");
        }
        // `tokens` has a text primary key but still has an implicit `rowid`, which is distinct for
        // each row. That gives every older token its own number before the unique index is
        // created.
        db.exec("UPDATE tokens SET session_id = rowid WHERE session_id IS NULL");
        db.exec("CREATE UNIQUE INDEX IF NOT EXISTS tokens_by_session ON tokens (session_id)");
    }
    // Written only after every step has succeeded; the commit below makes it final.
    db.exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
    tx.commit();
}

// Reuses the most recently released connection. When there is none, the new one is opened after
// the mutex is released, so a slow open does not block other threads.
SqliteStore::Lease SqliteStore::acquire() {
    {
        std::lock_guard lock(m_poolMutex);
        if (!m_idle.empty()) {
            auto db = std::move(m_idle.back());
            m_idle.pop_back();
            return Lease(*this, std::move(db));
        }
    }
    return Lease(*this, open());
}

// Connections beyond the cap are destroyed when `db` goes out of scope here.
void SqliteStore::release(std::unique_ptr<SQLite::Database> db) {
    std::lock_guard lock(m_poolMutex);
    if (m_idle.size() < kMaxIdleConnections) {
        m_idle.push_back(std::move(db));
    }
}

// The name column is `UNIQUE COLLATE NOCASE`, so "Acme" and "acme" collide. Any constraint error
// is reported as a duplicate name and every other error is rethrown. The lease is still held when
// the id is read, which matters because the last insert id belongs to one connection.
std::int64_t SqliteStore::createCompany(const std::string& name) {
    auto lease = acquire();
    SQLite::Statement q(lease.db(), "INSERT INTO companies (name, created_at) VALUES (?, ?)");
    q.bind(1, name);
    q.bind(2, nowText());
    try {
        q.exec();
    } catch (const SQLite::Exception& e) {
        if (e.getErrorCode() == SQLITE_CONSTRAINT) {
            throw std::runtime_error("Une entreprise porte déjà ce nom.");
        }
        throw;
    }
    return lease.db().getLastInsertRowid();
}

// Returns nullopt for an unknown id; blocked companies are returned like any other.
std::optional<Company> SqliteStore::findCompany(std::int64_t id) {
    auto lease = acquire();
    SQLite::Statement q(
        lease.db(), std::string("SELECT ") + kCompanyColumns + " FROM companies c WHERE c.id = ?");
    q.bind(1, id);
    if (!q.executeStep()) {
        return std::nullopt;
    }
    return readCompany(q, 0);
}

// Matches names without regard to ASCII case, because of the column's NOCASE collation.
std::optional<Company> SqliteStore::findCompanyByName(const std::string& name) {
    auto lease = acquire();
    SQLite::Statement q(lease.db(), std::string("SELECT ") + kCompanyColumns +
                                        " FROM companies c WHERE c.name = ?");
    q.bind(1, name);
    if (!q.executeStep()) {
        return std::nullopt;
    }
    return readCompany(q, 0);
}

std::vector<Company> SqliteStore::listCompanies() {
    auto lease = acquire();
    SQLite::Statement q(
        lease.db(), std::string("SELECT ") + kCompanyColumns + " FROM companies c ORDER BY c.id");
    std::vector<Company> out;
    while (q.executeStep()) {
        out.push_back(readCompany(q, 0));
    }
    return out;
}

// Unblocking clears the message and code. An update that matches no row means the company does not
// exist.
void SqliteStore::setCompanyBlocked(std::int64_t companyId, bool blocked,
                                    const std::string& message, const std::string& code) {
    auto lease = acquire();
    SQLite::Statement q(
        lease.db(),
        "UPDATE companies SET is_active = ?, block_message = ?, block_code = ? WHERE id = ?");
    q.bind(1, blocked ? 0 : 1);
    q.bind(2, blocked ? message : std::string());
    q.bind(3, blocked ? code : std::string());
    q.bind(4, companyId);
    if (q.exec() == 0) {
        throw std::runtime_error("Entreprise inconnue.");
    }
}

// A duplicate login (case-insensitive) and a missing company both fail as `SQLITE_CONSTRAINT`; the
// company check works because `open` turns on foreign keys. Both cases give one message.
std::int64_t SqliteStore::createUser(const User& user) {
    auto lease = acquire();
    SQLite::Statement q(
        lease.db(),
        "INSERT INTO users (company_id, login, name, role, is_active, password_hash, "
        "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
    q.bind(1, user.companyId);
    q.bind(2, user.login);
    q.bind(3, user.name);
    q.bind(4, user.role);
    q.bind(5, user.isActive ? 1 : 0);
    q.bind(6, user.passwordHash);
    q.bind(7, nowText());
    try {
        q.exec();
    } catch (const SQLite::Exception& e) {
        if (e.getErrorCode() == SQLITE_CONSTRAINT) {
            throw std::runtime_error(
                "Cet identifiant est déjà utilisé ou l'entreprise n'existe pas.");
        }
        throw;
    }
    return lease.db().getLastInsertRowid();
}

// Case-insensitive through the column's NOCASE collation. Inactive users are returned, so callers
// must check `isActive` themselves.
std::optional<User> SqliteStore::findUserByLogin(const std::string& login) {
    auto lease = acquire();
    SQLite::Statement q(lease.db(),
                        std::string("SELECT ") + kUserColumns + " FROM users u WHERE u.login = ?");
    q.bind(1, login);
    if (!q.executeStep()) {
        return std::nullopt;
    }
    return readUser(q, 0);
}

std::vector<User> SqliteStore::listUsers(std::int64_t companyId) {
    auto lease = acquire();
    SQLite::Statement q(lease.db(), std::string("SELECT ") + kUserColumns +
                                        " FROM users u WHERE u.company_id = ? ORDER BY u.id");
    q.bind(1, companyId);
    std::vector<User> out;
    while (q.executeStep()) {
        out.push_back(readUser(q, 0));
    }
    return out;
}

// The password change and the revocation share one transaction. When the user is unknown, the
// throw happens before commit and the `Transaction` destructor rolls back.
void SqliteStore::setUserPassword(std::int64_t userId, const std::string& passwordHash) {
    auto lease = acquire();
    const WriteTurn turn(m_writers);
    SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement q(lease.db(), "UPDATE users SET password_hash = ? WHERE id = ?");
    q.bind(1, passwordHash);
    q.bind(2, userId);
    if (q.exec() == 0) {
        throw std::runtime_error("Utilisateur inconnu.");
    }
    // A new password ends every session opened with the old one.
    SQLite::Statement revoke(
        lease.db(), "UPDATE tokens SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL");
    revoke.bind(1, nowText());
    revoke.bind(2, userId);
    revoke.exec();
    tx.commit();
}

// The revocation runs before `is_active` is updated, so its `EXISTS` still sees the old value.
// Only a switch from disabled to enabled revokes tokens; enabling an active user or disabling
// anyone revokes none.
void SqliteStore::setUserActive(std::int64_t userId, bool active) {
    auto lease = acquire();
    auto& db = lease.db();
    const WriteTurn turn(m_writers);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    // Sessions of a disabled user stay readable (so its devices can say why they are
    // refused) but never work again: re-enabling revokes them.
    if (active) {
        SQLite::Statement revoke(
            db,
            "UPDATE tokens SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL "
            "AND EXISTS (SELECT 1 FROM users WHERE id = ? AND is_active = 0)");
        revoke.bind(1, nowText());
        revoke.bind(2, userId);
        revoke.bind(3, userId);
        revoke.exec();
    }
    SQLite::Statement q(db, "UPDATE users SET is_active = ? WHERE id = ?");
    q.bind(1, active ? 1 : 0);
    q.bind(2, userId);
    if (q.exec() == 0) {
        throw std::runtime_error("Utilisateur inconnu.");
    }
    tx.commit();
}

// The next number is computed inside the insert: 1 for the first token, and one more than the
// highest so far after that.
void SqliteStore::addToken(const std::string& digest, std::int64_t userId) {
    auto lease = acquire();
    // Tokens are revoked, never deleted, so a session number is never given twice.
    SQLite::Statement q(lease.db(),
                        "INSERT INTO tokens (token_digest, user_id, created_at, session_id) "
                        "VALUES (?, ?, ?, (SELECT COALESCE(MAX(session_id), 0) + 1 FROM tokens))");
    q.bind(1, digest);
    q.bind(2, userId);
    q.bind(3, nowText());
    q.exec();
}

// Only unrevoked tokens match. A disabled user or blocked company is still returned, so callers
// decide what to refuse. The positions are: user columns 0–6, company columns 7–11, session at 12;
// a token without a number reads as session 0.
std::optional<Session> SqliteStore::findSession(const std::string& digest) {
    auto lease = acquire();
    SQLite::Statement q(lease.db(), std::string("SELECT ") + kUserColumns + ", " + kCompanyColumns +
                                        ", COALESCE(t.session_id, 0)"
                                        " FROM tokens t JOIN users u ON u.id = t.user_id"
                                        " JOIN companies c ON c.id = u.company_id"
                                        " WHERE t.token_digest = ? AND t.revoked_at IS NULL");
    q.bind(1, digest);
    if (!q.executeStep()) {
        return std::nullopt;
    }
    Session s;
    s.user = readUser(q, 0);
    s.company = readCompany(q, 7);
    s.sessionId = q.getColumn(12).getInt64();
    return s;
}

// Has no effect on a token that is unknown or already revoked, and keeps the first revocation
// time.
void SqliteStore::revokeToken(const std::string& digest) {
    auto lease = acquire();
    SQLite::Statement q(
        lease.db(),
        "UPDATE tokens SET revoked_at = ? WHERE token_digest = ? AND revoked_at IS NULL");
    q.bind(1, nowText());
    q.bind(2, digest);
    q.exec();
}

// Returns how many milliseconds the caller must wait, or 0 once the attempt is recorded under
// every key. A refused attempt is not recorded, so retrying during the wait does not make the
// block longer. The result is the longest wait over all keys.
std::int64_t SqliteStore::beginLoginAttempt(const std::vector<LoginKey>& keys,
                                            std::int64_t attemptId, std::int64_t nowMs,
                                            std::int64_t windowMs) {
    auto lease = acquire();
    auto& db = lease.db();
    const WriteTurn turn(m_writers);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    // Drops every attempt at or before `nowMs - windowMs`, so each row left is inside the window.
    SQLite::Statement prune(db, "DELETE FROM login_attempts WHERE at_ms <= ?");
    prune.bind(1, nowMs - windowMs);
    prune.exec();
    std::int64_t wait = 0;
    for (const auto& k : keys) {
        SQLite::Statement q(db,
                            "SELECT at_ms FROM login_attempts WHERE attempt_key = ? "
                            "ORDER BY at_ms DESC LIMIT 1 OFFSET ?");
        q.bind(1, k.key);
        // Binds `limit - 1` as the offset, so the row found is the `limit`-th latest attempt.
        // Example: limit 3, window 60000, attempts at 10000, 20000 and 30000, now 40000 gives
        // 10000 + 60000 - 40000 = 30000 ms to wait. Fewer than `limit` attempts returns no row and
        // no wait.
        q.bind(2, static_cast<std::int64_t>(k.limit) - 1);
        // The limit-th latest attempt leaves the window first among those that keep the key
        // at its limit.
        if (k.limit == 0) {
            // A limit of zero refuses every attempt for a whole window.
            wait = std::max(wait, windowMs);
        } else if (q.executeStep()) {
            wait = std::max(wait, q.getColumn(0).getInt64() + windowMs - nowMs);
        }
    }
    if (wait <= 0) {
        SQLite::Statement add(
            db, "INSERT INTO login_attempts (attempt_key, attempt_id, at_ms) VALUES (?, ?, ?)");
        // Every key gets the same `attemptId`, so `loginSucceeded` can find this attempt's rows
        // under all of its keys.
        for (const auto& k : keys) {
            add.reset();
            add.bind(1, k.key);
            add.bind(2, attemptId);
            add.bind(3, nowMs);
            add.exec();
        }
        wait = 0;
    }
    tx.commit();
    return wait;
}

// Clears every attempt under the forgiven key, and only this attempt's rows under its other keys;
// earlier failures under those keys still count.
void SqliteStore::loginSucceeded(const std::string& forgiven, std::int64_t attemptId) {
    auto lease = acquire();
    SQLite::Statement q(lease.db(),
                        "DELETE FROM login_attempts WHERE attempt_key = ? OR attempt_id = ?");
    q.bind(1, forgiven);
    q.bind(2, attemptId);
    q.exec();
}

namespace {

// The company's saved clock, read inside the caller's transaction. It throws for an unknown
// company, which aborts the caller's write or pull.
std::int64_t companyClock(SQLite::Database& db, std::int64_t companyId) {
    SQLite::Statement q(db, "SELECT change_clock FROM companies WHERE id = ?");
    q.bind(1, companyId);
    if (!q.executeStep()) {
        throw std::runtime_error("Entreprise inconnue.");
    }
    return q.getColumn(0).getInt64();
}

}  // namespace

// A write transaction that stamps rows, from just after its BEGIN IMMEDIATE to its commit:
// pulls of this process read a snapshot meanwhile, and the cursors they hand out go into
// the file with this commit.
class SqliteStore::StampedWrite {
public:
    // Must be built after `BEGIN IMMEDIATE`, so no other write runs between reading the clock and
    // committing. The stamp is above the saved clock and above every cursor this process has
    // handed out for the company. Example: now 1000, clock 1005, handed out 1007 gives stamp 1008.
    // Every row it stamps therefore lands after any cursor a device already holds. The notify
    // wakes pulls that are waiting, so they can use the snapshot path.
    StampedWrite(SqliteStore& store, SQLite::Database& db, std::int64_t companyId)
        : m_store(store), m_db(db) {
        const std::int64_t clock = companyClock(db, companyId);
        {
            std::lock_guard lock(store.m_clockMutex);
            m_stamp = std::max(currentTimeMs(), clock + 1);
            if (const auto it = store.m_handedOut.find(companyId); it != store.m_handedOut.end()) {
                m_stamp = std::max(m_stamp, it->second + 1);
            }
            store.m_inFlight = WriteInFlight{companyId, m_stamp};
        }
        store.m_clockChanged.notify_all();
    }
    StampedWrite(const StampedWrite&) = delete;
    StampedWrite& operator=(const StampedWrite&) = delete;
    // Covers a write that ends by exception before `commit`. `tx` is declared before this object,
    // so this runs first and the rollback that frees the lock comes after it.
    ~StampedWrite() {
        if (!m_closed) {
            close();
        }
    }

    std::int64_t stamp() const { return m_stamp; }

    // Copies the cursors handed out during this write and clears the in-flight marker. It then
    // saves those cursors into `change_clock` inside the same transaction, using `max` so a clock
    // is never lowered.
    void commit(SQLite::Transaction& tx) {
        std::map<std::int64_t, std::int64_t> saved;
        {
            // From here on pulls wait for the lock again: no cursor handed out after this
            // point would be saved by this commit.
            std::lock_guard lock(m_store.m_clockMutex);
            saved = m_store.m_unsaved;
            m_store.m_inFlight.reset();
        }
        m_closed = true;
        SQLite::Statement save(m_db,
                               "UPDATE companies SET change_clock = max(change_clock, ?) "
                               "WHERE id = ?");
        // Without this, a cursor handed out from the snapshot would not be in the file. A writer
        // in another process could then stamp at or below it, and the holder of that cursor would
        // never see those rows.
        for (const auto& [company, cursor] : saved) {
            save.reset();
            save.bind(1, cursor);
            save.bind(2, company);
            save.exec();
        }
        tx.commit();
        {
            std::lock_guard lock(m_store.m_clockMutex);
            ++m_store.m_lockReleases;
            // An entry is dropped only if no larger cursor replaced it after the copy, so a cursor
            // that was raised meanwhile is kept for the next commit.
            for (const auto& [company, cursor] : saved) {
                if (const auto it = m_store.m_unsaved.find(company);
                    it != m_store.m_unsaved.end() && it->second <= cursor) {
                    m_store.m_unsaved.erase(it);
                }
            }
        }
        m_store.m_clockChanged.notify_all();
    }

private:
    // A write given up: its cursors stay unsaved (this process still stamps past them),
    // and pulls take the lock again once it is free.
    void close() {
        {
            std::lock_guard lock(m_store.m_clockMutex);
            m_store.m_inFlight.reset();
        }
        m_closed = true;
        m_store.m_clockChanged.notify_all();
    }

    SqliteStore& m_store;
    SQLite::Database& m_db;
    // The single stamp for every row and clock update of this write.
    std::int64_t m_stamp = 0;
    // Set by either `commit` or `close`, so the in-flight marker is cleared exactly once.
    bool m_closed = false;
};

namespace {

// Every read and write of one push part for one company. Each statement is prepared once per part
// and reset on each use, and every row written gets the same stamp.
class SqlitePushTransaction final : public PushTransaction {
public:
    SqlitePushTransaction(SQLite::Database& db, std::int64_t companyId, std::int64_t stamp)
        : m_companyId(companyId),
          m_stamp(stamp),
          m_read(db,
                 "SELECT data FROM sync_rows WHERE company_id = ? AND table_name = ? "
                 "AND row_id = ? AND is_deleted = 0"),
          m_write(db,
                  "INSERT INTO sync_rows (company_id, table_name, row_id, data, change_stamp, "
                  "is_deleted, ref_id, stock_delta, origin) VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?) "
                  "ON CONFLICT (company_id, table_name, row_id) DO UPDATE SET "
                  "data = excluded.data, change_stamp = excluded.change_stamp, is_deleted = 0, "
                  "ref_id = excluded.ref_id, stock_delta = excluded.stock_delta, "
                  "origin = excluded.origin"),
          // Left to itself SQLite reads every movement of the company through the primary
          // key for each product (a long history's push grew slower with every part).
          m_net(db, std::string("SELECT COALESCE(SUM(stock_delta), 0) FROM sync_rows INDEXED BY "
                                "sync_rows_by_ref WHERE company_id = ? AND table_name = "
                                "'mouvements_stock' AND ref_id = ? AND is_deleted = 0 AND ") +
                        kDeltaInRange),
          m_base(db,
                 "SELECT stock_base FROM sync_rows WHERE company_id = ? "
                 "AND table_name = 'produits' AND row_id = ?"),
          m_setBase(db,
                    "UPDATE sync_rows SET stock_base = ? WHERE company_id = ? "
                    "AND table_name = 'produits' AND row_id = ?"),
          m_named(db,
                  "SELECT row_id FROM sync_rows WHERE company_id = ? AND table_name = 'produits' "
                  "AND is_deleted = 0 AND json_extract(data, '$.nom') = ? "
                  "ORDER BY change_stamp, row_id LIMIT 1"),
          m_barcode(
              db,
              "SELECT row_id, json_extract(data, '$.nom') FROM sync_rows WHERE "
              "company_id = ? AND table_name = 'produits' AND is_deleted = 0 AND "
              "json_extract(data, '$.code_barre') = ? ORDER BY change_stamp, row_id LIMIT 1") {}

    // Ids with no row or only a deleted row are left out of the map, and a repeated id gives one
    // entry.
    std::map<std::string, std::string> readLive(const std::string& table,
                                                const std::vector<std::string>& ids) override {
        std::map<std::string, std::string> found;
        for (const auto& id : ids) {
            m_read.reset();
            m_read.bind(1, m_companyId);
            m_read.bind(2, table);
            m_read.bind(3, id);
            if (m_read.executeStep()) {
                found[id] = m_read.getColumn(0).getString();
            }
        }
        return found;
    }

    // An absent effect stores NULL stock columns. An absent origin stores NULL, which pulls of
    // every session include.
    void write(const std::string& table, const std::string& id, const std::string& json,
               const std::optional<StockEffect>& effect,
               std::optional<std::int64_t> origin) override {
        m_write.reset();
        m_write.bind(1, m_companyId);
        m_write.bind(2, table);
        m_write.bind(3, id);
        m_write.bind(4, json);
        m_write.bind(5, m_stamp);
        if (effect) {
            m_write.bind(6, effect->productId);
            m_write.bind(7, effect->delta);
        } else {
            m_write.bind(6);
            m_write.bind(7);
        }
        if (origin) {
            m_write.bind(8, *origin);
        } else {
            m_write.bind(8);
        }
        m_write.exec();
    }

    // `COALESCE` turns the sum over no rows into 0, so this query always returns a row.
    std::int64_t stockNet(const std::string& productId) override {
        m_net.reset();
        m_net.bind(1, m_companyId);
        m_net.bind(2, productId);
        m_net.executeStep();
        return m_net.getColumn(0).getInt64();
    }

    // Returns nullopt both when the product has no row and when its starting stock is not known
    // yet.
    std::optional<std::int64_t> stockBase(const std::string& productId) override {
        m_base.reset();
        m_base.bind(1, m_companyId);
        m_base.bind(2, productId);
        if (!m_base.executeStep() || m_base.getColumn(0).isNull()) {
            return std::nullopt;
        }
        return m_base.getColumn(0).getInt64();
    }

    // Updates nothing when the product has no row; no error is raised.
    void setStockBase(const std::string& productId, std::int64_t base) override {
        m_setBase.reset();
        m_setBase.bind(1, base);
        m_setBase.bind(2, m_companyId);
        m_setBase.bind(3, productId);
        m_setBase.exec();
    }

    // Exact match on the JSON name; values from `json_extract` compare case-sensitively.
    std::optional<std::string> liveProductNamed(const std::string& name) override {
        m_named.reset();
        m_named.bind(1, m_companyId);
        m_named.bind(2, name);
        if (!m_named.executeStep()) {
            return std::nullopt;
        }
        return m_named.getColumn(0).getString();
    }

    // Gives the matching product's id and its name.
    std::optional<std::pair<std::string, std::string>> liveProductWithBarcode(
        const std::string& code) override {
        m_barcode.reset();
        m_barcode.bind(1, m_companyId);
        m_barcode.bind(2, code);
        if (!m_barcode.executeStep()) {
            return std::nullopt;
        }
        return std::make_pair(m_barcode.getColumn(0).getString(),
                              m_barcode.getColumn(1).getString());
    }

private:
    std::int64_t m_companyId;
    std::int64_t m_stamp;
    SQLite::Statement m_read;
    SQLite::Statement m_write;
    SQLite::Statement m_net;
    SQLite::Statement m_base;
    SQLite::Statement m_setBase;
    SQLite::Statement m_named;
    SQLite::Statement m_barcode;
};

}  // namespace

// The steps run in this order: lease, write turn, `BEGIN IMMEDIATE`, then the stamp. The clock
// moves to the stamp only when `work` reports a write. The stamp is returned either way.
std::int64_t SqliteStore::inPushTransaction(std::int64_t companyId,
                                            const std::function<bool(PushTransaction&)>& work) {
    auto lease = acquire();
    auto& db = lease.db();
    std::int64_t stamp = 0;
    {
        const WriteTurn turn(m_writers);
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        StampedWrite stamped(*this, db, companyId);
        stamp = stamped.stamp();
        bool wrote = false;
        {
            // The inner scope ends the push transaction's statements before `commit`.
            SqlitePushTransaction push(db, companyId, stamp);
            wrote = work(push);
        }
        if (wrote) {
            SQLite::Statement clock(db, "UPDATE companies SET change_clock = ? WHERE id = ?");
            clock.bind(1, stamp);
            clock.bind(2, companyId);
            clock.exec();
        }
        // Also saves cursors handed out from snapshots while this part ran.
        stamped.commit(tx);
    }
    // The part's pages go into the database now, once the next writer has its turn: left
    // to SQLite, a commit that finds the log long copies it back while the writer behind
    // waits.
    sqlite3_wal_checkpoint_v2(db.getHandle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return stamp;
}

// Gets the lock only when it is free: with no write in progress anywhere, every stamped row is
// committed. The cursor is saved into `change_clock` before the lock is released, so any later
// writer stamps after it. Example: clock 900 and now 1000 give cursor 1000, and the next stamp is
// at least 1001.
bool SqliteStore::cursorWithLock(SQLite::Database& db, std::int64_t companyId,
                                 std::int64_t& cursor) {
    // Without waiting: a lock held by this process's write is read around instead, and one
    // held elsewhere is asked for again shortly.
    sqlite3_busy_timeout(db.getHandle(), 0);
    std::optional<SQLite::Transaction> tx;
    try {
        tx.emplace(db, SQLite::TransactionBehavior::IMMEDIATE);
    } catch (const SQLite::Exception& e) {
        // The busy timeout goes back to 15 s on both the failure and success paths, so other users
        // of the connection wait as usual.
        db.setBusyTimeout(kBusyTimeoutMs);
        if (e.getErrorCode() == SQLITE_BUSY) {
            return false;
        }
        throw;
    }
    db.setBusyTimeout(kBusyTimeoutMs);
    const std::int64_t clock = companyClock(db, companyId);
    // Never below what this process already handed out.
    cursor = std::max(currentTimeMs(), clock);
    {
        std::lock_guard lock(m_clockMutex);
        if (const auto it = m_handedOut.find(companyId); it != m_handedOut.end()) {
            cursor = std::max(cursor, it->second);
        }
    }
    if (cursor != clock) {
        SQLite::Statement move(db, "UPDATE companies SET change_clock = ? WHERE id = ?");
        move.bind(1, cursor);
        move.bind(2, companyId);
        move.exec();
    }
    tx->commit();
    {
        std::lock_guard lock(m_clockMutex);
        // Counts as a release for pulls waiting in `pull`.
        ++m_lockReleases;
    }
    m_clockChanged.notify_all();
    return true;
}

// Works only while this process's own write holds the lock; otherwise returns false. The mutex
// keeps that write from ending between the check and this cursor being recorded for it to save.
bool SqliteStore::cursorFromSnapshot(SQLite::Database& db, std::int64_t companyId,
                                     std::optional<SQLite::Transaction>& snapshot,
                                     std::int64_t& cursor) {
    std::lock_guard lock(m_clockMutex);
    if (!m_inFlight) {
        return false;
    }
    // The write in flight holds the lock: every other write is committed, so the snapshot
    // taken now holds every row stamped up to its clock and the write in flight's rows are
    // the only ones to come. Its commit saves the cursor before anyone else may write.
    snapshot.emplace(db, SQLite::TransactionBehavior::DEFERRED);
    // With `DEFERRED`, the snapshot starts at this first read, which happens while the mutex is
    // held.
    const std::int64_t clock = companyClock(db, companyId);
    // now - 1: should that write be given up, a writer of another process stamps at its
    // own now, later than this one.
    cursor = std::max(currentTimeMs() - 1, clock);
    auto& handedOut = m_handedOut[companyId];
    cursor = std::max(cursor, handedOut);
    // For the company being written, the cursor stays below the stamp, so that write's rows come
    // after it; it is never lower than the saved clock. Example: now 2000, clock 1990, stamp 2001
    // give cursor 1999. This also keeps `m_handedOut` for that company below the stamp.
    if (m_inFlight->companyId == companyId) {
        cursor = std::max(clock, std::min(cursor, m_inFlight->stamp - 1));
    }
    // Recorded twice: `m_handedOut` keeps later stamps of this process above the cursor, and
    // `m_unsaved` lets the in-flight commit save it.
    handedOut = std::max(handedOut, cursor);
    auto& unsaved = m_unsaved[companyId];
    unsaved = std::max(unsaved, cursor);
    return true;
}

// Tries the snapshot first, then the lock. It gives up after 15 s.
PullResult SqliteStore::pull(std::int64_t companyId, std::optional<std::int64_t> since,
                             std::optional<std::int64_t> asker) {
    auto lease = acquire();
    auto& db = lease.db();
    PullResult result;
    std::optional<SQLite::Transaction> snapshot;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    while (!cursorFromSnapshot(db, companyId, snapshot, result.cursor) &&
           !cursorWithLock(db, companyId, result.cursor)) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("database is locked");
        }
        // Another writer holds the lock: this process's pulls and writes say when they are
        // done (or a write when it starts), another process is asked again after a moment.
        std::unique_lock lock(m_clockMutex);
        const std::uint64_t releases = m_lockReleases;
        // Wakes at once when a write starts or any holder releases the lock, and otherwise every 5
        // ms to ask another process's lock again.
        m_clockChanged.wait_for(lock, std::chrono::milliseconds(5), [&] {
            return m_inFlight.has_value() || m_lockReleases != releases;
        });
    }
    // A cursor this service never handed out (later than its own clock) gets everything
    // (-1: no cursor). Plain integers: g++ 12 at -O2 warns that an optional's value may be
    // uninitialised.
    const std::int64_t after = since.value_or(-1) > result.cursor ? -1 : since.value_or(-1);
    // The asker's own rows stay out of an answer since its cursor; a full answer is
    // everything (a device removes what is missing from it).
    const std::int64_t leaveOut = after >= 0 ? asker.value_or(0) : 0;
    // Takes rows after `since` up to and including the cursor. Rows stamped by a write still in
    // flight are above the cursor and come with the next pull.
    SQLite::Statement q(db,
                        std::string("SELECT table_name, row_id, data, is_deleted FROM sync_rows "
                                    "WHERE company_id = ? AND change_stamp > ? "
                                    "AND change_stamp <= ? ") +
                            (leaveOut != 0 ? "AND (origin IS NULL OR origin <> ?) " : "") +
                            "ORDER BY change_stamp, table_name, row_id");
    q.bind(1, companyId);
    q.bind(2, after);
    q.bind(3, result.cursor);
    if (leaveOut != 0) {
        q.bind(4, leaveOut);
    }
    while (q.executeStep()) {
        std::string table = q.getColumn(0).getString();
        std::string id = q.getColumn(1).getString();
        if (q.getColumn(3).getInt() != 0) {
            result.deletions.push_back({std::move(table), std::move(id)});
        } else {
            result.rows.push_back({std::move(table), std::move(id), q.getColumn(2).getString()});
        }
    }
    q.reset();
    // On the lock path there is no snapshot: that path's cursor was chosen with the lock held, so
    // every row up to it was already committed.
    if (snapshot) {
        snapshot->commit();
    }
    return result;
}

// Marks rows deleted and does not remove them. Each gets a new stamp and a NULL origin, so every
// session's pull reports the deletion, including the one that pushed the row. The result counts
// sale children too; rows already deleted count 0.
int SqliteStore::deleteRow(std::int64_t companyId, const std::string& table,
                           const std::string& id) {
    auto lease = acquire();
    auto& db = lease.db();
    const WriteTurn turn(m_writers);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    StampedWrite stamped(*this, db, companyId);
    const std::int64_t stamp = stamped.stamp();
    int count = 0;
    // Children whose `vente_id` equals `id` are deleted even when the sale row itself is missing
    // or already deleted.
    if (table == "ventes") {
        for (auto child : kSaleChildTables) {
            SQLite::Statement q(db,
                                "UPDATE sync_rows SET is_deleted = 1, change_stamp = ?, "
                                "origin = NULL WHERE company_id = ? AND table_name = ? AND "
                                "is_deleted = 0 AND json_extract(data, '$.vente_id') = ?");
            q.bind(1, stamp);
            q.bind(2, companyId);
            q.bind(3, std::string(child));
            q.bind(4, id);
            count += q.exec();
        }
    }
    SQLite::Statement q(
        db,
        "UPDATE sync_rows SET is_deleted = 1, change_stamp = ?, origin = NULL "
        "WHERE company_id = ? AND table_name = ? AND row_id = ? AND is_deleted = 0");
    q.bind(1, stamp);
    q.bind(2, companyId);
    q.bind(3, table);
    q.bind(4, id);
    count += q.exec();
    // The clock moves only when a row changed.
    if (count > 0) {
        SQLite::Statement clock(db, "UPDATE companies SET change_clock = ? WHERE id = ?");
        clock.bind(1, stamp);
        clock.bind(2, companyId);
        clock.exec();
    }
    stamped.commit(tx);
    return count;
}

// No company makes the announcement shown to every company; an empty `publishedAt` is replaced by
// the current time.
std::int64_t SqliteStore::addAnnouncement(const Announcement& announcement) {
    auto lease = acquire();
    SQLite::Statement q(
        lease.db(),
        "INSERT INTO announcements (company_id, title, body, published_at) VALUES (?, ?, ?, ?)");
    if (announcement.companyId) {
        q.bind(1, *announcement.companyId);
    } else {
        q.bind(1);
    }
    q.bind(2, announcement.title);
    q.bind(3, announcement.body);
    q.bind(4, announcement.publishedAt.empty() ? nowText() : announcement.publishedAt);
    q.exec();
    return lease.db().getLastInsertRowid();
}

// Returns the company's own announcements and the ones for every company, newest id first. SQLite
// treats a negative `LIMIT` as no limit.
std::vector<Announcement> SqliteStore::announcementsFor(std::int64_t companyId, int limit) {
    auto lease = acquire();
    SQLite::Statement q(lease.db(),
                        "SELECT id, company_id, title, body, published_at FROM announcements "
                        "WHERE company_id IS NULL OR company_id = ? ORDER BY id DESC LIMIT ?");
    q.bind(1, companyId);
    q.bind(2, limit);
    std::vector<Announcement> out;
    while (q.executeStep()) {
        Announcement a;
        a.id = q.getColumn(0).getInt64();
        if (!q.getColumn(1).isNull()) {
            a.companyId = q.getColumn(1).getInt64();
        }
        a.title = q.getColumn(2).getString();
        a.body = q.getColumn(3).getString();
        a.publishedAt = q.getColumn(4).getString();
        out.push_back(std::move(a));
    }
    return out;
}

}  // namespace zivora::server
