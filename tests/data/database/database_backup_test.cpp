/*
 * Tests for database_backup against real SQLite files. Copies are taken with backupInto into a
 * folder and checked with checkFile. They are listed and offered per company with listBackups and
 * newestSoundBackup, put back with restoreBackup, and thinned with keptByRotation and rotate. Most
 * tests share the DatabaseBackupTest fixture, whose env supplies the app database and a scratch
 * folder; helpers insert sales, read sale ids and raw bytes, and corrupt a table page on disk.
 * Copies are also taken while another connection keeps committing, and against three kinds of
 * write failure, each of which must leave earlier backups and the live file untouched.
 */
#include "data/database/database_backup.h"

#include "core/errors.h"
#include "data/database/app_database.h"
#include "support/full_disk_vfs.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#ifdef __linux__
#include <sys/mount.h>
#endif

namespace zivora {
namespace {

namespace backup = database_backup;
using testing::EnvTest;
using testing::FullDiskVfs;

// The strings carry no zone, so Qt reads them as local time; a malformed string yields an invalid
// QDateTime rather than an error.
QDateTime at(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// Only the id varies, so a sale's number is the one way to recognise it later; every other column
// is a fixed cash sale of 100.
void addSale(SQLite::Database& db, int n) {
    SQLite::Statement insert(
        db,
        "INSERT INTO ventes (id, type, total, montant_paye, solde_restant, "
        "date) VALUES (?, 'COMPTANT', 100, 100, 0, '2026-12-12T10:00:00.000')");
    insert.bind(1, "sale-" + std::to_string(n));
    insert.exec();
}

// Opens its own read-only connection, so it reads whatever file is at `path` as stored on disk,
// independent of the fixture's connection.
std::set<std::string> saleIds(const QString& path) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT id FROM ventes");
    std::set<std::string> out;
    while (q.executeStep()) out.insert(q.getColumn(0).getString());
    return out;
}

// If the open fails the expectation is recorded but the test goes on, and readAll on the closed
// file gives an empty array.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Sorted by name so the result can be compared directly with a sorted expected list.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Overwrites the b-tree header of the root page of `table` with garbage, as a bad
// sector or a torn write would.
void damageTablePage(const QString& path, const char* table) {
    int pageSize = 0;
    int root = 0;
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        pageSize = db.execAndGet("PRAGMA page_size").getInt();
        SQLite::Statement q(db, "SELECT rootpage FROM sqlite_master WHERE name = ?");
        q.bind(1, table);
        EXPECT_TRUE(q.executeStep());
        root = q.getColumn(0).getInt();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Pages are numbered from 1, so root page n starts at (n - 1) * pageSize; with 4096-byte
    // pages, root page 3 starts at byte 8192.
    ASSERT_TRUE(f.seek(qint64(root - 1) * pageSize));
    // Sixteen bytes are enough to cover the 8- or 12-byte b-tree page header that SQLite reads
    // first on that page.
    const QByteArray garbage(16, '\xA5');
    ASSERT_EQ(f.write(garbage), garbage.size());
}

class DatabaseBackupTest : public EnvTest {
protected:
    QString dbPath() { return env.database().getDatabaseFilePath(); }
    QString folder() { return env.path(QStringLiteral("backups")); }

    // All inserts share one transaction; ids run from `from` to from + count - 1, so addSales(300,
    // 5) adds sale-300 to sale-304.
    void addSales(int from, int count) {
        SQLite::Database& db = env.database().database();
        SQLite::Transaction tx(db);
        for (int i = from; i < from + count; ++i) addSale(db, i);
        tx.commit();
    }
};

TEST_F(DatabaseBackupTest, DamagedFileIsDetectedAndRestoredFromItsBackupKeptAside) {
    addSales(0, 300);
    const auto taken =
        backup::backupInto(env.database().database(), folder(), 7, at("2026-12-12T18:40:05"));
    // The name carries the company number and the time the backup was taken: 18:40:05 becomes
    // 184005.
    EXPECT_EQ(QFileInfo(taken.path).fileName(), "zivora_stock-company7-20261212-184005.db");
    addSales(300, 5);  // after the backup: lost with the damaged file, kept aside
    // Closing the connection leaves the file alone on disk before it is checked and damaged.
    env.database().close();
    // The file passes the quick check before the damage, so the failed check below comes from the
    // damaged page alone.
    ASSERT_TRUE(backup::checkFile(dbPath(), backup::CheckDepth::quick).sound);

    damageTablePage(dbPath(), "ventes");
    // Captured after the damage so the copy set aside can be compared byte for byte.
    const QByteArray damaged = bytesOf(dbPath());
    const auto check = backup::checkFile(dbPath(), backup::CheckDepth::quick);
    EXPECT_FALSE(check.sound);
    EXPECT_FALSE(check.problem.isEmpty());

    const auto offered = backup::newestSoundBackup(folder(), 7);
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->path, taken.path);
    EXPECT_EQ(offered->takenAt, at("2026-12-12T18:40:05"));
    EXPECT_EQ(offered->salesCount, 300);
    // Company 8 has no backups here, so nothing is offered for it.
    EXPECT_FALSE(backup::newestSoundBackup(folder(), 8))
        << "another company's backups are not offered";

    // The returned path is where the replaced file was moved; its name takes the reason and the
    // restore time.
    const QString aside = backup::restoreBackup(offered->path, dbPath(), QStringLiteral("damaged"),
                                                at("2026-12-13T08:00:00"), {});
    EXPECT_EQ(QFileInfo(aside).fileName(), "zivora_stock.damaged.20261213-080000.db");
    EXPECT_EQ(bytesOf(aside), damaged) << "the damaged file is kept as it was";
    EXPECT_TRUE(backup::checkFile(dbPath(), backup::CheckDepth::full).sound);
    // 300, not 305: the five sales added after the backup survive only in the file set aside.
    EXPECT_EQ(saleIds(dbPath()).size(), 300u);
    EXPECT_TRUE(QFileInfo::exists(offered->path)) << "the backup stays for another restore";
    // The program opens the restored file as its own and writes to it.
    addSales(1000, 1);
    // The 300 restored sales plus the one just added.
    EXPECT_EQ(env.database().database().execAndGet("SELECT COUNT(*) FROM ventes").getInt(), 301);
}

TEST_F(DatabaseBackupTest, HeaderOverwrittenIsUnsoundAndAnUnreadableBackupIsSkipped) {
    addSales(0, 10);
    const auto older =
        backup::backupInto(env.database().database(), folder(), 7, at("2026-12-10T09:00:00"));
    const auto newer =
        backup::backupInto(env.database().database(), folder(), 7, at("2026-12-11T09:00:00"));
    QFile f(newer.path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The first 100 bytes are the SQLite file header, so zeroing them removes the signature that
    // identifies the file.
    ASSERT_EQ(f.write(QByteArray(100, '\0')), 100);  // not a database any more
    f.close();
    EXPECT_FALSE(backup::checkFile(newer.path, backup::CheckDepth::quick).sound);
    // The newer backup is unreadable, so the offer falls back to the older, sound one.
    const auto offered = backup::newestSoundBackup(folder(), 7);
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->path, older.path);
    // Listed still (never deleted by a check), without a count of sales.
    const auto listed = backup::listBackups(folder(), 7);
    ASSERT_EQ(listed.size(), 2u);
    // Listed newest first, whether or not the file can be read.
    EXPECT_EQ(listed[0].path, newer.path);
    // salesCount is empty when the file cannot be read; an unreadable backup is listed but not
    // counted.
    EXPECT_FALSE(listed[0].salesCount);
    EXPECT_EQ(listed[1].salesCount, 10);
    EXPECT_GT(listed[1].sizeBytes, 0);
}

TEST_F(DatabaseBackupTest, BackupDuringStreamOfSalesHoldsEverySaleCommittedBeforeIt) {
    addSales(0, 2000);  // enough pages for many steps
    const QString path = dbPath();
    // Holds the number of the next sale the writer will add, i.e. one past the last committed id.
    std::atomic<int> committed{2000};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // The writer has its own AppDatabase connection, separate from the read-only connection
        // the backup copies from.
        AppDatabase own(path);
        SQLite::Database& db = own.database();
        for (int n = 2000; !stop; ++n) {
            SQLite::Transaction tx(db);
            addSale(db, n);
            tx.commit();
            committed = n + 1;
        }
    });
    while (committed < 2050) std::this_thread::yield();
    // Every sale numbered below `before` is committed before the copy begins, so each of them must
    // be in the copy.
    const int before = committed;
    std::set<qint64> stepsSeen;
    backup::CopyOptions options;
    // Two pages per step turns the 2000-sale file into many steps and many progress calls.
    options.pagesPerStep = 2;
    // Each step waits for more sales to commit: writers go on between steps.
    options.progress = [&](qint64 done, qint64) {
        stepsSeen.insert(done);
        // If the writer could not commit between steps, this wait would never end and the test
        // would hang rather than pass.
        const int wanted = committed + 2;
        while (committed < wanted) std::this_thread::yield();
    };
    // The backup reads through this read-only connection, not through the writer's.
    SQLite::Database reader(path.toStdString(), SQLite::OPEN_READONLY);
    const auto taken =
        backup::backupInto(reader, folder(), std::nullopt, at("2026-12-12T18:40:00"), options);
    // The writer is stopped only after the copy is finished, so it commits throughout the whole
    // backup.
    stop = true;
    writer.join();
    // More than ten distinct `done` values show the copy really was taken in many steps.
    EXPECT_GT(stepsSeen.size(), 10u);
    EXPECT_GT(committed.load(), before + 20);

    EXPECT_TRUE(backup::checkFile(taken.path, backup::CheckDepth::full).sound);
    const QString restored = env.path(QStringLiteral("restored/zivora_stock.db"));
    // The restore target sits in a fresh subfolder, so that folder is created first.
    QDir().mkpath(QFileInfo(restored).absolutePath());
    backup::restoreBackup(taken.path, restored, QStringLiteral("replaced"), at("2026-12-13T08:00"),
                          {});
    EXPECT_TRUE(backup::checkFile(restored, backup::CheckDepth::full).sound);
    const auto ids = saleIds(restored);
    // Sales committed after the copy began may or may not be in it; only those numbered below
    // `before` are required.
    for (int n = 0; n < before; ++n)
        ASSERT_TRUE(ids.contains("sale-" + std::to_string(n))) << "sale " << n << " missing";
    // The count reported by the backup matches what the restored copy actually holds.
    EXPECT_EQ(taken.salesCount, static_cast<qint64>(ids.size()));
}

// Where the failing backup goes and how it fails; empty: the case cannot run here.
struct FailingTarget {
    // An empty folder makes the test skip.
    QString folder;
    // Passed to the failing copy as CopyOptions::vfs.
    std::string vfs;
};

class FullDiskTest : public DatabaseBackupTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Undoes the tmpfs mount that prepare made, if any; the other two kinds mount nothing.
    void TearDown() override {
#ifdef __linux__
        if (!m_mounted.isEmpty()) ::umount(m_mounted.toLocal8Bit().constData());
#endif
    }

    // The folder holds one sound backup already; the next one cannot be written.
    FailingTarget prepare(const std::string& kind) {
        if (kind == "injected write failure") {
            // The injected VFS is installed under the name returned next, which the failing copy
            // then selects.
            FullDiskVfs::install(64 * 1024);
            return {folder(), "zivora_full_disk"};
        }
        if (kind == "folder under a file") {
            // A regular file takes the name the folder would need, so no folder can be created
            // beneath it.
            QFile blocker(env.path(QStringLiteral("not-a-folder")));
            EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
            return {env.path(QStringLiteral("not-a-folder/backups")), {}};
        }
        // A real file system of 640 KB: the first backup (a few hundred KB with its
        // journal) fits, the file grown by 1 MB does not.
#ifdef __linux__
        const QString small = env.path(QStringLiteral("small-disk"));
        QDir().mkpath(small);
        // Mounting usually needs privileges; on failure an empty target is returned and the test
        // skips.
        if (::mount("tmpfs", small.toLocal8Bit().constData(), "tmpfs", 0, "size=640k") != 0)
            return {};
        m_mounted = small;
        return {small, {}};
#else
        return {};
#endif
    }

    QString m_mounted;
};

TEST_P(FullDiskTest, FailedBackupIsReportedAndKeepsThePreviousOnes) {
    addSales(0, 20);
    const std::string kind = GetParam();
    const FailingTarget target = prepare(kind);
    if (target.folder.isEmpty()) GTEST_SKIP() << "no small file system can be mounted here";
    // A folder under a file can hold nothing, so the earlier backup goes to the normal folder; the
    // other kinds keep it in the failing folder.
    const QString kept = kind == "folder under a file" ? folder() : target.folder;
    const auto previous =
        backup::backupInto(env.database().database(), kept, 7, at("2026-12-11T18:00:00"));
    const QByteArray previousBytes = bytesOf(previous.path);
    // The file grows past what the disk takes: 1 MB of payment references.
    {
        SQLite::Database& db = env.database().database();
        SQLite::Transaction tx(db);
        // Twenty values of 50 KB each add about 1000 KB to the live file.
        SQLite::Statement bulky(db, "UPDATE ventes SET payment_reference = ? WHERE id = ?");
        for (int n = 0; n < 20; ++n) {
            bulky.bind(1, std::string(50 * 1024, static_cast<char>('a' + n)));
            bulky.bind(2, "sale-" + std::to_string(n));
            bulky.exec();
            // The statement is reset so it can be bound and run again for the next sale.
            bulky.reset();
        }
        tx.commit();
    }

    backup::CopyOptions options;
    options.vfs = target.vfs;
    try {
        backup::backupInto(env.database().database(), target.folder, 7, at("2026-12-12T18:00:00"),
                           options);
        // Reached only if no exception is thrown; an exception other than AppException escapes and
        // fails the test on its own.
        FAIL() << "the backup should have failed";
    } catch (const AppException& e) {
        // The folder case names the folder in native separators; the other two kinds both report a
        // full disk.
        const QString expected =
            kind == "folder under a file"
                ? QStringLiteral(
                      "Sauvegarde impossible : le dossier « %1 » n’est pas accessible "
                      "en écriture. Les sauvegardes précédentes sont conservées.")
                      .arg(QDir::toNativeSeparators(target.folder))
                : QStringLiteral(
                      "Sauvegarde impossible : le disque est plein. Les sauvegardes "
                      "précédentes sont conservées.");
        EXPECT_EQ(e.message(), expected);
    }
    // Only the earlier backup remains, with no partial copy or journal left beside it.
    EXPECT_EQ(filesIn(kept), QStringList{QFileInfo(previous.path).fileName()})
        << "no partial file is left";
    EXPECT_EQ(bytesOf(previous.path), previousBytes);
    EXPECT_TRUE(backup::checkFile(previous.path, backup::CheckDepth::full).sound);
    // The shop's own file lost nothing and still takes sales.
    addSales(10000, 1);
    // The 20 original sales plus the one just added.
    EXPECT_EQ(env.database().database().execAndGet("SELECT COUNT(*) FROM ventes").getInt(), 21);
}

// Each value is passed to prepare through GetParam.
INSTANTIATE_TEST_SUITE_P(Kinds, FullDiskTest,
                         ::testing::Values("injected write failure", "folder under a file",
                                           "small file system"));

TEST(BackupRotation, KeepsTheNewestOfSevenDaysAndOfFourWeeks) {
    struct Case {
        const char* what;
        std::vector<const char*> taken;
        std::set<std::string> kept;
    };
    std::vector<const char*> sixWeeks;
    // Static so the c_str pointers in sixWeeks stay valid while `cases` uses them; the empty check
    // builds the 42 days only once even if the test runs again.
    static std::vector<std::string> sixWeeksText;
    if (sixWeeksText.empty())
        for (QDate d(2026, 11, 1); d <= QDate(2026, 12, 12); d = d.addDays(1))
            sixWeeksText.push_back(d.toString(Qt::ISODate).toStdString() + "T18:40:00");
    for (const auto& s : sixWeeksText) sixWeeks.push_back(s.c_str());

    // Per the expected sets, the seven newest days that have a backup are kept, plus the newest
    // backup of each of the four newest weeks, with weeks starting on Monday. With six weeks of
    // daily backups, that keeps the last seven days plus the two Sundays before them. Across the
    // new year, the Monday is dropped because the Sunday of its week is newer. In the months-apart
    // case, the eighth and oldest day goes.
    const std::vector<Case> cases = {
        {"ten days in two weeks",
         {"2026-12-01T18:00:00", "2026-12-02T18:00:00", "2026-12-03T18:00:00",
          "2026-12-04T18:00:00", "2026-12-05T18:00:00", "2026-12-06T18:00:00",
          "2026-12-07T18:00:00", "2026-12-08T18:00:00", "2026-12-09T18:00:00",
          "2026-12-10T18:00:00"},
         {"2026-12-04T18:00:00", "2026-12-05T18:00:00", "2026-12-06T18:00:00",
          "2026-12-07T18:00:00", "2026-12-08T18:00:00", "2026-12-09T18:00:00",
          "2026-12-10T18:00:00"}},
        {"several a day: the newest of each",
         {"2026-12-12T08:00:00", "2026-12-12T18:40:00", "2026-12-12T12:00:00",
          "2026-12-11T09:00:00"},
         {"2026-12-12T18:40:00", "2026-12-11T09:00:00"}},
        {"six weeks of daily backups (Sunday 1 November to Saturday 12 December)",
         sixWeeks,
         {"2026-12-06T18:40:00", "2026-12-07T18:40:00", "2026-12-08T18:40:00",
          "2026-12-09T18:40:00", "2026-12-10T18:40:00", "2026-12-11T18:40:00",
          "2026-12-12T18:40:00", "2026-11-29T18:40:00", "2026-11-22T18:40:00"}},
        {"a shop open now and then: seven days spread over months",
         {"2026-06-01T10:00:00", "2026-08-03T10:00:00", "2026-10-05T10:00:00",
          "2026-10-20T10:00:00", "2026-11-02T10:00:00", "2026-11-15T10:00:00",
          "2026-12-01T10:00:00", "2026-05-01T10:00:00"},
         {"2026-06-01T10:00:00", "2026-08-03T10:00:00", "2026-10-05T10:00:00",
          "2026-10-20T10:00:00", "2026-11-02T10:00:00", "2026-11-15T10:00:00",
          "2026-12-01T10:00:00"}},
        {"a week across the new year: Monday 28 December and Sunday 3 January share it",
         {"2026-12-28T10:00:00", "2027-01-03T10:00:00", "2027-01-04T10:00:00",
          "2027-01-05T10:00:00", "2027-01-06T10:00:00", "2027-01-07T10:00:00",
          "2027-01-08T10:00:00", "2027-01-09T10:00:00", "2027-01-10T10:00:00"},
         {"2027-01-03T10:00:00", "2027-01-04T10:00:00", "2027-01-05T10:00:00",
          "2027-01-06T10:00:00", "2027-01-07T10:00:00", "2027-01-08T10:00:00",
          "2027-01-09T10:00:00", "2027-01-10T10:00:00"}},
    };
    for (const Case& c : cases) {
        std::vector<QDateTime> times;
        for (const char* t : c.taken) times.push_back(at(t));
        // One flag per input time, in input order, so unsorted input such as the several-a-day
        // case still maps back by index.
        const std::vector<bool> kept = backup::keptByRotation(times);
        std::set<std::string> got;
        for (size_t i = 0; i < times.size(); ++i)
            if (kept[i]) got.insert(c.taken[i]);
        EXPECT_EQ(got, c.kept) << c.what;
    }
}

TEST_F(DatabaseBackupTest, TheNextBackupRemovesWhatInterruptedOnesLeftAndNothingElse) {
    addSales(0, 5);
    const auto finished =
        backup::backupInto(env.database().database(), folder(), 7, at("2026-12-11T18:00:00"));
    auto touch = [&](const QString& name) {
        QFile f(QDir(folder()).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("half a copy");
    };
    // Partial copies and their journals count as leftovers for any company, and also for names
    // without a company.
    const QStringList leftovers = {
        QStringLiteral("zivora_stock-company7-20261211-190000.db.part"),
        QStringLiteral("zivora_stock-company7-20261211-190000.db.part-journal"),
        QStringLiteral("zivora_stock-20261210-180000-2.db.part"),
        QStringLiteral("zivora_stock-company8-20261210-180000.db.part"),
    };
    // These names do not fit the pattern of a partial backup, so they must survive.
    const QStringList others = {
        QStringLiteral("zivora_stock-notes.db.part"),
        QStringLiteral("zivora_stock-company7-20261211-190000.db.part.txt"),
        QStringLiteral("inventaire.db.part"),
    };
    for (const QString& name : leftovers + others) touch(name);

    const auto taken =
        backup::backupInto(env.database().database(), folder(), 7, at("2026-12-12T18:00:00"));
    // The survivors are the untouched names plus the two finished backups, sorted to match
    // filesIn.
    QStringList expected = others;
    expected << QFileInfo(finished.path).fileName() << QFileInfo(taken.path).fileName();
    expected.sort();
    EXPECT_EQ(filesIn(folder()), expected);
    // The earlier finished backup is still sound after the cleanup.
    EXPECT_TRUE(backup::checkFile(finished.path, backup::CheckDepth::full).sound);
    EXPECT_EQ(saleIds(taken.path).size(), 5u);
}

TEST_F(DatabaseBackupTest, RotationRemovesOnlyBackupsOfTheCompanyThatItDoesNotKeep) {
    QDir().mkpath(folder());
    auto touch = [&](const QString& name) {
        QFile f(QDir(folder()).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    };
    for (int day = 1; day <= 9; ++day)
        touch(backup::fileName(QDateTime(QDate(2026, 12, day), QTime(18, 0)), 7));
    // Another company's backup is older than every company-7 backup, yet rotating company 7 must
    // not remove it.
    touch(backup::fileName(QDateTime(QDate(2026, 11, 1), QTime(18, 0)), 8));
    touch(QStringLiteral("zivora_stock-notes.db"));
    // A partial copy is left alone by rotate, unlike the cleanup done by backupInto.
    touch(QStringLiteral("zivora_stock-20261101-180000.db.part"));
    const QStringList removed = backup::rotate(folder(), 7);
    // 9 days over the weeks of 30 November and 7 December: the two oldest days go.
    EXPECT_EQ(removed.size(), 2);
    // Twelve files were created; removing two leaves ten: seven company-7 days, plus the other
    // company's backup, the notes file and the partial copy.
    EXPECT_EQ(filesIn(folder()).size(), 10);
    for (const QString& name : {QStringLiteral("zivora_stock-company7-20261201-180000.db"),
                                QStringLiteral("zivora_stock-company7-20261202-180000.db")})
        EXPECT_FALSE(filesIn(folder()).contains(name)) << name.toStdString();
}

}  // namespace
}  // namespace zivora
