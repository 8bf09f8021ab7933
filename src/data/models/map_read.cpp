/*
 * Reads one key of a row object as a given kind. A missing key and a null value behave the same,
 * because valueOf returns a shared null for both and also when the row is not an object. A wrong
 * kind throws RecordTypeError naming the key, the kind expected and the kind found.
 */
#include "data/models/map_read.h"

#include "core/errors.h"

#include <cmath>

namespace zivora::mapread {

namespace {
// The static null lets the function return a reference even when no value exists.
const RowMap& valueOf(const RowMap& m, const char* key) {
    static const RowMap null;
    if (!m.is_object()) return null;
    const auto it = m.find(key);
    return it == m.end() ? null : *it;
}

// Gives the name of the found kind for error messages. Any kind not listed here is reported as
// "object".
std::string kindOf(const RowMap& v) {
    if (v.is_null()) return "null";
    if (v.is_boolean()) return "boolean";
    if (v.is_number_integer()) return "integer";
    if (v.is_number_float()) return "real";
    if (v.is_string()) return "text";
    if (v.is_array()) return "list";
    return "object";
}
}  // namespace

bool isNullOrMissing(const RowMap& m, const char* key) {
    return valueOf(m, key).is_null();
}

QString requiredText(const RowMap& m, const char* key) {
    const RowMap& v = valueOf(m, key);
    if (!v.is_string()) throw RecordTypeError(key, "text", kindOf(v));
    return qstr(v.get_ref<const std::string&>());
}

double requiredReal(const RowMap& m, const char* key) {
    const RowMap& v = valueOf(m, key);
    if (!v.is_number()) throw RecordTypeError(key, "a number", kindOf(v));
    return v.get<double>();
}

qint64 requiredInteger(const RowMap& m, const char* key) {
    const RowMap& v = valueOf(m, key);
    if (!v.is_number_integer()) throw RecordTypeError(key, "an integer", kindOf(v));
    return v.get<qint64>();
}

// 0, 2 and -1 all read as false. A real such as 1.0 throws, because requiredInteger accepts only
// integers.
bool requiredFlag(const RowMap& m, const char* key) {
    return requiredInteger(m, key) == 1;
}

std::optional<QString> optionalText(const RowMap& m, const char* key) {
    const RowMap& v = valueOf(m, key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) throw RecordTypeError(key, "text or null", kindOf(v));
    return qstr(v.get_ref<const std::string&>());
}

// Whitespace-only text reads as nothing, the same as null.
std::optional<QString> optionalTrimmedText(const RowMap& m, const char* key) {
    auto v = optionalText(m, key);
    if (!v) return std::nullopt;
    QString t = v->trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

std::optional<double> optionalReal(const RowMap& m, const char* key) {
    const RowMap& v = valueOf(m, key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_number()) throw RecordTypeError(key, "a number or null", kindOf(v));
    return v.get<double>();
}

// Integers pass unchanged, and reals are truncated toward zero: 2.9 gives 2 and -2.9 gives -2.
// Booleans and text throw.
std::optional<qint64> optionalTruncatedInteger(const RowMap& m, const char* key) {
    const RowMap& v = valueOf(m, key);
    if (v.is_null()) return std::nullopt;
    if (v.is_number_integer()) return v.get<qint64>();
    if (!v.is_number()) throw RecordTypeError(key, "a number or null", kindOf(v));
    return static_cast<qint64>(std::trunc(v.get<double>()));
}

}  // namespace zivora::mapread
