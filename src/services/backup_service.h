#pragma once

#include "data/database/database_backup.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

namespace zivora {

class AppDatabase;
class PreferenceStore;

using BackupInfo = database_backup::BackupInfo;

// The local backups of the shop's file (see database_backup.h): one a day at the
// first start or synchronisation of the day, one before an older file is brought up
// to date, and those a manager asks for; their list, their copy to another folder
// (a USB key) and their restore. Every file operation runs on one worker thread of
// its own, one after the other, each with its own connection (the live file is read
// through a read-only one: in WAL mode sales go on while it is copied); the answer
// comes back to the awaiting coroutine on the interface thread. One per application
// (AppServices).
class BackupService : public QObject {
    Q_OBJECT
public:
    // Neither is owned; both outlive the service.
    BackupService(AppDatabase& database, PreferenceStore& preferences, QObject* parent = nullptr);
    ~BackupService() override;  // waits for the operation in progress

    QString folder() const;
    // The company whose data the file holds (backups are kept and offered per company).
    std::optional<qint64> company() const;

    // A backup of the file now. Throws AppException with the French reason; the
    // previous backups are then untouched.
    QCoro::Task<BackupInfo> backupNow();
    // A backup when none was taken today and the file exists; never throws: a
    // failure is logged and announced by failed(). True when one was written.
    QCoro::Task<bool> backupIfDue();

    // The backups of this company, newest first, with their sizes and sales counts.
    QCoro::Task<std::vector<BackupInfo>> listBackups();
    QCoro::Task<std::optional<BackupInfo>> newestSoundBackup();
    // Copies a backup into `targetFolder` under its own name, checked like a backup;
    // returns the copy's path.
    QCoro::Task<QString> copyTo(QString backupPath, QString targetFolder);

    // The file's state before the program opens it.
    enum class FileState { missing, sound, older, damaged };
    struct FileInspection {
        FileState state = FileState::missing;
        QString problem;  // what the check found (damaged)
        // Whether SQLite's quick check ran: not for a file as its last clean close
        // left it (seconds saved per gigabyte at every start).
        bool quickChecked = false;
    };
    // A quick check of the file (skipped when it was closed cleanly and has not
    // changed since) and its schema version; a file that cannot be read for another
    // reason (locked) counts as sound and is left to the opening.
    QCoro::Task<FileInspection> inspectFile();

    // The running program's file replaced by a backup: copied and checked first, then
    // the file is closed, kept aside ("replaced") and the copy takes its place; the
    // next synchronisation pulls everything from the service again. Returns where the
    // replaced file went. Refused while a write or an import is in progress.
    QCoro::Task<QString> restore(QString backupPath);
    // At the opening, before anything opened the file: the damaged file is kept aside
    // ("damaged") and the backup takes its place. Returns where the file went.
    QCoro::Task<QString> restoreDamaged(QString backupPath);
    // At the opening: the damaged file kept aside, the program starts a fresh one.
    QCoro::Task<QString> setDamagedAside();

    // Run on the interface thread just before the file is replaced, so that other
    // readers let go of it (a file open elsewhere cannot be renamed on Windows).
    void setReleaseReaders(std::function<QCoro::Task<void>()> release) {
        m_releaseReaders = std::move(release);
    }

    bool isRunning() const { return m_running > 0; }

    // How long an operation runs before its progress is shown.
    static constexpr int kQuietMs = 1000;

Q_SIGNALS:
    void runningChanged(bool running);
    // Pages done and in all, once a backup or a copy has run for kQuietMs.
    void progress(qint64 done, qint64 total);
    // An automatic backup could not be written (French sentence).
    void failed(const QString& message);
    // A backup was written or removed, or the file replaced.
    void backupsChanged();

private:
    template <typename T>
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    // `behind`: work that goes on while the shop sells (a backup, a copy to a key) runs
    // behind the window; what someone waits for (the opening's check, a restore) does not.
    template <typename Work>
    auto _run(Work work, bool behind = false) -> QCoro::Task<std::invoke_result_t<Work&>>;
    template <typename T>
    static QCoro::Task<T> _answer(QFuture<Outcome<T>> future);

    database_backup::CopyOptions _options(const QString& failure, const QString& kept);
    void _setRunning(int delta);
    QString _databasePath() const;
    QCoro::Task<QString> _replaceAtOpening(QString backupPath, QString label);

    AppDatabase& m_database;
    PreferenceStore& m_preferences;
    std::function<QCoro::Task<void>()> m_releaseReaders;
    QThreadPool m_pool;
    int m_running = 0;
    bool m_dueRunning = false;  // the start and a synchronisation may ask at once
};

}  // namespace zivora
