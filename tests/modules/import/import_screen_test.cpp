/*
 * Drives the import screen end to end against a real database. A file is chosen through the
 * picker's queued answers, previewed with one column per field, checked into a report, and only
 * then written by the worker. The fixture builds each screen with a session whose role and sync
 * callbacks read and bump fixture members, so a test sets `role` before calling screen() and later
 * reads `syncs` and `done`. Helpers wait out the loading and reading states, so assertions see a
 * settled screen. Further tests cover refusal for non-managers, a 10,000-row write that must not
 * stall the interface thread, the downloadable template, and the import buttons on the product and
 * client lists.
 */
#include "modules/import/import_screen.h"
#include "data/database/app_database.h"
#include "data/repositories/client_repository.h"
#include "data/repositories/inventory_repository.h"
#include "modules/clients/clients_screen.h"
#include "modules/clients/repository_clients_backend.h"
#include "modules/import/import_file_picker.h"
#include "modules/import/worker_import_backend.h"
#include "modules/stock/product_list_screen.h"
#include "services/spreadsheet_reader.h"
#include "shared_ui/message_bar.h"
#include "support/spreadsheet_files.h"
#include "support/test_env.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace zivora::testing {
namespace {

class ImportScreenTest : public EnvTest {
protected:
    // The clock is pinned before anything reads it, so dates written by imports are the same on
    // every run. The picker's answers are static, so they are cleared here and in TearDown to keep
    // one test's queued path out of the next.
    void SetUp() override {
        env.pinClock(QStringLiteral("2025-03-07T14:05:09"));
        env.database().database();
        ImportFilePicker::clearAnswers();
    }
    void TearDown() override {
        ImportFilePicker::clearAnswers();
        // Runs pending deleteLater deletions now, while the environment those objects may use
        // still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The role callback reads `role` each time it is called instead of copying it, so changing the
    // member between screens changes what the next screen is told. Each sync request adds one to
    // `syncs`.
    ShopSession session() {
        ShopSession s;
        s.role = [this] { return give(role); };
        s.requestSync = [this] { ++syncs; };
        return s;
    }
    // Resolves at once with the given role, so a plain value can answer where the session expects
    // an awaitable.
    static QCoro::Task<std::optional<QString>> give(std::optional<QString> r) { co_return r; }

    // Each call builds a screen over a fresh worker backend, and the completion callback adds one
    // to `done`, which tests use to know an import finished. The screen is returned only once it
    // is past loading, so it already shows either start or refused.
    std::unique_ptr<ImportScreen> screen(ImportKind kind = ImportKind::products) {
        auto s = std::make_unique<ImportScreen>(
            std::make_shared<WorkerImportBackend>(env.database(), session()), kind,
            [this] { ++done; }, false);
        s->resize(1100, 800);
        s->show();
        EXPECT_EVENTUALLY(s->state() != ImportScreen::State::loading);
        return s;
    }
    // Chooses `path` through the picker, as a click on "Choisir un fichier…" does.
    void choose(ImportScreen& s, const QString& path) {
        ImportFilePicker::setNextAnswer(path);
        QTest::mouseClick(s.chooseButton(), Qt::LeftButton);
        // Reading the file is asynchronous. Waiting until the screen leaves that state means the
        // caller sees the preview, or whatever state reading ended in.
        EXPECT_EVENTUALLY(s.state() != ImportScreen::State::reading);
    }
    QStringList reportLines(ImportScreen& s) {
        QStringList out;
        for (int i = 0; i < s.reportList()->count(); ++i)
            out.append(s.reportList()->item(i)->text());
        return out;
    }
    // An empty preview cell has no item, so it is read as an empty string; this keeps the list at
    // one entry per row.
    QStringList column(ImportScreen& s, int c) {
        QStringList out;
        for (int r = 0; r < s.previewTable()->rowCount(); ++r)
            out.append(s.previewTable()->item(r, c) ? s.previewTable()->item(r, c)->text()
                                                    : QString());
        return out;
    }

    InventoryRepository inventory{env.database()};
    std::optional<QString> role = QStringLiteral("admin");
    int syncs = 0;
    int done = 0;
};

TEST_F(ImportScreenTest, APreviewThenACheckThenOneImport) {
    inventory.addOrIncreaseProduct(QStringLiteral("Riz"), 1200, 1500, 10);
    const QString path = env.path(QStringLiteral("catalogue.csv"));
    ASSERT_TRUE(writeBytes(path,
                           "Article;Achat;Prix de vente;Stock\n"
                           "Riz;1200;1650;10\n"
                           "Huile;300;;4\n"
                           "Sel;10;15;\n"));
    auto s = screen();
    ASSERT_EQ(s->state(), ImportScreen::State::start);
    choose(*s, path);
    ASSERT_EQ(s->state(), ImportScreen::State::preview);
    // "Achat" means nothing to the matching: the check waits for the shop to say.
    EXPECT_EQ(s->columnChoice(ImportRules::pPrixAchat)->currentText(),
              QStringLiteral("— Aucune —"));
    EXPECT_TRUE(s->problemText()->isVisible());
    EXPECT_FALSE(s->checkButton()->isEnabled());
    EXPECT_EQ(column(*s, ImportRules::pName), QStringList({"Riz", "Huile", "Sel"}));
    EXPECT_EQ(column(*s, ImportRules::pPrixAchat), QStringList({"", "", ""}));

    QComboBox* achat = s->columnChoice(ImportRules::pPrixAchat);
    achat->setCurrentIndex(achat->findText(QStringLiteral("Achat")));
    // Setting the index alone does not emit activated, and the screen reacts to the choice through
    // that signal, so it is emitted by hand.
    Q_EMIT achat->activated(achat->currentIndex());
    EXPECT_EQ(column(*s, ImportRules::pPrixAchat), QStringList({"1200", "300", "10"}));
    EXPECT_FALSE(s->problemText()->isVisible());
    ASSERT_TRUE(s->checkButton()->isEnabled());

    QTest::mouseClick(s->checkButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(s->state() == ImportScreen::State::report);
    EXPECT_EQ(s->summaryText()->text(),
              QStringLiteral("3 lignes vérifiées : 1 nouveau produit, 1 produit mis à jour, "
                             "1 ligne refusée."));
    // The refusal is listed before the update, even though it comes from a later line.
    EXPECT_EQ(reportLines(*s),
              QStringList({QStringLiteral("Ligne 3 : prix de vente manquant."),
                           QStringLiteral("Ligne 2 : Riz — prix de vente 1500 → 1650.")}));
    EXPECT_EQ(s->importButton()->text(), QStringLiteral("Importer 2 produits"));
    // Nothing written before the shop says so.
    EXPECT_EQ(inventory.listProducts().size(), 1u);

    QTest::mouseClick(s->importButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(done == 1);
    EXPECT_EQ(s->state(), ImportScreen::State::start);
    // The two products are Riz and Sel; the refused Huile row was not written.
    EXPECT_EQ(inventory.listProducts().size(), 2u);
    // The finished import asks for exactly one sync.
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(MessageBar::lastText(),
              QStringLiteral("Importation terminée : 1 nouveau produit, 1 produit mis à jour."));
}

// A seller role and no role at all both leave the screen refused. _chooseFile is called directly
// instead of clicking, and the picker count staying at zero shows the screen never asked for a
// file.
TEST_F(ImportScreenTest, OnlyManagersImport) {
    for (const std::optional<QString>& r :
         {std::optional<QString>(QStringLiteral("vendeur")), std::optional<QString>()}) {
        role = r;
        auto s = screen();
        EXPECT_EQ(s->state(), ImportScreen::State::refused);
        ImportFilePicker::setNextAnswer(env.path(QStringLiteral("any.csv")));
        (void)s->_chooseFile();
        // Gives any queued work from the call a chance to reach the picker before the count is
        // read.
        QTest::qWait(20);
        EXPECT_EQ(ImportFilePicker::pickCount(), 0);
        ImportFilePicker::clearAnswers();
    }
}

TEST_F(ImportScreenTest, TheWindowKeepsTurningWhileTheWorkerWrites) {
    QByteArray bytes = "Nom,Prix achat,Prix vente,Quantité\n";
    // The file has 10,000 rows at cost 100, price 150 and quantity 3, enough that writing spans
    // many event-loop turns.
    for (int i = 0; i < 10000; ++i) bytes += "Produit " + QByteArray::number(i) + ",100,150,3\n";
    const QString path = env.path(QStringLiteral("grand.csv"));
    ASSERT_TRUE(writeBytes(path, bytes));
    auto s = screen();
    choose(*s, path);
    QTest::mouseClick(s->checkButton(), Qt::LeftButton);
    // The check alone can take long on 10,000 rows, hence the two-minute limit.
    ASSERT_TRUE(waitUntil([&] { return s->state() == ImportScreen::State::report; }, 120000));

    // A timer that fires on every turn of the interface thread's loop: while the rows
    // are written it must keep firing, and the bar must move.
    int turnsWhileWriting = 0;
    QSet<int> barValues;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        // Turns before and after writing are ignored, so the count measures only the write.
        if (s->state() != ImportScreen::State::writing) return;
        ++turnsWhileWriting;
        barValues.insert(s->progressBar()->value());
    });
    turn.start();
    QTest::mouseClick(s->importButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return done == 1; }, 120000));
    turn.stop();
    // More than ten turns shows the loop was not blocked. More than two distinct bar values shows
    // progress was reported during the write, not only at its ends.
    EXPECT_GT(turnsWhileWriting, 10);
    EXPECT_GT(barValues.size(), 2);
    EXPECT_EQ(inventory.listProducts().size(), 10000u);
}

TEST_F(ImportScreenTest, TheTemplateReadsBackWithEveryColumnMatched) {
    // For each kind, the template is saved through the picker and read back with the same preview
    // function that imports use.
    for (const ImportKind kind : {ImportKind::products, ImportKind::clients}) {
        auto s = screen(kind);
        const QString path = env.path(QStringLiteral("modele.xlsx"));
        ImportFilePicker::setNextAnswer(path);
        QTest::mouseClick(s->templateButton(), Qt::LeftButton);
        ASSERT_EVENTUALLY(MessageBar::lastText() ==
                          QStringLiteral("Modèle enregistré : modele.xlsx"));
        // With no sheet named, the preview must land on the data sheet named for the kind, out of
        // the two sheets in the file.
        const ImportPreview p = previewImportFile(kind, path, QString());
        EXPECT_EQ(p.sheet, ImportRules::sheetName(kind));
        EXPECT_EQ(p.sheets.size(), 2);
        // Field f matched to column f means every header the template writes is recognised in its
        // own position.
        for (size_t f = 0; f < p.columns.size(); ++f) EXPECT_EQ(p.columns[f], static_cast<int>(f));
        EXPECT_TRUE(p.rows.empty());
        // Every column is explained on the second sheet, in the same order.
        QStringList explained;
        for (const auto& [header, text] : WorkerImportBackend::templateExplanations(kind))
            explained.append(header);
        EXPECT_EQ(explained, WorkerImportBackend::templateHeaders(kind));
        // Clears the last message so the next kind's wait cannot pass on this kind's text.
        MessageBar::show(s.get(), QString());
    }
}

// The loop runs for a manager and then for a seller. Both list screens must show their import
// buttons only to the manager. Each click calls the opener once, so two clicks give two.
TEST_F(ImportScreenTest, TheListsOfferTheImportToManagersOnly) {
    ClientRepository clients(env.database());
    for (const bool manager : {true, false}) {
        role = manager ? std::optional<QString>(QStringLiteral("admin"))
                       : std::optional<QString>(QStringLiteral("vendeur"));
        int opened = 0;
        ProductListScreen products(std::make_shared<RepositoryStockBackend>(inventory, session()),
                                   {}, false);
        products.setOpenImport([&opened] { ++opened; });
        products.resize(1100, 700);
        products.show();
        ASSERT_EVENTUALLY(products.state() != ProductListScreen::State::loading);
        // An empty catalogue offers it in the middle of the page too.
        EXPECT_EQ(products.emptyImportButton()->isVisible(), manager);
        EXPECT_EQ(products.importButton()->isVisible(), manager);
        ClientsScreen register_(std::make_shared<RepositoryClientsBackend>(clients, session()),
                                false);
        register_.setOpenImport([&opened] { ++opened; });
        register_.resize(1100, 700);
        register_.show();
        // The client list may show its button only once loaded. After a short wait, visibility is
        // checked again, so a button that appears late for a seller still fails the test.
        EXPECT_EVENTUALLY(register_.importButton()->isVisible() == manager);
        QTest::qWait(20);
        EXPECT_EQ(register_.importButton()->isVisible(), manager);
        if (manager) {
            QTest::mouseClick(products.importButton(), Qt::LeftButton);
            QTest::mouseClick(register_.importButton(), Qt::LeftButton);
            EXPECT_EQ(opened, 2);
        }
    }
}

}  // namespace
}  // namespace zivora::testing
