/*
 * Adapts the backup service to the backups screen's interface. Most calls forward to the service
 * unchanged, and the folder is given with native separators. The unsent-row count runs as a read
 * on the reader worker rather than on the service. The service's progress and change signals are
 * relayed as the backend's own, so the screen listens only to the backend.
 */
#include "modules/settings/service_backups_backend.h"

#include "data/database/app_database.h"
#include "services/read_worker.h"

#include <QDir>

namespace zivora {

ServiceBackupsBackend::ServiceBackupsBackend(BackupService& backups, ReadWorker& reader)
    : m_backups(backups), m_reader(reader) {
    connect(&m_backups, &BackupService::progress, this, &BackupsBackend::progress);
    connect(&m_backups, &BackupService::backupsChanged, this, &BackupsBackend::backupsChanged);
}

QString ServiceBackupsBackend::folder() {
    return QDir::toNativeSeparators(m_backups.folder());
}

QCoro::Task<std::vector<BackupInfo>> ServiceBackupsBackend::listBackups() {
    co_return co_await m_backups.listBackups();
}

QCoro::Task<BackupInfo> ServiceBackupsBackend::backupNow() {
    co_return co_await m_backups.backupNow();
}

QCoro::Task<qint64> ServiceBackupsBackend::countUnsentRows() {
    // The lambda runs on the worker against its database and captures nothing from this object.
    auto read = [](AppDatabase& db) { return db.countUnsyncedRows(); };
    auto task = m_reader.run(std::move(read));
    co_return co_await std::move(task);
}

QCoro::Task<QString> ServiceBackupsBackend::restore(QString backupPath) {
    co_return co_await m_backups.restore(std::move(backupPath));
}

QCoro::Task<QString> ServiceBackupsBackend::copyTo(QString backupPath, QString targetFolder) {
    co_return co_await m_backups.copyTo(std::move(backupPath), std::move(targetFolder));
}

}  // namespace zivora
