#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zivora::server {

// Milliseconds since 1970 (UTC).
std::int64_t currentTimeMs();

// "2026-12-14T05:30:00.123Z": ISO-8601 in UTC with milliseconds.
std::string isoTimeText(std::int64_t ms);

// Reads an ISO-8601 date-time ("YYYY-MM-DDTHH:MM:SS", optional fraction of any length,
// optional "Z" or "+HH:MM"/"-HH:MM"; without a zone the text is taken as UTC). The fraction
// is cut to milliseconds, never rounded up, so a cursor read back is never later than written.
std::optional<std::int64_t> parseIsoTime(const std::string& text);

}  // namespace zivora::server
