/*
 * Implements the settings and announcements backends on the services. The shell backend takes
 * logout and the pending count when there is one. Without services, some methods answer empty,
 * zero or false. Those that go through _services() throw an AppException with "Service
 * indisponible." instead.
 */
#include "app/service_settings_backend.h"

#include "app/app_backend.h"
#include "app/app_services.h"
#include "core/errors.h"
#include "data/database/app_database.h"
#include "services/announcements_service.h"
#include "services/auth_service.h"
#include "services/export_service.h"
#include "services/read_worker.h"
#include "services/sync_service.h"

namespace zivora {

namespace {
// An absent value becomes an empty string; a present one loses its surrounding whitespace.
QString trimmed(const std::optional<QString>& value) {
    return value ? value->trimmed() : QString();
}
}  // namespace

ServiceSettingsBackend::ServiceSettingsBackend(AppServices* services, HomeShellBackend* shell)
    : m_services(services), m_shell(shell) {}

// Throws when there are no services, so the sync, export, count and logout paths that use it end
// in an error, not a null dereference.
AppServices& ServiceSettingsBackend::_services() const {
    if (!m_services) throw AppException(QStringLiteral("Service indisponible."));
    return *m_services;
}

QCoro::Task<ConnectedUser> ServiceSettingsBackend::connectedUser() {
    if (!m_services) co_return ConnectedUser{};
    AuthService& auth = m_services->auth();
    co_return ConnectedUser{trimmed(auth.getName()), trimmed(auth.getRole()),
                            trimmed(auth.getCompanyName())};
}

QCoro::Task<int> ServiceSettingsBackend::unreadAnnouncementCount() {
    if (!m_services) co_return 0;
    AnnouncementsService& announcements = m_services->announcements();
    // The unread count is taken over a freshly fetched list, so each call costs a fetch.
    const auto items = co_await announcements.fetchAnnouncements();
    co_return announcements.unreadCount(items);
}

QCoro::Task<SyncResult> ServiceSettingsBackend::syncPendingData(bool forceFullPull) {
    co_return co_await _services().sync().syncPendingData(forceFullPull);
}

QCoro::Task<QString> ServiceSettingsBackend::exportAsSql(ExportProgress progress) {
    co_return co_await _services().exports().exportAsSql(std::move(progress));
}

QCoro::Task<QString> ServiceSettingsBackend::exportAsExcel(ExportProgress progress) {
    co_return co_await _services().exports().exportAsExcel(std::move(progress));
}

QCoro::Task<qint64> ServiceSettingsBackend::countPendingPushRows() {
    // The shell's count comes first. Only without a shell is the log counted here, and that path
    // throws when there are no services.
    if (m_shell) co_return co_await m_shell->countPendingPushRows();
    // On the read worker, as the shell's: the change log may be long.
    auto read = [](AppDatabase& db) { return db.countUnsyncedRows(); };
    auto task = _services().reader().run(std::move(read));
    co_return co_await std::move(task);
}

bool ServiceSettingsBackend::isOnline() {
    // False when there are no services, without asking anything further.
    return m_services && m_services->sync().isOnline();
}

QCoro::Task<void> ServiceSettingsBackend::logout() {
    // Through the shell when there is one; otherwise through the auth service, which throws via
    // _services() when there are no services.
    if (m_shell)
        co_await m_shell->logout();
    else
        co_await _services().auth().logout();
}

QCoro::Task<std::vector<AppAnnouncementItem>> ServiceSettingsBackend::fetchAnnouncements() {
    if (!m_services) co_return std::vector<AppAnnouncementItem>{};
    co_return co_await m_services->announcements().fetchAnnouncements();
}

void ServiceSettingsBackend::markAllSeen(const std::vector<AppAnnouncementItem>& items) {
    if (m_services) m_services->announcements().markAllSeen(items);
}

}  // namespace zivora
