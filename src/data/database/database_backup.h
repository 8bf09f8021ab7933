#pragma once

// Copies of the shop's file, made with SQLite's online backup API while the file is
// in use, and the checks that decide whether a file (the live one or a copy) can be
// trusted.
//
// A copy is written under a temporary name beside its target, read back whole with
// PRAGMA integrity_check, and only then renamed to its final name: a file with a
// backup's name is always a complete, sound copy. A failure removes the temporary
// file and touches nothing else.
//
// Backups are named after the local time they were taken (and the company whose
// data they hold, when known): zivora_stock-20261212-184005.db,
// zivora_stock-company7-20261212-184005.db. Nothing here deletes a file other than
// its own temporary one, except `rotate`, which removes only files with a backup's
// name.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace zivora::database_backup {

// What a backup's file name says.
struct BackupName {
    QDateTime takenAt;  // local time, to the second
    std::optional<qint64> company;
};

// One backup found in the folder.
struct BackupInfo {
    QString path;
    QDateTime takenAt;
    std::optional<qint64> company;
    qint64 sizeBytes = 0;
    std::optional<qint64> salesCount;  // absent when the copy could not be read
};

// Pages copied so far and in all.
using Progress = std::function<void(qint64 pagesDone, qint64 pagesTotal)>;

struct CopyOptions {
    // Pages copied per step; the source's snapshot is held across steps (WAL: writers
    // go on meanwhile), the progress is reported after each.
    int pagesPerStep = 256;
    Progress progress;
    // The copy's SQLite VFS; empty: the default one. Tests inject write failures.
    std::string vfs;
    // First words of a failure's message ("Sauvegarde impossible") and the sentence
    // after its reason (what was kept); both in French.
    QString failure = QStringLiteral("Sauvegarde impossible");
    QString kept = QStringLiteral("Les sauvegardes précédentes sont conservées.");
};

// Copies the "main" database of `source` to `target` (which must not exist): aside,
// checked, renamed. Throws AppException with a French sentence (full disk, folder
// not writable, damaged source or copy); then nothing is left at `target` or beside it.
void copyDatabase(SQLite::Database& source, const QString& target, const CopyOptions& options = {});
// The same from a file, through a read-only connection of its own.
void copyDatabaseFile(const QString& sourcePath, const QString& target,
                      const CopyOptions& options = {});

// The outcome of a check: sound, or the first problem SQLite reported.
struct FileCheck {
    bool sound = true;
    QString problem;
};

enum class CheckDepth { quick, full };

// PRAGMA quick_check (structure) or integrity_check (also indexes against their
// tables) on `path`, opened read-only. A file SQLite refuses as damaged or as not a
// database is unsound; any other failure (missing, locked) throws.
FileCheck checkFile(const QString& path, CheckDepth depth);

// A clean close of the shop's file, remembered beside it ("zivora_stock.db-closed")
// with the file's size and modification time once the write-ahead log was folded
// back. The opening skips the long quick check of a file that was closed cleanly
// and has not changed since; after a crash (the mark is removed when the file is
// opened for writing), or when anything changed the file, the full check runs.
QString cleanCloseMarkPath(const QString& path);
// Both never throw: a mark that cannot be written only costs a check at the next start.
void recordCleanClose(const QString& path) noexcept;
void forgetCleanClose(const QString& path) noexcept;
// Whether the file at `path` is as its last clean close left it: the mark matches
// its size and modification time, no log waits beside it, and page 1 says what a
// database of that size says (SQLite's header, page size and page count).
bool closedCleanly(const QString& path);
// The header check alone: the first 100 bytes of a SQLite file whose page size and
// page count agree with the file's size.
bool headerLooksSound(const QString& path);

// PRAGMA user_version of the file at `path`, opened read-only.
int storedSchemaVersion(const QString& path);

QString fileName(const QDateTime& takenAt, std::optional<qint64> company);
std::optional<BackupName> parseName(const QString& fileName);

// The backups of `company` in `folder` (only those without a company when absent),
// newest first, each with its size and the number of sales it holds.
std::vector<BackupInfo> listBackups(const QString& folder, std::optional<qint64> company);

// When the newest backup of `company` in `folder` was taken (from the names only).
std::optional<QDateTime> newestBackupTime(const QString& folder, std::optional<qint64> company);

// The rotation rule on the times backups were taken (any order): whether each is
// kept. Kept: the newest backup of each of the 7 most recent days that have one,
// and the newest of each of the 4 most recent weeks (Monday to Sunday) that have one.
std::vector<bool> keptByRotation(const std::vector<QDateTime>& takenAt);
inline constexpr int kDailyKept = 7;
inline constexpr int kWeeklyKept = 4;

// Removes the backups of `company` in `folder` that the rule does not keep; returns
// the removed paths. A file that cannot be removed is left and logged.
QStringList rotate(const QString& folder, std::optional<qint64> company);

// Removes what interrupted backups left in `folder`: files named as a backup followed
// by ".part" (with their journal). A finished backup never ends in ".part". Returns
// the removed paths.
QStringList removeLeftoverParts(const QString& folder);

// Backs up `source` into `folder` (made when missing) under the name of `takenAt`,
// then rotates the folder; what interrupted backups left is removed first. Returns the new backup.
BackupInfo backupInto(SQLite::Database& source, const QString& folder,
                      std::optional<qint64> company, const QDateTime& takenAt,
                      const CopyOptions& options = {});

// The newest backup of `company` in `folder` that passes a quick check.
std::optional<BackupInfo> newestSoundBackup(const QString& folder, std::optional<qint64> company);

// Moves the database file at `path` with its -wal, -shm and -journal companions
// aside in its folder, as "zivora_stock.<label>.20261212-184005.db" (a number added
// when taken). Nothing is removed. Returns the new path; throws AppException when
// the file cannot be moved (what moved is moved back).
QString moveAside(const QString& path, const QString& label, const QDateTime& at);

// The two halves of a restore, so that the long one runs while the program still
// uses its file. `stageRestore` copies the backup beside the database and checks
// it (a failure leaves nothing); returns the staged copy. `putInPlace`, quick, needs
// the database closed by every connection of this program: it moves the current
// file aside under `asideLabel`, then gives the staged copy its name; returns where
// the current file went (empty when there was none). A failure moves it back.
QString stageRestore(const QString& backupPath, const QString& databasePath,
                     const CopyOptions& options);
QString putInPlace(const QString& staged, const QString& databasePath, const QString& asideLabel,
                   const QDateTime& at, const CopyOptions& options);
// Removes a staged copy that will not be used.
void dropStaged(const QString& staged);

// Both halves: puts the backup at `backupPath` in place of the database at `databasePath`, which
// must be closed by every connection of this program: the backup is copied beside
// it and checked first (a failure changes nothing), then the current file is moved
// aside under `asideLabel`, then the copy takes its name. Returns where the current
// file went (empty when there was none).
QString restoreBackup(const QString& backupPath, const QString& databasePath,
                      const QString& asideLabel, const QDateTime& at, const CopyOptions& options);

}  // namespace zivora::database_backup
