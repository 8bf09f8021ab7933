#pragma once

#include "modules/settings/backups_backend.h"

namespace zivora {

class ReadWorker;

// The backups screen on the backup service; the unsent rows are counted on the
// reports' worker (the change log may be long).
class ServiceBackupsBackend : public BackupsBackend {
    Q_OBJECT
public:
    ServiceBackupsBackend(BackupService& backups, ReadWorker& reader);

    QString folder() override;
    QCoro::Task<std::vector<BackupInfo>> listBackups() override;
    QCoro::Task<BackupInfo> backupNow() override;
    QCoro::Task<qint64> countUnsentRows() override;
    QCoro::Task<QString> restore(QString backupPath) override;
    QCoro::Task<QString> copyTo(QString backupPath, QString targetFolder) override;

private:
    BackupService& m_backups;
    ReadWorker& m_reader;
};

}  // namespace zivora
