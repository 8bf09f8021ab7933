#pragma once

#include "modules/settings/settings_backend.h"

namespace zivora {

class AppServices;
class HomeShellBackend;

// The settings and announcements screens on the application's services. Logout
// and the pending count go through the shell's backend when there is one, so the
// access gate sees them. Without services (tests of the shell alone) only those
// two work; the rest answers empty or refuses.
class ServiceSettingsBackend : public SettingsBackend, public AnnouncementsBackend {
public:
    ServiceSettingsBackend(AppServices* services, HomeShellBackend* shell);

    QCoro::Task<ConnectedUser> connectedUser() override;
    QCoro::Task<int> unreadAnnouncementCount() override;
    QCoro::Task<SyncResult> syncPendingData(bool forceFullPull) override;
    QCoro::Task<QString> exportAsSql(ExportProgress progress) override;
    QCoro::Task<QString> exportAsExcel(ExportProgress progress) override;
    QCoro::Task<qint64> countPendingPushRows() override;
    bool isOnline() override;
    QCoro::Task<void> logout() override;

    QCoro::Task<std::vector<AppAnnouncementItem>> fetchAnnouncements() override;
    void markAllSeen(const std::vector<AppAnnouncementItem>& items) override;

private:
    AppServices& _services() const;

    AppServices* m_services;
    HomeShellBackend* m_shell;
};

}  // namespace zivora
