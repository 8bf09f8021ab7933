#include "sync_tables.h"

#include <algorithm>

namespace zivora::server {

bool isSyncTable(std::string_view table) {
    return std::find(kSyncTables.begin(), kSyncTables.end(), table) != kSyncTables.end();
}

bool isFlaggedTable(std::string_view table) {
    return std::find(kFlaggedTables.begin(), kFlaggedTables.end(), table) != kFlaggedTables.end();
}

}  // namespace zivora::server
