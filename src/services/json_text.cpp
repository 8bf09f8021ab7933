/*
 * Reads values out of JSON service answers in the lenient forms callers expect. Any value can be
 * read as text. An absent key and null read alike. The boolean test is strict. Any JSON number can
 * be read as a clamped 64-bit integer. A non-object input never throws: it reads as empty text,
 * nothing, or false.
 */
#include "services/json_text.h"

#include <cmath>
#include <limits>

namespace zivora::jsontext {

QString textForm(const RowMap& value) {
    switch (value.type()) {
        case RowMap::value_t::null:
        // Discarded values read like null.
        case RowMap::value_t::discarded:
            return {};
        case RowMap::value_t::string:
            return QString::fromStdString(value.get_ref<const std::string&>());
        default:
            // Numbers, booleans, objects and arrays read as their dumped JSON text: true gives
            // "true", 12 gives "12", and an object gives its compact text.
            return QString::fromStdString(value.dump());
    }
}

QString textOf(const RowMap& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end()) return {};
    return textForm(*it);
}

std::optional<QString> optionalTextOf(const RowMap& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    // This is the only difference from textOf. Null and absent give nullopt, while a present empty
    // string gives an empty QString.
    if (it == object.end() || it->is_null()) return std::nullopt;
    return textForm(*it);
}

bool isTrue(const RowMap& object, const char* key) {
    if (!object.is_object()) return false;
    const auto it = object.find(key);
    // The type is checked first, so "true" and 1 both give false.
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace zivora::jsontext

namespace zivora::jsontext {

QString messageOr(const RowMap& object, const QString& fallback) {
    const auto text = optionalTextOf(object, "message");
    return text ? *text : fallback;
}

}  // namespace zivora::jsontext

namespace zivora::jsontext {

std::optional<qint64> integralPart(const RowMap& value) {
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // Values above the qint64 maximum clamp to it, e.g. 18446744073709551615 gives
        // 9223372036854775807.
        return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<qint64>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // Truncates toward zero: 3.9 gives 3, and -3.9 gives -3.
        const double d = std::trunc(value.get<double>());
        // 9.2e18 lies a little below 2^63 (about 9.223e18), so the cast below stays in range.
        // Values in between clamp to the limit.
        if (d >= 9.2e18) return kMax;
        if (d <= -9.2e18) return kMin;
        return static_cast<qint64>(d);
    }
    return std::nullopt;
}

}  // namespace zivora::jsontext
