#pragma once

#include "data/database/row_map.h"

#include <QString>

#include <optional>

namespace zivora::jsontext {

// The text form of a JSON value as the service conventions read it: strings as
// they are, numbers and booleans as written, objects and arrays as their JSON
// text, and null (or a missing key) as the empty text.
QString textForm(const RowMap& value);

// Text form of object[key]; empty when the key is absent or null.
QString textOf(const RowMap& object, const char* key);

// Text form of object[key], or nothing when the key is absent or null.
std::optional<QString> optionalTextOf(const RowMap& object, const char* key);

// object[key] is the boolean true (1, "true" and the like do not count).
bool isTrue(const RowMap& object, const char* key);

}  // namespace zivora::jsontext

namespace zivora::jsontext {

// The refusal message of a service answer: the text form of "message" when the key
// is present and not null, otherwise the call's fallback.
QString messageOr(const RowMap& object, const QString& fallback);

}  // namespace zivora::jsontext

namespace zivora::jsontext {

// The integral part of a JSON number (clamped to 64 bits); nothing for any other
// type.
std::optional<qint64> integralPart(const RowMap& value);

}  // namespace zivora::jsontext
