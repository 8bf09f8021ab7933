#include "services/export_service.h"

#include "core/app_paths.h"
#include "core/errors.h"
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/models/models.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace zivora {
namespace {

QString readText(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(f.readAll());
}

// Every table of a database with its CREATE text and its rows, for comparing two files.
RowMap snapshot(SQLite::Database& database) {
    RowMap out = RowMap::object();
    for (const RowMap& t : sql::query(database,
                                      "SELECT name, sql FROM sqlite_master WHERE type='table' AND "
                                      "name NOT LIKE 'sqlite_%' ORDER BY name")) {
        const std::string name = t["name"].get<std::string>();
        RowMap rows = RowMap::array();
        for (const RowMap& r : sql::query(database, "SELECT * FROM " + sql::quoteIdentifier(name)))
            rows.push_back(r);
        out[name] = RowMap{{"sql", t["sql"]}, {"rows", rows}};
    }
    return out;
}

// A database with the awkward values an export must carry unchanged.
class ExportServiceTest : public testing::EnvTest {
protected:
    SQLite::Database& db() { return env.database().database(); }
    void SetUp() override {
        env.pinClock(QStringLiteral("2025-03-07T14:05:09.120"));
        SQLite::Transaction batch(db());
        Product p;
        p.id = QStringLiteral("p1");
        p.nom = QStringLiteral("Pain d'épices \"maison\"");
        p.prixAchat = 0.1;
        p.prixVente = 12.0;
        p.quantiteStock = 9007199254740993;  // beyond what a double holds exactly
        p.createdAt = QStringLiteral("2025-03-01T08:00:00.000");
        p.updatedAt = p.createdAt;
        p.prixPar3 = 1.0 / 3.0;
        p.prixPar12 = 1e20;
        p.unite = QStringLiteral("sac\nde 5 lb");
        sql::insertRow(db(), "produits", p.toMap());
        p.id = QStringLiteral("p2");
        p.nom = QStringLiteral("Sel");
        p.prixAchat = -2.5;
        p.prixVente = 1.5e-7;
        p.quantiteStock = -3;
        p.prixPar3.reset();
        p.prixPar12 = 123456789.123;
        p.unite.reset();
        sql::insertRow(db(), "produits", p.toMap());

        Sale s;
        s.id = QStringLiteral("v1");
        s.type = QStringLiteral("COMPTANT");
        s.total = 1500;
        s.montantPaye = 1500;
        s.date = QStringLiteral("2025-03-07T14:00:00.000");
        s.paymentMethod = QStringLiteral("cash");
        sql::insertRow(db(), "ventes", s.toMap());
        SaleDetail d;
        d.id = QStringLiteral("l1");
        d.venteId = s.id;
        d.produitId = QStringLiteral("p1");
        d.quantite = 2;
        d.prixUnitaire = 750;  // remise_htg stays NULL
        sql::insertRow(db(), "vente_details", d.toMap());
        d.id = QStringLiteral("l2");
        d.remiseHtg = 12.75;
        sql::insertRow(db(), "vente_details", d.toMap());
        sql::insertRow(
            db(), "clients",
            Client{QStringLiteral("c1"), QStringLiteral("O'Neil Zoé"), QStringLiteral("")}.toMap());
        batch.commit();
    }

    QString exportSql() { return testing::waitTask(ExportService(env.database()).exportAsSql()); }
    QString exportExcel() {
        return testing::waitTask(ExportService(env.database()).exportAsExcel());
    }

    QStringList exportFiles() const {
        return QDir(env.documentsDir() + QStringLiteral("/exports"))
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST(ExportSqlValue, LiteralForms) {
    const struct {
        RowMap value;
        const char* text;
    } cases[] = {
        {nullptr, "NULL"},
        {12, "12"},
        {-7, "-7"},
        {RowMap(9007199254740993LL), "9007199254740993"},
        {12.0, "12.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123456789.123, "123456789.123"},
        {1e20, "100000000000000000000.0"},
        {1e21, "1.0e+21"},
        {1.5e-7, "1.5e-7"},
        {0.000001, "0.000001"},
        {0.0, "0.0"},
        {std::numeric_limits<double>::infinity(), "1.0e999"},
        {"abc", "'abc'"},
        {"", "''"},
        {"Pain d'épices", "'Pain d''épices'"},
        {"''", "''''''"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportService::_sqlValue(c.value), QString::fromUtf8(c.text)) << c.value.dump();
}

TEST(ExportSheetName, CleanedAndCut) {
    const struct {
        QString table;
        QString sheet;
    } cases[] = {
        {QStringLiteral("produits"), QStringLiteral("produits")},
        {QStringLiteral("ventes/2025?"), QStringLiteral("ventes_2025_")},
        {QStringLiteral("[a]*b:c\\d"), QStringLiteral("_a__b_c_d")},
        {QString(40, QLatin1Char('x')), QString(31, QLatin1Char('x'))},
        {QString(31, QLatin1Char('y')), QString(31, QLatin1Char('y'))},
        {QStringLiteral("'cote'"), QStringLiteral("_cote_")},
        {QStringLiteral("d'achat"), QStringLiteral("d'achat")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportService::sheetName(c.table), c.sheet) << c.table.toStdString();
}

TEST_F(ExportServiceTest, SqlScriptHasItsFixedFrameAndEscapedValues) {
    const QString path = exportSql();
    const QString expectedName =
        QStringLiteral("zivora_export_") +
        QString::number(
            QDateTime::fromString(QStringLiteral("2025-03-07T14:05:09.120"), Qt::ISODateWithMs)
                .toMSecsSinceEpoch()) +
        QStringLiteral(".sql");
    EXPECT_EQ(QFileInfo(path).absoluteFilePath(),
              QFileInfo(env.documentsDir() + QStringLiteral("/exports/") + expectedName)
                  .absoluteFilePath());

    const QString script = readText(path);
    EXPECT_TRUE(
        script.startsWith(QStringLiteral("-- Gestion Zivora SQL export\n"
                                         "-- Generated at 2025-03-07T14:05:09.120\n"
                                         "PRAGMA foreign_keys=OFF;\n"
                                         "BEGIN TRANSACTION;\n")));
    EXPECT_TRUE(script.endsWith(QStringLiteral("\nCOMMIT;\nPRAGMA foreign_keys=ON;\n")));
    EXPECT_TRUE(script.contains(
        QStringLiteral("INSERT INTO \"clients\" (\"id\", \"nom\", \"telephone\") VALUES ('c1', "
                       "'O''Neil Zoé', '');\n")));
    EXPECT_TRUE(script.contains(
        QStringLiteral("INSERT INTO \"vente_details\" (\"id\", \"vente_id\", \"produit_id\", "
                       "\"quantite\", \"prix_unitaire\", \"remise_htg\") VALUES ('l1', 'v1', "
                       "'p1', 2, 750.0, NULL);\n")));
    // An empty table keeps its CREATE statement followed by an empty line; tables by name.
    const QString createSuppliers =
        QString::fromStdString(sql::queryOne(db(),
                                             "SELECT sql FROM sqlite_master WHERE name = "
                                             "'fournisseurs'")["sql"]
                                   .get<std::string>());
    EXPECT_TRUE(script.contains(createSuppliers + QStringLiteral(";\n\n")));
    EXPECT_LT(script.indexOf(QStringLiteral("CREATE TABLE app_access_guard")),
              script.indexOf(QStringLiteral("CREATE TABLE clients")));
    EXPECT_LT(script.indexOf(QStringLiteral("CREATE TABLE vente_details")),
              script.indexOf(QStringLiteral("CREATE TABLE vente_paiements")));
    EXPECT_LT(script.indexOf(QStringLiteral("CREATE TABLE vente_paiements")),
              script.indexOf(QStringLiteral("CREATE TABLE ventes")));
}

TEST_F(ExportServiceTest, SqlScriptReplayedBySqliteRecreatesEveryTable) {
    // A table the application does not know, with a name that needs quoting.
    sql::execute(db(), "CREATE TABLE \"notes du jour\" (id INTEGER PRIMARY KEY, txt TEXT, n REAL)");
    sql::execute(db(), "INSERT INTO \"notes du jour\" (txt, n) VALUES (?, ?)",
                 {"ligne 1\nligne 2 ; -- pas un commentaire", 2.0});
    sql::execute(db(), "INSERT INTO \"notes du jour\" (txt, n) VALUES (NULL, ?)",
                 {std::numeric_limits<double>::infinity()});

    const QString path = exportSql();
    const QString replayed = env.path(QStringLiteral("replayed.db"));
    QProcess sqlite;
    sqlite.setStandardInputFile(path);
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), replayed});
    ASSERT_TRUE(sqlite.waitForFinished(60000));
    ASSERT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();
    EXPECT_TRUE(sqlite.readAllStandardError().isEmpty());

    SQLite::Database copy(replayed.toStdString(), SQLite::OPEN_READONLY);
    const RowMap original = snapshot(db());
    const RowMap restored = snapshot(copy);
    // Ten tables of the schema, the change log of the synchronisation and the extra one.
    EXPECT_EQ(restored.size(), 12u);
    EXPECT_EQ(restored.dump(2), original.dump(2));
    // Types survive too: reals stay reals, the large integer stays exact.
    const RowMap product =
        sql::queryOne(copy,
                      "SELECT prix_vente, quantite_stock, typeof(prix_vente) AS t FROM "
                      "produits WHERE id = 'p1'");
    EXPECT_EQ(product["t"], "real");
    EXPECT_EQ(product["quantite_stock"], 9007199254740993LL);
    const RowMap infinite =
        sql::queryOne(copy, "SELECT n FROM \"notes du jour\" WHERE txt IS NULL");
    EXPECT_TRUE(infinite["n"].is_number_float() && std::isinf(infinite["n"].get<double>()))
        << infinite.dump();
}

TEST_F(ExportServiceTest, SameMillisecondOverwritesAndLeavesNoScratchFiles) {
    const QString first = exportSql();
    sql::insertRow(
        db(), "clients",
        Client{QStringLiteral("c2"), QStringLiteral("Jean"), QStringLiteral("1")}.toMap());
    const QString second = exportSql();
    EXPECT_EQ(first, second);
    EXPECT_TRUE(readText(second).contains(QStringLiteral("'Jean'")));
    const QString xlsx = exportExcel();
    EXPECT_EQ(exportFiles(),
              QStringList({QFileInfo(second).fileName(), QFileInfo(xlsx).fileName()}));
}

TEST_F(ExportServiceTest, ExportFolderIsCreatedWithMissingParents) {
    const QString docs = env.path(QStringLiteral("deep/er/documents"));
    AppPaths::setDocumentsDirOverride(docs);
    const QString path = exportSql();
    EXPECT_TRUE(path.startsWith(QDir(docs).filePath(QStringLiteral("exports/zivora_export_"))));
    EXPECT_TRUE(QFileInfo::exists(path));
    AppPaths::setDocumentsDirOverride(env.documentsDir());
}

// The independent reader: openpyxl from the system Python.
QString pythonWithOpenpyxl() {
    for (const QString& candidate :
         {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess probe;
        probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
        if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0)
            return candidate;
    }
    return {};
}

// {"sheets": [...], "cells": {sheet: [[["s", "text"] or null, ...], ...]}}
RowMap readWorkbook(const QString& path) {
    const QString python = pythonWithOpenpyxl();
    if (python.isEmpty()) {
        ADD_FAILURE() << "python3-openpyxl is needed to read the workbook back (scripts/setup)";
        return RowMap();
    }
    const QString script = QStringLiteral(R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames, "cells": {}}
for ws in wb.worksheets:
    out["cells"][ws.title] = [[None if c.value is None else [c.data_type, c.value] for c in row]
                              for row in ws.iter_rows()]
print(json.dumps(out))
)");
    QProcess proc;
    proc.start(python, {QStringLiteral("-c"), script, path});
    EXPECT_TRUE(proc.waitForFinished(60000));
    EXPECT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().toStdString();
    return RowMap::parse(proc.readAllStandardOutput().toStdString());
}

RowMap textCell(const char* text) {
    return RowMap::array({"s", text});
}

TEST_F(ExportServiceTest, WorkbookHasOneTextSheetPerTable) {
    sql::execute(db(), "CREATE TABLE \"achats/2025?\" (id TEXT, montant REAL)");
    sql::execute(db(), "INSERT INTO \"achats/2025?\" VALUES ('a1', 3.0)");
    const QString longName = QString(40, QLatin1Char('z'));
    sql::execute(db(), "CREATE TABLE " + sql::quoteIdentifier(str(longName)) + " (x INTEGER)");

    const QString path = exportExcel();
    EXPECT_TRUE(path.endsWith(QStringLiteral(".xlsx")));
    const RowMap book = readWorkbook(path);
    ASSERT_TRUE(book.is_object());

    const RowMap expectedSheets = {
        "achats_2025_",        "app_access_guard", "clients",          "dettes_clients",
        "dettes_fournisseurs", "fournisseurs",     "mouvements_stock", "produits",
        "sync_change_log",     "vente_details",    "vente_paiements",  "ventes",
        str(longName.left(31))};
    EXPECT_EQ(book["sheets"], expectedSheets);

    const RowMap& cells = book["cells"];
    // Empty tables: their header only, from the table's columns.
    EXPECT_EQ(
        cells["fournisseurs"],
        RowMap::array({RowMap::array({textCell("id"), textCell("nom"), textCell("telephone")})}));
    EXPECT_EQ(cells[str(longName.left(31))], RowMap::array({RowMap::array({textCell("x")})}));
    EXPECT_EQ(cells["achats_2025_"],
              RowMap::array({RowMap::array({textCell("id"), textCell("montant")}),
                             RowMap::array({textCell("a1"), textCell("3.0")})}));

    // Sale lines: numbers as text, NULL discount as an empty cell.
    const RowMap details = cells["vente_details"];
    ASSERT_EQ(details.size(), 3u);
    EXPECT_EQ(details[0], RowMap::array({textCell("id"), textCell("vente_id"),
                                         textCell("produit_id"), textCell("quantite"),
                                         textCell("prix_unitaire"), textCell("remise_htg")}));
    EXPECT_EQ(details[1], RowMap::array({textCell("l1"), textCell("v1"), textCell("p1"),
                                         textCell("2"), textCell("750.0"), nullptr}));
    EXPECT_EQ(details[2], RowMap::array({textCell("l2"), textCell("v1"), textCell("p1"),
                                         textCell("2"), textCell("750.0"), textCell("12.75")}));

    const RowMap products = cells["produits"];
    ASSERT_EQ(products.size(), 3u);
    const RowMap header = products[0];
    auto column = [&](const char* name) {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i][1] == name) return i;
        ADD_FAILURE() << name;
        return size_t(0);
    };
    EXPECT_EQ(products[1][column("nom")], textCell("Pain d'épices \"maison\""));
    EXPECT_EQ(products[1][column("unite")], textCell("sac\nde 5 lb"));
    EXPECT_EQ(products[1][column("prix_achat")], textCell("0.1"));
    EXPECT_EQ(products[1][column("quantite_stock")], textCell("9007199254740993"));
    EXPECT_EQ(products[1][column("prix_par_12")], textCell("100000000000000000000.0"));
    EXPECT_EQ(products[2][column("prix_par_3")], nullptr);
    EXPECT_EQ(products[2][column("prix_vente")], textCell("1.5e-7"));

    // Every non-empty cell of every sheet is a text cell.
    for (const auto& [sheet, rows] : cells.items())
        for (const RowMap& row : rows)
            for (const RowMap& cell : row)
                if (!cell.is_null()) {
                    EXPECT_EQ(cell[0], "s") << sheet << " " << cell.dump();
                }
}

TEST_F(ExportServiceTest, TablesSharingASheetNameAreWrittenOneBelowTheOther) {
    sql::execute(db(), "CREATE TABLE \"a/b\" (x TEXT)");
    sql::execute(db(), "INSERT INTO \"a/b\" VALUES ('premier')");
    sql::execute(db(), "CREATE TABLE \"a?b\" (y TEXT)");
    sql::execute(db(), "INSERT INTO \"a?b\" VALUES ('second')");
    // Sheet names are compared without regard to case.
    sql::execute(db(), "CREATE TABLE \"A:B\" (z TEXT)");
    sql::execute(db(), "INSERT INTO \"A:B\" VALUES ('troisieme')");
    const RowMap book = readWorkbook(exportExcel());
    ASSERT_TRUE(book.is_object());
    EXPECT_EQ(book["sheets"][0], "A_B");
    EXPECT_EQ(book["sheets"][1], "app_access_guard");
    EXPECT_EQ(book["cells"]["A_B"],
              RowMap::array({RowMap::array({textCell("z")}), RowMap::array({textCell("troisieme")}),
                             RowMap::array({textCell("x")}), RowMap::array({textCell("premier")}),
                             RowMap::array({textCell("y")}), RowMap::array({textCell("second")})}));
}

TEST_F(ExportServiceTest, FileSystemErrorsReachTheCaller) {
    // Something that is not a folder stands where the export folder should be.
    QFile blocker(env.documentsDir() + QStringLiteral("/exports"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(exportSql(), std::filesystem::filesystem_error);
    EXPECT_THROW(exportExcel(), std::filesystem::filesystem_error);
}

TEST_F(ExportServiceTest, FreshDatabaseWorkbookHasNoSheet1) {
    env.database().resetDatabase();
    const RowMap book = readWorkbook(exportExcel());
    ASSERT_TRUE(book.is_object());
    EXPECT_EQ(book["sheets"].size(), 11u);  // with the change log's
    for (const RowMap& name : book["sheets"]) EXPECT_NE(name, "Sheet1");
    // The guard row of a new database is there, below its header.
    EXPECT_EQ(book["cells"]["app_access_guard"].size(), 2u);
}

TEST_F(ExportServiceTest, WriterFailureLeavesNoFileBehind) {
    // Longer than a workbook cell can hold: the export refuses rather than drop it.
    sql::insertRow(
        db(), "clients",
        Client{QStringLiteral("c9"), QString(40000, QLatin1Char('a')), QStringLiteral("")}.toMap());
    const QString earlier = exportSql();
    try {
        exportExcel();
        ADD_FAILURE() << "the export should fail";
    } catch (const AppException& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Exception: Impossible de generer le fichier Excel."));
    }
    EXPECT_EQ(exportFiles(), QStringList({QFileInfo(earlier).fileName()}));
}

}  // namespace
}  // namespace zivora
