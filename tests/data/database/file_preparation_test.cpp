// An older build's file is prepared on a worker in steps, each its own transaction:
// the file it ends with must be the one the single opening transaction makes, whether
// the preparation ran whole or was cut short and taken up again at the next start.
#include "data/database/file_preparation.h"
#include "data/database/app_database.h"
#include "data/database/sales_summary.h"
#include "data/database/sql.h"

#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace zivora {
namespace {

// A version-9 file as an older release left it: no secondary index, no summary, no
// search index, no change log; 40 sales over five days, a third on credit with their
// client debt, the first half acknowledged by the service, and one line whose sale
// is gone.
const char* const kOlderFile = R"(
CREATE TABLE produits (id TEXT PRIMARY KEY, nom TEXT NOT NULL UNIQUE, prix_achat REAL NOT NULL,
  prix_vente REAL NOT NULL, quantite_stock INTEGER NOT NULL, unite TEXT, prix_par_3 REAL,
  prix_par_12 REAL, promo_group TEXT, promo_price_for_3 REAL, created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL, is_synced INTEGER NOT NULL DEFAULT 0);
CREATE TABLE mouvements_stock (id TEXT PRIMARY KEY, produit_id TEXT NOT NULL, type TEXT NOT NULL,
  quantite INTEGER NOT NULL, date TEXT NOT NULL, is_synced INTEGER NOT NULL DEFAULT 0);
CREATE TABLE ventes (id TEXT PRIMARY KEY, type TEXT NOT NULL, total REAL NOT NULL,
  montant_paye REAL NOT NULL, solde_restant REAL NOT NULL, date TEXT NOT NULL,
  is_synced INTEGER NOT NULL DEFAULT 0, payment_method TEXT, payment_reference TEXT,
  montant_recu REAL);
CREATE TABLE vente_details (id TEXT PRIMARY KEY, vente_id TEXT NOT NULL, produit_id TEXT NOT NULL,
  quantite INTEGER NOT NULL, prix_unitaire REAL NOT NULL, remise_htg REAL);
CREATE TABLE fournisseurs (id TEXT PRIMARY KEY, nom TEXT NOT NULL, telephone TEXT NOT NULL);
CREATE TABLE dettes_fournisseurs (id TEXT PRIMARY KEY, fournisseur_id TEXT NOT NULL,
  description TEXT NOT NULL, type TEXT NOT NULL DEFAULT 'CREDIT', montant_total REAL NOT NULL,
  montant_paye REAL NOT NULL, solde_restant REAL NOT NULL, date TEXT NOT NULL,
  is_synced INTEGER NOT NULL DEFAULT 0);
CREATE TABLE clients (id TEXT PRIMARY KEY, nom TEXT NOT NULL, telephone TEXT NOT NULL);
CREATE TABLE dettes_clients (id TEXT PRIMARY KEY, client_id TEXT NOT NULL, vente_id TEXT,
  description TEXT NOT NULL, montant_total REAL NOT NULL, montant_paye REAL NOT NULL,
  solde_restant REAL NOT NULL, date TEXT NOT NULL, is_synced INTEGER NOT NULL DEFAULT 0);
CREATE TABLE app_access_guard (id INTEGER PRIMARY KEY CHECK (id = 1),
  is_company_blocked INTEGER NOT NULL DEFAULT 0, reason TEXT, updated_at TEXT NOT NULL,
  code TEXT);
INSERT INTO app_access_guard VALUES (1, 0, NULL, '2024-02-01T00:00:00.000', NULL);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4)
INSERT INTO produits SELECT 'p' || i, 'Produit ' || i, 10 * i, 13.5 * i, 100, NULL, NULL, NULL,
  NULL, NULL, '2024-01-01T08:00:00.000', '2024-01-01T08:00:00.000', 1 FROM n;
INSERT INTO clients VALUES ('c1', 'Marie', '509'), ('c2', 'Jean', '510');
INSERT INTO fournisseurs VALUES ('f1', 'Grossiste', '511');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)
INSERT INTO ventes SELECT 'v' || i, CASE i % 3 WHEN 0 THEN 'CREDIT' ELSE 'COMPTANT' END,
  i * 1.1, i * 1.1 - (i % 3 = 0) * 0.55 * i, (i % 3 = 0) * 0.55 * i,
  '2024-03-0' || (1 + i % 5) || 'T' || printf('%02d', 8 + i % 10) || ':15:00.000',
  i <= 20, 'CASH', NULL, NULL FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)
INSERT INTO vente_details SELECT 'l' || i, 'v' || (1 + i % 40), 'p' || (1 + i % 4), 1 + i % 3,
  13.5 * (1 + i % 4) + 0.333, NULL FROM n;
INSERT INTO vente_details VALUES ('l-orphan', 'v-gone', 'p1', 2, 13.5, NULL);
INSERT INTO dettes_clients SELECT 'd' || id, CASE WHEN rowid % 2 THEN 'c1' ELSE 'c2' END, id,
  'Vente', total, montant_paye, solde_restant, date, is_synced FROM ventes WHERE type = 'CREDIT';
INSERT INTO mouvements_stock SELECT 'm' || id, produit_id, 'SORTIE', quantite,
  '2024-03-01T08:00:00.000', 1 FROM vente_details;
INSERT INTO dettes_fournisseurs VALUES ('df1', 'f1', 'Sacs', 'CREDIT', 500, 100, 400,
  '2024-03-01T08:00:00.000', 0);
PRAGMA user_version = 9;
)";

// Everything a file holds: each schema object's SQL, then every row of every table
// (the search index through its own tables), values quoted so types show.
std::string contentsOf(const QString& path) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    std::string out = "version " + db.execAndGet("PRAGMA user_version").getString() + "\n";
    std::vector<std::pair<std::string, std::string>> tables;
    {
        SQLite::Statement objects(
            db, "SELECT type, name, COALESCE(sql, '') FROM sqlite_master ORDER BY type, name");
        while (objects.executeStep()) {
            const std::string type = objects.getColumn(0).getString();
            const std::string sqlText = objects.getColumn(2).getString();
            out += type + " " + objects.getColumn(1).getString() + ": " + sqlText + "\n";
            if (type == "table" && sqlText.rfind("CREATE VIRTUAL", 0) != 0)
                tables.emplace_back(objects.getColumn(1).getString(), sqlText);
        }
    }
    for (const auto& [table, sqlText] : tables) {
        std::string columns;
        for (const std::string& c : sql::tableColumns(db, table))
            columns +=
                (columns.empty() ? "" : " || '|' || ") + ("quote(" + sql::quoteIdentifier(c) + ")");
        const bool withoutRowid = sqlText.find("WITHOUT ROWID") != std::string::npos;
        SQLite::Statement rows(db, "SELECT " + columns + " FROM " + sql::quoteIdentifier(table) +
                                       (withoutRowid ? "" : " ORDER BY rowid"));
        while (rows.executeStep()) out += table + ": " + rows.getColumn(0).getString() + "\n";
    }
    return out;
}

void writeOlderFile(const QString& path, const std::string& change = {}) {
    QFile::remove(path);
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(kOlderFile);
    if (!change.empty()) db.exec(change);
}

// The file a single opening transaction makes of the older file with `change`.
std::string openedInOneTransaction(const QString& path, const std::string& change = {}) {
    writeOlderFile(path, change);
    AppDatabase(path).database();
    return contentsOf(path);
}

class FilePreparationTest : public testing::EnvTest {
protected:
    void SetUp() override {
        env.pinClock(QStringLiteral("2024-03-06T12:00:00"));
        // The reference: the same older file opened in one transaction, as every
        // opening on the interface thread does (the history is short enough for the
        // summary to be rebuilt in it at once).
        reference = openedInOneTransaction(referencePath);
    }

    QString referencePath = env.path(QStringLiteral("reference.db"));
    QString path = env.path(QStringLiteral("prepared.db"));
    std::string reference;
};

TEST_F(FilePreparationTest, APreparedFileIsTheOneASingleOpeningMakes) {
    writeOlderFile(path);
    std::vector<Preparation> seen;
    prepareFileInSteps(path, [&](const Preparation& p) { seen.push_back(p); });
    EXPECT_EQ(contentsOf(path), reference);
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
        EXPECT_TRUE(sales_summary::isComplete(db));
        // The sums were made, not left for a rebuild after opening: 40 sales, 100
        // lines whose sale is here (the orphan counts nowhere).
        EXPECT_EQ(db.execAndGet("SELECT SUM(sales_count) FROM local_sales_days").getInt(), 40);
        EXPECT_EQ(db.execAndGet("SELECT SUM(line_count) FROM local_sales_day_products").getInt(),
                  100);
    }

    // Every step said, in order, with its name, the expected seconds adding up.
    ASSERT_GE(seen.size(), 5u);
    double before = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].step, static_cast<int>(i) + 1);
        EXPECT_EQ(seen[i].steps, static_cast<int>(seen.size()));
        EXPECT_FALSE(seen[i].label.isEmpty());
        EXPECT_DOUBLE_EQ(seen[i].secondsBefore, before);
        EXPECT_GT(seen[i].stepSeconds, 0);
        EXPECT_DOUBLE_EQ(seen[i].totalSeconds, seen.front().totalSeconds);
        before += seen[i].stepSeconds;
    }
    EXPECT_NEAR(before, seen.front().totalSeconds, 1e-9);
    EXPECT_EQ(seen.front().label, "Mise à jour de la structure des données");
    EXPECT_EQ(seen.back().label, "Ouverture des données");

    // Prepared once: the next start has nothing to do and says nothing.
    seen.clear();
    prepareFileInSteps(path, [&](const Preparation& p) { seen.push_back(p); });
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(contentsOf(path), reference);
}

// A file whose history search index an earlier build made (ids and whole dates in one
// FTS5 table): the preparation makes the current index again in a step of its own, and
// the file ends as a single opening makes it.
TEST_F(FilePreparationTest, AnEarlierBuildsSearchIndexIsMadeAgainInItsOwnStep) {
    writeOlderFile(path);
    AppDatabase(path).database();
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        db.exec(R"(
DROP TRIGGER local_search_sale_insert;
DROP TRIGGER local_search_sale_delete;
DROP TRIGGER local_search_sale_update;
DROP TABLE local_sales_lookup;
DROP VIEW local_sales_lookup_source;
CREATE VIRTUAL TABLE local_sales_search USING fts5(id, date, content='ventes',
  content_rowid='rowid', tokenize='trigram', detail='none', columnsize=0);
CREATE TRIGGER local_search_sale_insert AFTER INSERT ON ventes BEGIN
INSERT INTO local_sales_search (rowid, id, date) VALUES (NEW.rowid, NEW.id, NEW.date);
END;
CREATE TRIGGER local_search_sale_delete AFTER DELETE ON ventes BEGIN
INSERT INTO local_sales_search (local_sales_search, rowid, id, date) VALUES
  ('delete', OLD.rowid, OLD.id, OLD.date);
END;
CREATE TRIGGER local_search_sale_update AFTER UPDATE OF id, date ON ventes BEGIN
INSERT INTO local_sales_search (local_sales_search, rowid, id, date) VALUES
  ('delete', OLD.rowid, OLD.id, OLD.date);
INSERT INTO local_sales_search (rowid, id, date) VALUES (NEW.rowid, NEW.id, NEW.date);
END;
INSERT INTO local_sales_search (local_sales_search) VALUES ('rebuild');
UPDATE local_meta SET value = '1' WHERE key = 'sales_search_version';
)");
    }
    std::vector<QString> labels;
    prepareFileInSteps(path, [&](const Preparation& p) { labels.push_back(p.label); });
    EXPECT_EQ(labels,
              (std::vector<QString>{QStringLiteral("Index de recherche de l’historique des ventes"),
                                    QStringLiteral("Ouverture des données")}));
    EXPECT_EQ(contentsOf(path), reference);
}

// The preparation sums the lines in memory where the values are what SQLite's sums
// take them to be, and leaves the sums to SQLite where they are not: the same file.
TEST_F(FilePreparationTest, UnusualValuesAreSummedAsSQLiteSumsThem) {
    const std::string changes[] = {
        "UPDATE vente_details SET quantite = 1.5 WHERE id = 'l7'",
        "UPDATE ventes SET id = NULL WHERE id = 'v3'",
        "UPDATE vente_details SET vente_id = CAST('v9' AS BLOB) WHERE id = 'l9'",
    };
    for (const std::string& change : changes) {
        SCOPED_TRACE(change);
        const std::string expected = openedInOneTransaction(referencePath, change);
        writeOlderFile(path, change);
        prepareFileInSteps(path, {});
        EXPECT_EQ(contentsOf(path), expected);
    }
}

// The program stopped before each step in turn (a throw stands for the kill: the
// step's transaction never commits); the next start, by a preparation or by a plain
// opening, ends with the same file, and a preparation does not redo the steps done.
TEST_F(FilePreparationTest, APreparationCutShortEndsTheSameAtTheNextStart) {
    writeOlderFile(path);
    int steps = 0;
    prepareFileInSteps(path, [&](const Preparation& p) { steps = p.steps; });
    ASSERT_GE(steps, 5);
    for (int cut = 1; cut < steps; ++cut) {
        for (const bool byPreparation : {true, false}) {
            SCOPED_TRACE(std::to_string(cut) + (byPreparation ? " prepared" : " opened"));
            writeOlderFile(path);
            prepareFileInSteps(path, [&](const Preparation& p) {
                if (p.step == cut) throw std::runtime_error("killed");
            });
            if (byPreparation) {
                int firstStepThen = 0;
                prepareFileInSteps(path, [&](const Preparation& p) {
                    if (firstStepThen == 0) firstStepThen = p.steps;
                });
                // What was committed before the cut is not made again.
                EXPECT_EQ(firstStepThen, steps - (cut - 1));
            } else {
                AppDatabase(path).database();
            }
            EXPECT_EQ(contentsOf(path), reference);
        }
    }
}

QString preparationChild() {
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("file_preparation_child.exe");
#else
    const QString name = QStringLiteral("file_preparation_child");
#endif
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(name);
}

// A program preparing the file is killed (SIGKILL) as a step begins, for each step in
// turn, so that the kill lands in that step's transaction or just after it: the file
// is sound and the next start ends with the same file as a single opening.
TEST_F(FilePreparationTest, APreparationKilledInAnyStepEndsTheSameAtTheNextStart) {
    if (!QFileInfo(preparationChild()).isExecutable())
        GTEST_SKIP() << "file_preparation_child not built";
    // Lines enough for each step to take a moment.
    const std::string more =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
        "INSERT INTO vente_details SELECT 'x' || i, 'v' || (1 + i % 40), 'p' || (1 + i % 4), "
        "1 + i % 5, 13.5, NULL FROM n; "
        "INSERT INTO mouvements_stock SELECT 'mx' || id, produit_id, 'SORTIE', quantite, "
        "'2024-03-02T08:00:00.000', 0 FROM vente_details WHERE id LIKE 'x%'";
    const std::string expected = openedInOneTransaction(referencePath, more);
    int steps = 0;
    writeOlderFile(path, more);
    prepareFileInSteps(path, [&](const Preparation& p) { steps = p.steps; });
    ASSERT_GE(steps, 5);
    for (int killAt = 1; killAt <= steps; ++killAt) {
        SCOPED_TRACE(killAt);
        writeOlderFile(path, more);
        QProcess child;
        child.start(preparationChild(), {path});
        ASSERT_TRUE(child.waitForStarted(10000));
        const QByteArray wanted = "step " + QByteArray::number(killAt) + "\n";
        QByteArray said;
        while (!said.contains(wanted) && child.state() == QProcess::Running) {
            child.waitForReadyRead(100);
            said += child.readAllStandardOutput();
        }
        child.kill();
        child.waitForFinished(10000);
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            EXPECT_EQ(db.execAndGet("PRAGMA quick_check").getString(), "ok");
        }
        prepareFileInSteps(path, {});
        EXPECT_EQ(contentsOf(path), expected);
    }
}

}  // namespace
}  // namespace zivora
