/*
 * Runs database backups, backup listing, copying, file checks and restores on a one-thread pool so
 * that file work stays off the interface thread. Each public task reads the path, the folder and
 * the owning company on the calling thread, then hands a lambda to _run. _run stores the lambda's
 * value or exception in an Outcome, and _answer rethrows that exception on the awaiting side. A
 * restore stages the copy on the worker, then in one turn of the interface thread checks for
 * imports and open transactions, closes the database, swaps the file, reopens it, drops the sync
 * cursor and announces the change. QPointer checks let tasks that nobody awaits finish after the
 * service is gone.
 */
#include "services/backup_service.h"

#include "core/app_paths.h"
#include "core/background_work.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/logging.h"
#include "data/database/app_database.h"
#include "data/database/change_notices.h"
#include "data/database/schema.h"
#include "data/database/worker_file_use.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <SQLiteCpp/Database.h>
#include <qcoro/qcorofuture.h>
#include <sqlite3.h>

#include <memory>

namespace zivora {

namespace backup = database_backup;

namespace {

// Failure prefixes and "what was kept" sentences are joined into the messages the user reads.
const QString kBackupFailed = QStringLiteral("Sauvegarde impossible");
const QString kBackupsKept = QStringLiteral("Les sauvegardes précédentes sont conservées.");
const QString kRestoreFailed = QStringLiteral("Restauration impossible");
const QString kFileUntouched = QStringLiteral("Le fichier actuel n’a pas été modifié.");

// A worker's own connection to the file (only the import holds one) would go on
// writing into the file set aside: the restore waits for nobody and says so.
void refuseWhileAnImportRuns(const QString& path) {
    if (WorkerFileUse::inUse(path))
        throw AppException(kRestoreFailed +
                           QStringLiteral(" : une importation est en cours. Réessayez quand elle "
                                          "sera terminée. ") +
                           kFileUntouched);
}

// A read-only connection of the worker's own to the live file.
std::unique_ptr<SQLite::Database> openSource(const QString& path) {
    // Checked first so that a missing file gets its own message instead of an open error.
    if (!QFileInfo::exists(path))
        throw AppException(
            QStringLiteral("Sauvegarde impossible : le fichier de données n’existe pas encore."));
    try {
        auto source = std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READONLY);
        // Reads wait up to 5000 ms on a locked file before they fail.
        source->setBusyTimeout(5000);
        return source;
    } catch (const std::exception& e) {
        throw AppException(
            QStringLiteral("Sauvegarde impossible : le fichier de données ne peut pas être lu "
                           "(%1). ")
                .arg(errorText(e)) +
            kBackupsKept);
    }
}

}  // namespace

BackupService::BackupService(AppDatabase& database, PreferenceStore& preferences, QObject* parent)
    : QObject(parent), m_database(database), m_preferences(preferences) {
    // One thread means works run one at a time, so a backup, a check and a restore never touch the
    // file concurrently.
    m_pool.setMaxThreadCount(1);
}

BackupService::~BackupService() {
    // Waits for queued works, whose progress callbacks capture this, before the members go away.
    m_pool.waitForDone();
}

QString BackupService::folder() const {
    return AppPaths::backupsDir();
}

std::optional<qint64> BackupService::company() const {
    return m_preferences.getInt(prefkeys::localSqliteCompanyId);
}

QString BackupService::_databasePath() const {
    return m_database.getDatabaseFilePath();
}

void BackupService::_setRunning(int delta) {
    // runningChanged fires only when isRunning() changes value, not on every increment or
    // decrement.
    const bool was = isRunning();
    m_running += delta;
    if (was != isRunning()) Q_EMIT runningChanged(isRunning());
}

backup::CopyOptions BackupService::_options(const QString& failure, const QString& kept) {
    backup::CopyOptions options;
    options.failure = failure;
    options.kept = kept;
    // Called on the worker: the first call starts the clock; later ones are passed
    // to the interface thread once the work has lasted, a step of a percent at most.
    auto clock = std::make_shared<QElapsedTimer>();
    // Shared between the copies of the callback, so all of them see one clock and one last
    // percent.
    auto lastShown = std::make_shared<int>(-1);
    options.progress = [this, clock, lastShown](qint64 done, qint64 total) {
        if (!clock->isValid()) clock->start();
        // Nothing is shown during the first kQuietMs, and a total of zero or less would otherwise
        // divide by zero.
        if (clock->elapsed() < kQuietMs || total <= 0) return;
        // Worked example: 250 done of 1000 gives 25; further calls that still give 25 are skipped.
        const int percent = static_cast<int>(done * 100 / total);
        if (percent == *lastShown) return;
        *lastShown = percent;
        QMetaObject::invokeMethod(
            this, [this, done, total] { Q_EMIT progress(done, total); }, Qt::QueuedConnection);
    };
    return options;
}

template <typename Work>
auto BackupService::_run(Work work, bool behind) -> QCoro::Task<std::invoke_result_t<Work&>> {
    using T = std::invoke_result_t<Work&>;
    // Tasks nobody awaits (the day's backup) may end after the service: touch it only
    // while it lives.
    QPointer<BackupService> self(this);
    // Counted before the work is queued, so the running state is already on while the work waits
    // in the pool.
    _setRunning(+1);
    // Not a coroutine itself: g++ 12 destroys captures of a lambda built inside a
    // co_await expression twice.
    QFuture<Outcome<T>> future =
        QtConcurrent::run(&m_pool, [work = std::move(work), behind]() mutable -> Outcome<T> {
            // The copy's reads, waking after each, took the interface thread's turns;
            // lowered, work someone waits for would wait for every other program.
            std::optional<BackgroundWorkScope> background;
            // The work is lowered only when behind is true; backupNow passes true.
            if (behind) background.emplace();
            Outcome<T> out;
            try {
                // The value or exception is captured here, so no exception escapes on the worker
                // thread.
                out.value.emplace(work());
            } catch (...) {
                out.error = std::current_exception();
            }
            return out;
        });
    // The destructor lowers the count on every way out of this coroutine, whether it returns or
    // throws, and only while the service still exists.
    struct Done {
        QPointer<BackupService> self;
        ~Done() {
            if (self) self->_setRunning(-1);
        }
    };
    const Done done{self};
    co_return co_await _answer<T>(std::move(future));
}

template <typename T>
QCoro::Task<T> BackupService::_answer(QFuture<Outcome<T>> future) {
    Outcome<T> outcome = co_await future;
    // Rethrows the worker's exception in the awaiting coroutine.
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

QCoro::Task<BackupInfo> BackupService::backupNow() {
    // All inputs are read on the calling thread; the worker only receives copies.
    const QString path = _databasePath();
    const QString target = folder();
    const std::optional<qint64> owner = company();
    const QDateTime at = Clock::instance().now();
    auto options = _options(kBackupFailed, kBackupsKept);
    auto work = [path, target, owner, at, options] {
        const auto source = openSource(path);
        return backup::backupInto(*source, target, owner, at, options);
    };
    QPointer<BackupService> self(this);
    BackupInfo info = co_await _run(std::move(work), true);
    // The signal is sent only if the service outlived the backup.
    if (self) Q_EMIT backupsChanged();
    co_return info;
}

QCoro::Task<bool> BackupService::backupIfDue() {
    const QString path = _databasePath();
    const QString target = folder();
    const std::optional<qint64> owner = company();
    const QDate today = Clock::instance().now().date();
    // A second daily check while one runs returns false at once.
    if (m_dueRunning) co_return false;
    m_dueRunning = true;
    QPointer<BackupService> self(this);
    // Resets the flag on every exit, including exceptions, and only if the service still exists.
    struct Done {
        QPointer<BackupService> self;
        ~Done() {
            if (self) self->m_dueRunning = false;
        }
    };
    const Done done{self};
    try {
        auto due = [path, target, owner, today] {
            // With no data file yet, no backup is due.
            if (!QFileInfo::exists(path)) return false;
            const auto newest = backup::newestBackupTime(target, owner);
            // Due when this company has no backup or its newest backup is from another day; a
            // backup from yesterday at 23:00 makes today due.
            return !newest || newest->date() != today;
        };
        const bool isDue = co_await _run(std::move(due));
        // If the service was destroyed during the check, no backup is taken.
        if (!isDue || !self) co_return false;
        co_await backupNow();
        co_return true;
    } catch (...) {
        QString message = errorText(std::current_exception());
        // Rethrown only to sort the error: AppException messages are kept as they are, and
        // anything else gets the "Sauvegarde impossible" prefix.
        try {
            throw;
        } catch (const AppException& e) {
            message = e.message();  // already the sentence a manager reads
        } catch (...) {
            message = QStringLiteral("Sauvegarde impossible : ") + message;
        }
        qCWarning(lcServices).noquote() << "the day's backup failed:" << message;
        // Failures are reported by signal and logged; the caller only sees false.
        if (self) Q_EMIT failed(message);
        co_return false;
    }
}

QCoro::Task<std::vector<BackupInfo>> BackupService::listBackups() {
    const QString source = folder();
    const std::optional<qint64> owner = company();
    auto work = [source, owner] { return backup::listBackups(source, owner); };
    co_return co_await _run(std::move(work));
}

QCoro::Task<std::optional<BackupInfo>> BackupService::newestSoundBackup() {
    const QString source = folder();
    const std::optional<qint64> owner = company();
    auto work = [source, owner] { return backup::newestSoundBackup(source, owner); };
    co_return co_await _run(std::move(work));
}

QCoro::Task<QString> BackupService::copyTo(QString backupPath, QString targetFolder) {
    auto options = _options(QStringLiteral("Copie impossible"),
                            QStringLiteral("La sauvegarde d’origine est conservée."));
    auto work = [backupPath, targetFolder, options] {
        // The copy keeps the backup's file name inside the chosen folder.
        const QString target = QDir(targetFolder).filePath(QFileInfo(backupPath).fileName());
        backup::copyDatabaseFile(backupPath, target, options);
        return target;
    };
    co_return co_await _run(std::move(work));
}

QCoro::Task<BackupService::FileInspection> BackupService::inspectFile() {
    const QString path = _databasePath();
    auto work = [path] {
        FileInspection out;
        // A missing file returns the default inspection unchanged.
        if (!QFileInfo::exists(path)) return out;
        // The file is assumed sound until a check below says otherwise.
        out.state = FileState::sound;
        try {
            // The quick check runs only when the file was not closed cleanly.
            if (!backup::closedCleanly(path)) {
                out.quickChecked = true;
                const backup::FileCheck check = backup::checkFile(path, backup::CheckDepth::quick);
                if (!check.sound) {
                    out.state = FileState::damaged;
                    out.problem = check.problem;
                    return out;
                }
            }
            const int version = backup::storedSchemaVersion(path);
            // A version of 0 or below is treated as unknown; a file at version 3 when
            // schema::kVersion is 5 counts as older.
            if (version > 0 && version < schema::kVersion) out.state = FileState::older;
        } catch (const std::exception& e) {
            qCWarning(lcServices).noquote() << "checking" << path << "failed:" << errorText(e);
        }
        return out;
    };
    co_return co_await _run(std::move(work));
}

QCoro::Task<QString> BackupService::restore(QString backupPath) {
    const QString path = _databasePath();
    refuseWhileAnImportRuns(path);  // before the long copy, not only after it
    auto options = _options(kRestoreFailed, kFileUntouched);
    auto stage = [backupPath, path, options] {
        return backup::stageRestore(backupPath, path, options);
    };
    QPointer<BackupService> self(this);
    // The long copy into a staged file runs on the worker.
    const QString staged = co_await _run(std::move(stage));
    // Closes the read workers' connections before the file is replaced.
    if (self && m_releaseReaders) co_await m_releaseReaders();
    // If the service is gone, the staged copy is deleted and an empty path is returned.
    if (!self) {
        backup::dropStaged(staged);
        co_return QString();
    }
    // From here to the end, one turn of the interface thread: nothing writes between.
    try {
        // Checked again because an import may have started while the copy was being staged.
        refuseWhileAnImportRuns(path);
    } catch (...) {
        backup::dropStaged(staged);
        throw;
    }
    // An autocommit value of 0 means a transaction is open on the main connection, so the file is
    // left as it is.
    if (m_database.isOpen() && sqlite3_get_autocommit(m_database.database().getHandle()) == 0) {
        backup::dropStaged(staged);
        throw AppException(kRestoreFailed +
                           QStringLiteral(" : une écriture est en cours. Réessayez dans un "
                                          "instant. ") +
                           kFileUntouched);
    }
    const bool wasOpen = m_database.isOpen();
    // The main connection is closed before the file is swapped.
    m_database.close();
    QString aside;
    try {
        // The returned path is where the replaced file was set aside, and it is handed back to the
        // caller.
        aside = backup::putInPlace(staged, path, QStringLiteral("replaced"),
                                   Clock::instance().now(), options);
    } catch (...) {
        backup::dropStaged(staged);
        // database() is called again only if the connection was open before, so a failed swap
        // leaves it in the same open state.
        if (wasOpen) (void)m_database.database();
        throw;
    }
    // The pull cursor belongs to the replaced file: the next synchronisation takes
    // everything again, so rows the service received since the backup come back.
    m_preferences.remove(prefkeys::lastSyncAt);
    (void)m_database.database();
    // Every data kind is notified because the whole file changed.
    if (ChangeNotices* notices = m_database.changeNotices())
        notices->notify(DataChange::sales | DataChange::products | DataChange::clients |
                        DataChange::suppliers | DataChange::debts);
    Q_EMIT backupsChanged();
    co_return aside;
}

QCoro::Task<QString> BackupService::_replaceAtOpening(QString backupPath, QString label) {
    const QString path = _databasePath();
    const QDateTime at = Clock::instance().now();
    auto options = _options(kRestoreFailed, QStringLiteral("Le fichier endommagé n’a pas été "
                                                           "modifié."));
    auto work = [backupPath, path, label, at, options] {
        // An empty backup path means the damaged file is only moved aside, with no restore.
        if (backupPath.isEmpty()) return backup::moveAside(path, label, at);
        return backup::restoreBackup(backupPath, path, label, at, options);
    };
    QPointer<BackupService> self(this);
    const QString aside = co_await _run(std::move(work));
    // Here too the sync cursor belongs to the file being replaced.
    if (self) m_preferences.remove(prefkeys::lastSyncAt);
    co_return aside;
}

QCoro::Task<QString> BackupService::restoreDamaged(QString backupPath) {
    co_return co_await _replaceAtOpening(std::move(backupPath), QStringLiteral("damaged"));
}

// Passes an empty path, so the file is only set aside, labelled "damaged".
QCoro::Task<QString> BackupService::setDamagedAside() {
    co_return co_await _replaceAtOpening(QString(), QStringLiteral("damaged"));
}

}  // namespace zivora
