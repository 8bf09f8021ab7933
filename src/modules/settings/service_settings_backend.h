#pragma once

#include "modules/settings/settings_backend.h"

#include <memory>

namespace zivora {

class HomeShellBackend;

// The settings and announcements screens on the real services. Logout and the
// pending count go through the shell's backend, so the access gate sees them.
class ServiceSettingsBackend : public SettingsBackend, public AnnouncementsBackend {
public:
    explicit ServiceSettingsBackend(HomeShellBackend* shell);
    ~ServiceSettingsBackend() override;

    QCoro::Task<ConnectedUser> connectedUser() override;
    QCoro::Task<int> unreadAnnouncementCount() override;
    QCoro::Task<SyncResult> syncPendingData(bool forceFullPull) override;
    QCoro::Task<QString> exportAsSql() override;
    QCoro::Task<QString> exportAsExcel() override;
    QCoro::Task<qint64> countPendingPushRows() override;
    bool isOnline() override;
    QCoro::Task<void> logout() override;

    QCoro::Task<std::vector<AppAnnouncementItem>> fetchAnnouncements() override;
    void markAllSeen(const std::vector<AppAnnouncementItem>& items) override;

private:
    struct Parts;
    HomeShellBackend* m_shell;
    std::unique_ptr<Parts> m_parts;
};

}  // namespace zivora
