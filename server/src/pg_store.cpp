/*
 * Keeps companies, users, session tokens, login attempts, synced rows and announcements in
 * PostgreSQL through libpq. Each public method borrows a Connection from a small pool through
 * acquire(); the Lease hands it back on destruction, and release keeps it only when it is
 * connected, idle and out of pipeline mode. Connection prepares each data statement once per
 * connection and can send several statements in one pipeline round trip, which Transaction uses to
 * put BEGIN or COMMIT alongside other statements. Pushes and deletions take the company's row lock
 * and stamp rows with the larger of the database's time and change_clock + 1. pull moves the clock
 * under the same lock, so a cursor never passes an uncommitted push.
 */
#include "pg_store.h"

#include "push_engine.h"
#include "row_rules.h"
#include "server_time.h"
#include "sync_tables.h"

#include <libpq-fe.h>
#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace zivora::server {

namespace {

// Written to store_version once the schema is current. The constructor refuses a store at a higher
// number, and a store at 1 or 2 also gets the stock and NUL repairs.
constexpr int kSchemaVersion = 4;
// One per request thread (--threads goes up to 64): a connection closed after each request
// would cost a new backend at the next.
constexpr std::size_t kMaxIdleConnections = 64;
// Rows per statement when reading or writing a push in batches.
constexpr std::size_t kBatchRows = 2000;
// Serialises schema creation between processes starting at once.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7019300019)";
// The database's clock in milliseconds: one clock for every process sharing the database.
constexpr const char* kNowMs = "FLOOR(EXTRACT(EPOCH FROM clock_timestamp()) * 1000)::BIGINT";
// Standard SQLSTATE codes, compared with PgError::sqlState to turn constraint failures into
// messages for the user.
constexpr const char* kUniqueViolation = "23505";
constexpr const char* kForeignKeyViolation = "23503";

// Run in this order on every start below kSchemaVersion. Each statement skips what already exists,
// so running the list again on a store that has part of it changes nothing. Referenced tables come
// before the tables that point to them.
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
    // Each token's own number, and the session whose push stored a row as it sent it (its
    // pulls leave the row out); added to the tables of an older store too.
    "ALTER TABLE tokens ADD COLUMN IF NOT EXISTS session_id BIGSERIAL",
    "CREATE UNIQUE INDEX IF NOT EXISTS tokens_by_session ON tokens (session_id)",
    "ALTER TABLE sync_rows ADD COLUMN IF NOT EXISTS origin BIGINT",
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

// Carries the SQLSTATE of a failed statement so callers can recognise constraint violations. It is
// empty when libpq reports none, as for a send or pipeline failure.
struct PgError : std::runtime_error {
    PgError(const std::string& message, std::string state)
        : std::runtime_error(message), sqlState(std::move(state)) {}
    std::string sqlState;
};

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};

// Owns one PGresult and frees it with PQclear on destruction. Values are read as text, so
// integer() parses with std::stoll and throws on anything that is not a number; check isNull first
// for nullable columns.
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
        // PQcmdTuples gives the affected row count as text, and an empty string for commands that
        // report none; that reads as 0.
        const char* n = PQcmdTuples(m_r.get());
        return n[0] == '\0' ? 0 : std::stoi(n);
    }

private:
    std::unique_ptr<PGresult, ResultDeleter> m_r;
};

Param param(std::int64_t v) {
    // Integers travel as decimal text, like every other parameter, since all parameters use text
    // format.
    return std::to_string(v);
}

// A text[] literal for an array parameter.
std::string arrayLiteral(const std::vector<Param>& values) {
    // Each element is quoted with its quotes and backslashes escaped, and an absent value becomes
    // an unquoted NULL. For example "a", nothing and x"y give {"a",NULL,"x\"y"}, and an empty list
    // gives {}.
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
    // Creation and revocation times are stored as ISO text from this process's clock. Change
    // stamps come from the database's clock instead.
    return isoTimeText(currentTimeMs());
}

// The column order is the one readCompany and readUser read by offset. A user takes 7 columns and
// a company 5, so findSession reads its company from column 7 and the session id from column 12.
constexpr const char* kCompanyColumns = "c.id, c.name, c.is_active, c.block_message, c.block_code";
constexpr const char* kUserColumns =
    "u.id, u.company_id, u.login, u.name, u.role, u.is_active, u.password_hash";

Company readCompany(const Result& r, int row, int first) {
    Company c;
    c.id = r.integer(row, first);
    c.name = r.text(row, first + 1);
    // is_active is an INTEGER column; any non-zero value counts as active.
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

// One libpq connection with its own cache of prepared statements. A Lease gives it to one caller
// at a time.
class PgStore::Connection {
public:
    explicit Connection(const std::string& conninfo) : m_conn(PQconnectdb(conninfo.c_str())) {
        // A failed connect can still return a PGconn, or null when out of memory. Its message is
        // copied before PQfinish frees it, and then the error is thrown.
        if (m_conn == nullptr || PQstatus(m_conn) != CONNECTION_OK) {
            const std::string why = m_conn ? PQerrorMessage(m_conn) : "mémoire insuffisante";
            PQfinish(m_conn);
            m_conn = nullptr;
            throw std::runtime_error("Connexion PostgreSQL impossible : " + why);
        }
        // Keeps notices, such as the "already exists" ones from the schema statements, from
        // reaching the client.
        exec("SET client_min_messages = warning");
    }
    ~Connection() { PQfinish(m_conn); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Result exec(const std::string& sql, const std::vector<Param>& params = {}) {
        std::vector<const char*> values = valuesOf(params);
        // Data statements run as prepared statements once preparedName has prepared them;
        // everything else is sent with its text each time.
        const std::string* name = preparedName(sql, params.size());
        PGresult* raw = name != nullptr
                            ? PQexecPrepared(m_conn, name->c_str(), static_cast<int>(values.size()),
                                             values.data(), nullptr, nullptr, 0)
                            : PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()),
                                           nullptr, values.data(), nullptr, nullptr, 0);
        // The Result takes ownership before check runs, so the PGresult is freed even when check
        // throws.
        Result result(raw);
        check(raw);
        return result;
    }

    // One statement of a pipeline with its parameters; absent parameters are sent as SQL NULL.
    struct Statement {
        std::string sql;
        std::vector<Param> params;
    };

    // Several statements in one round trip (libpq's pipeline): sent together, answered in
    // order. The first that fails throws; those after it are not run.
    std::vector<Result> execAll(const std::vector<Statement>& statements) {
        // The parameter pointers point into the strings of statements, which stays alive until
        // every send below is done.
        std::vector<std::vector<const char*>> values;
        values.reserve(statements.size());
        for (const auto& s : statements) {
            values.push_back(valuesOf(s.params));
            // Prepared outside the pipeline: a statement's first use costs one round trip.
            preparedName(s.sql, s.params.size());
        }
        // Thrown before anything is sent, so the connection is left as it was.
        if (PQenterPipelineMode(m_conn) != 1) {
            throw PgError("PostgreSQL : " + std::string(PQerrorMessage(m_conn)), "");
        }
        bool sent = true;
        // Sending stops at the first statement libpq could not queue.
        for (std::size_t i = 0; i < statements.size() && sent; ++i) {
            const auto& v = values[i];
            const std::string* name = preparedName(statements[i].sql, v.size());
            sent = (name != nullptr
                        ? PQsendQueryPrepared(m_conn, name->c_str(), static_cast<int>(v.size()),
                                              v.data(), nullptr, nullptr, 0)
                        : PQsendQueryParams(m_conn, statements[i].sql.c_str(),
                                            static_cast<int>(v.size()), nullptr, v.data(), nullptr,
                                            nullptr, 0)) == 1;
        }
        // The sync is evaluated first, so it is sent even after a failed send; the answers already
        // queued can then be drained.
        sent = PQpipelineSync(m_conn) == 1 && sent;
        std::vector<Result> results;
        std::optional<PgError> failure;
        if (!sent) {
            failure = PgError("PostgreSQL : " + std::string(PQerrorMessage(m_conn)), "");
        }
        // Every answer up to the sync is read, whatever failed, so the connection stays usable.
        for (;;) {
            PGresult* raw = PQgetResult(m_conn);
            if (raw == nullptr) {
                // The end of one statement's answer; a lost connection answers nothing more.
                if (PQstatus(m_conn) == CONNECTION_BAD) {
                    failure = PgError("PostgreSQL : " + std::string(PQerrorMessage(m_conn)), "");
                    break;
                }
                continue;
            }
            const auto status = PQresultStatus(raw);
            // The sync's own result marks the end of everything sent in this pipeline.
            if (status == PGRES_PIPELINE_SYNC) {
                PQclear(raw);
                break;
            }
            // A fatal error with the connection gone means no more answers will come, so the loop
            // stops instead of waiting.
            if (status == PGRES_FATAL_ERROR && PQstatus(m_conn) == CONNECTION_BAD) {
                PQclear(raw);
                failure = PgError("PostgreSQL : " + std::string(PQerrorMessage(m_conn)), "");
                break;
            }
            Result result(raw);
            // After the first error the server skips the remaining statements up to the sync and
            // answers each with PGRES_PIPELINE_ABORTED. Only the first real failure is kept and
            // thrown.
            if (!failure && status != PGRES_PIPELINE_ABORTED) {
                try {
                    check(raw);
                } catch (const PgError& e) {
                    failure = e;
                }
            }
            // Results, failed ones included, stay in sending order, so callers pick a statement's
            // answer by its position, such as results.at(1) for the second.
            results.push_back(std::move(result));
        }
        // Leaving pipeline mode before throwing lets release see PQ_PIPELINE_OFF. A connection
        // that could not leave fails reusable() and is dropped.
        PQexitPipelineMode(m_conn);
        if (failure) {
            throw *failure;
        }
        return results;
    }

    // Fit to go back to the pool: connected and outside any transaction.
    bool reusable() const {
        // A lease dropped in the middle of a transaction whose ROLLBACK failed is not idle, so the
        // connection is closed instead of pooled.
        return PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_IDLE &&
               PQpipelineStatus(m_conn) == PQ_PIPELINE_OFF;
    }

private:
    static std::vector<const char*> valuesOf(const std::vector<Param>& params) {
        // Absent parameters become null pointers, which libpq sends as SQL NULL. The pointers stay
        // valid only as long as params does.
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const auto& p : params) {
            values.push_back(p ? p->c_str() : nullptr);
        }
        return values;
    }

    void check(PGresult* raw) {
        // Anything other than a command result or a rows result throws. The message is the
        // result's own when it has one, otherwise the connection's, as for a null result.
        const auto status = PQresultStatus(raw);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const char* state = raw ? PQresultErrorField(raw, PG_DIAG_SQLSTATE) : nullptr;
            const char* message = raw ? PQresultErrorMessage(raw) : nullptr;
            throw PgError("PostgreSQL : " + std::string(message != nullptr && *message != '\0'
                                                            ? message
                                                            : PQerrorMessage(m_conn)),
                          state ? state : "");
        }
    }

    // The name of the statement as prepared on this connection (prepared at its first use),
    // or nothing for what is run once (schema changes, transaction control). Each statement
    // is then parsed and planned once per connection, not at every request.
    const std::string* preparedName(const std::string& sql, std::size_t paramCount) {
        // Statements are cached by their exact SQL text, and the cache lives and dies with this
        // connection.
        const auto known = m_prepared.find(sql);
        if (known != m_prepared.end()) {
            return &known->second;
        }
        // PQprepare waits for its own answer, so nothing is prepared while in a pipeline. execAll
        // prepares its data statements before entering one, so inside it only other statements
        // come back unprepared.
        if (!isDataStatement(sql) || PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF) {
            return nullptr;
        }
        // Appended, not "z" + ...: g++ 12 at -O2 warns falsely (-Wrestrict) on the latter.
        std::string name = "z";
        // Names run z0, z1 and so on in order of preparation; they are unique on this connection
        // because the map only grows.
        name += std::to_string(m_prepared.size());
        PGresult* raw =
            PQprepare(m_conn, name.c_str(), sql.c_str(), static_cast<int>(paramCount), nullptr);
        // A failed prepare throws before the name is cached, so the statement's next use tries
        // again.
        Result result(raw);
        check(raw);
        return &m_prepared.emplace(sql, std::move(name)).first->second;
    }

    static bool isDataStatement(const std::string& sql) {
        // Only statements starting with one of these verbs, in upper case and followed by a space,
        // are prepared. BEGIN, COMMIT, LOCK, SET, ANALYZE and the schema statements run
        // unprepared.
        for (const char* verb : {"SELECT ", "INSERT ", "UPDATE ", "DELETE ", "WITH "}) {
            if (sql.rfind(verb, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    PGconn* m_conn;
    // Maps SQL text to the name it was prepared under on this connection.
    std::unordered_map<std::string, std::string> m_prepared;
};

namespace {

// Rolls back on destruction unless commit or commitAfter completed. If either one throws, m_done
// stays false and the destructor still sends ROLLBACK.
class Transaction {
public:
    explicit Transaction(PgStore::Connection& c) : m_c(c) { m_c.exec("BEGIN"); }
    // BEGIN goes with the transaction's first statements; rolled back from here on.
    enum BegunBelow { begunBelow };
    // The caller sends BEGIN itself, as the first statement of an execAll. From construction on,
    // the destructor rolls back.
    Transaction(PgStore::Connection& c, BegunBelow) : m_c(c) {}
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
    // These statements, then the commit, in one round trip; their results.
    std::vector<Result> commitAfter(std::vector<PgStore::Connection::Statement> statements) {
        // COMMIT goes last in the pipeline, so a failure in any earlier statement aborts it too.
        // The transaction is then ended by the destructor's ROLLBACK.
        statements.push_back({"COMMIT", {}});
        auto results = m_c.execAll(statements);
        m_done = true;
        return results;
    }

private:
    PgStore::Connection& m_c;
    bool m_done = false;
};

}  // namespace

// Holds a pooled connection for one operation and gives it back when destroyed. It is movable only
// so acquire can return it; a moved-from lease has no connection and gives nothing back.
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
    // The schema check and its changes run in one transaction holding the advisory lock. Two
    // processes starting together upgrade one after the other, and the second finds the new
    // version already written.
    Transaction tx(c);
    c.exec(kSchemaLock);
    // A store already at this version needs nothing: no DDL that would queue behind (and
    // deadlock with) the pushes another process is serving.
    int version = 0;
    // On a new database store_version does not exist yet; to_regclass then gives NULL instead of
    // failing, and the version stays 0.
    if (c.exec("SELECT to_regclass('store_version') IS NOT NULL").text(0, 0) == "t") {
        const Result found = c.exec("SELECT version FROM store_version");
        // An empty store_version table also counts as version 0.
        version = found.rows() == 0 ? 0 : static_cast<int>(found.integer(0, 0));
    }
    if (version > kSchemaVersion) {
        throw std::runtime_error("La base de données vient d'une version plus récente du service.");
    }
    if (version == kSchemaVersion) {
        tx.commit();
        return;
    }
    // Any older version, a new database included, runs the whole schema list; its statements skip
    // what exists.
    for (const char* sql : kSchema) {
        c.exec(sql);
    }
    // Repairs run only for stores at versions 1 and 2. A new database, at 0, has no rows to
    // repair.
    if (version > 0 && version < 3) {
        // An older service took any number: movements out of range or of the wrong sign
        // move nothing, and starting stocks out of range are derived again.
        const Result suspect = c.exec(
            std::string("SELECT company_id, row_id, data FROM sync_rows ") + kSuspectMovements);
        for (int i = 0; i < suspect.rows(); ++i) {
            // When stockEffectOf gives nothing for a movement, ref_id and stock_delta are both
            // cleared, so the movement moves no stock.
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
    // The version row is replaced, so the table holds exactly one row after an upgrade.
    c.exec("DELETE FROM store_version");
    c.exec("INSERT INTO store_version (version) VALUES ($1)", {param(kSchemaVersion)});
    tx.commit();
}

PgStore::~PgStore() = default;

bool PgStore::isLocation(const std::string& location) {
    // Only these two URI prefixes count. A key=value connection string is not recognised as a
    // PostgreSQL location.
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

PgStore::Lease PgStore::acquire() {
    {
        std::lock_guard lock(m_poolMutex);
        // The most recently returned idle connection is reused first.
        if (!m_idle.empty()) {
            auto c = std::move(m_idle.back());
            m_idle.pop_back();
            return Lease(*this, std::move(c));
        }
    }
    // A new connection is opened outside the pool lock, so a slow connect blocks no other thread.
    // Connecting throws on failure.
    return Lease(*this, std::make_unique<Connection>(m_conninfo));
}

void PgStore::release(std::unique_ptr<Connection> connection) {
    // Broken, mid-transaction and pipelined connections are dropped, and so is any connection
    // beyond kMaxIdleConnections idle ones; the unique_ptr closes it.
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
        // The unique index on lower(name) makes a name that differs only in case a duplicate,
        // reported as a plain error. Other database errors pass through unchanged.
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
    // Matched without regard to case, as the unique index is.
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
    // Unblocking clears the message and the code. An unknown id updates no row and throws.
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
        // A login already taken (in any case) and an unknown company both map to one message, from
        // the unique and foreign-key violations.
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
    // Both updates share one transaction: an unknown user throws before any token is touched, and
    // the destructor rolls back.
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
        // Runs before is_active changes, so the EXISTS sees whether the user was disabled.
        // Enabling a user who is already active revokes nothing.
        c.exec(
            "UPDATE tokens SET revoked_at = $1 WHERE user_id = $2 AND revoked_at IS NULL "
            "AND EXISTS (SELECT 1 FROM users WHERE id = $2 AND is_active = 0)",
            {nowText(), param(userId)});
    }
    // An unknown user throws here, and the revocation above is rolled back with the transaction.
    if (c.exec("UPDATE users SET is_active = $1 WHERE id = $2", {active ? "1" : "0", param(userId)})
            .affected() == 0) {
        throw std::runtime_error("Utilisateur inconnu.");
    }
    tx.commit();
}

std::int64_t PgStore::beginLoginAttempt(const std::vector<LoginKey>& keys, std::int64_t attemptId,
                                        std::int64_t nowMs, std::int64_t windowMs) {
    // Works like LoginRateLimiter::beginAttempt, but in the database and shared by every process.
    // It returns the milliseconds to wait, or 0 after recording this attempt under every key.
    auto lease = acquire();
    auto& c = lease.c();
    Transaction tx(c);
    // One login check at a time across every process: the count and the insert are one step.
    c.exec("LOCK TABLE login_attempts IN SHARE ROW EXCLUSIVE MODE");
    // Attempts at or before nowMs - windowMs have left the window. With a 900000 ms window at
    // nowMs 1000000, those at 100000 and earlier are deleted.
    c.exec("DELETE FROM login_attempts WHERE at_ms <= $1", {param(nowMs - windowMs)});
    std::int64_t wait = 0;
    for (const auto& k : keys) {
        // A zero limit refuses every attempt for a whole window.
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
        // With limit 5, a 1000 ms window, attempts at 100, 200, 300, 400 and 500 ms and nowMs 600,
        // the fifth latest is 100 and the wait is 100 + 1000 - 600 = 500 ms. With only four
        // attempts no row comes back and the key adds no wait.
        if (r.rows() > 0) {
            wait = std::max(wait, r.integer(0, 0) + windowMs - nowMs);
        }
    }
    if (wait <= 0) {
        // Only an attempt under every limit is recorded, once per key and always with the same
        // attemptId, so loginSucceeded can take it back.
        for (const auto& k : keys) {
            c.exec(
                "INSERT INTO login_attempts (attempt_key, attempt_id, at_ms) VALUES ($1, $2, $3)",
                {k.key, param(attemptId), param(nowMs)});
        }
        wait = 0;
    }
    // Committed even when the attempt is refused, so the deletion of expired attempts is kept.
    tx.commit();
    return wait;
}

void PgStore::loginSucceeded(const std::string& forgiven, std::int64_t attemptId) {
    auto lease = acquire();
    // Removes every attempt under the forgiven key, and this attempt's rows under all other keys.
    lease.c().exec("DELETE FROM login_attempts WHERE attempt_key = $1 OR attempt_id = $2",
                   {forgiven, param(attemptId)});
}

void PgStore::addToken(const std::string& digest, std::int64_t userId) {
    auto lease = acquire();
    // The token is stored under the digest given; session_id comes from its BIGSERIAL sequence.
    lease.c().exec("INSERT INTO tokens (token_digest, user_id, created_at) VALUES ($1, $2, $3)",
                   {digest, param(userId), nowText()});
}

std::optional<Session> PgStore::findSession(const std::string& digest) {
    auto lease = acquire();
    // Revoked tokens find nothing. Inactive users and blocked companies are still returned, with
    // their flags, for the caller to judge.
    const Result r = lease.c().exec(std::string("SELECT ") + kUserColumns + ", " + kCompanyColumns +
                                        ", t.session_id"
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
    s.sessionId = r.integer(0, 12);
    return s;
}

void PgStore::revokeToken(const std::string& digest) {
    auto lease = acquire();
    // Revoking a token that is unknown or already revoked changes nothing and does not throw, and
    // the first revocation time is kept.
    lease.c().exec(
        "UPDATE tokens SET revoked_at = $1 WHERE token_digest = $2 AND revoked_at IS NULL",
        {nowText(), digest});
}

namespace {

// FOR UPDATE holds the company row until the transaction ends. Pushes, deletions and pull's clock
// update for one company therefore run one at a time. The same query also reads the database's
// clock.
const std::string kLockCompany =
    std::string("SELECT change_clock, ") + kNowMs + " FROM companies WHERE id = $1 FOR UPDATE";

std::pair<std::int64_t, std::int64_t> clockOf(const Result& r) {
    // Column 0 is change_clock and column 1 the database's time. No row means the company id does
    // not exist.
    if (r.rows() == 0) {
        throw std::runtime_error("Entreprise inconnue.");
    }
    return {r.integer(0, 0), r.integer(0, 1)};
}

// Takes the company's row lock (held to the end of the transaction) and returns its clock
// with the database's time.
std::pair<std::int64_t, std::int64_t> lockCompanyClock(PgStore::Connection& c,
                                                       std::int64_t companyId) {
    return clockOf(c.exec(kLockCompany, {param(companyId)}));
}

// Opens the transaction and takes the company's row lock in one round trip.
std::pair<std::int64_t, std::int64_t> beginLocked(PgStore::Connection& c, std::int64_t companyId) {
    auto results = c.execAll({{"BEGIN", {}}, {kLockCompany, {param(companyId)}}});
    return clockOf(results.at(1));
}

// The PushTransaction handed to a push's work. Writes are buffered into multi-row upserts, and
// every read first sends the buffer, so reads see this push's own writes. Every write carries the
// one stamp chosen while holding the company lock.
class PgPushTransaction final : public PushTransaction {
public:
    PgPushTransaction(PgStore::Connection& c, std::int64_t companyId, std::int64_t stamp)
        : m_c(c), m_company(param(companyId)), m_stamp(param(stamp)) {}

    std::map<std::string, std::string> readLive(const std::string& table,
                                                const std::vector<std::string>& ids) override {
        sendPending();
        std::map<std::string, std::string> found;
        // Ids are looked up kBatchRows at a time, so 4500 ids take three queries of 2000, 2000 and
        // 500. Deleted rows and unknown ids are left out of the map.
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

    std::map<RowKey, std::string> readLiveKeys(const std::vector<RowKey>& keys) override {
        sendPending();
        std::map<RowKey, std::string> found;
        for (std::size_t from = 0; from < keys.size(); from += kBatchRows) {
            std::vector<Param> tables;
            std::vector<Param> ids;
            for (std::size_t i = from; i < std::min(keys.size(), from + kBatchRows); ++i) {
                tables.emplace_back(keys[i].first);
                ids.emplace_back(keys[i].second);
            }
            // The two arrays are unnested side by side, so element i of each forms one key; both
            // are filled from the same keys and have the same length.
            const Result r = m_c.exec(
                "SELECT s.table_name, s.row_id, s.data "
                "FROM unnest($2::text[], $3::text[]) AS k(t, id) "
                "JOIN sync_rows s ON s.company_id = $1 AND s.table_name = k.t AND s.row_id = k.id "
                "WHERE s.is_deleted = 0",
                {m_company, arrayLiteral(tables), arrayLiteral(ids)});
            for (int i = 0; i < r.rows(); ++i) {
                found[{r.text(i, 0), r.text(i, 1)}] = r.text(i, 2);
            }
        }
        return found;
    }

    // Rows are written a batch of every table at a time, and the last batch goes with the
    // commit: a read flushes what it may need to see.
    void write(const std::string& table, const std::string& id, const std::string& json,
               const std::optional<StockEffect>& effect,
               std::optional<std::int64_t> origin) override {
        m_pending.tables.emplace_back(table);
        m_pending.ids.emplace_back(id);
        m_pending.data.emplace_back(json);
        m_pending.refs.push_back(effect ? Param(effect->productId) : std::nullopt);
        m_pending.deltas.push_back(effect ? param(effect->delta) : std::nullopt);
        m_pending.origins.push_back(origin ? param(*origin) : std::nullopt);
        // With kBatchRows at 2000, the 2000th buffered row sends the whole buffer as one
        // statement.
        if (m_pending.ids.size() >= kBatchRows) {
            sendPending();
        }
    }

    std::int64_t stockNet(const std::string& productId) override {
        sendPending();
        // Sums the deltas of the product's live stock movements, keeping only those kDeltaInRange
        // accepts; 0 when there are none.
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
        sendPending();
        const Result r = m_c.exec(
            "SELECT stock_base FROM sync_rows WHERE company_id = $1 AND table_name = 'produits' "
            "AND row_id = $2",
            {m_company, productId});
        // A missing product row and a product without a base both give nothing.
        if (r.rows() == 0 || r.isNull(0, 0)) {
            return std::nullopt;
        }
        return r.integer(0, 0);
    }

    void setStockBase(const std::string& productId, std::int64_t base) override {
        sendPending();
        // Updates only the product's row; it does nothing when that row does not exist.
        m_c.exec(
            "UPDATE sync_rows SET stock_base = $1 WHERE company_id = $2 "
            "AND table_name = 'produits' AND row_id = $3",
            {param(base), m_company, productId});
    }

    std::optional<std::string> liveProductNamed(const std::string& name) override {
        sendPending();
        // The JSON 'nom' field is compared exactly, case included. On a tie the oldest stamp wins,
        // then the smallest row id.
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
        sendPending();
        // Same choice as liveProductNamed, matched on 'code_barre'; the name comes back empty when
        // the row has none.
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

    // What is still to be written, as statements to run before the commit.
    std::vector<PgStore::Connection::Statement> takePending() {
        std::vector<PgStore::Connection::Statement> out;
        if (!m_pending.ids.empty()) {
            out.push_back(pendingStatement());
        }
        return out;
    }

private:
    struct Batch {
        std::vector<Param> tables, ids, data, refs, deltas, origins;
    };

    PgStore::Connection::Statement pendingStatement() {
        // One upsert for the whole buffer, with one element per row in each array. An existing
        // row, deleted or not, is overwritten and revived with this push's stamp and origin, and
        // its stock_base is left as it was.
        PgStore::Connection::Statement statement{
            "INSERT INTO sync_rows (company_id, table_name, row_id, data, change_stamp, "
            "is_deleted, ref_id, stock_delta, origin) "
            "SELECT $1, r.t, r.id, r.data, $2, 0, r.ref, r.delta, r.origin "
            "FROM unnest($3::text[], $4::text[], $5::text[], $6::text[], $7::bigint[], "
            "$8::bigint[]) AS r(t, id, data, ref, delta, origin) "
            "ON CONFLICT (company_id, table_name, row_id) DO UPDATE SET "
            "data = excluded.data, change_stamp = excluded.change_stamp, is_deleted = 0, "
            "ref_id = excluded.ref_id, stock_delta = excluded.stock_delta, "
            "origin = excluded.origin",
            {m_company, m_stamp, arrayLiteral(m_pending.tables), arrayLiteral(m_pending.ids),
             arrayLiteral(m_pending.data), arrayLiteral(m_pending.refs),
             arrayLiteral(m_pending.deltas), arrayLiteral(m_pending.origins)}};
        // The buffer is emptied as the statement is built, so each buffered row is sent once.
        m_pending = Batch{};
        return statement;
    }

    void sendPending() {
        if (!m_pending.ids.empty()) {
            const auto statement = pendingStatement();
            m_c.exec(statement.sql, statement.params);
        }
    }

    PgStore::Connection& m_c;
    Param m_company;
    Param m_stamp;
    Batch m_pending;
};

}  // namespace

std::int64_t PgStore::inPushTransaction(std::int64_t companyId,
                                        const std::function<bool(PushTransaction&)>& work) {
    auto lease = acquire();
    auto& c = lease.c();
    Transaction tx(c, Transaction::begunBelow);
    // BEGIN and the company lock go in one round trip; the Transaction above rolls back if
    // anything later fails, an unknown company included.
    const auto [clock, now] = beginLocked(c, companyId);
    // The stamp is the database's time unless the clock is already there or past it. With clock
    // 1000 and time 990 the stamp is 1001; with time 1500 it is 1500. One company's stamps
    // therefore always increase.
    const std::int64_t stamp = std::max(now, clock + 1);
    PgPushTransaction push(c, companyId, stamp);
    // work returns whether it wrote anything. Without writes the clock stays where it was, but the
    // commit still ends the transaction.
    const bool wrote = work(push);
    // The last rows, the clock and the commit in one round trip.
    auto last = push.takePending();
    if (wrote) {
        last.push_back({"UPDATE companies SET change_clock = $1 WHERE id = $2",
                        {param(stamp), param(companyId)}});
    }
    tx.commitAfter(std::move(last));
    // Until a new database's rows table is first analysed the planner has no statistics
    // and may look pushed rows up through the index by product, scanning every row of the
    // table per key (a big first push took minutes): taken once the first rows are in.
    if (wrote && !m_statisticsChecked.exchange(true)) {
        try {
            if (c.exec("SELECT count(*) FROM pg_stats WHERE schemaname = current_schema() "
                       "AND tablename = 'sync_rows' AND attname = 'row_id'")
                    .integer(0, 0) == 0) {
                c.exec("ANALYZE sync_rows");
            }
        } catch (const std::exception&) {
            // The push is stored; autovacuum takes the statistics in time.
        }
    }
    // Returned only after the commit, so the stamp handed back belongs to stored rows.
    return stamp;
}

PullResult PgStore::pull(std::int64_t companyId, std::optional<std::int64_t> since,
                         std::optional<std::int64_t> asker) {
    auto lease = acquire();
    auto& c = lease.c();
    PullResult result;
    // The clock moves to the database's time while the company's row lock is held (waiting
    // for a push that holds it), so no push of it is half done: everything stamped up to
    // the cursor is committed, and every later push is stamped after it. Committed on its
    // own, in one round trip; the rows are read afterwards, with what that push committed.
    //
    // This commit does not wait for the disk: the clock only has to stay ahead of the
    // cursors handed out, and a later push's commit (which does wait) writes it along.
    // Lost, it would take a database crash within a fraction of a second and its clock
    // set back at restart by more than the outage. Pushes are always on disk when answered.
    Transaction tx(c, Transaction::begunBelow);
    // GREATEST keeps the clock from moving back when the database's time is behind a stamp already
    // handed out.
    const auto results = tx.commitAfter(
        {{"BEGIN", {}},
         {"SET LOCAL synchronous_commit = off", {}},
         {std::string("UPDATE companies SET change_clock = GREATEST(change_clock, ") + kNowMs +
              ") WHERE id = $1 RETURNING change_clock",
          {param(companyId)}}});
    // Results come back per statement: 0 is BEGIN, 1 the SET and 2 the clock update.
    const Result& moved = results.at(2);
    if (moved.rows() == 0) {
        throw std::runtime_error("Entreprise inconnue.");
    }
    result.cursor = moved.integer(0, 0);
    // A cursor past the service's clock reads everything again. A plain
    // integer: g++ 12 at -O2 warns that the optional's value may be uninitialised.
    const std::int64_t after = since.value_or(-1) > result.cursor ? -1 : since.value_or(-1);
    // The asker's own rows stay out of an answer since its cursor; a full answer is
    // everything (a device removes what is missing from it).
    const std::optional<std::int64_t> leaveOut =
        after >= 0 && asker ? asker : std::optional<std::int64_t>();
    // Deleted rows stay in the table with their flag, so a pull since a cursor reports deletions.
    // Rows without an origin are never left out.
    const Result r = c.exec(
        "SELECT table_name, row_id, data, is_deleted FROM sync_rows "
        "WHERE company_id = $1 AND change_stamp > $2 AND change_stamp <= $3 "
        "AND ($4::bigint IS NULL OR origin IS NULL OR origin <> $4::bigint) "
        "ORDER BY change_stamp, table_name, row_id",
        {param(companyId), param(after), param(result.cursor),
         leaveOut ? param(*leaveOut) : std::nullopt});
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
    // A soft delete: rows are flagged, given a new stamp and stripped of their origin, so every
    // device, the one that asked included, gets the deletion at its next pull.
    Transaction tx(c);
    const auto [clock, now] = lockCompanyClock(c, companyId);
    const std::int64_t stamp = std::max(now, clock + 1);
    int count = 0;
    // Deleting a sale also deletes the live rows of each table in kSaleChildTables whose JSON
    // vente_id is the sale's id, even when the sale row itself is missing.
    if (table == "ventes") {
        for (auto child : kSaleChildTables) {
            count += c.exec(
                          "UPDATE sync_rows SET is_deleted = 1, change_stamp = $1, "
                          "origin = NULL WHERE company_id = $2 AND table_name = $3 AND "
                          "is_deleted = 0 AND (data::jsonb ->> 'vente_id') = $4",
                          {param(stamp), param(companyId), std::string(child), id})
                         .affected();
        }
    }
    count += c.exec(
                  "UPDATE sync_rows SET is_deleted = 1, change_stamp = $1, origin = NULL "
                  "WHERE company_id = $2 AND table_name = $3 AND row_id = $4 AND is_deleted = 0",
                  {param(stamp), param(companyId), table, id})
                 .affected();
    // count includes the child rows; the clock moves only when some live row changed.
    if (count > 0) {
        c.exec("UPDATE companies SET change_clock = $1 WHERE id = $2",
               {param(stamp), param(companyId)});
    }
    tx.commit();
    return count;
}

std::int64_t PgStore::addAnnouncement(const Announcement& announcement) {
    auto lease = acquire();
    // Without a company id the announcement is for every company, and an empty publishedAt takes
    // the current time.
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
    // Announcements for every company plus the company's own, highest id first, at most limit of
    // them.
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
    // Copies a whole store into an empty database in one transaction, keeping every id, stamp and
    // clock.
    Transaction tx(c);
    // The exclusive lock stops another writer from adding a company between the emptiness check
    // and the inserts.
    c.exec("LOCK TABLE companies IN EXCLUSIVE MODE");
    if (c.exec("SELECT 1 FROM companies LIMIT 1").rows() > 0) {
        throw std::runtime_error("La base de destination contient déjà des entreprises.");
    }
    // Companies come first, then users, tokens, rows and announcements, so each foreign key finds
    // the row it references.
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
            "INSERT INTO tokens (token_digest, user_id, created_at, revoked_at, session_id) "
            "VALUES ($1, $2, $3, $4, $5)",
            {t.digest, param(t.userId), t.createdAt, t.revokedAt, param(t.sessionId)});
    }
    for (const auto& r : copy.rows) {
        // ref_id and stock_delta are derived again from the JSON rather than copied, and NUL
        // characters are dropped, as the upgrade does.
        const auto effect = stockEffectOf(r.row.table, r.row.json);
        c.exec(
            "INSERT INTO sync_rows (company_id, table_name, row_id, data, change_stamp, "
            "is_deleted, ref_id, stock_delta, stock_base, origin) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
            {param(r.companyId), r.row.table, r.row.id, withoutNulCharacters(r.row.json),
             param(r.changeStamp), r.deleted ? "1" : "0",
             effect ? Param(effect->productId) : std::nullopt,
             effect ? param(effect->delta) : std::nullopt,
             r.stockBase ? param(*r.stockBase) : std::nullopt,
             r.origin ? param(*r.origin) : std::nullopt});
    }
    for (const auto& a : copy.announcements) {
        c.exec(
            "INSERT INTO announcements (id, company_id, title, body, published_at) "
            "VALUES ($1, $2, $3, $4, $5)",
            {param(a.id), a.companyId ? param(*a.companyId) : std::nullopt, a.title, a.body,
             a.publishedAt});
    }
    // Ids created later continue after the copied ones.
    for (const auto& [table, column] :
         {std::pair{"companies", "id"}, std::pair{"users", "id"}, std::pair{"announcements", "id"},
          std::pair{"tokens", "session_id"}}) {
        // setval with false makes the next value exactly MAX + 1, or 1 for an empty table. After
        // copying companies up to id 42, the next company gets 43.
        c.exec(std::string("SELECT setval(pg_get_serial_sequence('") + table + "', '" + column +
               "'), COALESCE((SELECT MAX(" + column + ") FROM " + table + "), 0) + 1, false)");
    }
    tx.commit();
}

}  // namespace zivora::server
