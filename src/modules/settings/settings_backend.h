#pragma once

#include "services/export_service.h"
#include "services/service_records.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <vector>

namespace zivora {

// Who is logged in, each value trimmed (empty when absent).
struct ConnectedUser {
    QString name;
    QString role;
    QString companyName;
};

// What the settings screen asks of the account, synchronisation, export and
// announcements services. The application gives it the real services; tests give
// a fake.
class SettingsBackend {
public:
    virtual ~SettingsBackend() = default;
    virtual QCoro::Task<ConnectedUser> connectedUser() = 0;
    // Announcements above the last seen one (the cached list when offline).
    virtual QCoro::Task<int> unreadAnnouncementCount() = 0;
    virtual QCoro::Task<SyncResult> syncPendingData(bool forceFullPull) = 0;
    // Full path of the written file; `progress` hears rows done / rows in all.
    virtual QCoro::Task<QString> exportAsSql(ExportProgress progress) = 0;
    virtual QCoro::Task<QString> exportAsExcel(ExportProgress progress) = 0;
    virtual QCoro::Task<qint64> countPendingPushRows() = 0;
    virtual bool isOnline() = 0;
    virtual QCoro::Task<void> logout() = 0;
};

// What the announcements screen asks of the announcements service.
class AnnouncementsBackend {
public:
    virtual ~AnnouncementsBackend() = default;
    virtual QCoro::Task<std::vector<AppAnnouncementItem>> fetchAnnouncements() = 0;
    virtual void markAllSeen(const std::vector<AppAnnouncementItem>& items) = 0;
};

}  // namespace zivora
