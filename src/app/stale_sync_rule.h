#pragma once

#include <QString>

#include <optional>

namespace zivora {

// When local changes have waited too long for a synchronisation, the home shell
// says so. Pure rules, so the edge cases are checked without widgets.
class StaleSyncRule {
public:
    static constexpr qint64 kFreshForMicros = 8LL * 3600 * 1000 * 1000;  // 8 hours

    // Parses the stored "last_sync_at" (a text without zone is local time).
    static std::optional<qint64> parseMicros(const QString& text);
    // Fresh only when the text parses and is less than 8 hours old.
    static bool isFresh(const std::optional<QString>& lastSyncAt, qint64 nowMicros);
    // Wanted when there is at least one pending change and the data are not fresh.
    static bool bannerWanted(qint64 pendingChanges, const std::optional<QString>& lastSyncAt,
                             qint64 nowMicros);
    static QString bannerText(qint64 pendingChanges);
};

}  // namespace zivora
