#include "pg_store.h"

#include "push_engine.h"
#include "row_rules.h"
#include "server_time.h"
#include "sync_tables.h"

#include <libpq-fe.h>
#include <algorithm>
#include <stdexcept>

namespace zivora::server {

namespace {

constexpr int kSchemaVersion = 3;
constexpr std::size_t kMaxIdleConnections = 16;
// Rows per statement when reading or writing a push in batches.
constexpr std::size_t kBatchRows = 2000;
// Serialises schema creation between processes starting at once.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7019300019)";
// The database's clock in milliseconds: one clock for every process sharing the database.
constexpr const char* kNowMs = "FLOOR(EXTRACT(EPOCH FROM clock_timestamp()) * 1000)::BIGINT";
constexpr const char* kUniqueViolation = "23505";
constexpr const char* kForeignKeyViolation = "23503";

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS store_version (version INTEGER NOT NULL)",
    R"(CREATE TABLE IF NOT EXISTS companies (
        id BIGSERIAL PRIMARY KEY,
        name TEXT NOT NULL,
        is_active INTEGER NOT NULL DEFAULT 1,
        block_message TEXT NOT NULL DEFAULT '',
        block_code TEXT NOT NULL DEFAULT '',
        change_clock BIGINT NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL))",
    "CREATE UNIQUE INDEX IF NOT EXISTS companies_by_name ON companies (lower(name))",
    R"(CREATE TABLE IF NOT EXISTS users (
        id BIGSERIAL PRIMARY KEY,
        company_id BIGINT NOT NULL REFERENCES companies(id),
        login TEXT NOT NULL,
        name TEXT NOT NULL,
        role TEXT NOT NULL,
        is_active INTEGER NOT NULL DEFAULT 1,
        password_hash TEXT NOT NULL,
        created_at TEXT NOT NULL))",
    "CREATE UNIQUE INDEX IF NOT EXISTS users_by_login ON users (lower(login))",
    R"(CREATE TABLE IF NOT EXISTS tokens (
        token_digest TEXT PRIMARY KEY,
        user_id BIGINT NOT NULL REFERENCES users(id),
        created_at TEXT NOT NULL,
        revoked_at TEXT))",
    R"(CREATE TABLE IF NOT EXISTS sync_rows (
        company_id BIGINT NOT NULL REFERENCES companies(id),
        table_name TEXT NOT NULL,
        row_id TEXT NOT NULL,
        data TEXT NOT NULL,
        change_stamp BIGINT NOT NULL,
        is_deleted INTEGER NOT NULL DEFAULT 0,
        ref_id TEXT,
        stock_delta BIGINT,
        stock_base BIGINT,
        PRIMARY KEY (company_id, table_name, row_id)))",
    "CREATE INDEX IF NOT EXISTS sync_rows_by_change ON sync_rows (company_id, change_stamp)",
    "CREATE INDEX IF NOT EXISTS sync_rows_by_ref ON sync_rows (company_id, table_name, ref_id)",
    R"(CREATE TABLE IF NOT EXISTS login_attempts (
        attempt_key TEXT NOT NULL,
        attempt_id BIGINT NOT NULL,
        at_ms BIGINT NOT NULL))",
    "CREATE INDEX IF NOT EXISTS login_attempts_by_key ON login_attempts (attempt_key, at_ms)",
    "CREATE INDEX IF NOT EXISTS login_attempts_by_time ON login_attempts (at_ms)",
    R"(CREATE TABLE IF NOT EXISTS announcements (
        id BIGSERIAL PRIMARY KEY,
        company_id BIGINT REFERENCES companies(id),
        title TEXT NOT NULL,
        body TEXT NOT NULL,
        published_at TEXT NOT NULL))",
};

using Param = std::optional<std::string>;

struct PgError : std::runtime_error {
    PgError(const std::string& message, std::string state)
        : std::runtime_error(message), sqlState(std::move(state)) {}
    std::string sqlState;
};

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};

class Result {
public:
    explicit Result(PGresult* r) : m_r(r) {}
    int rows() const { return PQntuples(m_r.get()); }
    bool isNull(int row, int col) const { return PQgetisnull(m_r.get(), row, col) != 0; }
    std::string text(int row, int col) const {
        return std::string(PQgetvalue(m_r.get(), row, col),
                           static_cast<std::size_t>(PQgetlength(m_r.get(), row, col)));
    }
    std::int64_t integer(int row, int col) const { return std::stoll(text(row, col)); }
    int affected() const {
        const char* n = PQcmdTuples(m_r.get());
        return n[0] == '\0' ? 0 : std::stoi(n);
    }

private:
    std::unique_ptr<PGresult, ResultDeleter> m_r;
};

Param param(std::int64_t v) {
    return std::to_string(v);
}

// A text[] literal for an array parameter.
std::string arrayLiteral(const std::vector<Param>& values) {
    std::string out = "{";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        if (!values[i]) {
            out += "NULL";
            continue;
        }
        out += '"';
        for (char c : *values[i]) {
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c;
        }
        out += '"';
    }
    out += '}';
    return out;
}

std::string nowText() {
    return isoTimeText(currentTimeMs());
}

constexpr const char* kCompanyColumns = "c.id, c.name, c.is_active, c.block_message, c.block_code";
constexpr const char* kUserColumns =
    "u.id, u.company_id, u.login, u.name, u.role, u.is_active, u.password_hash";

Company readCompany(const Result& r, int row, int first) {
    Company c;
    c.id = r.integer(row, first);
    c.name = r.text(row, first + 1);
    c.isActive = r.integer(row, first + 2) != 0;
    c.blockMessage = r.text(row, first + 3);
    c.blockCode = r.text(row, first + 4);
    return c;
}

User readUser(const Result& r, int row, int first) {
    User u;
    u.id = r.integer(row, first);
    u.companyId = r.integer(row, first + 1);
    u.login = r.text(row, first + 2);
    u.name = r.text(row, first + 3);
    u.role = r.text(row, first + 4);
    u.isActive = r.integer(row, first + 5) != 0;
    u.passwordHash = r.text(row, first + 6);
    return u;
}

}  // namespace

class PgStore::Connection {
public:
    explicit Connection(const std::string& conninfo) : m_conn(PQconnectdb(conninfo.c_str())) {
        if (m_conn == nullptr || PQstatus(m_conn) != CONNECTION_OK) {
            const std::string why = m_conn ? PQerrorMessage(m_conn) : "mémoire insuffisante";
            PQfinish(m_conn);
            m_conn = nullptr;
            throw std::runtime_error("Connexion PostgreSQL impossible : " + why);
        }
        exec("SET client_min_messages = warning");
    }
    ~Connection() { PQfinish(m_conn); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Result exec(const std::string& sql, const std::vector<Param>& params = {}) {
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const auto& p : params) {
            values.push_back(p ? p->c_str() : nullptr);
        }
        PGresult* raw = PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                     values.data(), nullptr, nullptr, 0);
        Result result(raw);
        const auto status = PQresultStatus(raw);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const char* state = raw ? PQresultErrorField(raw, PG_DIAG_SQLSTATE) : nullptr;
            throw PgError("PostgreSQL : " + std::string(PQerrorMessage(m_conn)),
                          state ? state : "");
        }
        return result;
    }

    // Fit to go back to the pool: connected and outside any transaction.
    bool reusable() const {
        return PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    }

private:
    PGconn* m_conn;
};

namespace {

class Transaction {
public:
    explicit Transaction(PgStore::Connection& c) : m_c(c) { m_c.exec("BEGIN"); }
    ~Transaction() {
        if (!m_done) {
            try {
                m_c.exec("ROLLBACK");
            } catch (...) {
                // The connection is then not reusable and is dropped from the pool.
            }
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        m_c.exec("COMMIT");
        m_done = true;
    }

private:
    PgStore::Connection& m_c;
    bool m_done = false;
};

}  // namespace

class PgStore::Lease {
public:
    Lease(PgStore& store, std::unique_ptr<Connection> c) : m_store(store), m_c(std::move(c)) {}
    Lease(Lease&&) noexcept = default;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
        if (m_c) {
            m_store.release(std::move(m_c));
        }
    }
    Connection& c() { return *m_c; }

private:
    PgStore& m_store;
    std::unique_ptr<Connection> m_c;
};

PgStore::PgStore(std::string conninfo) : m_conninfo(std::move(conninfo)) {
    auto lease = acquire();
    auto& c = lease.c();
    Transaction tx(c);
    c.exec(kSchemaLock);
    // A store already at this version needs nothing: no DDL that would queue behind (and
    // deadlock with) the pushes another process is serving.
    int version = 0;
    if (c.exec("SELECT to_regclass('store_version') IS NOT NULL").text(0, 0) == "t") {
        const Result found = c.exec("SELECT version FROM store_version");
        version = found.rows() == 0 ? 0 : static_cast<int>(found.integer(0, 0));
    }
    if (version > kSchemaVersion) {
        throw std::runtime_error("La base de données vient d'une version plus récente du service.");
    }
    if (version == kSchemaVersion) {
        tx.commit();
        return;
    }
    for (const char* sql : kSchema) {
        c.exec(sql);
    }
    if (version > 0 && version < 3) {
        // An older service took any number: movements out of range or of the wrong sign
        // move nothing, and starting stocks out of range are derived again.
        const Result suspect = c.exec(
            std::string("SELECT company_id, row_id, data FROM sync_rows ") + kSuspectMovements);
        for (int i = 0; i < suspect.rows(); ++i) {
            const auto effect = stockEffectOf("mouvements_stock", suspect.text(i, 2));
            c.exec(
                "UPDATE sync_rows SET ref_id = $1, stock_delta = $2 WHERE company_id = $3 "
                "AND table_name = 'mouvements_stock' AND row_id = $4",
                {effect ? Param(effect->productId) : std::nullopt,
                 effect ? param(effect->delta) : std::nullopt, suspect.text(i, 0),
                 suspect.text(i, 1)});
        }
        c.exec(std::string("UPDATE sync_rows SET stock_base = NULL WHERE ") + kBaseOutOfRange);
        // Texts with NUL characters are taken no more; those already stored lose them (no
        // JSON look-up of PostgreSQL can read them).
        const Result withNul = c.exec(
            "SELECT company_id, table_name, row_id, data FROM sync_rows "
            "WHERE strpos(data, '\\u0000') > 0");
        for (int i = 0; i < withNul.rows(); ++i) {
            c.exec(
                "UPDATE sync_rows SET data = $1 WHERE company_id = $2 AND table_name = $3 "
                "AND row_id = $4",
                {withoutNulCharacters(withNul.text(i, 3)), withNul.text(i, 0), withNul.text(i, 1),
                 withNul.text(i, 2)});
        }
    }
    c.exec("DELETE FROM store_version");
    c.exec("INSERT INTO store_version (version) VALUES ($1)", {param(kSchemaVersion)});
    tx.commit();
}

PgStore::~PgStore() = default;

bool PgStore::isLocation(const std::string& location) {
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

PgStore::Lease PgStore::acquire() {
    {
        std::lock_guard lock(m_poolMutex);
        if (!m_idle.empty()) {
            auto c = std::move(m_idle.back());
            m_idle.pop_back();
            return Lease(*this, std::move(c));
        }
    }
    return Lease(*this, std::make_unique<Connection>(m_conninfo));
}

void PgStore::release(std::unique_ptr<Connection> connection) {
    if (!connection->reusable()) {
        return;
    }
    std::lock_guard lock(m_poolMutex);
    if (m_idle.size() < kMaxIdleConnections) {
        m_idle.push_back(std::move(connection));
    }
}

std::int64_t PgStore::createCompany(const std::string& name) {
    auto lease = acquire();
    try {
        return lease.c()
            .exec("INSERT INTO companies (name, created_at) VALUES ($1, $2) RETURNING id",
                  {name, nowText()})
            .integer(0, 0);
    } catch (const PgError& e) {
        if (e.sqlState == kUniqueViolation) {
            throw std::runtime_error("Une entreprise porte déjà ce nom.");
        }
        throw;
    }
}

std::optional<Company> PgStore::findCompany(std::int64_t id) {
    auto lease = acquire();
    const Result r = lease.c().exec(
        std::string("SELECT ") + kCompanyColumns + " FROM companies c WHERE c.id = $1",
        {param(id)});
    if (r.rows() == 0) {
        return std::nullopt;
    }
    return readCompany(r, 0, 0);
}

std::optional<Company> PgStore::findCompanyByName(const std::string& name) {
    auto lease = acquire();
    const Result r = lease.c().exec(std::string("SELECT ") + kCompanyColumns +
                                        " FROM companies c WHERE lower(c.name) = lower($1)",
                                    {name});
    if (r.rows() == 0) {
        return std::nullopt;
    }
    return readCompany(r, 0, 0);
}

std::vector<Company> PgStore::listCompanies() {
    auto lease = acquire();
    const Result r = lease.c().exec(std::string("SELECT ") + kCompanyColumns +
                                    " FROM companies c ORDER BY c.id");
    std::vector<Company> out;
    for (int i = 0; i < r.rows(); ++i) {
        out.push_back(readCompany(r, i, 0));
    }
    return out;
}

void PgStore::setCompanyBlocked(std::int64_t companyId, bool blocked, const std::string& message,
                                const std::string& code) {
    auto lease = acquire();
    const Result r = lease.c().exec(
        "UPDATE companies SET is_active = $1, block_message = $2, block_code = $3 WHERE id = $4",
        {blocked ? "0" : "1", blocked ? message : std::string(), blocked ? code : std::string(),
         param(companyId)});
    if (r.affected() == 0) {
        throw std::runtime_error("Entreprise inconnue.");
    }
}

std::int64_t PgStore::createUser(const User& user) {
    auto lease = acquire();
    try {
        return lease.c()
            .exec(
                "INSERT INTO users (company_id, login, name, role, is_active, password_hash, "
                "created_at) VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
                {param(user.companyId), user.login, user.name, user.role, user.isActive ? "1" : "0",
                 user.passwordHash, nowText()})
            .integer(0, 0);
    } catch (const PgError& e) {
        if (e.sqlState == kUniqueViolation || e.sqlState == kForeignKeyViolation) {
            throw std::runtime_error(
                "Cet identifiant est déjà utilisé ou l'entreprise n'existe pas.");
        }
        throw;
    }
}

std::optional<User> PgStore::findUserByLogin(const std::string& login) {
    // libpq would end the text at a NUL and find another login.
    if (login.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    auto lease = acquire();
    const Result r = lease.c().exec(
        std::string("SELECT ") + kUserColumns + " FROM users u WHERE lower(u.login) = lower($1)",
        {login});
    if (r.rows() == 0) {
        return std::nullopt;
    }
    return readUser(r, 0, 0);
}

std::vector<User> PgStore::listUsers(std::int64_t companyId) {
    auto lease = acquire();
    const Result r = lease.c().exec(std::string("SELECT ") + kUserColumns +
                                        " FROM users u WHERE u.company_id = $1 ORDER BY u.id",
                                    {param(companyId)});
    std::vector<User> out;
    for (int i = 0; i < r.rows(); ++i) {
        out.push_back(readUser(r, i, 0));
    }
    return out;
}

void PgStore::setUserPassword(std::int64_t userId, const std::string& passwordHash) {
    auto lease = acquire();
    auto& c = lease.c();
    Transaction tx(c);
    if (c.exec("UPDATE users SET password_hash = $1 WHERE id = $2", {passwordHash, param(userId)})
            .affected() == 0) {
        throw std::runtime_error("Utilisateur inconnu.");
    }
    // A new password ends every session opened with the old one.
    c.exec("UPDATE tokens SET revoked_at = $1 WHERE user_id = $2 AND revoked_at IS NULL",
           {nowText(), param(userId)});
    tx.commit();
}

void PgStore::setUserActive(std::int64_t userId, bool active) {
    auto lease = acquire();
    auto& c = lease.c();
    Transaction tx(c);
    // Sessions of a disabled user stay readable (so its devices can say why they are
    // refused) but never work again: re-enabling revokes them.
    if (active) {
        c.exec(
            "UPDATE tokens SET revoked_at = $1 WHERE user_id = $2 AND revoked_at IS NULL "
            "AND EXISTS (SELECT 1 FROM users WHERE id = $2 AND is_active = 0)",
            {nowText(), param(userId)});
    }
    if (c.exec("UPDATE users SET is_active = $1 WHERE id = $2", {active ? "1" : "0", param(userId)})
            .affected() == 0) {
        throw std::runtime_error("Utilisateur inconnu.");
    }
    tx.commit();
}

std::int64_t PgStore::beginLoginAttempt(const std::vector<LoginKey>& keys, std::int64_t attemptId,
                                        std::int64_t nowMs, std::int64_t windowMs) {
    auto lease = acquire();
    auto& c = lease.c();
    Transaction tx(c);
    // One login check at a time across every process: the count and the insert are one step.
    c.exec("LOCK TABLE login_attempts IN SHARE ROW EXCLUSIVE MODE");
    c.exec("DELETE FROM login_attempts WHERE at_ms <= $1", {param(nowMs - windowMs)});
    std::int64_t wait = 0;
    for (const auto& k : keys) {
        if (k.limit == 0) {
            wait = std::max(wait, windowMs);
            continue;
        }
        // The limit-th latest attempt leaves the window first among those that keep the key
        // at its limit.
        const Result r = c.exec(
            "SELECT at_ms FROM login_attempts WHERE attempt_key = $1 "
            "ORDER BY at_ms DESC LIMIT 1 OFFSET $2",
            {k.key, param(static_cast<std::int64_t>(k.limit) - 1)});
        if (r.rows() > 0) {
            wait = std::max(wait, r.integer(0, 0) + windowMs - nowMs);
        }
    }
    if (wait <= 0) {
        for (const auto& k : keys) {
            c.exec(
                "INSERT INTO login_attempts (attempt_key, attempt_id, at_ms) VALUES ($1, $2, $3)",
                {k.key, param(attemptId), param(nowMs)});
        }
        wait = 0;
    }
    tx.commit();
    return wait;
}

void PgStore::loginSucceeded(const std::string& forgiven, std::int64_t attemptId) {
    auto lease = acquire();
    lease.c().exec("DELETE FROM login_attempts WHERE attempt_key = $1 OR attempt_id = $2",
                   {forgiven, param(attemptId)});
}

void PgStore::addToken(const std::string& digest, std::int64_t userId) {
    auto lease = acquire();
    lease.c().exec("INSERT INTO tokens (token_digest, user_id, created_at) VALUES ($1, $2, $3)",
                   {digest, param(userId), nowText()});
}

std::optional<Session> PgStore::findSession(const std::string& digest) {
    auto lease = acquire();
    const Result r = lease.c().exec(std::string("SELECT ") + kUserColumns + ", " + kCompanyColumns +
                                        " FROM tokens t JOIN users u ON u.id = t.user_id"
                                        " JOIN companies c ON c.id = u.company_id"
                                        " WHERE t.token_digest = $1 AND t.revoked_at IS NULL",
                                    {digest});
    if (r.rows() == 0) {
        return std::nullopt;
    }
    Session s;
    s.user = readUser(r, 0, 0);
    s.company = readCompany(r, 0, 7);
    return s;
}

void PgStore::revokeToken(const std::string& digest) {
    auto lease = acquire();
    lease.c().exec(
        "UPDATE tokens SET revoked_at = $1 WHERE token_digest = $2 AND revoked_at IS NULL",
        {nowText(), digest});
}

namespace {

// Takes the company's row lock (held to the end of the transaction) and returns its clock
// with the database's time.
std::pair<std::int64_t, std::int64_t> lockCompanyClock(PgStore::Connection& c,
                                                       std::int64_t companyId) {
    const Result r = c.exec(
        std::string("SELECT change_clock, ") + kNowMs + " FROM companies WHERE id = $1 FOR UPDATE",
        {param(companyId)});
    if (r.rows() == 0) {
        throw std::runtime_error("Entreprise inconnue.");
    }
    return {r.integer(0, 0), r.integer(0, 1)};
}

class PgPushTransaction final : public PushTransaction {
public:
    PgPushTransaction(PgStore::Connection& c, std::int64_t companyId, std::int64_t stamp)
        : m_c(c), m_company(param(companyId)), m_stamp(param(stamp)) {}

    std::map<std::string, std::string> readLive(const std::string& table,
                                                const std::vector<std::string>& ids) override {
        flush();
        std::map<std::string, std::string> found;
        for (std::size_t from = 0; from < ids.size(); from += kBatchRows) {
            std::vector<Param> chunk(
                ids.begin() + static_cast<std::ptrdiff_t>(from),
                ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), from + kBatchRows)));
            const Result r = m_c.exec(
                "SELECT row_id, data FROM sync_rows WHERE company_id = $1 AND table_name = $2 "
                "AND is_deleted = 0 AND row_id = ANY($3::text[])",
                {m_company, table, arrayLiteral(chunk)});
            for (int i = 0; i < r.rows(); ++i) {
                found[r.text(i, 0)] = r.text(i, 1);
            }
        }
        return found;
    }

    void write(const std::string& table, const std::string& id, const std::string& json,
               const std::optional<StockEffect>& effect) override {
        auto& batch = m_pending[table];
        batch.ids.emplace_back(id);
        batch.data.emplace_back(json);
        batch.refs.push_back(effect ? Param(effect->productId) : std::nullopt);
        batch.deltas.push_back(effect ? param(effect->delta) : std::nullopt);
        if (batch.ids.size() >= kBatchRows) {
            flushTable(table, batch);
        }
    }

    void flush() override {
        for (auto& [table, batch] : m_pending) {
            flushTable(table, batch);
        }
    }

    std::int64_t stockNet(const std::string& productId) override {
        flush();
        return m_c
            .exec(
                std::string(
                    "SELECT COALESCE(SUM(stock_delta), 0) FROM sync_rows WHERE company_id = $1 "
                    "AND table_name = 'mouvements_stock' AND ref_id = $2 AND is_deleted = 0 AND ") +
                    kDeltaInRange,
                {m_company, productId})
            .integer(0, 0);
    }

    std::optional<std::int64_t> stockBase(const std::string& productId) override {
        flush();
        const Result r = m_c.exec(
            "SELECT stock_base FROM sync_rows WHERE company_id = $1 AND table_name = 'produits' "
            "AND row_id = $2",
            {m_company, productId});
        if (r.rows() == 0 || r.isNull(0, 0)) {
            return std::nullopt;
        }
        return r.integer(0, 0);
    }

    void setStockBase(const std::string& productId, std::int64_t base) override {
        flush();
        m_c.exec(
            "UPDATE sync_rows SET stock_base = $1 WHERE company_id = $2 "
            "AND table_name = 'produits' AND row_id = $3",
            {param(base), m_company, productId});
    }

    std::optional<std::string> liveProductNamed(const std::string& name) override {
        flush();
        const Result r = m_c.exec(
            "SELECT row_id FROM sync_rows WHERE company_id = $1 AND table_name = 'produits' "
            "AND is_deleted = 0 AND (data::jsonb ->> 'nom') = $2 "
            "ORDER BY change_stamp, row_id LIMIT 1",
            {m_company, name});
        if (r.rows() == 0) {
            return std::nullopt;
        }
        return r.text(0, 0);
    }

    std::optional<std::pair<std::string, std::string>> liveProductWithBarcode(
        const std::string& code) override {
        flush();
        const Result r = m_c.exec(
            "SELECT row_id, COALESCE(data::jsonb ->> 'nom', '') FROM sync_rows WHERE "
            "company_id = $1 AND table_name = 'produits' AND is_deleted = 0 AND "
            "(data::jsonb ->> 'code_barre') = $2 ORDER BY change_stamp, row_id LIMIT 1",
            {m_company, code});
        if (r.rows() == 0) {
            return std::nullopt;
        }
        return std::make_pair(r.text(0, 0), r.text(0, 1));
    }

private:
    struct Batch {
        std::vector<Param> ids, data, refs, deltas;
    };

    void flushTable(const std::string& table, Batch& batch) {
        if (batch.ids.empty()) {
            return;
        }
        m_c.exec(
            "INSERT INTO sync_rows (company_id, table_name, row_id, data, change_stamp, "
            "is_deleted, ref_id, stock_delta) "
            "SELECT $1, $2, r.id, r.data, $3, 0, r.ref, r.delta "
            "FROM unnest($4::text[], $5::text[], $6::text[], $7::bigint[]) AS r(id, data, ref, "
            "delta) "
            "ON CONFLICT (company_id, table_name, row_id) DO UPDATE SET "
            "data = excluded.data, change_stamp = excluded.change_stamp, is_deleted = 0, "
            "ref_id = excluded.ref_id, stock_delta = excluded.stock_delta",
            {m_company, table, m_stamp, arrayLiteral(batch.ids), arrayLiteral(batch.data),
             arrayLiteral(batch.refs), arrayLiteral(batch.deltas)});
        batch = Batch{};
    }

    PgStore::Connection& m_c;
    Param m_company;
    Param m_stamp;
    std::map<std::string, Batch> m_pending;
};

}  // namespace

std::int64_t PgStore::inPushTransaction(std::int64_t companyId,
                                        const std::function<bool(PushTransaction&)>& work) {
    auto lease = acquire();
    auto& c = lease.c();
    Transaction tx(c);
    const auto [clock, now] = lockCompanyClock(c, companyId);
    const std::int64_t stamp = std::max(now, clock + 1);
    PgPushTransaction push(c, companyId, stamp);
    if (work(push)) {
        c.exec("UPDATE companies SET change_clock = $1 WHERE id = $2",
               {param(stamp), param(companyId)});
    }
    tx.commit();
    return stamp;
}

PullResult PgStore::pull(std::int64_t companyId, std::optional<std::int64_t> since) {
    auto lease = acquire();
    auto& c = lease.c();
    PullResult result;
    {
        // Holding the company's row lock means no push of it is half done: everything
        // stamped up to the cursor is committed, and every later push is stamped after it.
        Transaction tx(c);
        const auto [clock, now] = lockCompanyClock(c, companyId);
        result.cursor = std::max(now, clock);
        if (result.cursor != clock) {
            c.exec("UPDATE companies SET change_clock = $1 WHERE id = $2",
                   {param(result.cursor), param(companyId)});
        }
        tx.commit();
    }
    // A cursor past the service's clock reads everything again. A plain
    // integer: g++ 12 at -O2 warns that the optional's value may be uninitialised.
    const std::int64_t after = since.value_or(-1) > result.cursor ? -1 : since.value_or(-1);
    const Result r = c.exec(
        "SELECT table_name, row_id, data, is_deleted FROM sync_rows "
        "WHERE company_id = $1 AND change_stamp > $2 AND change_stamp <= $3 "
        "ORDER BY change_stamp, table_name, row_id",
        {param(companyId), param(after), param(result.cursor)});
    for (int i = 0; i < r.rows(); ++i) {
        if (r.integer(i, 3) != 0) {
            result.deletions.push_back({r.text(i, 0), r.text(i, 1)});
        } else {
            result.rows.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2)});
        }
    }
    return result;
}

int PgStore::deleteRow(std::int64_t companyId, const std::string& table, const std::string& id) {
    auto lease = acquire();
    auto& c = lease.c();
    Transaction tx(c);
    const auto [clock, now] = lockCompanyClock(c, companyId);
    const std::int64_t stamp = std::max(now, clock + 1);
    int count = 0;
    if (table == "ventes") {
        for (auto child : kSaleChildTables) {
            count += c.exec(
                          "UPDATE sync_rows SET is_deleted = 1, change_stamp = $1 "
                          "WHERE company_id = $2 AND table_name = $3 AND is_deleted = 0 "
                          "AND (data::jsonb ->> 'vente_id') = $4",
                          {param(stamp), param(companyId), std::string(child), id})
                         .affected();
        }
    }
    count += c.exec(
                  "UPDATE sync_rows SET is_deleted = 1, change_stamp = $1 "
                  "WHERE company_id = $2 AND table_name = $3 AND row_id = $4 AND is_deleted = 0",
                  {param(stamp), param(companyId), table, id})
                 .affected();
    if (count > 0) {
        c.exec("UPDATE companies SET change_clock = $1 WHERE id = $2",
               {param(stamp), param(companyId)});
    }
    tx.commit();
    return count;
}

std::int64_t PgStore::addAnnouncement(const Announcement& announcement) {
    auto lease = acquire();
    return lease.c()
        .exec(
            "INSERT INTO announcements (company_id, title, body, published_at) "
            "VALUES ($1, $2, $3, $4) RETURNING id",
            {announcement.companyId ? param(*announcement.companyId) : std::nullopt,
             announcement.title, announcement.body,
             announcement.publishedAt.empty() ? nowText() : announcement.publishedAt})
        .integer(0, 0);
}

std::vector<Announcement> PgStore::announcementsFor(std::int64_t companyId, int limit) {
    auto lease = acquire();
    const Result r = lease.c().exec(
        "SELECT id, company_id, title, body, published_at FROM announcements "
        "WHERE company_id IS NULL OR company_id = $1 ORDER BY id DESC LIMIT $2",
        {param(companyId), param(limit)});
    std::vector<Announcement> out;
    for (int i = 0; i < r.rows(); ++i) {
        Announcement a;
        a.id = r.integer(i, 0);
        if (!r.isNull(i, 1)) {
            a.companyId = r.integer(i, 1);
        }
        a.title = r.text(i, 2);
        a.body = r.text(i, 3);
        a.publishedAt = r.text(i, 4);
        out.push_back(std::move(a));
    }
    return out;
}

void PgStore::load(const StoreCopy& copy) {
    auto lease = acquire();
    auto& c = lease.c();
    Transaction tx(c);
    c.exec("LOCK TABLE companies IN EXCLUSIVE MODE");
    if (c.exec("SELECT 1 FROM companies LIMIT 1").rows() > 0) {
        throw std::runtime_error("La base de destination contient déjà des entreprises.");
    }
    for (const auto& row : copy.companies) {
        const Company& co = row.company;
        c.exec(
            "INSERT INTO companies (id, name, is_active, block_message, block_code, "
            "change_clock, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7)",
            {param(co.id), co.name, co.isActive ? "1" : "0", co.blockMessage, co.blockCode,
             param(row.changeClock), row.createdAt});
    }
    for (const auto& row : copy.users) {
        const User& u = row.user;
        c.exec(
            "INSERT INTO users (id, company_id, login, name, role, is_active, password_hash, "
            "created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
            {param(u.id), param(u.companyId), u.login, u.name, u.role, u.isActive ? "1" : "0",
             u.passwordHash, row.createdAt});
    }
    for (const auto& t : copy.tokens) {
        c.exec(
            "INSERT INTO tokens (token_digest, user_id, created_at, revoked_at) "
            "VALUES ($1, $2, $3, $4)",
            {t.digest, param(t.userId), t.createdAt, t.revokedAt});
    }
    for (const auto& r : copy.rows) {
        const auto effect = stockEffectOf(r.row.table, r.row.json);
        c.exec(
            "INSERT INTO sync_rows (company_id, table_name, row_id, data, change_stamp, "
            "is_deleted, ref_id, stock_delta, stock_base) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
            {param(r.companyId), r.row.table, r.row.id, withoutNulCharacters(r.row.json),
             param(r.changeStamp), r.deleted ? "1" : "0",
             effect ? Param(effect->productId) : std::nullopt,
             effect ? param(effect->delta) : std::nullopt,
             r.stockBase ? param(*r.stockBase) : std::nullopt});
    }
    for (const auto& a : copy.announcements) {
        c.exec(
            "INSERT INTO announcements (id, company_id, title, body, published_at) "
            "VALUES ($1, $2, $3, $4, $5)",
            {param(a.id), a.companyId ? param(*a.companyId) : std::nullopt, a.title, a.body,
             a.publishedAt});
    }
    // Ids created later continue after the copied ones.
    for (const char* table : {"companies", "users", "announcements"}) {
        c.exec(std::string("SELECT setval(pg_get_serial_sequence('") + table +
               "', 'id'), COALESCE((SELECT MAX(id) FROM " + table + "), 0) + 1, false)");
    }
    tx.commit();
}

}  // namespace zivora::server
