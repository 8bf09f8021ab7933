#pragma once

#include "services/backup_service.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <vector>

namespace zivora {

// What the backups screen asks of the backup service. The application gives it the
// real service; tests give a fake.
class BackupsBackend : public QObject {
    Q_OBJECT
public:
    ~BackupsBackend() override = default;

    // Where the backups are kept (shown to the manager).
    virtual QString folder() = 0;
    // Newest first, with size and sales count.
    virtual QCoro::Task<std::vector<BackupInfo>> listBackups() = 0;
    virtual QCoro::Task<BackupInfo> backupNow() = 0;
    // Rows of the current file the service has not received yet.
    virtual QCoro::Task<qint64> countUnsentRows() = 0;
    // Returns where the replaced file was kept.
    virtual QCoro::Task<QString> restore(QString backupPath) = 0;
    // Returns the copy's path.
    virtual QCoro::Task<QString> copyTo(QString backupPath, QString targetFolder) = 0;

Q_SIGNALS:
    // Pages done and in all of a long backup, copy or restore.
    void progress(qint64 done, qint64 total);
    // The list may have changed (a backup taken, a file replaced).
    void backupsChanged();
};

}  // namespace zivora
