/*
 * Backs the settings and announcements screens with auth, sync, export and announcements services,
 * owned together in a heap-held bundle made with the backend. Most calls forward to one of those
 * services. The user's values are trimmed, and the unread count comes from a fresh fetch. When a
 * shell backend was given, logout and the pending-row count go through it instead of the local
 * services.
 */
#include "modules/settings/service_settings_backend.h"

#include "app/app_backend.h"
#include "services/announcements_service.h"
#include "services/auth_service.h"
#include "services/export_service.h"
#include "services/sync_service.h"

namespace zivora {

struct ServiceSettingsBackend::Parts {
    AuthService auth;
    SyncService sync;
    ExportService exports;
    AnnouncementsService announcements;
};

namespace {
// An absent value becomes an empty string, so each ConnectedUser field is empty rather than
// missing.
QString trimmed(const std::optional<QString>& value) {
    return value ? value->trimmed() : QString();
}
}  // namespace

ServiceSettingsBackend::ServiceSettingsBackend(HomeShellBackend* shell)
    : m_shell(shell), m_parts(std::make_unique<Parts>()) {}

ServiceSettingsBackend::~ServiceSettingsBackend() = default;

QCoro::Task<ConnectedUser> ServiceSettingsBackend::connectedUser() {
    co_return ConnectedUser{trimmed(m_parts->auth.getName()), trimmed(m_parts->auth.getRole()),
                            trimmed(m_parts->auth.getCompanyName())};
}

QCoro::Task<int> ServiceSettingsBackend::unreadAnnouncementCount() {
    // Fetches the list first; the announcements service then counts the unread items in that list.
    const auto items = co_await m_parts->announcements.fetchAnnouncements();
    co_return m_parts->announcements.unreadCount(items);
}

QCoro::Task<SyncResult> ServiceSettingsBackend::syncPendingData(bool forceFullPull) {
    co_return co_await m_parts->sync.syncPendingData(forceFullPull);
}

QCoro::Task<QString> ServiceSettingsBackend::exportAsSql() {
    co_return co_await m_parts->exports.exportAsSql();
}

QCoro::Task<QString> ServiceSettingsBackend::exportAsExcel() {
    co_return co_await m_parts->exports.exportAsExcel();
}

QCoro::Task<qint64> ServiceSettingsBackend::countPendingPushRows() {
    // With no shell, the sync service's count is used directly, without awaiting.
    if (m_shell) co_return co_await m_shell->countPendingPushRows();
    co_return m_parts->sync.countPendingPushRows();
}

bool ServiceSettingsBackend::isOnline() {
    return m_parts->sync.isOnline();
}

QCoro::Task<void> ServiceSettingsBackend::logout() {
    if (m_shell)
        co_await m_shell->logout();
    else
        co_await m_parts->auth.logout();
}

QCoro::Task<std::vector<AppAnnouncementItem>> ServiceSettingsBackend::fetchAnnouncements() {
    co_return co_await m_parts->announcements.fetchAnnouncements();
}

void ServiceSettingsBackend::markAllSeen(const std::vector<AppAnnouncementItem>& items) {
    m_parts->announcements.markAllSeen(items);
}

}  // namespace zivora
