// The backup service writes its copies on its own worker while the interface's
// connection keeps writing, takes the day's backup once, and replaces the file
// with a backup while keeping the replaced one aside.
#include "services/backup_service.h"

#include "core/app_paths.h"
#include "core/errors.h"
#include "data/database/app_database.h"
#include "data/database/change_notices.h"
#include "data/database/sql.h"
#include "data/database/worker_file_use.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "modules/import/worker_import_backend.h"
#include "services/read_worker.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

namespace zivora::testing {
namespace {

// Every test starts at a pinned clock time with the local database marked as company 7, so backup
// names carry "company7" and that second.
class BackupServiceTest : public EnvTest {
protected:
    void SetUp() override {
        env.pinClock(QStringLiteral("2026-12-12T18:40:00"));
        env.preferences().setInt(prefkeys::localSqliteCompanyId, 7);
    }

    // Inserts a sale directly; is_synced 0 marks it unsent, which the restore test looks for in
    // the file kept aside.
    void addSale(const std::string& id, int isSynced = 0) {
        sql::insertRow(env.database().database(), "ventes",
                       {{"id", id},
                        {"type", "COMPTANT"},
                        {"total", 100.0},
                        {"montant_paye", 100.0},
                        {"solde_restant", 0.0},
                        {"date", "2026-12-12T10:00:00.000"},
                        {"is_synced", isSynced}});
    }

    qint64 sales() {
        return env.database().database().execAndGet("SELECT COUNT(*) FROM ventes").getInt64();
    }

    // Lists the .db files in the backups folder under the documents folder.
    QStringList backupFiles() {
        return QDir(AppPaths::backupsDir()).entryList({QStringLiteral("*.db")}, QDir::Files);
    }

    // Built after the fixture's env, over the same database and preferences the tests write
    // through.
    BackupService service{env.database(), env.preferences()};
};

// With no file, nothing is copied. The first call copies, a second call the same day does nothing
// and emits no signal, and a call the next day makes a second copy. listBackups returns the newest
// first, with sales counts of 2 and then 1.
TEST_F(BackupServiceTest, TheDaysBackupIsTakenOnceADayWhileTheFileIsInUse) {
    EXPECT_FALSE(waitTask(service.backupIfDue())) << "no file yet: nothing to copy";
    addSale("a");
    QSignalSpy changed(&service, &BackupService::backupsChanged);
    EXPECT_TRUE(waitTask(service.backupIfDue()));
    addSale("b");
    EXPECT_FALSE(waitTask(service.backupIfDue())) << "one a day";
    EXPECT_EQ(backupFiles(), QStringList{"zivora_stock-company7-20261212-184000.db"});
    EXPECT_EQ(changed.count(), 1);

    // Moving the pinned clock to the next day makes a new backup due.
    env.clock().set(QDateTime(QDate(2026, 12, 13), QTime(7, 30)));
    EXPECT_TRUE(waitTask(service.backupIfDue()));
    const auto listed = waitTask(service.listBackups());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].takenAt, QDateTime(QDate(2026, 12, 13), QTime(7, 30)));
    EXPECT_EQ(listed[0].salesCount, 2);
    EXPECT_EQ(listed[1].salesCount, 1);
    EXPECT_FALSE(service.isRunning());
}

TEST_F(BackupServiceTest, AFailedAutomaticBackupIsAnnouncedInFrenchAndNeverThrows) {
    addSale("a");
    // The documents folder is a file: no backups folder can be made in it.
    const QString blocked = env.path(QStringLiteral("blocked"));
    QFile(blocked).open(QIODevice::WriteOnly);
    // Pointing the documents folder at a plain file makes creating the backups folder fail.
    AppPaths::setDocumentsDirOverride(blocked);
    QSignalSpy failed(&service, &BackupService::failed);
    // The automatic path reports through the failed signal and returns false. backupNow throws
    // AppException for the same cause.
    EXPECT_FALSE(waitTask(service.backupIfDue()));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].toString(),
              QStringLiteral("Sauvegarde impossible : le dossier « %1 » n’est pas "
                             "accessible en écriture. Les sauvegardes précédentes sont "
                             "conservées.")
                  .arg(QDir::toNativeSeparators(QDir(blocked).filePath("backups"))));
    EXPECT_THROW(waitTask(service.backupNow()), AppException);
    // Restores the documents folder for the rest of the test; the sale written earlier is
    // untouched.
    AppPaths::setDocumentsDirOverride(env.documentsDir());
    EXPECT_EQ(sales(), 1);
}

// The restore swaps the open file for the backup and moves the replaced file aside under a name
// with the clock's time. It clears lastSyncAt, emits one change notice, and makes the reports
// worker read the restored file.
TEST_F(BackupServiceTest, RestoreReplacesTheOpenFileAndKeepsItAsideWithItsUnsentRows) {
    addSale("before");
    const BackupInfo taken = waitTask(service.backupNow());
    addSale("after-1");
    addSale("after-2");
    env.preferences().setString(prefkeys::lastSyncAt, QStringLiteral("2026-12-12T18:00:00"));
    // A reader of the reports holds its own connection to the file.
    ReadWorker reader(env.database());
    // The service calls this so the reader drops its connection before the file is replaced.
    service.setReleaseReaders([&reader] { return reader.release(); });
    EXPECT_EQ(waitTask(reader.run([](AppDatabase& db) {
                  return db.database().execAndGet("SELECT COUNT(*) FROM ventes").getInt64();
              })),
              3);
    QSignalSpy notices(&env.notices(), &ChangeNotices::changed);

    // The aside file's name takes this new clock time.
    env.clock().set(QDateTime(QDate(2026, 12, 12), QTime(19, 0)));
    const QString aside = waitTask(service.restore(taken.path));

    EXPECT_EQ(QFileInfo(aside).fileName(), "zivora_stock.replaced.20261212-190000.db");
    EXPECT_EQ(sales(), 1);
    EXPECT_FALSE(env.preferences().getString(prefkeys::lastSyncAt))
        << "the next synchronisation pulls everything again";
    EXPECT_EQ(notices.count(), 1);
    EXPECT_EQ(waitTask(reader.run([](AppDatabase& db) {
                  return db.database().execAndGet("SELECT COUNT(*) FROM ventes").getInt64();
              })),
              1)
        << "the reports read the restored file";
    // Opened read-only, the aside file still holds all three unsent sales.
    AppDatabase kept(aside, AppDatabase::Access::readOnly);
    EXPECT_EQ(kept.countUnsyncedRows(), 3) << "the unsent sales are in the file kept aside";
    // The restored file takes sales.
    addSale("next");
    EXPECT_EQ(sales(), 2);
}

// A backup whose first 100 bytes are zeroed fails the check, and the open file keeps both sales.
// Only the database file and its own "-"-suffixed companions may remain beside it.
TEST_F(BackupServiceTest, ARestoreThatCannotBeCheckedChangesNothing) {
    addSale("a");
    const BackupInfo taken = waitTask(service.backupNow());
    addSale("b");
    QFile damaged(taken.path);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    damaged.write(QByteArray(100, '\0'));
    damaged.close();
    EXPECT_THROW(waitTask(service.restore(taken.path)), AppException);
    EXPECT_EQ(sales(), 2);
    const QStringList beside = QFileInfo(env.database().getDatabaseFilePath())
                                   .dir()
                                   .entryList({QStringLiteral("zivora_stock*")}, QDir::Files);
    for (const QString& name : beside)
        EXPECT_TRUE(name == "zivora_stock.db" || name.startsWith("zivora_stock.db-"))
            << name.toStdString() << " left beside the file";
}

TEST_F(BackupServiceTest, ARestoreIsRefusedWhileAnImportHoldsTheFile) {
    addSale("before");
    const BackupInfo taken = waitTask(service.backupNow());
    addSale("after");
    const QString refused = QStringLiteral(
        "Restauration impossible : une importation est en cours. Réessayez quand elle sera "
        "terminée. Le fichier actuel n’a pas été modifié.");
    // Returns the AppException message, or "restored" when the restore goes through.
    const auto restoreFails = [&](QCoro::Task<QString> restoring) {
        try {
            waitTask(std::move(restoring));
        } catch (const AppException& e) {
            return e.message();
        }
        return QStringLiteral("restored");
    };
    // Fails the test if a staged or aside file was left next to the database.
    const auto nothingStaged = [&] {
        const QStringList beside = QFileInfo(env.database().getDatabaseFilePath())
                                       .dir()
                                       .entryList({QStringLiteral("zivora_stock*")}, QDir::Files);
        for (const QString& name : beside)
            EXPECT_TRUE(name == "zivora_stock.db" || name.startsWith("zivora_stock.db-"))
                << name.toStdString() << " left beside the file";
    };

    // An import whose connection is open, waiting for the write lock a sale holds.
    WorkerImportBackend imports(env.database(), ShopSession{});
    ImportPlan plan;
    ProductImportItem riz;
    riz.name = QStringLiteral("Riz");
    riz.prixAchat = 10;
    riz.prixVente = 15;
    plan.products.push_back(riz);
    SQLite::Database& db = env.database().database();
    // Holding the write lock keeps the import waiting with its connection open, so its use of the
    // file is active when the restore is asked for.
    db.exec("BEGIN IMMEDIATE");
    bool imported = false;
    const auto importing = [](WorkerImportBackend& b, ImportPlan p,
                              bool& done) -> QCoro::Task<void> {
        co_await b.apply(std::move(p), {});
        done = true;
    };
    // Starts the import without waiting for it to finish.
    auto task = importing(imports, plan, imported);
    EXPECT_EQ(restoreFails(service.restore(taken.path)), refused);
    db.exec("COMMIT");
    // Releasing the lock lets the import finish; up to 20000 ms are allowed.
    ASSERT_TRUE(waitUntil([&] { return imported; }, 20000));
    EXPECT_EQ(sales(), 2);
    // The refused restore kept both sales, and the import added its one product.
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM produits").getInt64(), 1);
    nothingStaged();

    // An import that starts while the backup is being copied: refused before the swap.
    {
        auto restoring = service.restore(taken.path);
        // A file use taken while the restore task is pending must make the restore refuse before
        // it replaces the file.
        const WorkerFileUse startedMeanwhile(env.database().getDatabaseFilePath());
        EXPECT_EQ(restoreFails(std::move(restoring)), refused);
    }
    EXPECT_EQ(sales(), 2);
    nothingStaged();

    // Once the import is over, the restore goes ahead.
    EXPECT_EQ(restoreFails(service.restore(taken.path)), QStringLiteral("restored"));
    EXPECT_EQ(sales(), 1);
}

// A missing file reports missing and a closed file is sound. A user_version of 9 makes it older,
// and overwriting its first 100 bytes makes it damaged with a problem text.
TEST_F(BackupServiceTest, InspectionTellsMissingSoundOlderAndDamagedFiles) {
    using State = BackupService::FileState;
    EXPECT_EQ(waitTask(service.inspectFile()).state, State::missing);
    addSale("a");
    // Closing lets the inspection see the file as it lies on disk.
    env.database().close();
    EXPECT_EQ(waitTask(service.inspectFile()).state, State::sound);
    {
        SQLite::Database db(env.database().getDatabaseFilePath().toStdString(),
                            SQLite::OPEN_READWRITE);
        db.exec("PRAGMA user_version = 9");
    }
    EXPECT_EQ(waitTask(service.inspectFile()).state, State::older);
    QFile file(env.database().getDatabaseFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(QByteArray(100, '\x7f'));
    file.close();
    const auto damaged = waitTask(service.inspectFile());
    EXPECT_EQ(damaged.state, State::damaged);
    EXPECT_FALSE(damaged.problem.isEmpty());
}

// The quick check of a busy shop's file takes half a minute: it runs only when the
// file may have changed since the program last closed it properly.
TEST_F(BackupServiceTest, TheQuickCheckRunsOnlyWhenTheLastCloseWasNotClean) {
    using State = BackupService::FileState;
    const QString path = env.database().getDatabaseFilePath();
    const std::filesystem::path file(path.toStdU16String());
    // Writes `bytes` at `offset` of the file, then gives it the modification time it
    // had before (a damage no time stamp tells) or a later one.
    auto overwrite = [&](qint64 offset, const QByteArray& bytes, bool keepTime) {
        const auto time = std::filesystem::last_write_time(file);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(offset));
        ASSERT_EQ(f.write(bytes), bytes.size());
        f.close();
        std::filesystem::last_write_time(file, keepTime ? time : time + std::chrono::seconds(2));
    };
    // Byte offset of a table's root page. Pages are numbered from 1, so page 3 with 4096-byte
    // pages starts at byte 8192.
    auto tablePage = [&](const char* table) {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        const qint64 size = db.execAndGet("PRAGMA page_size").getInt64();
        SQLite::Statement q(db, "SELECT rootpage FROM sqlite_master WHERE name = ?");
        q.bind(1, table);
        EXPECT_TRUE(q.executeStep());
        return (q.getColumn(0).getInt64() - 1) * size;
    };
    struct Case {
        const char* what;
        std::function<void()> after;  // done to the file once it was closed cleanly
        bool checked;
        std::optional<State> state;  // nothing: whatever SQLite makes of it
    };
    // Only an untouched clean close skips the quick check. A write after the close, by this
    // program or another, forces it, and so does damage with or without a changed time stamp.
    const std::vector<Case> cases = {
        {"closed cleanly, unchanged", [] {}, false, State::sound},
        {"open for writing, as a crash leaves it", [&] { addSale("after-close"); }, true,
         State::sound},
        {"written by another program after the close",
         [&] {
             SQLite::Database other(path.toStdString(), SQLite::OPEN_READWRITE);
             other.exec("UPDATE ventes SET payment_reference = printf('%.*c', 2000, 'x')");
         },
         true, State::sound},
        {"a table's page damaged, the time stamp changed",
         [&] { overwrite(tablePage("ventes"), QByteArray(16, '\xA5'), false); }, true,
         State::damaged},
        {"the header damaged under the same time stamp",
         [&] { overwrite(0, QByteArray(16, '\x7f'), true); }, true, State::damaged},
        {"the file cut short under the same time stamp",
         [&] {
             const auto time = std::filesystem::last_write_time(file);
             std::filesystem::resize_file(file, std::filesystem::file_size(file) - 4096);
             std::filesystem::last_write_time(file, time);
         },
         true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh file holding 50 sales, closed cleanly as the "-closed"
        // mark beside it shows.
        env.database().resetDatabase();
        for (int i = 0; i < 50; ++i) addSale("sale-" + std::to_string(i));
        env.database().close();
        ASSERT_TRUE(QFileInfo::exists(path + "-closed"));
        c.after();
        const auto inspection = waitTask(service.inspectFile());
        EXPECT_EQ(inspection.quickChecked, c.checked);
        if (c.state) {
            EXPECT_EQ(inspection.state, *c.state);
        }
    }
    env.database().close();
}

// Opening for writing removes the "-closed" mark, while a read-only connection leaves it alone.
TEST_F(BackupServiceTest, OpeningTheFileForWritingForgetsItsCleanClose) {
    const QString path = env.database().getDatabaseFilePath();
    addSale("a");
    EXPECT_FALSE(QFileInfo::exists(path + "-closed")) << "open: a crash now must be checked";
    env.database().close();
    EXPECT_TRUE(database_backup::closedCleanly(path));
    // A reader (the reports' worker, a backup) leaves the mark alone.
    {
        AppDatabase reader(path, AppDatabase::Access::readOnly);
        (void)reader.database().execAndGet("SELECT COUNT(*) FROM ventes").getInt();
    }
    EXPECT_TRUE(database_backup::closedCleanly(path));
    (void)sales();
    EXPECT_FALSE(database_backup::closedCleanly(path));
}

// A damaged file is replaced by the newest sound backup, and the damaged one is moved aside under
// a ".damaged." name. Without a backup it is only moved aside; the second aside file gets a new
// name while the first is kept.
TEST_F(BackupServiceTest, ADamagedFileAtTheOpeningIsKeptAsideAndReplaced) {
    addSale("a");
    const BackupInfo taken = waitTask(service.backupNow());
    addSale("b");
    env.database().close();
    const QString path = env.database().getDatabaseFilePath();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(QByteArray(100, '\x7f'));
    file.close();

    const auto offered = waitTask(service.newestSoundBackup());
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->path, taken.path);
    const QString aside = waitTask(service.restoreDamaged(offered->path));
    EXPECT_TRUE(aside.contains(".damaged.")) << aside.toStdString();
    EXPECT_EQ(waitTask(service.inspectFile()).state, BackupService::FileState::sound);
    EXPECT_EQ(sales(), 1);

    // Without a backup, the damaged file is only set aside; a fresh file follows.
    env.database().close();
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadWrite));
    again.write(QByteArray(100, '\x7f'));
    again.close();
    // Advancing one second gives the second aside file a different time in its name.
    env.clock().advanceMs(1000);
    const QString second = waitTask(service.setDamagedAside());
    EXPECT_NE(second, aside);
    EXPECT_TRUE(QFileInfo::exists(second));
    EXPECT_TRUE(QFileInfo::exists(aside)) << "nothing is deleted";
    // After being set aside with no backup, the file is gone until a fresh one is created.
    EXPECT_EQ(waitTask(service.inspectFile()).state, BackupService::FileState::missing);
}

}  // namespace
}  // namespace zivora::testing
