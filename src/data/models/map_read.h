#pragma once

#include "data/database/row_map.h"

#include <QString>

#include <optional>

// Reading rules shared by the records: required values raise RecordTypeError
// naming the key; optional ones accept null or a missing key.
namespace zivora::mapread {

QString requiredText(const RowMap& m, const char* key);
double requiredReal(const RowMap& m, const char* key);     // any number, integers widened
qint64 requiredInteger(const RowMap& m, const char* key);  // must be an integer
bool requiredFlag(const RowMap& m, const char* key);       // required integer; true only for 1

std::optional<QString> optionalText(const RowMap& m, const char* key);
// Trimmed; empty becomes nothing.
std::optional<QString> optionalTrimmedText(const RowMap& m, const char* key);
std::optional<double> optionalReal(const RowMap& m, const char* key);
// Any number truncated toward zero, or nothing.
std::optional<qint64> optionalTruncatedInteger(const RowMap& m, const char* key);

bool isNullOrMissing(const RowMap& m, const char* key);

}  // namespace zivora::mapread
