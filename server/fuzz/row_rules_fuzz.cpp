// Pushed rows against the service's checks and role rules. Input: byte 0 picks the table
// (low four bits), the role (bit 4) and whether the row's sale is stored (bit 5); then a pushed row
// as JSON text, optionally followed by a 0x01 byte and the stored version of that row as JSON text.
#include "row_rules.h"
#include "sync_tables.h"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

using nlohmann::json;
using namespace zivora::server;

namespace {

// 2026-12-14T10:00:00Z: a fixed clock keeps every run reproducible.
constexpr std::int64_t kNow = 1797242400000;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string table(kSyncTables[(data[0] & 0x0f) % kSyncTables.size()]);
    const bool manager = (data[0] & 0x10) != 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto split = rest.find('\x01');
    const std::string pushedText = rest.substr(0, split);
    isLocalTimeText(pushedText);
    isManagerRole(pushedText);

    const json pushed = json::parse(pushedText, nullptr, false);
    if (pushed.is_discarded()) {
        return 0;
    }
    const CheckedRow checked = checkPushedRow(table, pushed, kNow);
    if (!checked.row) {
        require(!checked.reason.empty());
        return 0;
    }
    const json row = json::parse(checked.row->json);
    require(row.is_object() && row.at("id") == checked.id && isWellFormedId(checked.id));
    require(isFlaggedTable(table) ? row.at("is_synced") == 1 : !row.contains("is_synced"));
    // What the checks let through is what every device can store: the rules hold again.
    require(checkPushedRow(table, row, kNow).row.has_value());

    std::optional<std::string> stored;
    if (split != std::string::npos) {
        json storedRow = json::parse(rest.substr(split + 1), nullptr, false);
        if (storedRow.is_object()) {
            storedRow["id"] = checked.id;
            if (auto storedChecked = checkPushedRow(table, storedRow, kNow); storedChecked.row) {
                stored = storedChecked.row->json;
            }
        }
    }
    // Bit 5: a line or payment of a sale stored before the push.
    SyncRow pushedRow = *checked.row;
    pushedRow.ofStoredSale = (data[0] & 0x20) != 0;
    const RowDecision decision = PushRules(manager, kNow)(pushedRow, stored);
    switch (decision.action) {
        case RowDecision::Action::refuse:
            require(!manager && !decision.reason.empty());
            break;
        case RowDecision::Action::ignore:
            require(!manager && !stored && !decision.reason.empty());
            break;
        case RowDecision::Action::keepStored:
            require(stored.has_value());
            break;
        case RowDecision::Action::write: {
            const json written = json::parse(decision.json);
            require(written.is_object() && written.at("id") == checked.id);
            if (manager) {
                require(decision.json == checked.row->json && decision.reason.empty());
            } else if (table == "produits") {
                // A cashier changes a stored product's stock and time, nothing else.
                require(stored.has_value());
                json expected = json::parse(*stored);
                expected["quantite_stock"] = row.at("quantite_stock");
                expected["updated_at"] = row.at("updated_at");
                require(written == expected);
            }
            break;
        }
    }
    return 0;
}
