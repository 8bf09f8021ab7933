/*
 * Answers whether a name belongs to the sync table lists, by linear search.
 */
#include "sync_tables.h"

#include <algorithm>

namespace zivora::server {

bool isSyncTable(std::string_view table) {
    return std::find(kAllSyncTables.begin(), kAllSyncTables.end(), table) != kAllSyncTables.end();
}

// The additions' tables are all flagged on the device, so they count too.
bool isFlaggedTable(std::string_view table) {
    return std::find(kFlaggedTables.begin(), kFlaggedTables.end(), table) != kFlaggedTables.end() ||
           std::find(kExtensionTables.begin(), kExtensionTables.end(), table) !=
               kExtensionTables.end();
}

}  // namespace zivora::server
