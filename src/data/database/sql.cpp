/*
 * Builds SQL text and moves values between JSON rows and SQLite statements: bindValue and readRow
 * convert in each direction, and query, queryOne, execute, insertRow and updateRow all run through
 * a StatementLease. A connection registered with keepStatements has its prepared statements cached
 * by SQL text in a process-wide registry. Each lease either borrows the cached statement and flags
 * it in use, or prepares a private one. One mutex guards both the map and the in-use flags, and
 * dropStatements must run before the connection it names is closed.
 */
#include "data/database/sql.h"

#include <sqlite3.h>

#include <mutex>
#include <unordered_map>

namespace zivora::sql {

// Each double quote is doubled inside the surrounding quotes, so my"tab becomes "my""tab" and
// cannot end the identifier early.
std::string quoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

void bindValue(SQLite::Statement& stmt, int index, const RowMap& value) {
    // Each JSON kind maps to one SQLite storage class; a discarded value binds SQL NULL just like
    // null.
    switch (value.type()) {
        case RowMap::value_t::null:
        case RowMap::value_t::discarded:
            stmt.bind(index);
            break;
        case RowMap::value_t::boolean:
            stmt.bind(index, value.get<bool>() ? 1 : 0);
            break;
        case RowMap::value_t::number_integer:
            stmt.bind(index, value.get<std::int64_t>());
            break;
        case RowMap::value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            // SQLite integers are signed 64-bit, so an unsigned value above INT64_MAX is bound as
            // a real, losing precision rather than wrapping to a negative number.
            if (u > static_cast<std::uint64_t>(INT64_MAX))
                stmt.bind(index, static_cast<double>(u));
            else
                stmt.bind(index, static_cast<std::int64_t>(u));
            break;
        }
        case RowMap::value_t::number_float:
            stmt.bind(index, value.get<double>());
            break;
        case RowMap::value_t::string:
            stmt.bind(index, value.get_ref<const std::string&>());
            break;
        // Objects and arrays are stored as their serialised JSON text.
        case RowMap::value_t::object:
        case RowMap::value_t::array:
            stmt.bind(index, value.dump());
            break;
        case RowMap::value_t::binary:
            stmt.bind(index, value.dump());
            break;
    }
}

void bindAll(SQLite::Statement& stmt, const Params& params) {
    // Element i of the vector goes to placeholder i + 1, since SQLite numbers placeholders from 1.
    for (size_t i = 0; i < params.size(); ++i) bindValue(stmt, static_cast<int>(i + 1), params[i]);
}

RowMap readRow(SQLite::Statement& stmt) {
    RowMap row = RowMap::object();
    const int n = stmt.getColumnCount();
    for (int i = 0; i < n; ++i) {
        SQLite::Column col = stmt.getColumn(i);
        // A duplicate column name, such as two id columns from a join, keeps only the later
        // column's value in the object.
        const std::string name = stmt.getColumnName(i);
        // Typed by the value's storage class in this row, not by the declared column type; blobs
        // come back as strings and NULL as JSON null.
        switch (col.getType()) {
            case SQLITE_INTEGER:
                row[name] = col.getInt64();
                break;
            case SQLITE_FLOAT:
                row[name] = col.getDouble();
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB:
                row[name] = col.getString();
                break;
            default:
                row[name] = nullptr;
                break;
        }
    }
    return row;
}

namespace {

// A cached statement plus whether a lease currently holds it; the flag is read and written only
// under g_keptLock.
struct KeptStatement {
    std::unique_ptr<SQLite::Statement> statement;
    bool inUse = false;
};

// Enough for every fixed text the program writes with; texts built per call (lists of
// ids) would otherwise grow it without end.
constexpr std::size_t kMaxKept = 256;

// One lock for the registry and the in-use flags: held only to look up and flag.
std::mutex g_keptLock;
// Keyed by connection address; a connection absent from the map gets no caching at all.
std::unordered_map<const SQLite::Database*, std::unordered_map<std::string, KeptStatement>> g_kept;

}  // namespace

void keepStatements(SQLite::Database& db) {
    const std::lock_guard lock(g_keptLock);
    // try_emplace leaves an existing cache untouched, so registering twice is harmless.
    g_kept.try_emplace(&db);
}

void dropStatements(SQLite::Database& db) {
    std::unordered_map<std::string, KeptStatement> dropped;
    {
        const std::lock_guard lock(g_keptLock);
        const auto it = g_kept.find(&db);
        if (it == g_kept.end()) return;
        // The cache is moved out under the lock, and its statements are finalized when dropped
        // goes out of scope.
        dropped = std::move(it->second);
        g_kept.erase(it);
    }
    // Finalized here, outside the lock (no lease may be out while its connection closes).
}

StatementLease::StatementLease(SQLite::Database& db, const std::string& sql) {
    {
        const std::lock_guard lock(g_keptLock);
        const auto connection = g_kept.find(&db);
        if (connection != g_kept.end()) {
            auto& kept = connection->second;
            auto it = kept.find(sql);
            if (it == kept.end()) {
                // When the cache is full, every statement not currently leased is discarded at
                // once; leased ones stay, and the new one is added regardless.
                if (kept.size() >= kMaxKept)
                    std::erase_if(kept, [](const auto& entry) { return !entry.second.inUse; });
                // Prepared under the lock: the connection serialises its calls anyway.
                it = kept.try_emplace(sql,
                                      KeptStatement{std::make_unique<SQLite::Statement>(db, sql)})
                         .first;
            }
            // A statement already leased (a nested call with the same text, or another thread)
            // falls through to a private one below.
            if (!it->second.inUse) {
                it->second.inUse = true;
                m_inUse = &it->second.inUse;
                m_statement = it->second.statement.get();
                return;
            }
        }
    }
    // Reached when the connection keeps no statements or the kept one is busy; m_own finalizes it
    // together with the lease.
    m_own = std::make_unique<SQLite::Statement>(db, sql);
    m_statement = m_own.get();
}

StatementLease::~StatementLease() {
    // A private statement has no flag and is finalized by m_own.
    if (!m_inUse) return;
    // Reset ends the statement's read of the file; its error, if any, was thrown already.
    (void)m_statement->tryReset();
    try {
        m_statement->clearBindings();
    } catch (const SQLite::Exception&) {
        // Cannot fail on a reset statement; the next use binds every parameter anyway.
    }
    // Cleared under the lock because the constructor reads the flag there; from now on another
    // lease may take the statement.
    const std::lock_guard lock(g_keptLock);
    *m_inUse = false;
}

std::vector<RowMap> query(SQLite::Database& db, const std::string& sql, const Params& params) {
    // The lease lives until return, so every row is read before the statement is reset.
    StatementLease stmt(db, sql);
    bindAll(*stmt, params);
    std::vector<RowMap> rows;
    while (stmt->executeStep()) rows.push_back(readRow(*stmt));
    return rows;
}

RowMap queryOne(SQLite::Database& db, const std::string& sql, const Params& params) {
    StatementLease stmt(db, sql);
    bindAll(*stmt, params);
    // Only the first row is read; the lease's reset discards any rest.
    if (stmt->executeStep()) return readRow(*stmt);
    return RowMap(nullptr);
}

int execute(SQLite::Database& db, const std::string& sql, const Params& params) {
    StatementLease stmt(db, sql);
    bindAll(*stmt, params);
    return stmt->exec();
}

void insertRow(SQLite::Database& db, const std::string& table, const RowMap& row,
               OnConflict conflict) {
    // Example: row {"name": "Riz", "qty": 3} into products with replace gives INSERT OR REPLACE
    // INTO "products" ("name", "qty") VALUES (?, ?), with both values bound.
    std::string sql = "INSERT ";
    if (conflict == OnConflict::replace) sql += "OR REPLACE ";
    if (conflict == OnConflict::ignore) sql += "OR IGNORE ";
    sql += "INTO " + quoteIdentifier(table) + " (";
    std::string marks;
    Params params;
    bool first = true;
    // Each distinct set of keys yields its own SQL text, and so its own cache entry.
    for (const auto& [key, value] : row.items()) {
        if (!first) {
            sql += ", ";
            marks += ", ";
        }
        first = false;
        sql += quoteIdentifier(key);
        marks += "?";
        params.push_back(value);
    }
    sql += ") VALUES (" + marks + ")";
    execute(db, sql, params);
}

int updateRow(SQLite::Database& db, const std::string& table, const RowMap& values,
              const std::string& where, const Params& whereParams) {
    std::string sql = "UPDATE " + quoteIdentifier(table) + " SET ";
    Params params;
    bool first = true;
    for (const auto& [key, value] : values.items()) {
        if (!first) sql += ", ";
        first = false;
        sql += quoteIdentifier(key) + " = ?";
        params.push_back(value);
    }
    // The where text is pasted as given; its placeholders come after the SET ones because
    // whereParams are appended, e.g. values {a, b} with "id = ?" binds the id at 3.
    sql += " WHERE " + where;
    params.insert(params.end(), whereParams.begin(), whereParams.end());
    return execute(db, sql, params);
}

std::vector<std::string> tableColumns(SQLite::Database& db, const std::string& table) {
    std::vector<std::string> cols;
    // Uses a statement of its own outside the cache; column 1 of table_info is the column name.
    SQLite::Statement stmt(db, "PRAGMA table_info(" + quoteIdentifier(table) + ")");
    while (stmt.executeStep()) cols.push_back(stmt.getColumn(1).getString());
    return cols;
}

bool tableExists(SQLite::Database& db, const std::string& table) {
    // Only tables match; a view or index of that name does not.
    SQLite::Statement stmt(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    stmt.bind(1, table);
    return stmt.executeStep();
}

}  // namespace zivora::sql
