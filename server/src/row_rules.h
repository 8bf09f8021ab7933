#pragma once

#include "store.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zivora::server {

// A device's clock may run ahead of the service's by this much before its times stop
// counting as "now" (clock drift, a request in flight).
inline constexpr std::int64_t kFutureMarginMs = 5 * 60 * 1000;

// The present a push's local times are read against.
struct ShopClock {
    std::int64_t nowMs = 0;    // the shop's present: its local time read as if it were UTC
    std::int64_t shiftMs = 0;  // the pushing device clock's error, taken off its times
    std::int64_t marginMs = kFutureMarginMs;
};

// A device that does not send its time: the service's own UTC clock, with the margin.
ShopClock serviceClock(std::int64_t serviceNowMs);
// A device that sends its current local time: its zone is its offset from the service's
// clock rounded to a quarter of an hour, the rest is its clock's error. A time more than a
// day away from the service's is no clock at all: the service's own is used.
ShopClock deviceClock(std::int64_t serviceNowMs, std::int64_t deviceNowMs);

enum class ColumnType { text, integer, real, id, localTime };

// The ranges a shop can reach. A number outside is a broken or hostile device: the row is
// refused, and the service's sums over stored numbers stay far from overflowing.
inline constexpr std::int64_t kMaxMovementQuantity = 1'000'000;  // units in one movement or line
inline constexpr std::int64_t kMaxStock = 1'000'000'000'000;     // units of one product
inline constexpr double kMaxAmount = 1e12;                       // gourdes
inline constexpr std::int64_t kMaxCount = 1'000'000;             // an order, a count

struct NumberRange {
    double low = 0;
    double high = 0;
};

struct ColumnRule {
    std::string_view name;
    ColumnType type;
    bool required;  // NOT NULL without a default on the device: a row without it cannot be stored
    std::optional<NumberRange> range = std::nullopt;  // for integers and numbers
};

// The columns every device's table has, with what a value must be for the device to store it.
const std::vector<ColumnRule>& columnRulesOf(std::string_view table);

// A product's barcode: at most this many characters; EAN-13, EAN-8 and UPC-A codes (13, 8
// or 12 digits) end with their check digit; other codes are taken as typed.
inline constexpr std::size_t kMaxBarcodeLength = 64;
std::optional<int> expectedCheckDigit(std::string_view code);
// Why the code cannot be a product's barcode ("chiffre de contrôle attendu 7"), if so.
std::optional<std::string> barcodeProblem(std::string_view code);

// Row ids are the devices' UUIDs; other short ids of plain characters are taken too.
bool isWellFormedId(std::string_view id);

// "2026-12-14T09:30:00.000": a device's local date-time text, fraction optional.
bool isLocalTimeText(std::string_view text);

// Whether the role may manage products, stock, purchases, debt payments and refunds.
bool isManagerRole(std::string_view role);

struct CheckedRow {
    std::optional<SyncRow> row;  // absent when refused
    std::string id;              // the row's id when it has a readable one
    std::string reason;          // why it was refused
    bool timeReplaced = false;   // its `updated_at` was corrected or ahead of the shop's present
};

// The pushed row as the service stores it (scalars only, keys sorted, flag set), or why it
// cannot be taken. An `updated_at` later than the service's clock (plus the margin) is
// replaced by the service's time, so a device with a wrong clock cannot freeze a row.
CheckedRow checkPushedRow(std::string_view table, const nlohmann::json& row,
                          const ShopClock& clock);
CheckedRow checkPushedRow(std::string_view table, const nlohmann::json& row, std::int64_t nowMs);

// A stored row's JSON text without the NUL characters an older service let into its texts
// (PostgreSQL cannot read them as JSON); the same text when there are none.
std::string withoutNulCharacters(const std::string& rowJson);

// What becomes of a checked row given the stored one, for a user of one role.
class PushRules {
public:
    // `userId`: the pushing user, whose new cash sessions are theirs.
    PushRules(bool manager, ShopClock clock, std::int64_t userId = 0)
        : m_manager(manager), m_clock(clock), m_userId(userId) {}
    PushRules(bool manager, std::int64_t nowMs, std::int64_t userId = 0)
        : PushRules(manager, serviceClock(nowMs), userId) {}

    RowDecision operator()(const SyncRow& pushed, const std::optional<std::string>& stored) const;

private:
    RowDecision forManager(const SyncRow& pushed, const std::optional<std::string>& stored) const;
    RowDecision forCashier(const SyncRow& pushed, const std::optional<std::string>& stored) const;
    // The till's tables: only a manager changes the shop's setting; a session is its
    // opener's (and the managers') until closed, then never changes; a movement joins a
    // session of its user that was open when the push started, and never changes.
    RowDecision forCash(const SyncRow& pushed, const std::optional<std::string>& stored) const;
    bool olderThanStored(const nlohmann::json& stored, const nlohmann::json& pushed) const;

    bool m_manager;
    ShopClock m_clock;
    std::int64_t m_userId = 0;
};

}  // namespace zivora::server
