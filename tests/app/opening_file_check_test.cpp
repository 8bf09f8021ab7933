// Before anything opens the shop's file, the gate checks it: a damaged file is not
// opened, the opening screen offers the newest sound backup and keeps the damaged
// file aside; an older file is backed up before its schema is brought up to date.
#include "app/app_services.h"
#include "app/auth_bootstrapping_screen.h"
#include "app/auth_gate.h"
#include "app/service_backend.h"
#include "core/app_paths.h"
#include "data/database/app_database.h"
#include "data/database/database_backup.h"
#include "data/database/sql.h"
#include "services/backup_service.h"
#include "support/service_fixture.h"
#include "support/wait_task.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

namespace zivora {
namespace {

using testing::waitTask;

// Each test starts from an AppServices built over the fixture's fake server, secret store and
// connectivity, with the clock pinned so backup and set-aside names come out predictable.
class OpeningFileCheckTest : public testing::ServiceFixture {
protected:
    void SetUp() override {
        // The backup taken in the first test carries this pinned time, and the restore button
        // shows that time.
        env.pinClock(QStringLiteral("2026-12-12T18:40:00"));
        AppServices::Options options;
        options.baseUrl = server.baseUrl();
        options.secrets = &secrets;
        options.connectivity = &net;
        services = std::make_unique<AppServices>(options);
        // The company id stored here is the 7 that the third test passes to listBackups.
        services->preferences().setInt(prefkeys::localSqliteCompanyId, 7);
    }

    // Writes one unsynced cash sale straight into the ventes table, so a test can count rows to
    // tell which copy of the file ended up open.
    void addSale(const std::string& id) {
        sql::insertRow(services->database().database(), "ventes",
                       {{"id", id},
                        {"type", "COMPTANT"},
                        {"total", 10.0},
                        {"montant_paye", 10.0},
                        {"solde_restant", 0.0},
                        {"date", "2026-12-12T10:00:00.000"},
                        {"is_synced", 0}});
    }

    // Returns only the names of matching files in the databases folder, without the folder path.
    QStringList besideTheFile(const QString& pattern) {
        return QDir(AppPaths::databasesDir()).entryList({pattern}, QDir::Files);
    }

    std::unique_ptr<AppServices> services;
};

TEST_F(OpeningFileCheckTest, ADamagedFileIsNotOpenedAndIsReplacedByTheBackupOffered) {
    // One sale goes into the backup and a second is added after it, so a count of 1 at the end
    // shows the backup was restored, not the damaged file.
    addSale("in-backup");
    waitTask(services->backups().backupNow());
    addSale("after-backup");
    const QString path = services->database().getDatabaseFilePath();
    // The file is closed before its start is overwritten, so the gate has to open it afresh.
    services->database().close();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Overwriting the first 100 bytes ruins the SQLite header, so the file can no longer be read
    // as a database.
    file.write(QByteArray(100, '\x7f'));
    file.close();
    // The clock moves on to the next morning; the set-aside file name checked below carries this
    // time, not the backup's.
    env.clock().set(QDateTime(QDate(2026, 12, 13), QTime(8, 0)));

    AuthGate gate(std::make_shared<ServiceBackend>(*services), services.get());
    gate.resize(1024, 600);
    gate.show();
    auto* opening = qobject_cast<AuthBootstrappingScreen*>(gate.currentScreen());
    ASSERT_NE(opening, nullptr);
    // The check runs in the background, so the restore offer shows up only later; hence the
    // eventual wait.
    ASSERT_EVENTUALLY(opening->restoreButton()->isVisible());
    EXPECT_EQ(opening->restoreButton()->text(), "Restaurer la sauvegarde du 12/12/2026 18:40");
    EXPECT_EQ(opening->titleLabel()->text(), "Le fichier de données de la boutique est endommagé.");
    EXPECT_FALSE(services->database().isOpen()) << "a damaged file is not opened for writing";
    EXPECT_EQ(gate.shownScreen(), GateScreen::opening);

    // Restoring sets the damaged file aside under a timestamped name and reopens from the backup;
    // only then does the gate move on to login.
    QTest::mouseClick(opening->restoreButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(gate.shownScreen() == GateScreen::login);
    EXPECT_EQ(besideTheFile(QStringLiteral("zivora_stock.damaged.*")),
              QStringList{"zivora_stock.damaged.20261213-080000.db"});
    // Only the sale made before the backup is left; the one added after it went with the damaged
    // file.
    EXPECT_EQ(services->database().database().execAndGet("SELECT COUNT(*) FROM ventes").getInt(),
              1);
}

TEST_F(OpeningFileCheckTest, WithoutABackupTheDamagedFileIsSetAsideForAFreshOne) {
    addSale("only");
    const QString path = services->database().getDatabaseFilePath();
    services->database().close();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(QByteArray(100, '\x7f'));
    file.close();
    // The damaged bytes are read back now, so the set-aside copy can be compared with them later.
    const QByteArray damaged = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    AuthGate gate(std::make_shared<ServiceBackend>(*services), services.get());
    gate.show();
    auto* opening = qobject_cast<AuthBootstrappingScreen*>(gate.currentScreen());
    ASSERT_NE(opening, nullptr);
    // With no backup made, only the fresh start is offered, not a restore.
    ASSERT_EVENTUALLY(opening->freshStartButton()->isVisible());
    EXPECT_FALSE(opening->restoreButton()->isVisible());
    QTest::mouseClick(opening->freshStartButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(gate.shownScreen() == GateScreen::login);
    const QStringList aside = besideTheFile(QStringLiteral("zivora_stock.damaged.*"));
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QDir(AppPaths::databasesDir()).filePath(aside[0]));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged) << "kept as it was";
    // The fresh file starts with an empty ventes table.
    EXPECT_EQ(services->database().database().execAndGet("SELECT COUNT(*) FROM ventes").getInt(),
              0);
}

TEST_F(OpeningFileCheckTest, AnOlderFileIsBackedUpBeforeItsPreparation) {
    addSale("old");
    const QString path = services->database().getDatabaseFilePath();
    services->database().close();
    {
        // Setting user_version to 9 makes the file one schema behind the 10 that the gate brings
        // it up to, as the last check shows.
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("PRAGMA user_version = 9");
    }
    AuthGate gate(std::make_shared<ServiceBackend>(*services), services.get());
    gate.show();
    ASSERT_EVENTUALLY(gate.shownScreen() == GateScreen::login);
    // No backup was made by hand in this test, so the only one is the copy taken before the
    // preparation.
    const auto backups = database_backup::listBackups(AppPaths::backupsDir(), 7);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(database_backup::storedSchemaVersion(backups[0].path), 9)
        << "the copy is the file as it was before";
    // The copy still holds the one sale, so it is the whole old file and not an empty one.
    EXPECT_EQ(backups[0].salesCount, 1);
    EXPECT_EQ(services->database().database().execAndGet("PRAGMA user_version").getInt(), 10);
}

}  // namespace
}  // namespace zivora
