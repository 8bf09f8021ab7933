#pragma once

#include <string>
#include <vector>

namespace SQLite {
class Database;
}

// The till's own tables: its sessions, the cash that goes in and out during them,
// the shop's choice to use them, and the sales' link to their session. A shop that
// never uses sessions never gets them: they are added when a manager turns sessions
// on (or rows of them arrive), and completed at each open once there, like the
// indexes. The file keeps its version either way, and an older program that opens
// it reads and writes its usual tables untouched.
namespace zivora::cash_schema {

inline constexpr const char* kSessions = "sessions_caisse";
inline constexpr const char* kMovements = "mouvements_caisse";
inline constexpr const char* kSettings = "parametres_caisse";
// The column of "ventes" naming the session a sale was recorded in.
inline constexpr const char* kSaleSessionColumn = "session_id";

// The three tables, each with is_synced, in push order.
const std::vector<std::string>& tables();

// Whether this file has the till's tables.
bool isInstalled(SQLite::Database& db);

// Creates what is missing (tables, column, indexes); call inside a transaction.
void ensure(SQLite::Database& db);

}  // namespace zivora::cash_schema
