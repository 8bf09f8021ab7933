#pragma once

#include "data/database/row_map.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace zivora {

// The user the service accepted at login. Nothing keeps it: the login values in
// the preference store are the lasting copy.
struct AuthUser {
    qint64 companyId = 0;
    QString companyName;
    QString name;
    QString role;
};

// Whether the company (or the user) is refused access, as the service or the
// local guard row says.
struct CompanyAccessState {
    bool isBlocked = false;
    std::optional<QString> reason;  // absent when empty
    std::optional<QString> code;    // absent when empty

    bool operator==(const CompanyAccessState&) const = default;
};

// Outcome of one synchronisation.
struct SyncResult {
    int pushed = 0;     // ids acknowledged for flagged tables
    int pulled = 0;     // rows written + sales removed by a full pull + deletions applied
    int notStored = 0;  // received rows (pulled or stale data) skipped as unstorable
    int rejected = 0;   // pushed rows the service refused; they stay pending
};

// One announcement published by the service.
struct AppAnnouncementItem {
    qint64 id = 0;
    QString title;
    QString body;
    std::optional<QDateTime> publishedAt;

    // "id" must be a number or absent (else RecordTypeError); "title" and "body"
    // are text forms; "published_at" is read as an ISO-8601 date-time when it can be.
    static AppAnnouncementItem fromJson(const RowMap& json);
    // The cached form: id, title, body, published_at (ISO text or null).
    RowMap toJson() const;

    bool operator==(const AppAnnouncementItem&) const = default;
};

}  // namespace zivora
