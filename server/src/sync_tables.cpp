#include "sync_tables.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace zivora::server {

bool isSyncTable(std::string_view table) {
    return std::find(kSyncTables.begin(), kSyncTables.end(), table) != kSyncTables.end();
}

bool isFlaggedTable(std::string_view table) {
    return std::find(kFlaggedTables.begin(), kFlaggedTables.end(), table) != kFlaggedTables.end();
}

bool isOlderThanStored(const std::string& storedJson, const std::string& pushedJson) {
    const auto stored = nlohmann::json::parse(storedJson, nullptr, false);
    const auto pushed = nlohmann::json::parse(pushedJson, nullptr, false);
    if (!stored.is_object() || !pushed.is_object()) {
        return false;
    }
    const auto s = stored.find("updated_at");
    const auto p = pushed.find("updated_at");
    if (s == stored.end() || p == pushed.end() || !s->is_string() || !p->is_string()) {
        return false;
    }
    // Local ISO texts of one shop compare in time order as text.
    return p->get<std::string>() < s->get<std::string>();
}

}  // namespace zivora::server
