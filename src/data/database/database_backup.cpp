/*
 * Copies a SQLite database into dated backup files and restores it from them, with the file
 * handling around both. A copy is written page by page through SQLite's online backup into a
 * ".part" file, fully checked, then renamed to its final name, so that name only ever holds a
 * whole, sound copy; any failure removes the part and throws AppException worded from CopyOptions.
 * Backup names carry the time and optionally a company, and listing, rotation and the search for
 * the newest sound copy all read them through parseName. A restore stages the copy beside the
 * database, moves the current file and its side files aside, then renames the staged file in. A
 * clean-close mark records the file's size and time so that a later check can tell whether the
 * file was left untouched since.
 */
#include "data/database/database_backup.h"

#include "core/errors.h"
#include "core/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <set>
#include <system_error>
#include <thread>

namespace zivora::database_backup {

namespace {

// Every backup name starts with this stem; nameRule and backupFiles depend on it.
constexpr const char* kStem = "zivora_stock";
// Added to a target while it is being written; only a finished, checked copy loses it, through a
// rename.
constexpr const char* kPartSuffix = ".part";
// The file itself (empty suffix) and SQLite's side files; loops over this list move or delete a
// database as a whole.
constexpr std::array<const char*, 4> kCompanions = {"", "-journal", "-wal", "-shm"};
// The mark is a file named after the database with this added.
constexpr const char* kCleanCloseSuffix = "-closed";
// First line of the mark; closedCleanly accepts nothing else there.
constexpr const char* kCleanCloseTag = "zivora-clean-close 1";

// Goes through UTF-16 so that a path with non-ASCII characters reaches std::filesystem intact.
std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

// A plain rename (never Qt's copy-then-delete fallback): atomic within a folder.
bool renameFile(const QString& from, const QString& to, QString* why = nullptr) {
    std::error_code ec;
    // The error_code overload: a failed rename comes back through the return value and is never
    // thrown.
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    if (ec && why) *why = QString::fromLocal8Bit(ec.message().c_str());
    return !ec;
}

// Files that are not there are skipped, so this serves both for a whole copy and for a
// half-written one.
void removeWithCompanions(const QString& path) {
    for (const char* suffix : kCompanions) QFile::remove(path + QLatin1String(suffix));
}

QString nativePath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Why a copy failed, from SQLite's primary result code.
QString reasonOf(int code, const QString& folder, const char* sqliteMessage) {
    const QString detail = QString::fromUtf8(sqliteMessage ? sqliteMessage : "");
    // Masking with 0xff turns an extended result code into its primary one, so that
    // SQLITE_IOERR_WRITE is reported as SQLITE_IOERR.
    switch (code & 0xff) {
        case SQLITE_FULL:
            return QStringLiteral("le disque est plein");
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return QStringLiteral("le dossier « %1 » n’est pas accessible en écriture")
                .arg(nativePath(folder));
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return QStringLiteral("la base de données d’origine est endommagée");
        case SQLITE_IOERR:
            return QStringLiteral("erreur d’écriture sur le disque (%1)").arg(detail);
        default:
            return QStringLiteral("erreur de la base de données (%1)").arg(detail);
    }
}

// Builds "failure : reason." followed by " kept" when the options give one, and throws it; e.g.
// failure F, reason R and kept K give "F : R. K".
[[noreturn]] void fail(const CopyOptions& options, const QString& reason) {
    QString message = options.failure + QStringLiteral(" : ") + reason + QLatin1Char('.');
    if (!options.kept.isEmpty()) message += QLatin1Char(' ') + options.kept;
    throw AppException(message);
}

// The first line SQLite's check reported, or nothing when it said "ok".
QString firstProblem(SQLite::Database& db, CheckDepth depth) {
    // The argument 1 limits the check's report to one line, so the answer is a single row.
    const char* pragma =
        depth == CheckDepth::quick ? "PRAGMA quick_check(1)" : "PRAGMA integrity_check(1)";
    SQLite::Statement check(db, pragma);
    // A check that returns no row at all is reported as a problem, not as sound.
    if (!check.executeStep()) return QStringLiteral("aucune réponse du contrôle");
    const QString answer = QString::fromStdString(check.getColumn(0).getString());
    return answer == QLatin1String("ok") ? QString() : answer;
}

// Only corruption and not-a-database count as damage; a locked or unreadable file is no verdict on
// its content.
bool isDamageCode(int code) {
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

QRegularExpression nameRule() {
    // Group 1 is the optional company number, 2 the date, 3 the time; the optional "-n" after the
    // time tells apart copies taken in the same second. Compiled once and shared.
    static const QRegularExpression rule(
        QStringLiteral("^zivora_stock-(?:company(\\d+)-)?(\\d{8})-(\\d{6})(?:-\\d+)?\\.db$"));
    return rule;
}

// Keeps the snapshot of `db` from the first step to the last: in WAL mode the copy
// is the file as it was when it began, and writers on other connections go on.
class ReadSnapshot {
public:
    explicit ReadSnapshot(SQLite::Database& db) : m_db(db) {
        // Autocommit 0 means a transaction is already open on this connection; the copy then reads
        // inside it and this object ends nothing.
        if (sqlite3_get_autocommit(db.getHandle()) == 0) return;  // the caller's own
        // BEGIN is deferred in SQLite and takes no snapshot by itself; the read of sqlite_master
        // that follows is what fixes the state the copy will see.
        db.exec("BEGIN");
        m_began = true;
        (void)db.execAndGet("SELECT COUNT(*) FROM sqlite_master").getInt();
    }
    // Ends only a transaction this object began; a failed COMMIT is logged, not thrown, because a
    // destructor must not throw.
    ~ReadSnapshot() {
        if (!m_began) return;
        try {
            m_db.exec("COMMIT");
        } catch (const std::exception& e) {
            qCWarning(lcData) << "ending the backup's read failed:" << errorText(e);
        }
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    SQLite::Database& m_db;
    bool m_began = false;
};

// Writes the pages of `source` into the new file `part`; throws with the reason.
void writePages(SQLite::Database& source, const QString& part, const QString& folder,
                const CopyOptions& options) {
    // Opened through options.vfs, which chooses the VFS the part is written with.
    std::unique_ptr<SQLite::Database> copy;
    try {
        copy = std::make_unique<SQLite::Database>(
            part.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0, options.vfs);
    } catch (const SQLite::Exception& e) {
        fail(options, reasonOf(e.getErrorCode(), folder, e.what()));
    }
    // Taken after the part is open and held until writePages returns, so every step copies the
    // same state of the source.
    const ReadSnapshot snapshot(source);
    sqlite3_backup* backup =
        sqlite3_backup_init(copy->getHandle(), "main", source.getHandle(), "main");
    if (!backup)
        fail(options, reasonOf(sqlite3_errcode(copy->getHandle()), folder,
                               sqlite3_errmsg(copy->getHandle())));
    // At least one page per step, even when the options give 0 or less; between steps progress is
    // reported and other connections may run.
    const int step = std::max(1, options.pagesPerStep);
    int rc = SQLITE_OK;
    int busyTries = 0;
    while (true) {
        rc = sqlite3_backup_step(backup, step);
        if (rc == SQLITE_OK || rc == SQLITE_DONE) {
            busyTries = 0;
            if (options.progress) {
                const qint64 total = sqlite3_backup_pagecount(backup);
                // progress receives (pages done, pages in all); e.g. 1000 pages with 250 remaining
                // reports (750, 1000).
                options.progress(total - sqlite3_backup_remaining(backup), total);
            }
            if (rc == SQLITE_DONE) break;
            continue;
        }
        // Another writer held the copy's lock for a moment (never ours to hold long).
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && ++busyTries < 500) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // Any other code ends the loop with rc holding it.
        break;
    }
    // Called on every path so the backup object is released; its own result is looked at only
    // after the step's.
    const int finished = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        // The step's own code says more than the copy's connection (a damaged source).
        const char* message = sqlite3_errstr(rc);
        fail(options, reasonOf(rc, folder, message));
    }
    if (finished != SQLITE_OK)
        fail(options, reasonOf(finished, folder, sqlite3_errmsg(copy->getHandle())));
    try {
        // A rollback-journal file: it opens read-only later without companions.
        copy->exec("PRAGMA journal_mode = DELETE");
    } catch (const SQLite::Exception& e) {
        fail(options, reasonOf(e.getErrorCode(), folder, e.what()));
    }
    // Closes the part before the caller checks and renames it.
    copy.reset();
}

// Backups of `company` in `folder`, newest first: nullopt selects only names without a company, a
// number only names carrying it, and names that do not parse are ignored.
std::vector<std::pair<QString, BackupName>> backupFiles(const QString& folder,
                                                        std::optional<qint64> company) {
    std::vector<std::pair<QString, BackupName>> out;
    const QDir dir(folder);
    if (!dir.exists()) return out;
    // The glob is coarse; parseName decides what counts as a backup.
    const QStringList names = dir.entryList({QStringLiteral("%1-*.db").arg(kStem)}, QDir::Files);
    for (const QString& name : names) {
        const auto parsed = parseName(name);
        if (!parsed || parsed->company != company) continue;
        out.emplace_back(dir.filePath(name), *parsed);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.second.takenAt != b.second.takenAt) return a.second.takenAt > b.second.takenAt;
        return a.first > b.first;  // "-2" after its first of the same second
    });
    return out;
}

// Rows in ventes of a backup, or nothing, logged, when the file cannot be opened or read.
std::optional<qint64> salesIn(const QString& path) {
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        return db.execAndGet("SELECT COUNT(*) FROM ventes").getInt64();
    } catch (const std::exception& e) {
        qCWarning(lcData).noquote() << "reading the backup" << path << "failed:" << errorText(e);
        return std::nullopt;
    }
}

// Size and modification time (the file system's own ticks) of a file; nothing
// when it cannot be read.
std::optional<std::pair<qint64, qint64>> fileStamp(const QString& path) {
    std::error_code ec;
    const auto p = fsPath(path);
    const auto size = std::filesystem::file_size(p, ec);
    if (ec) return std::nullopt;
    const auto time = std::filesystem::last_write_time(p, ec);
    if (ec) return std::nullopt;
    // The ticks are the file clock's raw count, only ever compared with values from this same
    // function.
    return std::pair<qint64, qint64>{static_cast<qint64>(size),
                                     static_cast<qint64>(time.time_since_epoch().count())};
}

// A companion with content beside the file: the last writer did not fold it back.
bool pendingLog(const QString& path) {
    // Only -wal and -journal carry writes; an empty one holds nothing to fold back.
    for (const char* suffix : {"-wal", "-journal"}) {
        const QFileInfo log(path + QLatin1String(suffix));
        if (log.exists() && log.size() > 0) return true;
    }
    return false;
}

// Reads `count` bytes as an unsigned big-endian number, the byte order of SQLite's header; e.g.
// 0x10 0x00 gives 4096.
quint32 bigEndian(const unsigned char* bytes, int count) {
    quint32 value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

void copyDatabase(SQLite::Database& source, const QString& target, const CopyOptions& options) {
    const QString folder = QFileInfo(target).absolutePath();
    // The folder is created if missing; failing that, the copy stops before anything is written.
    if (!QDir().mkpath(folder))
        fail(options, QStringLiteral("le dossier « %1 » n’est pas accessible en écriture")
                          .arg(nativePath(folder)));
    // An existing target is never overwritten.
    if (QFileInfo::exists(target))
        fail(options, QStringLiteral("le fichier « %1 » existe déjà").arg(nativePath(target)));
    const QString part = target + QLatin1String(kPartSuffix);
    // Only ever ours: a copy cut short by a crash under the same second's name.
    removeWithCompanions(part);
    try {
        writePages(source, part, folder, options);
        // A full integrity check of the written part, not of the source, so a damaged copy never
        // gets a backup's name.
        const FileCheck check = checkFile(part, CheckDepth::full);
        if (!check.sound)
            fail(options, QStringLiteral("la copie écrite est endommagée (%1)").arg(check.problem));
        QString why;
        // Only now does the copy take its final name; a crash before this leaves at most a ".part"
        // that removeLeftoverParts recognises.
        if (!renameFile(part, target, &why))
            fail(options, QStringLiteral("la copie n’a pas pu être renommée (%1)").arg(why));
    } catch (const AppException& e) {
        removeWithCompanions(part);
        qCWarning(lcData).noquote() << "copy to" << target << "failed:" << e.message();
        throw;
    } catch (const std::exception& e) {
        removeWithCompanions(part);
        qCWarning(lcData).noquote() << "copy to" << target << "failed:" << errorText(e);
        fail(options, QStringLiteral("erreur inattendue (%1)").arg(errorText(e)));
    }
}

void copyDatabaseFile(const QString& sourcePath, const QString& target,
                      const CopyOptions& options) {
    std::unique_ptr<SQLite::Database> source;
    try {
        // Read-only, so the copy never writes to the source; the busy timeout of 5000 ms lets it
        // wait up to five seconds for a lock.
        source =
            std::make_unique<SQLite::Database>(sourcePath.toStdString(), SQLite::OPEN_READONLY);
        source->setBusyTimeout(5000);
    } catch (const SQLite::Exception& e) {
        fail(options, QStringLiteral("le fichier « %1 » ne peut pas être lu (%2)")
                          .arg(nativePath(sourcePath), QString::fromUtf8(e.what())));
    }
    copyDatabase(*source, target, options);
}

FileCheck checkFile(const QString& path, CheckDepth depth) {
    // A missing file is an AppException, not a verdict of damage.
    if (!QFileInfo::exists(path))
        throw AppException(
            QStringLiteral("Le fichier « %1 » est introuvable.").arg(nativePath(path)));
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        db.setBusyTimeout(5000);
        // The check of indexes against their tables reads the same pages again and
        // again: through the default 2 MB cache a 5.7 GB file went through the kernel
        // some 40 times, and the interface thread waited for a core meanwhile.
        db.exec("PRAGMA cache_size = -65536");
        const QString problem = firstProblem(db, depth);
        return FileCheck{problem.isEmpty(), problem};
    } catch (const SQLite::Exception& e) {
        // A file SQLite calls damaged or not a database is reported unsound with SQLite's message;
        // any other error propagates.
        if (isDamageCode(e.getErrorCode())) return FileCheck{false, QString::fromUtf8(e.what())};
        throw;
    }
}

QString cleanCloseMarkPath(const QString& path) {
    // e.g. "zivora_stock.db" gets "zivora_stock.db-closed".
    return path + QLatin1String(kCleanCloseSuffix);
}

// Writes the tag line, then "size ticks" of the file. Nothing is recorded when the file cannot be
// stamped or a -wal or -journal still holds content, so a mark only describes a file complete by
// itself; every failure is logged or ignored, never thrown.
void recordCleanClose(const QString& path) noexcept {
    try {
        const auto stamp = fileStamp(path);
        if (!stamp || pendingLog(path)) return;
        // QSaveFile writes elsewhere and renames on commit, so a reader never sees half a mark.
        QSaveFile mark(cleanCloseMarkPath(path));
        if (!mark.open(QIODevice::WriteOnly)) return;
        mark.write(QStringLiteral("%1\n%2 %3\n")
                       .arg(QLatin1String(kCleanCloseTag))
                       .arg(stamp->first)
                       .arg(stamp->second)
                       .toLatin1());
        if (!mark.commit())
            qCWarning(lcData).noquote() << "the clean close of" << path << "was not recorded";
    } catch (const std::exception& e) {
        qCWarning(lcData).noquote() << "recording the clean close failed:" << errorText(e);
    }
}

void forgetCleanClose(const QString& path) noexcept {
    const QString mark = cleanCloseMarkPath(path);
    if (QFile::exists(mark) && !QFile::remove(mark))
        qCWarning(lcData).noquote() << "the clean-close mark" << mark << "could not be removed";
}

// Judges the file only by its 100-byte SQLite header against its size; no page is read.
bool headerLooksSound(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray header = file.read(100);
    // The header starts with "SQLite format 3" and its terminating zero, 16 bytes in all, hence
    // the explicit length.
    if (header.size() != 100 || !header.startsWith(QByteArray("SQLite format 3", 16))) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(header.constData());
    // Page size at offset 16; in SQLite's format the stored value 1 stands for 65536, which two
    // bytes cannot hold.
    quint32 pageSize = bigEndian(bytes + 16, 2);
    if (pageSize == 1) pageSize = 65536;
    // A power of two from 512 to 65536; x & (x - 1) is 0 only for powers of two.
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) return false;
    // The page count in the header is only valid when its change counter matches.
    const quint32 changes = bigEndian(bytes + 24, 4);
    // Offset 24 is the change counter, 92 the counter value the page count at 28 was written for.
    const quint32 validFor = bigEndian(bytes + 92, 4);
    const quint32 pages = bigEndian(bytes + 28, 4);
    if (changes != validFor || pages == 0) return false;
    // A whole file is exactly pages × page size: e.g. 100 pages of 4096 bytes must make 409600
    // bytes, so a file cut short or grown since fails.
    return qint64(pages) * pageSize == file.size();
}

// True only when the mark is well formed, its size and ticks equal the file's current ones, no log
// holds content and the header agrees with the size; any change to the file after recordCleanClose
// breaks the match.
bool closedCleanly(const QString& path) {
    QFile mark(cleanCloseMarkPath(path));
    if (!mark.open(QIODevice::ReadOnly)) return false;
    // Reads at most 256 bytes, enough for the two lines recordCleanClose writes.
    const QList<QByteArray> lines = mark.read(256).split('\n');
    if (lines.size() < 2 || lines[0] != kCleanCloseTag) return false;
    const QList<QByteArray> fields = lines[1].split(' ');
    if (fields.size() != 2) return false;
    bool sizeOk = false;
    bool timeOk = false;
    const qint64 size = fields[0].toLongLong(&sizeOk);
    const qint64 time = fields[1].toLongLong(&timeOk);
    const auto stamp = fileStamp(path);
    if (!sizeOk || !timeOk || !stamp || stamp->first != size || stamp->second != time) return false;
    return !pendingLog(path) && headerLooksSound(path);
}

// Throws when the file cannot be opened; waits up to five seconds for a lock.
int storedSchemaVersion(const QString& path) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    db.setBusyTimeout(5000);
    return db.execAndGet("PRAGMA user_version").getInt();
}

// e.g. company 7 gives "zivora_stock-company7-<yyyyMMdd-HHmmss>.db", no company
// "zivora_stock-<yyyyMMdd-HHmmss>.db"; parseName reads these names back.
QString fileName(const QDateTime& takenAt, std::optional<qint64> company) {
    const QString stamp = takenAt.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (company) return QStringLiteral("%1-company%2-%3.db").arg(kStem).arg(*company).arg(stamp);
    return QStringLiteral("%1-%2.db").arg(kStem, stamp);
}

// A date that fits the pattern but not the calendar, such as month 13, gives nothing; a "-n"
// suffix is accepted but not kept.
std::optional<BackupName> parseName(const QString& name) {
    const auto match = nameRule().match(name);
    if (!match.hasMatch()) return std::nullopt;
    const QDateTime at = QDateTime::fromString(match.captured(2) + match.captured(3),
                                               QStringLiteral("yyyyMMddHHmmss"));
    if (!at.isValid()) return std::nullopt;
    BackupName out{at, std::nullopt};
    // An absent company group leaves the company empty, so the name belongs to no company.
    if (match.hasCaptured(1) && !match.captured(1).isEmpty()) {
        bool ok = false;
        const qint64 company = match.captured(1).toLongLong(&ok);
        if (!ok) return std::nullopt;
        out.company = company;
    }
    return out;
}

std::vector<BackupInfo> listBackups(const QString& folder, std::optional<qint64> company) {
    std::vector<BackupInfo> out;
    for (const auto& [path, name] : backupFiles(folder, company)) {
        out.push_back(
            BackupInfo{path, name.takenAt, name.company, QFileInfo(path).size(), salesIn(path)});
    }
    return out;
}

// Judged by the name alone; the file is not opened or checked.
std::optional<QDateTime> newestBackupTime(const QString& folder, std::optional<qint64> company) {
    const auto files = backupFiles(folder, company);
    if (files.empty()) return std::nullopt;
    return files.front().second.takenAt;
}

// Takes times in any order and answers, in that same order, whether each backup stays. Walking
// newest first, a backup stays if it is the first seen of its day while fewer than kDailyKept days
// are held, or the first of its ISO week while fewer than kWeeklyKept weeks are held; e.g. of two
// backups on one day only the later can be kept for that day.
std::vector<bool> keptByRotation(const std::vector<QDateTime>& takenAt) {
    std::vector<size_t> order(takenAt.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Stable, so equal times keep their input order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return takenAt[a] > takenAt[b]; });
    std::vector<bool> kept(takenAt.size(), false);
    std::set<QDate> days;
    std::set<int> weeks;
    for (const size_t i : order) {
        const QDate day = takenAt[i].date();
        if (!days.contains(day) && days.size() < static_cast<size_t>(kDailyKept)) {
            days.insert(day);
            kept[i] = true;
        }
        int year = 0;
        const int week = day.weekNumber(&year);
        // Week-year × 100 + week: weeks run to 53, so two weeks of different years never share a
        // key, and the week-year keeps early January days in the week they belong to.
        const int key = year * 100 + week;
        if (!weeks.contains(key) && weeks.size() < static_cast<size_t>(kWeeklyKept)) {
            weeks.insert(key);
            kept[i] = true;
        }
    }
    return kept;
}

// Deletes each backup of `company` that keptByRotation drops and returns their paths; a file that
// cannot be deleted is logged and left.
QStringList rotate(const QString& folder, std::optional<qint64> company) {
    const auto files = backupFiles(folder, company);
    std::vector<QDateTime> times;
    times.reserve(files.size());
    for (const auto& file : files) times.push_back(file.second.takenAt);
    const std::vector<bool> kept = keptByRotation(times);
    QStringList removed;
    for (size_t i = 0; i < files.size(); ++i) {
        if (kept[i]) continue;
        if (QFile::remove(files[i].first))
            removed << files[i].first;
        else
            qCWarning(lcData).noquote() << "removing the old backup" << files[i].first << "failed";
    }
    return removed;
}

QStringList removeLeftoverParts(const QString& folder) {
    QStringList removed;
    const QDir dir(folder);
    if (!dir.exists()) return removed;
    const QStringList names =
        dir.entryList({QStringLiteral("%1-*.db%2*").arg(kStem, kPartSuffix)}, QDir::Files);
    for (const QString& name : names) {
        // Only a backup's own name plus ".part" and its journal: nothing else is ours.
        QString stem = name;
        for (const char* suffix : kCompanions)
            if (*suffix && stem.endsWith(QLatin1String(suffix))) stem.chop(int(strlen(suffix)));
        if (!stem.endsWith(QLatin1String(kPartSuffix))) continue;
        // What remains before ".part" must be a backup's own name; anything else matching the glob
        // is left alone.
        if (!parseName(stem.chopped(int(strlen(kPartSuffix))))) continue;
        const QString path = dir.filePath(name);
        if (QFile::remove(path))
            removed << path;
        else
            qCWarning(lcData).noquote() << "removing the unfinished backup" << path << "failed";
    }
    return removed;
}

BackupInfo backupInto(SQLite::Database& source, const QString& folder,
                      std::optional<qint64> company, const QDateTime& takenAt,
                      const CopyOptions& options) {
    // A copy cut short by a crash or a power cut is of no use to anyone.
    removeLeftoverParts(folder);
    const QDir dir(folder);
    const QString base = fileName(takenAt, company);
    QString target = dir.filePath(base);
    // When the second's name is taken, "-2", "-3" and so on go before ".db" until a free name is
    // found.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = dir.filePath(base.chopped(3) + QStringLiteral("-%1.db").arg(n));
    copyDatabase(source, target, options);
    // Sales counted on the copy: what a restore of it would bring back.
    BackupInfo info{target, parseName(QFileInfo(target).fileName())->takenAt, company,
                    QFileInfo(target).size(), salesIn(target)};
    // Rotation runs once the new copy exists, so it is among the backups rotation weighs.
    rotate(folder, company);
    return info;
}

// Tries backups newest first with SQLite's quick check; the first that passes is returned, damaged
// or unreadable ones are logged and passed over, and nothing comes back when none passes.
std::optional<BackupInfo> newestSoundBackup(const QString& folder, std::optional<qint64> company) {
    for (const auto& [path, name] : backupFiles(folder, company)) {
        try {
            if (!checkFile(path, CheckDepth::quick).sound) {
                qCWarning(lcData).noquote() << "the backup" << path << "is damaged";
                continue;
            }
        } catch (const std::exception& e) {
            qCWarning(lcData).noquote()
                << "checking the backup" << path << "failed:" << errorText(e);
            continue;
        }
        return BackupInfo{path, name.takenAt, name.company, QFileInfo(path).size(), salesIn(path)};
    }
    return std::nullopt;
}

// e.g. "zivora_stock.db" with label "company7" becomes
// "zivora_stock.company7.<yyyyMMdd-HHmmss>.db" in the same folder, or "….-2.db" and on while that
// name or any of its side files exists.
QString moveAside(const QString& path, const QString& label, const QDateTime& at) {
    const QFileInfo info(path);
    const QString base = info.dir().filePath(
        QStringLiteral("%1.%2.%3")
            .arg(info.completeBaseName(), label, at.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    auto taken = [](const QString& candidate) {
        for (const char* suffix : kCompanions)
            if (QFileInfo::exists(candidate + QLatin1String(suffix))) return true;
        return false;
    };
    QString target = base + QStringLiteral(".db");
    for (int n = 2; taken(target); ++n) target = base + QStringLiteral("-%1.db").arg(n);
    QStringList moved;
    // Each existing file moves under the target with its own suffix; if one rename fails, those
    // already moved go back before the AppException, so the database is not left split between two
    // names.
    for (const char* suffix : kCompanions) {
        const QString from = path + QLatin1String(suffix);
        if (!QFileInfo::exists(from)) continue;
        QString why;
        if (!renameFile(from, target + QLatin1String(suffix), &why)) {
            for (const QString& done : moved) renameFile(target + done, path + done);
            throw AppException(
                QStringLiteral("Impossible de mettre de côté le fichier « %1 » (%2).")
                    .arg(nativePath(from), why));
        }
        moved << QLatin1String(suffix);
    }
    // The mark described the file at its old place and would be wrong for whatever comes there
    // next.
    forgetCleanClose(path);
    return target;
}

QString stageRestore(const QString& backupPath, const QString& databasePath,
                     const CopyOptions& options) {
    // Beside the database, so that putting it in place is a rename within one folder.
    const QString staged = databasePath + QStringLiteral(".restore");
    // A staging file left by an earlier attempt is removed first, since copyDatabase refuses an
    // existing target.
    removeWithCompanions(staged);
    // Through copyDatabase, so the staged copy is fully checked before it has its name.
    copyDatabaseFile(backupPath, staged, options);
    return staged;
}

void dropStaged(const QString& staged) {
    removeWithCompanions(staged);
}

// Returns where the old file went, or an empty string when neither the file nor a side file
// existed at `databasePath`.
QString putInPlace(const QString& staged, const QString& databasePath, const QString& asideLabel,
                   const QDateTime& at, const CopyOptions& options) {
    QString aside;
    bool hadFile = false;
    for (const char* suffix : kCompanions)
        hadFile = hadFile || QFileInfo::exists(databasePath + QLatin1String(suffix));
    if (hadFile) aside = moveAside(databasePath, asideLabel, at);
    QString why;
    // On failure the old files go back under their own names before fail() throws; the staged copy
    // is left to the caller.
    if (!renameFile(staged, databasePath, &why)) {
        if (!aside.isEmpty())
            for (const char* suffix : kCompanions)
                if (QFileInfo::exists(aside + QLatin1String(suffix)))
                    renameFile(aside + QLatin1String(suffix), databasePath + QLatin1String(suffix));
        fail(options,
             QStringLiteral("la copie n’a pas pu prendre la place du fichier (%1)").arg(why));
    }
    // The file now in place has no clean-close record of its own; a mark left from before would
    // describe another file.
    forgetCleanClose(databasePath);
    return aside;
}

QString restoreBackup(const QString& backupPath, const QString& databasePath,
                      const QString& asideLabel, const QDateTime& at, const CopyOptions& options) {
    const QString staged = stageRestore(backupPath, databasePath, options);
    // Any failure after staging, fail()'s AppException included, removes the staged copy before
    // rethrowing; a failure while staging leaves none, since copyDatabase removes its own part.
    try {
        return putInPlace(staged, databasePath, asideLabel, at, options);
    } catch (...) {
        dropStaged(staged);
        throw;
    }
}

}  // namespace zivora::database_backup
