// The backups screen lists what the service has, asks before a restore with the
// number of unsent rows, copies to the folder the picker answers, and says in
// French what went wrong; the tile to it is offered to managers only.
#include "modules/settings/backups_screen.h"

#include "app/app_services.h"
#include "core/errors.h"
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "modules/settings/backups_texts.h"
#include "modules/settings/fake_settings_backend.h"
#include "modules/settings/folder_picker.h"
#include "modules/settings/service_backups_backend.h"
#include "modules/settings/settings_screen.h"
#include "services/printing/fake_print_dialog.h"
#include "services/read_worker.h"
#include "shared_ui/dialogs.h"
#include "support/fake_connectivity.h"
#include "support/fake_secret_store.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace zivora {
namespace {

using testing::waitTask;

// A scripted backend: it returns fixed backups, counts list and backup calls, and records restore
// and copy requests as text so the tests can compare them.
class FakeBackupsBackend : public BackupsBackend {
public:
    QString folder() override { return QStringLiteral("/home/shop/Documents/backups"); }
    QCoro::Task<std::vector<BackupInfo>> listBackups() override {
        ++lists;
        std::vector<BackupInfo> copy = backups;  // g++ 12 moves from a member in co_return
        co_return copy;
    }
    // A non-empty failure makes the backup throw with that text. Otherwise it returns the first
    // listed backup as the one just taken.
    QCoro::Task<BackupInfo> backupNow() override {
        ++backupsTaken;
        if (!failure.isEmpty()) throw AppException(failure);
        co_return backups.front();
    }
    QCoro::Task<qint64> countUnsentRows() override { co_return unsent; }
    QCoro::Task<QString> restore(QString path) override {
        restored << path;
        // Restore returns the path where the replaced file was kept, and the screen shows it in
        // its status.
        co_return QStringLiteral("/data/zivora_stock.replaced.20261213-090000.db");
    }
    // The copy's destination is the chosen folder joined with the backup's file name.
    QCoro::Task<QString> copyTo(QString path, QString folder) override {
        copies << path + QStringLiteral(" -> ") + folder;
        co_return QDir(folder).filePath(QFileInfo(path).fileName());
    }

    // The fourth and fifth values show up in the row text as size and sales count: 2516582 bytes /
    // 1048576 ≈ 2,4 Mo, and 900 bytes / 1024 ≈ 0,9 Ko. The missing count prints as "ventes
    // illisibles".
    std::vector<BackupInfo> backups = {
        {"/b/zivora_stock-company7-20261212-184005.db",
         QDateTime(QDate(2026, 12, 12), QTime(18, 40, 5)), 7, 2516582, 12345},
        {"/b/zivora_stock-company7-20261211-080000.db", QDateTime(QDate(2026, 12, 11), QTime(8, 0)),
         7, 900, std::nullopt}};
    qint64 unsent = 12;
    QString failure;
    int lists = 0;
    int backupsTaken = 0;
    QStringList restored;
    QStringList copies;
};

class BackupsScreenTest : public testing::EnvTest {
protected:
    // Dialogs and FolderPicker keep static queued answers and shown records, so they are reset
    // before each screen. SetUp waits for two restore buttons because the list loads
    // asynchronously.
    void SetUp() override {
        Dialogs::clearShown();
        Dialogs::clearAnswers();
        FolderPicker::clearAnswers();
        screen = std::make_unique<BackupsScreen>(backend, true);
        screen->resize(800, 700);
        screen->show();
        ASSERT_TRUE(testing::waitUntil([&] { return screen->restoreButtons().size() == 2; }));
    }
    // Clears answers a test queued but never used, so they cannot reach the next test.
    void TearDown() override {
        Dialogs::clearAnswers();
        FolderPicker::clearAnswers();
    }

    // Collects only the labels placed directly inside a widget named "backupRow", which leaves out
    // status and button texts.
    QStringList rowTexts() {
        QStringList out;
        for (QLabel* l : screen->findChildren<QLabel*>())
            if (l->parentWidget() && l->parentWidget()->objectName() == "backupRow")
                out << l->text();
        return out;
    }

    std::shared_ptr<FakeBackupsBackend> backend = std::make_shared<FakeBackupsBackend>();
    std::unique_ptr<BackupsScreen> screen;
};

TEST_F(BackupsScreenTest, ListsEachBackupWithItsDateSizeAndSales) {
    const QStringList texts = rowTexts();
    EXPECT_TRUE(texts.contains("12/12/2026 18:40")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("2,4 Mo · 12\u202F345 ventes")))
        << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("0,9 Ko · ventes illisibles")));
    EXPECT_EQ(screen->backupButton()->text(), "Sauvegarder maintenant");
    EXPECT_EQ(screen->restoreButtons()[0]->text(), "Restaurer…");
    EXPECT_EQ(screen->copyButtons()[0]->text(), "Copier vers…");

    // After a backup, the screen reads the list again, and its status names the returned backup's
    // date and says it was checked.
    waitTask(screen->_backupNow());
    EXPECT_EQ(backend->backupsTaken, 1);
    EXPECT_EQ(screen->statusLabel()->text(), "Sauvegarde du 12/12/2026 18:40 faite et vérifiée.");
    EXPECT_GE(backend->lists, 2) << "the list is read again";
}

TEST_F(BackupsScreenTest, RestoreAsksWithTheUnsentRowsAndOnlyThenReplaces) {
    // Answer index 0 is the first button, the cancel, so nothing may be restored. The question
    // still shows the backend's 12 unsent rows.
    Dialogs::setNextAnswer(0);  // "Annuler"
    waitTask(screen->_restore(backend->backups[0]));
    EXPECT_TRUE(backend->restored.isEmpty());
    ASSERT_EQ(Dialogs::shown().size(), 1);
    const DialogSpec& asked = Dialogs::shown()[0];
    EXPECT_EQ(asked.title, "Restaurer la sauvegarde du 12/12/2026 18:40 ?");
    EXPECT_TRUE(asked.text.startsWith(
        QStringLiteral("Le fichier actuel contient 12 lignes non envoyées au service. Il sera "
                       "gardé de côté, jamais supprimé,")))
        << asked.text.toStdString();
    ASSERT_EQ(asked.buttons.size(), 2);
    EXPECT_EQ(asked.buttons[1].label, "Restaurer");

    // Index 1 confirms. The status quotes the kept file with native separators, and the screen is
    // no longer busy afterwards.
    Dialogs::setNextAnswer(1);
    waitTask(screen->_restore(backend->backups[0]));
    EXPECT_EQ(backend->restored, QStringList{backend->backups[0].path});
    EXPECT_EQ(screen->statusLabel()->text(),
              QStringLiteral("Sauvegarde du 12/12/2026 18:40 restaurée. L’ancien fichier est "
                             "gardé dans « %1 ».")
                  .arg(QDir::toNativeSeparators("/data/zivora_stock.replaced.20261213-090000.db")));
    EXPECT_FALSE(screen->isBusy());
}

TEST_F(BackupsScreenTest, CopyGoesToThePickedFolderAndACancelCopiesNothing) {
    // A picker answering nullopt counts as cancelled and copies nothing. pickCount still reaches 2
    // because both attempts opened the picker.
    FolderPicker::setNextAnswer(std::nullopt);
    waitTask(screen->_copy(backend->backups[1]));
    EXPECT_TRUE(backend->copies.isEmpty());
    FolderPicker::setNextAnswer(QStringLiteral("/media/usb"));
    waitTask(screen->_copy(backend->backups[1]));
    EXPECT_EQ(backend->copies,
              QStringList{"/b/zivora_stock-company7-20261211-080000.db -> /media/usb"});
    EXPECT_EQ(FolderPicker::pickCount(), 2);
    EXPECT_EQ(
        screen->statusLabel()->text(),
        QStringLiteral("Sauvegarde copiée dans « %1 ».")
            .arg(QDir::toNativeSeparators("/media/usb/zivora_stock-company7-20261211-080000.db")));
}

// The backend's message is shown after "Erreur : Exception: " with an error tone, and the backup
// button is enabled again for another try.
TEST_F(BackupsScreenTest, AFailedBackupIsShownInFrenchAndTheScreenStaysUsable) {
    backend->failure = QStringLiteral(
        "Sauvegarde impossible : le disque est plein. Les sauvegardes précédentes sont "
        "conservées.");
    waitTask(screen->_backupNow());
    EXPECT_EQ(screen->statusLabel()->text(),
              QStringLiteral("Erreur : Exception: ") + backend->failure);
    EXPECT_EQ(screen->statusLabel()->property("tone").toString(), "error");
    EXPECT_TRUE(screen->backupButton()->isEnabled());
}

// Zero rows use the word "aucune", one row is singular, and large counts are grouped with narrow
// no-break spaces (U+202F).
TEST(BackupsTexts, UnsentRowsAreCountedInWords) {
    const QDateTime at(QDate(2026, 12, 12), QTime(18, 40));
    EXPECT_TRUE(BackupsTexts::restoreQuestion(at, 0).startsWith(
        "Le fichier actuel ne contient aucune ligne non envoyée au service."));
    EXPECT_TRUE(BackupsTexts::restoreQuestion(at, 1).startsWith(
        "Le fichier actuel contient 1 ligne non envoyée au service."));
    EXPECT_TRUE(BackupsTexts::restoreQuestion(at, 1234567)
                    .startsWith(QStringLiteral("Le fichier actuel contient 1\u202F234\u202F567 "
                                               "lignes non envoyées")));
}

// The real backend over the application's services: the confirmation counts the
// file's unsent rows, and the restore brings back the backup's rows.
TEST(BackupsScreenServices, RestoreThroughTheServicesCountsAndReplaces) {
    // The clock is pinned because the name of the replaced file carries a timestamp, which the
    // check at the end expects as 20261212-184000.
    testing::TestEnv env;
    env.pinClock(QStringLiteral("2026-12-12T18:40:00"));
    testing::MemorySecretStore secrets;
    testing::FakeConnectivity connectivity;
    testing::FakePrintDialog printDialog;
    AppServices::Options options;
    options.baseUrl = QStringLiteral("http://127.0.0.1:9");
    options.secrets = &secrets;
    options.connectivity = &connectivity;
    options.printDialog = &printDialog;
    AppServices services(options);
    services.preferences().setInt(prefkeys::localSqliteCompanyId, 7);
    // Each inserted sale has is_synced 0, so it counts as an unsent row.
    auto addSale = [&](const std::string& id) {
        sql::insertRow(services.database().database(), "ventes",
                       {{"id", id},
                        {"type", "COMPTANT"},
                        {"total", 10.0},
                        {"montant_paye", 10.0},
                        {"solde_restant", 0.0},
                        {"date", "2026-12-12T10:00:00.000"},
                        {"is_synced", 0}});
    };
    addSale("kept");
    auto backend = std::make_shared<ServiceBackupsBackend>(services.backups(), services.reader());
    // The backup holds only "kept". The two sales added afterwards exist only in the live file.
    const BackupInfo taken = waitTask(backend->backupNow());
    addSale("after-1");
    addSale("after-2");
    BackupsScreen screen(backend, true);
    screen.show();
    ASSERT_TRUE(testing::waitUntil([&] { return screen.restoreButtons().size() == 1; }));
    Dialogs::clearShown();
    Dialogs::setNextAnswer(1);
    // All three rows are still unsent when the question is asked. After the restore only the
    // backup's single row is left, and the backup file itself is not consumed.
    waitTask(screen._restore(screen.shown()[0]));
    ASSERT_EQ(Dialogs::shown().size(), 1);
    EXPECT_TRUE(Dialogs::shown()[0].text.startsWith(
        "Le fichier actuel contient 3 lignes non envoyées au service."))
        << Dialogs::shown()[0].text.toStdString();
    EXPECT_EQ(services.database().database().execAndGet("SELECT COUNT(*) FROM ventes").getInt(), 1);
    EXPECT_TRUE(screen.statusLabel()->text().contains("zivora_stock.replaced.20261212-184000.db"))
        << screen.statusLabel()->text().toStdString();
    EXPECT_TRUE(QFileInfo::exists(taken.path));
    // This test has no fixture TearDown, so it clears the static shown dialogs itself.
    Dialogs::clearShown();
}

// Without an openBackups link, the settings screen builds no backups tile. With one, a click calls
// the link exactly once.
TEST(BackupsTile, OnlyOfferedWhenTheLinkIsGiven) {
    testing::TestEnv env;
    auto backend = std::make_shared<testing::FakeSettingsBackend>();
    SettingsScreen cashier(backend, {}, {});
    EXPECT_EQ(cashier.backupsTile(), nullptr);
    int opened = 0;
    SettingsScreen::Links links;
    links.openBackups = [&opened] { ++opened; };
    SettingsScreen manager(backend, links, {});
    ASSERT_NE(manager.backupsTile(), nullptr);
    manager.backupsTile()->click();
    EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace zivora
