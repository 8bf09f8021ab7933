// The import of products and clients from whole files, through the backend the
// screen uses (reading and checking on a worker, one write on another), against a
// table of files a shop brings.
#include "core/errors.h"
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/repositories/client_repository.h"
#include "data/repositories/inventory_repository.h"
#include "modules/import/worker_import_backend.h"
#include "services/export_service.h"
#include "support/notice_log.h"
#include "support/spreadsheet_files.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "support/wait_until.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zivora {
namespace {

using testing::TestSheet;
using testing::waitTask;
using testing::writeBytes;
using testing::writeTestWorkbook;

// Fixture for the import tests. The base environment is built before these members, so the backend
// and both repositories open the same database. Anything the backend writes is then read back
// through the repositories.
class ImportFilesTest : public testing::EnvTest {
protected:
    void SetUp() override {
        // The clock is fixed before any row is written, so timestamps stored by a write do not
        // depend on when the test runs.
        env.pinClock(QStringLiteral("2025-03-07T14:05:09"));
        // The returned connection is discarded; the call is made for its effect on the
        // environment's database before any step of the test.
        env.database().database();
    }
    QString file(const QString& name) { return env.path(name); }

    // This blocks until the backend's preview task ends. An empty sheet lets the backend pick one,
    // as the export round-trip test shows by getting "produits" back.
    ImportPreview preview(ImportKind kind, const QString& path, const QString& sheet = {}) {
        return waitTask(backend.preview(kind, path, sheet));
    }
    // Preview, then a check with the columns the headers matched.
    ImportPlan check(ImportKind kind, const QString& path) {
        // A problem in the matched columns is recorded as a non-fatal failure, and the check still
        // runs. The preview's sheet and column choice are passed on unchanged, so the check reads
        // the same columns the preview matched.
        const ImportPreview p = preview(kind, path);
        EXPECT_EQ(ImportRules::choiceProblem(kind, p.columns, p.headers), QString());
        return waitTask(backend.check(kind, path, p.sheet, p.columns, {}));
    }
    static QStringList refusals(const ImportPlan& plan) {
        // Only the texts are kept, in plan order. Tests then compare whole messages, including the
        // file line number each one starts with.
        QStringList out;
        for (const ImportRefusal& r : plan.refused) out.append(r.text);
        return out;
    }
    Product product(const QString& name) {
        // This is a linear scan over the whole catalogue by exact name. Names are matched as
        // stored after import, so a name written with spaces around it is found without them.
        for (const Product& p : inventory.listProducts())
            if (p.nom == name) return p;
        // A miss is recorded as a non-fatal failure and returns a default Product, so the rest of
        // the test still runs and reports its own mismatches.
        ADD_FAILURE() << "no product " << name.toStdString();
        return {};
    }

    // A default ShopSession is passed. The same backend object serves preview, check and apply in
    // each test.
    WorkerImportBackend backend{env.database(), ShopSession{}};
    InventoryRepository inventory{env.database()};
    ClientRepository clients{env.database()};
};

TEST_F(ImportFilesTest, AGoodWorkbookCreatesEveryProductInOneNotice) {
    const QString path = file(QStringLiteral("catalogue.xlsx"));
    // Prices arrive both as spreadsheet numbers and as text. Blank cells test defaults: a blank
    // quantity becomes 0 and a blank dozen price becomes no price.
    ASSERT_TRUE(writeTestWorkbook(
        path, {{QStringLiteral("Produits"),
                {{QStringLiteral("Nom"), QStringLiteral("Prix achat"), QStringLiteral("Prix vente"),
                  QStringLiteral("Quantité"), QStringLiteral("Unité"), QStringLiteral("Prix par 3"),
                  QStringLiteral("Prix par douzaine")},
                 {QStringLiteral("Riz 25 lb"), 1200.0, 1500.0, 12.0, QStringLiteral("sac"), 4400.0,
                  QString()},
                 {QStringLiteral("Huile"), QStringLiteral("310,5"), QStringLiteral("1 250"),
                  QString(), QString(), QString(), QStringLiteral("14000")},
                 {QStringLiteral("  Savon  "), 40.0, 60.0, 0.0}}}}));
    const ImportPlan plan = check(ImportKind::products, path);
    EXPECT_EQ(refusals(plan), QStringList());
    // rows counts data rows only; the header row is not counted.
    EXPECT_EQ(plan.rows, 3);
    EXPECT_EQ(plan.created, 3);

    // The log is attached after the check, so it records only what the write announces. Exactly
    // one products notice is expected for the whole import, not one per row.
    testing::NoticeLog notices(env.notices());
    const ImportOutcome outcome = waitTask(backend.apply(plan, {}));
    EXPECT_EQ(outcome.created, 3);
    ASSERT_EQ(notices.seen.size(), 1u);
    EXPECT_EQ(notices.seen.front(), DataChanges(DataChange::products));

    const Product riz = product(QStringLiteral("Riz 25 lb"));
    EXPECT_EQ(riz.prixAchat, 1200);
    EXPECT_EQ(riz.prixVente, 1500);
    EXPECT_EQ(riz.quantiteStock, 12);
    EXPECT_EQ(riz.unite, QStringLiteral("sac"));
    EXPECT_EQ(riz.prixPar3, 4400);
    EXPECT_EQ(riz.prixPar12, std::nullopt);
    EXPECT_FALSE(riz.isSynced);
    const Product huile = product(QStringLiteral("Huile"));
    // "310,5" is read with a decimal comma as 310.5. "1 250" is read with a space separating
    // thousands as 1250.
    EXPECT_EQ(huile.prixAchat, 310.5);
    EXPECT_EQ(huile.prixVente, 1250);
    EXPECT_EQ(huile.quantiteStock, 0);
    EXPECT_EQ(huile.prixPar12, 14000);
    // The name was written with spaces on both sides, so this lookup also shows that names are
    // trimmed.
    EXPECT_EQ(product(QStringLiteral("Savon")).quantiteStock, 0);
    // A stock that arrives leaves its entry, as the add form's does; none for 0.
    SQLite::Database& db = env.database().database();
    // Only the first row had a non-zero stock (12). The blank quantity and the explicit 0 add no
    // movement, so exactly one ENTREE row exists.
    EXPECT_EQ(sql::queryOne(db, "SELECT COUNT(*) AS n FROM mouvements_stock")["n"], 1);
    EXPECT_EQ(sql::queryOne(db, "SELECT type, quantite FROM mouvements_stock"),
              RowMap({{"type", "ENTREE"}, {"quantite", 12}}));
}

TEST_F(ImportFilesTest, EachRefusedRowSaysItsLineAndReason) {
    const QString path = file(QStringLiteral("fautes.csv"));
    ASSERT_TRUE(writeBytes(path,
                           "Nom;Prix achat;Prix vente;Quantite\n"
                           "Riz;1200;1500;4\n"       // 2: fine
                           "Sucre;abc;90;\n"         // 3
                           "Lait;50;;\n"             // 4
                           "Farine;1,500;2000;\n"    // 5: ambiguous
                           "Sel;10;-15;\n"           // 6: the add form's own refusal
                           "Mais;10;15;2,5\n"        // 7
                           ";10;15;\n"               // 8
                           "Riz;1300;1600;\n"        // 9: twice in the file
                           "Pois;12,50;1.500,75;\n"  // 10: fine
                           "Thé;;;x\n"));            // 11: several at once
    const ImportPlan plan = check(ImportKind::products, path);
    // A row with several faults gets one message, its reasons joined by " ; " in column order. The
    // duplicate name is refused on its later line, pointing back to the first one, which is kept.
    EXPECT_EQ(
        refusals(plan),
        QStringList({
            QStringLiteral("Ligne 3 : prix d'achat invalide (« abc »)."),
            QStringLiteral("Ligne 4 : prix de vente manquant."),
            QStringLiteral("Ligne 5 : prix d'achat ambigu (« 1,500 ») : écrivez 1500 ou 1.5."),
            QStringLiteral("Ligne 6 : prix de vente invalide (« -15 »)."),
            QStringLiteral("Ligne 7 : quantité invalide (« 2,5 ») : un nombre entier positif."),
            QStringLiteral("Ligne 8 : nom manquant."),
            QStringLiteral("Ligne 9 : « Riz » figure déjà à la ligne 2."),
            QStringLiteral("Ligne 11 : prix d'achat manquant ; prix de vente manquant ; "
                           "quantité invalide (« x ») : un nombre entier positif."),
        }));
    // Only accepted rows go into plan.products, in file order, so the second entry is the last
    // good row. "12,50" gives 12.5; in "1.500,75" the dot groups thousands and the comma is the
    // decimal, giving 1500.75.
    ASSERT_EQ(plan.products.size(), 2u);
    EXPECT_EQ(plan.products[1].name, QStringLiteral("Pois"));
    EXPECT_EQ(plan.products[1].prixAchat, 12.5);
    EXPECT_EQ(plan.products[1].prixVente, 1500.75);
    // Nothing is written by a check.
    EXPECT_TRUE(inventory.listProducts().empty());
}

TEST_F(ImportFilesTest, BarcodesFollowTheAddFormsChecksAndHaveOneProductEach) {
    // Three stored products: one holding a standard code, one holding a shop-made code, and one
    // with no code. They produce the conflict, update and unchanged cases below.
    inventory.addOrIncreaseProduct(QStringLiteral("Farine"), 100, 150, 5, std::nullopt,
                                   std::nullopt, std::nullopt, QStringLiteral("4006381333931"));
    inventory.addOrIncreaseProduct(QStringLiteral("Maïs"), 80, 100, 5, std::nullopt, std::nullopt,
                                   std::nullopt, QStringLiteral("MAISON-1"));
    inventory.addOrIncreaseProduct(QStringLiteral("Café"), 80, 100, 5);
    const QString path = file(QStringLiteral("codes.csv"));
    ASSERT_TRUE(writeBytes(path,
                           "Nom;Prix achat;Prix vente;Code-barres\n"
                           "Riz;1200;1500;5901234123457\n"   // 2: a sound EAN-13
                           "Huile;300;350;5901234123458\n"   // 3: its check digit is 7
                           "Sel;10;15;5901234123457\n"       // 4: line 2's
                           "Sucre;50;60; 96385074 \n"        // 5: a sound EAN-8, spaces around
                           "Lait;40;55;4006381333931\n"      // 6: the shop's Farine has it
                           "Farine;100;150;4006381333931\n"  // 7: its own: unchanged
                           "Maïs;80;100;MAISON-2\n"          // 8: a new code of the shop's own
                           "Café;80;100;036000291452\n"      // 9: a sound UPC-A, first code
                           "Pois;10;12;\n"));                // 10: none
    const ImportPlan plan = check(ImportKind::products, path);
    // Three kinds of refusal: a wrong check digit, a code already given to an earlier row of the
    // file, and a code held by a different stored product. Text codes like the shop's own are not
    // checked for digits.
    EXPECT_EQ(refusals(plan),
              QStringList({
                  QStringLiteral("Ligne 3 : code-barres invalide : chiffre de contrôle attendu 7 "
                                 "(« 5901234123458 »)."),
                  QStringLiteral("Ligne 4 : code-barres « 5901234123457 » déjà donné à « Riz » à "
                                 "la ligne 2."),
                  QStringLiteral("Ligne 6 : le code-barres 4006381333931 est déjà celui du "
                                 "produit « Farine »."),
              }));
    // Three rows are created: the first row, the one with a spaced code and the last one. The
    // stored product given its own code is unchanged. Updates keep file order, and "—" marks a
    // product that had no code.
    EXPECT_EQ(plan.created, 3);
    EXPECT_EQ(plan.unchanged, 1);
    ASSERT_EQ(plan.updates.size(), 2u);
    EXPECT_EQ(plan.updates[0].changes,
              QStringList({QStringLiteral("code-barres MAISON-1 → MAISON-2")}));
    EXPECT_EQ(plan.updates[1].changes,
              QStringList({QStringLiteral("code-barres — → 036000291452")}));
    waitTask(backend.apply(plan, {}));
    EXPECT_EQ(product(QStringLiteral("Riz")).codeBarre, QStringLiteral("5901234123457"));
    // The code was written with spaces around it and is stored without them.
    EXPECT_EQ(product(QStringLiteral("Sucre")).codeBarre, QStringLiteral("96385074"));
    EXPECT_EQ(product(QStringLiteral("Maïs")).codeBarre, QStringLiteral("MAISON-2"));
    EXPECT_EQ(product(QStringLiteral("Café")).codeBarre, QStringLiteral("036000291452"));
    EXPECT_EQ(product(QStringLiteral("Pois")).codeBarre, std::nullopt);
    EXPECT_EQ(product(QStringLiteral("Farine")).codeBarre, QStringLiteral("4006381333931"));
    // The till finds the imported products by their codes.
    const auto scanned = inventory.findProductByBarcode(QStringLiteral("5901234123457"));
    ASSERT_TRUE(scanned.has_value());
    EXPECT_EQ(scanned->nom, QStringLiteral("Riz"));

    // A blank code keeps the stored one, as the edit form's optional fields do.
    ASSERT_TRUE(writeBytes(path, "Nom;Prix achat;Prix vente;EAN\nRiz;1200;1500;\n"));
    EXPECT_EQ(check(ImportKind::products, path).unchanged, 1);
}

TEST_F(ImportFilesTest, ACodeGivenToAnotherProductSinceTheCheckFailsTheWholeImport) {
    const QString path = file(QStringLiteral("codes.csv"));
    // Comma-separated this time, with the header "Code barre". The first row has a stock of 3 and
    // no code.
    ASSERT_TRUE(writeBytes(path,
                           "Nom,Prix achat,Prix vente,Quantité,Code barre\n"
                           "Riz,1200,1500,3,\n"
                           "Sel,10,15,2,5901234123457\n"));
    const ImportPlan plan = check(ImportKind::products, path);
    ASSERT_EQ(refusals(plan), QStringList());
    // Between the check and the write, the add form gives the code to another product.
    inventory.addOrIncreaseProduct(QStringLiteral("Sucre"), 50, 60, 1, std::nullopt, std::nullopt,
                                   std::nullopt, QStringLiteral("5901234123457"));
    try {
        waitTask(backend.apply(plan, {}));
        ADD_FAILURE() << "the import was written";
    } catch (const AppException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Le code-barres 5901234123457 est déjà celui du "
                                              "produit « Sucre »."));
    }
    // Only the product added by the repository remains. The one stock movement is its entry of 1;
    // a written first row would have added an entry of 3.
    ASSERT_EQ(inventory.listProducts().size(), 1u);  // Sucre alone: nothing half-written
    EXPECT_EQ(
        sql::queryOne(env.database().database(), "SELECT COUNT(*) AS n FROM mouvements_stock")["n"],
        1);
}

TEST_F(ImportFilesTest, CreditLimitsAreAmountsOfZeroOrMore) {
    // The second stored client already has a limit of 3000, and the first has none.
    clients.addClient(QStringLiteral("Marie"), QStringLiteral("3700"));
    clients.addClient(QStringLiteral("Pierre"), QStringLiteral("3800"), 3000.0);
    const QString path = file(QStringLiteral("clients.csv"));
    // A blank limit on a stored client keeps the stored limit, while a blank on a new client means
    // no limit. 0 is accepted and stays distinct from having no limit.
    ASSERT_TRUE(writeBytes(path,
                           "Nom;Téléphone;Plafond de crédit\n"
                           "Marie;3700;5000\n"        // 2: a limit where there was none
                           "Pierre;3800;\n"           // 3: blank keeps 3000
                           "Paul;1;-5\n"              // 4
                           "Luc;2;abc\n"              // 5
                           "Anne;3;1,500\n"           // 6: ambiguous
                           "Rose;4;0\n"               // 7: no credit at all
                           "Jean;5;\n"                // 8: no limit
                           "Zoé;6;2 500,50 HTG\n"));  // 9
    const ImportPlan plan = check(ImportKind::clients, path);
    EXPECT_EQ(refusals(plan),
              QStringList({
                  QStringLiteral("Ligne 4 : plafond de crédit invalide (« -5 ») : un montant "
                                 "positif ou nul."),
                  QStringLiteral("Ligne 5 : plafond de crédit invalide (« abc ») : un montant "
                                 "positif ou nul."),
                  QStringLiteral("Ligne 6 : plafond de crédit ambigu (« 1,500 ») : écrivez 1500 "
                                 "ou 1.5."),
              }));
    // The only unchanged row is the client whose blank limit keeps 3000 and whose phone is the
    // same. The rows with limit 0, a blank limit and the currency-suffixed amount are created.
    EXPECT_EQ(plan.unchanged, 1);
    ASSERT_EQ(plan.updates.size(), 1u);
    EXPECT_EQ(plan.updates[0].changes, QStringList({QStringLiteral("plafond de crédit — → 5000")}));
    waitTask(backend.apply(plan, {}));
    QStringList listed;
    for (const Client& c : clients.listClients())
        listed.append(c.nom + u'=' +
                      (c.plafondCredit ? QString::number(*c.plafondCredit) : QStringLiteral("-")));
    // The expected list is in name order, the order listClients returns here. "2 500,50 HTG"
    // became 2500.5: the space groups thousands, the comma is the decimal and the currency text is
    // dropped.
    EXPECT_EQ(listed, QStringList({QStringLiteral("Jean=-"), QStringLiteral("Marie=5000"),
                                   QStringLiteral("Pierre=3000"), QStringLiteral("Rose=0"),
                                   QStringLiteral("Zoé=2500.5")}));
}

TEST(ImportHeaders, BarcodesAndCreditLimitsAreFoundByTheirUsualNames) {
    // One header row and the column index expected for one field. A generic header such as "Code"
    // or "Crédit" must not be taken for a barcode or a credit limit.
    struct Case {
        ImportKind kind;
        QStringList headers;
        int field;
        int column;  // -1: not found
    };
    const std::vector<Case> cases = {
        {ImportKind::products, {"Nom", "Code-barres"}, ImportRules::pCodeBarre, 1},
        {ImportKind::products, {"Nom", "Code barre"}, ImportRules::pCodeBarre, 1},
        {ImportKind::products, {"EAN", "Nom"}, ImportRules::pCodeBarre, 0},
        {ImportKind::products, {"nom", "code_barre"}, ImportRules::pCodeBarre, 1},  // the export
        {ImportKind::products, {"Nom", "Code"}, ImportRules::pCodeBarre, -1},
        {ImportKind::clients, {"Nom", "Tél", "Plafond de crédit"}, ImportRules::cPlafondCredit, 2},
        {ImportKind::clients, {"Plafond (HTG)", "Nom"}, ImportRules::cPlafondCredit, 0},
        {ImportKind::clients, {"nom", "plafond_credit"}, ImportRules::cPlafondCredit, 1},
        {ImportKind::clients, {"Nom", "Crédit"}, ImportRules::cPlafondCredit, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers.join(u',').toStdString());
        // matchColumns gives one column index per field, indexed by the field constants, with -1
        // where no header matched.
        const ColumnChoice columns = ImportRules::matchColumns(c.kind, c.headers);
        EXPECT_EQ(columns[static_cast<size_t>(c.field)], c.column);
    }
}

TEST(ImportSummary, EachCountAgreesWithItsNoun) {
    // Counts, with the expected French summaries for the check and for the finished write.
    struct Case {
        ImportKind kind;
        qint64 rows, created, updated, unchanged, refused;
        const char* checked;
        const char* written;
    };
    // In the expected texts, a count of 0 or 1 takes the singular ("0 nouveau produit") and more
    // than 1 the plural. The unchanged part appears only when that count is above 0. The done
    // summary never mentions unchanged or refused rows.
    const std::vector<Case> cases = {
        {ImportKind::products, 1, 1, 0, 0, 0,
         "1 ligne vérifiée : 1 nouveau produit, 0 produit mis à jour, 0 ligne refusée.",
         "Importation terminée : 1 nouveau produit, 0 produit mis à jour."},
        {ImportKind::products, 9, 4, 2, 1, 2,
         "9 lignes vérifiées : 4 nouveaux produits, 2 produits mis à jour, 1 produit inchangé, "
         "2 lignes refusées.",
         "Importation terminée : 4 nouveaux produits, 2 produits mis à jour."},
        {ImportKind::products, 5, 0, 1, 3, 1,
         "5 lignes vérifiées : 0 nouveau produit, 1 produit mis à jour, 3 produits inchangés, "
         "1 ligne refusée.",
         "Importation terminée : 0 nouveau produit, 1 produit mis à jour."},
        {ImportKind::clients, 2, 2, 0, 0, 0,
         "2 lignes vérifiées : 2 nouveaux clients, 0 client mis à jour, 0 ligne refusée.",
         "Importation terminée : 2 nouveaux clients, 0 client mis à jour."},
        {ImportKind::clients, 4, 1, 3, 0, 0,
         "4 lignes vérifiées : 1 nouveau client, 3 clients mis à jour, 0 ligne refusée.",
         "Importation terminée : 1 nouveau client, 3 clients mis à jour."},
        {ImportKind::clients, 3, 0, 0, 1, 2,
         "3 lignes vérifiées : 0 nouveau client, 0 client mis à jour, 1 client inchangé, "
         "2 lignes refusées.",
         "Importation terminée : 0 nouveau client, 0 client mis à jour."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.checked);
        EXPECT_EQ(
            ImportRules::checkSummary(c.kind, c.rows, c.created, c.updated, c.unchanged, c.refused),
            QString::fromUtf8(c.checked));
        EXPECT_EQ(ImportRules::doneSummary(c.kind, c.created, c.updated),
                  QString::fromUtf8(c.written));
    }
    EXPECT_EQ(ImportRules::counted(ImportKind::products, 1), QStringLiteral("1 produit"));
    EXPECT_EQ(ImportRules::counted(ImportKind::clients, 2), QStringLiteral("2 clients"));
}

TEST_F(ImportFilesTest, MissingRequiredColumnsKeepTheCheckFromStarting) {
    struct Case {
        ImportKind kind;
        QByteArray header;
        QString problem;
    };
    // Each case overwrites the same file with its header and one data row. An empty problem means
    // every required column was matched, including by variants such as "Prix d'achat (HTG)",
    // "Coût" or "Tél.".
    const std::vector<Case> cases = {
        {ImportKind::products, "Nom;Prix vente;Stock\n",
         QStringLiteral("Choisissez la colonne « Prix achat » : elle est obligatoire.")},
        {ImportKind::products, "Article,Prix d'achat (HTG),Prix de vente (HTG)\n", QString()},
        {ImportKind::products, "Désignation,Coût,Prix\n", QString()},
        {ImportKind::clients, "Nom\n",
         QStringLiteral("Choisissez la colonne « Téléphone » : elle est obligatoire.")},
        {ImportKind::clients, "Client;Tél.\n", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header.toStdString());
        const QString path = file(QStringLiteral("entete.csv"));
        ASSERT_TRUE(writeBytes(path, c.header + "x;1;2\n"));
        const ImportPreview p = preview(c.kind, path);
        // Only the first missing required column is named, so the products case lacking a purchase
        // price reports that column alone.
        EXPECT_EQ(ImportRules::choiceProblem(c.kind, p.columns, p.headers), c.problem);
    }
    // A column chosen for two fields is said too.
    EXPECT_EQ(ImportRules::choiceProblem(ImportKind::products, {0, 1, 1, -1, -1, -1, -1, -1},
                                         {QStringLiteral("Nom"), QStringLiteral("Prix")}),
              QStringLiteral("La colonne « Prix » est choisie deux fois."));
}

TEST_F(ImportFilesTest, RowsAlreadyPresentAreUpdatesThatSayWhatChanges) {
    // Seeded stock of 10 and a unit, plus a product whose values the file repeats exactly.
    inventory.addOrIncreaseProduct(QStringLiteral("Riz"), 1200, 1500, 10, QStringLiteral("sac"));
    inventory.addOrIncreaseProduct(QStringLiteral("Huile"), 300, 350, 5);
    const QString path = file(QStringLiteral("maj.csv"));
    ASSERT_TRUE(writeBytes(path,
                           "Nom,Prix achat,Prix vente,Quantité,Unité\n"
                           "Riz,1200,1650,4,\n"
                           "Huile,300,350,,\n"
                           "Sel,10,15,,\n"));
    const ImportPlan plan = check(ImportKind::products, path);
    // The row with the same prices and a blank quantity is unchanged, and the new row is created.
    // Only the row whose sale price and stock differ is an update, listed field by field as old →
    // new.
    EXPECT_EQ(plan.created, 1);
    EXPECT_EQ(plan.unchanged, 1);
    ASSERT_EQ(plan.updates.size(), 1u);
    // line is the file line: header 1, so the first data row is 2.
    EXPECT_EQ(plan.updates[0].line, 2);
    EXPECT_EQ(plan.updates[0].changes, QStringList({QStringLiteral("prix de vente 1500 → 1650"),
                                                    QStringLiteral("stock 10 → 4")}));
    waitTask(backend.apply(plan, {}));
    const Product riz = product(QStringLiteral("Riz"));
    EXPECT_EQ(riz.prixVente, 1650);
    EXPECT_EQ(riz.quantiteStock, 4);
    EXPECT_EQ(riz.unite, QStringLiteral("sac"));  // a blank unit keeps the stored one
    // The shelf went from 10 to 4: an exit of 6 after the first entry of 10.
    EXPECT_EQ(sql::queryOne(env.database().database(),
                            "SELECT type, quantite FROM mouvements_stock WHERE type = 'SORTIE'"),
              RowMap({{"type", "SORTIE"}, {"quantite", 6}}));
}

TEST_F(ImportFilesTest, WindowsAccentsComeThroughAsTheyWereTyped) {
    const QString path = file(QStringLiteral("accents.csv"));
    // Saved by a French Windows Excel: semicolons, decimal commas, Windows-1252.
    ASSERT_TRUE(writeBytes(path,
                           "Nom;Prix achat;Prix vente;Unit\xE9\n"
                           "P\xE2t\xE9 cr\xE8me;12,5;20;bo\xEEte\n"
                           "C\x9Cur de palmier;100;150;\n"));
    const ImportPlan plan = check(ImportKind::products, path);
    EXPECT_EQ(refusals(plan), QStringList());
    waitTask(backend.apply(plan, {}));
    const Product pate = product(QStringLiteral("Pâté crème"));
    EXPECT_EQ(pate.prixAchat, 12.5);
    EXPECT_EQ(pate.unite, QStringLiteral("boîte"));
    EXPECT_EQ(product(QStringLiteral("Cœur de palmier")).prixVente, 150);
}

TEST_F(ImportFilesTest, TenThousandRowsInOneTransaction) {
    // Each price cycles through 50 values and each quantity through 7, so rows differ but stay
    // valid, and about one row in seven has a zero stock.
    QByteArray bytes = "Nom,Prix achat,Prix vente,Quantité\n";
    for (int i = 0; i < 10000; ++i)
        bytes += "Produit " + QByteArray::number(i) + "," + QByteArray::number(100 + i % 50) + "," +
                 QByteArray::number(150 + i % 50) + "," + QByteArray::number(i % 7) + "\n";
    const QString path = file(QStringLiteral("grand.csv"));
    ASSERT_TRUE(writeBytes(path, bytes));
    std::vector<std::pair<qint64, qint64>> steps;
    // The check is run directly with the preview's columns, without the choice check done by the
    // fixture helper.
    const ImportPreview p = preview(ImportKind::products, path);
    const ImportPlan plan =
        waitTask(backend.check(ImportKind::products, path, p.sheet, p.columns, {}));
    EXPECT_EQ(plan.created, 10000);
    // The second argument of apply is a progress callback taking (done, total). Here it only
    // records each call.
    const ImportOutcome outcome = waitTask(backend.apply(plan, [&steps](qint64 done, qint64 total) {
        steps.push_back({done, total});
    }));
    EXPECT_EQ(outcome.created, 10000);
    EXPECT_EQ(inventory.listProducts().size(), 10000u);
    // Progress came in steps, ending at the whole.
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps.back(), std::make_pair(qint64{10000}, qint64{10000}));
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
}

TEST_F(ImportFilesTest, AFailingWriteLeavesNothingBehind) {
    const QString path = file(QStringLiteral("deux.csv"));
    ASSERT_TRUE(writeBytes(path, "Nom,Prix achat,Prix vente\nA,1,2\nB,1,2\n"));
    // The plan is made before the trigger exists, so both rows pass the check.
    ImportPlan plan = check(ImportKind::products, path);
    // A row the database itself refuses (the check is bypassed here) fails the whole.
    SQLite::Database& db = env.database().database();
    // The trigger aborts only the second insert, after the first row went in within the same
    // write. Both must be absent afterwards, so the write is rolled back as a whole.
    db.exec(
        "CREATE TRIGGER refuse_b BEFORE INSERT ON produits WHEN NEW.nom = 'B' "
        "BEGIN SELECT RAISE(ABORT, 'refusé'); END");
    // Any exception type is accepted here; only the rollback is asserted.
    EXPECT_ANY_THROW(waitTask(backend.apply(plan, {})));
    EXPECT_TRUE(inventory.listProducts().empty());
    EXPECT_EQ(sql::queryOne(db, "SELECT COUNT(*) AS n FROM mouvements_stock")["n"], 0);
}

TEST_F(ImportFilesTest, TheWriteWaitsForASaleBeingWrittenRatherThanFailing) {
    const QString path = file(QStringLiteral("deux.csv"));
    ASSERT_TRUE(writeBytes(path, "Nom,Prix achat,Prix vente,Quantité\nA,1,2,3\nB,1,2,\n"));
    const ImportPlan plan = check(ImportKind::products, path);
    // The interface thread's connection holds the write lock, as a sale does while
    // it is written.
    SQLite::Database& db = env.database().database();
    // An immediate transaction on the interface thread's connection takes the write lock before
    // the worker tries to write.
    db.exec("BEGIN IMMEDIATE");
    bool finished = false;
    QString failure;
    // The coroutine takes the plan by value and the flags by reference. Every std::exception
    // becomes text, so an error is checked by the test instead of leaving the task.
    const auto run = [](WorkerImportBackend& b, ImportPlan p, bool& done,
                        QString& error) -> QCoro::Task<void> {
        try {
            co_await b.apply(std::move(p), {});
        } catch (const std::exception& e) {
            error = errorText(e);
        }
        done = true;
    };
    // The task is kept in a local for the rest of the test, so the coroutine is not destroyed
    // while it waits.
    auto task = run(backend, plan, finished, failure);
    // The event loop runs for 300 ms. If apply had failed on the lock in that time, finished would
    // be true and the streamed text would show why.
    QTest::qWait(300);
    EXPECT_FALSE(finished) << failure.toStdString();
    // Releasing the lock must let the waiting write go through. Up to 20 seconds are allowed, and
    // it must end with no error and both rows.
    db.exec("COMMIT");
    EXPECT_TRUE(testing::waitUntil([&] { return finished; }, 20000));
    EXPECT_EQ(failure, QString());
    EXPECT_EQ(inventory.listProducts().size(), 2u);
}

TEST_F(ImportFilesTest, TheProductsOwnExportImportsBackAsItWas) {
    // A name with French quotes and prices such as 0.1 and 0.30000000000000004 check that text and
    // doubles come back from the exported workbook exactly.
    inventory.addOrIncreaseProduct(QStringLiteral("Riz 25 lb"), 1200.25, 1500, 12,
                                   QStringLiteral("sac"), 4400.0, 17000.0,
                                   QStringLiteral("5901234123457"));
    inventory.addOrIncreaseProduct(QStringLiteral("Crème « extra »"), 0.1, 0.30000000000000004, 3);
    const QString exported = waitTask(ExportService(env.database()).exportAsExcel());
    const std::vector<Product> before = inventory.listProducts();

    // Into the same shop: nothing changes.
    const ImportPlan same = check(ImportKind::products, exported);
    EXPECT_EQ(refusals(same), QStringList());
    EXPECT_EQ(same.unchanged, 2);
    EXPECT_EQ(same.toWrite(), 0);

    // Into an empty shop: the same catalogue.
    AppDatabase other(env.path(QStringLiteral("autre.db")));
    WorkerImportBackend otherBackend(other, ShopSession{});
    const ImportPreview p = waitTask(otherBackend.preview(ImportKind::products, exported, {}));
    EXPECT_EQ(p.sheet, QStringLiteral("produits"));
    const ImportPlan plan =
        waitTask(otherBackend.check(ImportKind::products, exported, p.sheet, p.columns, {}));
    EXPECT_EQ(plan.created, 2);
    waitTask(otherBackend.apply(plan, {}));
    const std::vector<Product> after = InventoryRepository(other).listProducts();
    ASSERT_EQ(after.size(), before.size());
    // Products are compared pairwise in list order, with the index streamed to show which one
    // differs.
    for (size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(sameProduct(after[i], before[i])) << i;
}

TEST_F(ImportFilesTest, ClientsFollowTheAddFormsRule) {
    clients.addClient(QStringLiteral("Marie"), QStringLiteral("3700-0000"));
    // Two stored clients share one name, so a file row with that name cannot be matched to either
    // of them.
    clients.addClient(QStringLiteral("Jean"), QStringLiteral("1"));
    clients.addClient(QStringLiteral("Jean"), QStringLiteral("2"));
    const QString path = file(QStringLiteral("clients.xlsx"));
    // The phone of the second row is a spreadsheet number. It is expected back as digits only,
    // with no decimal part.
    ASSERT_TRUE(writeTestWorkbook(path, {{QStringLiteral("Clients"),
                                          {{QStringLiteral("Nom"), QStringLiteral("Téléphone")},
                                           {QStringLiteral("Marie"), QStringLiteral("3700-1111")},
                                           {QStringLiteral("Paul"), 50937123456.0},
                                           {QStringLiteral("Luc"), QString()},
                                           {QStringLiteral("Jean"), QStringLiteral("3")},
                                           {QStringLiteral("Paul"), QStringLiteral("4")}}}}));
    const ImportPlan plan = check(ImportKind::clients, path);
    // A blank phone is refused, a name shared by several stored clients is refused, and a name
    // repeated in the file is refused on its later line.
    EXPECT_EQ(
        refusals(plan),
        QStringList({QStringLiteral("Ligne 4 : téléphone manquant."),
                     QStringLiteral("Ligne 5 : plusieurs clients portent déjà le nom « Jean » "
                                    "; modifiez-le dans le fichier ou dans la liste."),
                     QStringLiteral("Ligne 6 : « Paul » figure déjà à la ligne 3.")}));
    ASSERT_EQ(plan.updates.size(), 1u);
    EXPECT_EQ(plan.updates[0].changes,
              QStringList({QStringLiteral("téléphone 3700-0000 → 3700-1111")}));
    testing::NoticeLog notices(env.notices());
    const ImportOutcome outcome = waitTask(backend.apply(plan, {}));
    // One row is created: the first row with that name. One stored client is updated with the new
    // phone.
    EXPECT_EQ(outcome.created, 1);
    EXPECT_EQ(outcome.updated, 1);
    ASSERT_EQ(notices.seen.size(), 1u);
    EXPECT_EQ(notices.seen.front(), DataChanges(DataChange::clients));
    QStringList listed;
    // The two stored clients with the shared name keep their phones, since their row was refused.
    for (const Client& c : clients.listClients()) listed.append(c.nom + u'=' + c.telephone);
    EXPECT_EQ(listed,
              QStringList({QStringLiteral("Jean=1"), QStringLiteral("Jean=2"),
                           QStringLiteral("Marie=3700-1111"), QStringLiteral("Paul=50937123456")}));
}

TEST(ImportNumbers, FrenchDecimalCommasWhereUnambiguous) {
    struct Case {
        const char* text;
        std::optional<double> value;
        bool ambiguous;
    };
    // A lone comma followed by exactly three digits, after 1 to 3 digits that are not just 0,
    // could be thousands or decimals, so it is flagged ambiguous with no value. With other digit
    // counts, or with a leading 0 as in "0,500", the comma is decimal. When both separators
    // appear, the last one is the decimal. Repeated separators must group by threes, so "1,5,0"
    // and "1 50" fail. Trailing currency text is dropped, and a negative value is read here and
    // refused later by the field rules.
    const std::vector<Case> cases = {
        {"1500", 1500, false},
        {"12.5", 12.5, false},
        {"12,5", 12.5, false},
        {"12,50", 12.5, false},
        {"0,500", 0.5, false},
        {"1500,000", 1500, false},
        {"1,500", std::nullopt, true},
        {"999,999", std::nullopt, true},
        {"1 500", 1500, false},
        {"1\u00A0500,25", 1500.25, false},
        {"1.500,75", 1500.75, false},
        {"1,500.75", 1500.75, false},
        {"1.500.000", 1500000, false},
        {"1,500,000", 1500000, false},
        {"1500 HTG", 1500, false},
        {"-3", -3, false},
        {",5", 0.5, false},
        {"", std::nullopt, false},
        {"abc", std::nullopt, false},
        {"1,5,0", std::nullopt, false},
        {"1 50", std::nullopt, false},
        {"12,5.3", std::nullopt, false},
        {"1.2.3,4", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto n = ImportRules::readNumber(QString::fromUtf8(c.text));
        // An unreadable or empty text gives no value but is not ambiguous. Only the ambiguous flag
        // leads to the "écrivez 1500 ou 1.5" message.
        EXPECT_EQ(n.value, c.value);
        EXPECT_EQ(n.ambiguous, c.ambiguous);
    }
}

}  // namespace
}  // namespace zivora
