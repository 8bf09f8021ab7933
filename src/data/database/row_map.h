#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace zivora {

// A row as SQLite gives it and as the wire carries it: an object whose values are
// null, integer, real or text.
using RowMap = nlohmann::ordered_json;

inline std::string str(const QString& s) {
    return s.toStdString();
}
inline QString qstr(const std::string& s) {
    return QString::fromStdString(s);
}

// JSON value of an optional text (null when empty).
inline RowMap jsonOf(const std::optional<QString>& v) {
    return v ? RowMap(v->toStdString()) : RowMap(nullptr);
}
inline RowMap jsonOf(const std::optional<double>& v) {
    return v ? RowMap(*v) : RowMap(nullptr);
}
inline RowMap jsonOf(const QString& v) {
    return RowMap(v.toStdString());
}

}  // namespace zivora
