#pragma once

#include "data/database/row_map.h"

#include <optional>

namespace SQLite {
class Database;
}

namespace zivora {

// A product received from the service whose name a local product of another id
// holds: two tills created the same product offline and the service kept the
// other id. Called inside the transaction that stores `received`, just before it.
//
// Moves every sale line and stock movement of the local product onto the
// received id and deletes the local product, so storing the received row loses
// nothing. Moved movements keep their flag: the acknowledged ones are already
// counted in the service's stock, the pending ones go up with the next push.
// Answers the row to store instead of `received` (its stock plus the pending
// movements, and pending itself when that changed it), or nothing when no other
// local product holds the name.
std::optional<RowMap> takeOverLocalNamesake(SQLite::Database& db, const RowMap& received);

}  // namespace zivora
