/*
 * Tests the service that writes the whole database out, either as an SQL script or as a workbook,
 * into an exports folder under the documents folder. The fixture pins the clock, so every export
 * gets the same file name. It also seeds products, one sale with two lines and one client, all
 * with awkward values. Most tests compare the streamed output with reference builders
 * (scriptReadWhole, sheetRowsReadWhole), which read each table in one piece and format values
 * through the service's own static helpers. Scripts are replayed with the sqlite3 shell, and
 * workbooks are read back with openpyxl in an outside Python. The failure tests check that an
 * earlier export survives and that no scratch file stays behind.
 */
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

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <utility>
#include <vector>

namespace zivora {
namespace {

// Reads the whole file as UTF-8. If the open fails, a non-fatal failure naming the path is
// recorded and the read gives empty text.
QString readText(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(f.readAll());
}

// Every table of a database with its CREATE text and its rows, for comparing two files.
// The tables an export carries: every table but SQLite's own and the device's
// bookkeeping (sales summary, change log of the synchronisation).
const std::string kShopTables =
    "SELECT name, sql FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
    "AND name NOT LIKE 'local\\_%' ESCAPE '\\' AND name <> 'sync_change_log'";

// Every table and its rows; with `shopOnly`, without the device's bookkeeping
// (sales summary, change log), which the exports leave out.
RowMap snapshot(SQLite::Database& database, bool shopOnly = false) {
    // The result maps each table name to its CREATE text and rows. Because tables are visited by
    // name, two snapshots can be compared by their dump alone.
    RowMap out = RowMap::object();
    for (const RowMap& t : sql::query(database,
                                      "SELECT name, sql FROM sqlite_master WHERE type='table' AND "
                                      "name NOT LIKE 'sqlite_%' ORDER BY name")) {
        const std::string name = t["name"].get<std::string>();
        // rfind with position 0 is a starts-with test, so this skip applies the same filters as
        // kShopTables.
        if (shopOnly && (name.rfind("local_", 0) == 0 || name == "sync_change_log")) continue;
        RowMap rows = RowMap::array();
        // There is no ORDER BY, so rows come in the table's own scan order. Two snapshots match
        // only if both databases list their rows alike.
        for (const RowMap& r : sql::query(database, "SELECT * FROM " + sql::quoteIdentifier(name)))
            rows.push_back(r);
        out[name] = RowMap{{"sql", t["sql"]}, {"rows", rows}};
    }
    return out;
}

// A database with the awkward values an export must carry unchanged.
class ExportServiceTest : public testing::EnvTest {
protected:
    // Every seed and extra table goes through this application connection, which the export itself
    // reads from with its own worker.
    SQLite::Database& db() { return env.database().database(); }
    void SetUp() override {
        // The export's "Generated at" line and its millisecond file name both come from this
        // instant. Repeated exports in one test therefore target the same file.
        env.pinClock(QStringLiteral("2025-03-07T14:05:09.120"));
        // All seed rows are committed together when batch.commit runs.
        SQLite::Transaction batch(db());
        Product p;
        p.id = QStringLiteral("p1");
        p.nom = QStringLiteral("Pain d'épices \"maison\"");
        p.prixAchat = 0.1;
        p.prixVente = 12.0;
        // This is 2^53 + 1; stored as a double it would turn into 9007199254740992.
        p.quantiteStock = 9007199254740993;  // beyond what a double holds exactly
        p.createdAt = QStringLiteral("2025-03-01T08:00:00.000");
        p.updatedAt = p.createdAt;
        // The thirds price never terminates and the twelve price has 21 digits. Both are checked
        // in the literal forms _sqlValue gives.
        p.prixPar3 = 1.0 / 3.0;
        p.prixPar12 = 1e20;
        p.unite = QStringLiteral("sac\nde 5 lb");
        sql::insertRow(db(), "produits", p.toMap());
        // The second product reuses p, so dates and unchanged fields carry over. reset() empties
        // the optionals, which the workbook test expects as an empty prix_par_3 cell.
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
        // l2 copies l1 except for its id and a discount of 12.75. The two lines differ only in
        // remise_htg.
        d.id = QStringLiteral("l2");
        d.remiseHtg = 12.75;
        sql::insertRow(db(), "vente_details", d.toMap());
        // The empty phone must come out as '' in the script, and the unset fourth column
        // plafond_credit as NULL.
        sql::insertRow(
            db(), "clients",
            Client{QStringLiteral("c1"), QStringLiteral("O'Neil Zoé"), QStringLiteral("")}.toMap());
        batch.commit();
    }

    // Each call builds a fresh service, runs the coroutine to the end and returns the written
    // file's path.
    QString exportSql() { return testing::waitTask(ExportService(env.database()).exportAsSql()); }
    QString exportExcel() {
        return testing::waitTask(ExportService(env.database()).exportAsExcel());
    }
    QString exportExcelWithSheetsOf(qint64 rows) {
        ExportService service(env.database());
        // The limit counts the header row: a limit of 4 gives the header and three data rows per
        // sheet, as the continuation test shows.
        service.setSheetRowLimit(rows);
        return testing::waitTask(service.exportAsExcel());
    }

    // `count` rows of about 120 bytes each in a table of its own.
    void addFillerTable(const std::string& name, int count) {
        // The name is quoted, so any name works. The table is not part of the schema, so exports
        // carry it as an extra table.
        sql::execute(db(), "CREATE TABLE " + sql::quoteIdentifier(name) + " (n INTEGER, t TEXT)");
        // Thousands of inserts go through one transaction, so they are committed once rather than
        // one by one.
        SQLite::Transaction batch(db());
        for (int i = 0; i < count; ++i)
            sql::execute(db(), "INSERT INTO " + sql::quoteIdentifier(name) + " VALUES (?, ?)",
                         {i, "ligne " + std::to_string(i) + " " + std::string(100, 'x')});
        batch.commit();
    }

    // Hidden files are listed too, so a dot-named scratch file left behind would show. Sorting by
    // name lets tests compare the list exactly.
    QStringList exportFiles() const {
        return QDir(env.documentsDir() + QStringLiteral("/exports"))
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

// The cases give the literal rules of _sqlValue. Integers are written bare, including 2^53 + 1,
// which stays exact. Doubles always keep a point or an exponent (12.0, not 12), so SQLite reads
// them back as REAL. 1e20 is written in full but 1e21 in exponent form, and 1.5e-7 uses an
// exponent while 0.000001 does not. Infinity becomes 1.0e999, which SQLite reads back as infinity.
// Strings are single-quoted with each quote doubled: two quotes become six characters.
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
    // The failing value's dump is printed beside the mismatch.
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

// A continuation appends " (n)" and shortens the base so the whole stays at 31. With " (2)" (4
// characters) a 31-character base keeps 27, and with " (12)" it keeps 26. 26 y plus the clef are
// 28 UTF-16 units, but " (3)" leaves room for 27. A cut at 27 would split the clef's two halves,
// so the whole character goes and 26 remain.
TEST(ExportSheetName, ContinuedSheetsKeepTheNameRules) {
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");  // one character, two halves
    const struct {
        QString sheet;
        int number;
        QString name;
    } cases[] = {
        {QStringLiteral("vente_details"), 2, QStringLiteral("vente_details (2)")},
        {QString(31, QLatin1Char('x')), 2, QString(27, QLatin1Char('x')) + QStringLiteral(" (2)")},
        {QString(31, QLatin1Char('x')), 12,
         QString(26, QLatin1Char('x')) + QStringLiteral(" (12)")},
        {QString(26, QLatin1Char('y')) + clef, 3,
         QString(26, QLatin1Char('y')) + QStringLiteral(" (3)")},
    };
    for (const auto& c : cases) {
        const QString name = ExportService::continuedSheetName(c.sheet, c.number);
        EXPECT_EQ(name, c.name) << c.sheet.toStdString();
        // size() counts UTF-16 units, the unit this limit is checked in.
        EXPECT_LE(name.size(), 31);
    }
}

// The script as the database reads in one piece, value by value through _sqlValue:
// what the export wrote before it streamed.
QString scriptReadWhole(SQLite::Database& database, const QString& generatedAt) {
    // Builds the expected script in one piece. It starts with a header stamped with the given
    // time, foreign keys off and an open transaction. Each table then adds its CREATE text, one
    // INSERT per row with quoted column names, and a blank line. The script ends with the commit
    // and foreign keys back on.
    QString out = QStringLiteral("-- Gestion Zivora SQL export\n-- Generated at ") + generatedAt +
                  QStringLiteral("\nPRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n");
    // Tables come in byte order of their names, the order the script test checks. For example
    // vente_details comes before vente_paiements, which comes before ventes, because '_' sorts
    // below 's'.
    for (const RowMap& t : sql::query(database, kShopTables + " ORDER BY name ASC")) {
        const std::string name = t["name"].get<std::string>();
        out += qstr(t["sql"].get<std::string>()) + QStringLiteral(";\n");
        for (const RowMap& row :
             sql::query(database, "SELECT * FROM " + sql::quoteIdentifier(name))) {
            QStringList columns, values;
            for (const auto& item : row.items()) {
                columns << qstr(sql::quoteIdentifier(item.key()));
                // Values are formatted by the service's own helper, so this builder and the export
                // agree on every literal by construction.
                values << ExportService::_sqlValue(item.value());
            }
            out += QStringLiteral("INSERT INTO ") + qstr(sql::quoteIdentifier(name)) +
                   QStringLiteral(" (") + columns.join(QStringLiteral(", ")) +
                   QStringLiteral(") VALUES (") + values.join(QStringLiteral(", ")) +
                   QStringLiteral(");\n");
        }
        // The blank line follows every table, including empty ones, which leave their CREATE line
        // then an empty line.
        out += QStringLiteral("\n");
    }
    return out + QStringLiteral("COMMIT;\nPRAGMA foreign_keys=ON;\n");
}

// The extra table carries a newline, a semicolon, a quote and a small negative real. The 3000
// filler rows of about 120 bytes, near 360 KB, force the streamed writer through several buffers.
// The file must still equal, byte for byte, the script built whole at the pinned time.
TEST_F(ExportServiceTest, StreamedScriptIsTheScriptReadWhole) {
    sql::execute(db(), "CREATE TABLE \"notes du jour\" (id INTEGER PRIMARY KEY, txt TEXT, n REAL)");
    sql::execute(db(), "INSERT INTO \"notes du jour\" (txt, n) VALUES (?, ?)",
                 {"ligne 1\nligne 2 ; 'cité'", -0.000123});
    addFillerTable("journal", 3000);  // more than one write buffer
    EXPECT_EQ(readText(exportSql()),
              scriptReadWhole(db(), QStringLiteral("2025-03-07T14:05:09.120")));
}

// The transaction is never committed and is rolled back when it goes out of scope at the test's
// end.
TEST_F(ExportServiceTest, ExportReadsCommittedRowsWhileASaleIsBeingWritten) {
    // The worker reads through its own connection: an open write on the
    // application's connection neither blocks it nor shows in the file.
    SQLite::Transaction writing(db());
    sql::insertRow(
        db(), "clients",
        Client{QStringLiteral("c7"), QStringLiteral("Pas encore"), QStringLiteral("")}.toMap());
    const QString script = readText(exportSql());
    EXPECT_TRUE(script.contains(QStringLiteral("'O''Neil Zoé'")));
    EXPECT_FALSE(script.contains(QStringLiteral("Pas encore")));
}

// The expected total counts rows only in the tables the export carries, so it matches the total
// the progress callback reports.
TEST_F(ExportServiceTest, ProgressCountsEveryRowOnceAndNeverGoesBack) {
    addFillerTable("journal", 2500);
    const qint64 rows = [&] {
        qint64 n = 0;
        for (const RowMap& t : sql::query(db(), kShopTables))
            n += sql::queryOne(db(), "SELECT count(*) AS n FROM " +
                                         sql::quoteIdentifier(t["name"].get<std::string>()))["n"]
                     .get<qint64>();
        return n;
    }();
    // Both formats get the same checks, each on a fresh service with its own record of reports.
    for (const bool excel : {false, true}) {
        SCOPED_TRACE(excel ? "excel" : "sql");
        std::vector<std::pair<qint64, qint64>> seen;
        ExportProgress progress = [&seen](qint64 done, qint64 total) {
            seen.emplace_back(done, total);
        };
        ExportService service(env.database());
        if (excel)
            testing::waitTask(service.exportAsExcel(progress));
        else
            testing::waitTask(service.exportAsSql(progress));
        // With 2500 filler rows, at least one report must fall between the first and the last.
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(seen.front(), std::make_pair(qint64(0), rows));
        EXPECT_EQ(seen.back(), std::make_pair(rows, rows));
        // Done counts must strictly increase, so no report repeats or goes back, and the total
        // never changes.
        for (size_t i = 1; i < seen.size(); ++i) {
            EXPECT_GT(seen[i].first, seen[i - 1].first) << i;
            EXPECT_EQ(seen[i].second, rows) << i;
        }
    }
}

// Makes every file write past `bytes` fail (EFBIG), as a full disk would, for the
// scope's lifetime.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first, so a write past the limit fails with EFBIG instead of the signal
    // ending the test process. Only the soft limit is lowered, which leaves the hard limit free
    // for the restore. ok() is false when the kernel refused the new limit.
    explicit FileSizeLimit(rlim_t bytes) {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        // The limit is lifted while the signal is still ignored, so no write in between can raise
        // a fatal SIGXFSZ.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    // Holds the limits as they were found, restored on destruction.
    rlimit m_old{};
    // Holds the SIGXFSZ disposition that was in place before, put back last.
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

// 4000 rows of about 120 bytes give near 480 KB of script, far past the 128 KiB limit set below.
// Both second exports therefore fail partway through.
TEST_F(ExportServiceTest, DiskErrorMidWayKeepsTheEarlierFileAndLeavesNoPart) {
    addFillerTable("journal", 4000);  // about half a megabyte of script
    // The clock is pinned: each export targets the same name as the first.
    const QString sqlPath = exportSql();
    const QString xlsxPath = exportExcel();
    const QString earlierScript = readText(sqlPath);
    // The workbook is compared by size alone, while the script is compared as text.
    const qint64 earlierBook = QFileInfo(xlsxPath).size();
    // Deleting rows changes the data, so an overwrite that completed would differ from the earlier
    // files.
    sql::execute(db(), "DELETE FROM journal WHERE n < 10");
    {
        // The limit lasts only for this block, so the checks after it read and list files freely.
        FileSizeLimit full(128 * 1024);
        ASSERT_TRUE(full.ok());
        // The two writers fail differently: the script with a filesystem error, the workbook with
        // the application's exception.
        EXPECT_THROW(exportSql(), std::filesystem::filesystem_error);
        EXPECT_THROW(exportExcel(), AppException);
    }
    EXPECT_EQ(readText(sqlPath), earlierScript);
    EXPECT_EQ(QFileInfo(xlsxPath).size(), earlierBook);
    // Only the two earlier files remain; no partial or temporary file was left beside them.
    EXPECT_EQ(exportFiles(),
              QStringList({QFileInfo(sqlPath).fileName(), QFileInfo(xlsxPath).fileName()}));
}

TEST_F(ExportServiceTest, SqlScriptHasItsFixedFrameAndEscapedValues) {
    const QString path = exportSql();
    // The name is the fixed prefix, then the pinned instant in milliseconds since the epoch, then
    // .sql.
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
    // Client c1 shows the empty phone as '' and the unset credit limit as NULL. Line l1 shows
    // quantite as an integer but prix_unitaire as 750.0, because it comes back from the database
    // as a real.
    EXPECT_TRUE(script.contains(
        QStringLiteral("INSERT INTO \"clients\" (\"id\", \"nom\", \"telephone\", "
                       "\"plafond_credit\") VALUES ('c1', 'O''Neil Zoé', '', NULL);\n")));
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
    // These three checks confirm the byte order of table names, with the guard table first among
    // them.
    EXPECT_LT(script.indexOf(QStringLiteral("CREATE TABLE app_access_guard")),
              script.indexOf(QStringLiteral("CREATE TABLE clients")));
    EXPECT_LT(script.indexOf(QStringLiteral("CREATE TABLE vente_details")),
              script.indexOf(QStringLiteral("CREATE TABLE vente_paiements")));
    EXPECT_LT(script.indexOf(QStringLiteral("CREATE TABLE vente_paiements")),
              script.indexOf(QStringLiteral("CREATE TABLE ventes")));
}

// The sqlite3 shell runs with -bail, so the first failing statement stops it. A zero exit code and
// an empty error stream mean every statement ran. The "--" inside a text value must stay data, and
// infinity must come back as a float.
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
    // Waits up to sixty seconds for the shell.
    ASSERT_TRUE(sqlite.waitForFinished(60000));
    ASSERT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();
    EXPECT_TRUE(sqlite.readAllStandardError().isEmpty());

    SQLite::Database copy(replayed.toStdString(), SQLite::OPEN_READONLY);
    // The original skips the device's bookkeeping tables, which the replayed copy never had. The
    // two dumps, CREATE text included, must then be equal.
    const RowMap original = snapshot(db(), true);
    const RowMap restored = snapshot(copy);
    // Ten tables of the schema and the extra one; the device's bookkeeping stays out.
    EXPECT_EQ(restored.size(), 11u);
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

// Both exports fall in the same pinned millisecond, so the second overwrites the first under the
// same name and holds the client added between them.
TEST_F(ExportServiceTest, SameMillisecondOverwritesAndLeavesNoScratchFiles) {
    const QString first = exportSql();
    sql::insertRow(
        db(), "clients",
        Client{QStringLiteral("c2"), QStringLiteral("Jean"), QStringLiteral("1")}.toMap());
    const QString second = exportSql();
    EXPECT_EQ(first, second);
    EXPECT_TRUE(readText(second).contains(QStringLiteral("'Jean'")));
    const QString xlsx = exportExcel();
    // Only the script and the workbook are left, with no scratch files beside them.
    EXPECT_EQ(exportFiles(),
              QStringList({QFileInfo(second).fileName(), QFileInfo(xlsx).fileName()}));
}

TEST_F(ExportServiceTest, ExportFolderIsCreatedWithMissingParents) {
    const QString docs = env.path(QStringLiteral("deep/er/documents"));
    // Three parent folders of this documents folder do not exist yet; the export must create them.
    AppPaths::setDocumentsDirOverride(docs);
    const QString path = exportSql();
    EXPECT_TRUE(path.startsWith(QDir(docs).filePath(QStringLiteral("exports/zivora_export_"))));
    EXPECT_TRUE(QFileInfo::exists(path));
    // The override is set back to the environment's documents folder for the tests that follow.
    AppPaths::setDocumentsDirOverride(env.documentsDir());
}

// The independent reader: openpyxl from the system Python.
QString pythonWithOpenpyxl() {
    // The system interpreter is tried first, then whatever python3 is on the PATH. A candidate
    // counts only if importing openpyxl finishes normally with exit code 0. Empty text means none
    // was found.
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
    // A missing reader counts as a failure, not a skip. The null result then makes the callers'
    // is_object assertion stop the test.
    if (python.isEmpty()) {
        ADD_FAILURE() << "python3-openpyxl is needed to read the workbook back (scripts/setup)";
        return RowMap();
    }
    // The script prints JSON: the sheet names in order and, per sheet, every row as a list of
    // cells. Each cell is [data_type, value], or null when empty.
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

// This is how the reader reports a text cell: data type "s" and its text.
RowMap textCell(const char* text) {
    return RowMap::array({"s", text});
}

// The slashed table must appear as achats_2025_, and the 40-character name is cut to 31. Sheets
// follow the tables in byte order of their names, so the long z name comes last.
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
        "vente_details",       "vente_paiements",  "ventes",           str(longName.left(31))};
    // Twelve sheets: the ten tables of the schema and the two added here.
    EXPECT_EQ(book["sheets"], expectedSheets);

    const RowMap& cells = book["cells"];
    // Empty tables: their header only, from the table's columns.
    EXPECT_EQ(
        cells["fournisseurs"],
        RowMap::array({RowMap::array({textCell("id"), textCell("nom"), textCell("telephone")})}));
    EXPECT_EQ(cells[str(longName.left(31))], RowMap::array({RowMap::array({textCell("x")})}));
    // The real 3.0 is written as the text "3.0", the same form the script uses.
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
    // Finds a column by its header text, which is the second element of the reader's [type, text]
    // pair. An unknown name records a failure and falls back to column 0.
    auto column = [&](const char* name) {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i][1] == name) return i;
        ADD_FAILURE() << name;
        return size_t(0);
    };
    EXPECT_EQ(products[1][column("nom")], textCell("Pain d'épices \"maison\""));
    EXPECT_EQ(products[1][column("unite")], textCell("sac\nde 5 lb"));
    EXPECT_EQ(products[1][column("prix_achat")], textCell("0.1"));
    // The large integer stays exact only because it is text; a numeric workbook cell would hold a
    // double.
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

// A table's rows as the workbook shows them, read in one piece through cellText.
RowMap sheetRowsReadWhole(SQLite::Database& database, const std::string& table) {
    // An empty table has no row to take keys from, so its header comes from the table's columns.
    // Otherwise the header comes from the first row's keys. Each value goes through cellText, and
    // empty text becomes a null cell, just as the reader reports it. An empty string, such as c1's
    // phone, therefore shows as an empty cell too.
    RowMap out = RowMap::array();
    const std::vector<RowMap> rows =
        sql::query(database, "SELECT * FROM " + sql::quoteIdentifier(table));
    RowMap header = RowMap::array();
    if (rows.empty())
        for (const std::string& c : sql::tableColumns(database, table))
            header.push_back(textCell(c.c_str()));
    else
        for (const auto& item : rows.front().items())
            header.push_back(textCell(item.key().c_str()));
    out.push_back(header);
    for (const RowMap& row : rows) {
        RowMap cells = RowMap::array();
        for (const auto& item : row.items()) {
            const QString text = ExportService::cellText(item.value());
            cells.push_back(text.isEmpty() ? RowMap(nullptr) : textCell(str(text).c_str()));
        }
        out.push_back(cells);
    }
    return out;
}

TEST_F(ExportServiceTest, StreamedWorkbookHoldsTheCellsReadWhole) {
    // The columns have no declared types, so each value keeps its own storage class: a negative
    // real, an integer, NULL, a large real and two blobs.
    sql::execute(db(), "CREATE TABLE mixte (a, b)");
    sql::execute(db(), "INSERT INTO mixte VALUES (?, ?)", {-0.5, 7});
    sql::execute(db(), "INSERT INTO mixte VALUES (X'6869', NULL)");
    sql::execute(db(), "INSERT INTO mixte VALUES (X'C328', 1e300)");  // not UTF-8
    const RowMap book = readWorkbook(exportExcel());
    ASSERT_TRUE(book.is_object());
    // Every exported table, seeded or added, must read back exactly as the whole-read reference
    // builds it.
    for (const RowMap& t : sql::query(db(), kShopTables)) {
        const std::string name = t["name"].get<std::string>();
        EXPECT_EQ(book["cells"][name], sheetRowsReadWhole(db(), name)) << name;
    }
}

// With four rows per sheet, seven rows split into 3, 3 and 1. The first continuation would be
// "lignes (2)", but a table already has that name, so the continuations take (3) and (4). They
// follow their first sheet at once, ahead of the next table "lignes (2)". pile fills exactly one
// sheet and gets no continuation.
TEST_F(ExportServiceTest, LongTablesContinueOnNumberedSheetsUnderTheirHeader) {
    // Sheets of four rows: the header and three.
    sql::execute(db(), "CREATE TABLE lignes (n INTEGER)");
    for (int i = 1; i <= 7; ++i) sql::execute(db(), "INSERT INTO lignes VALUES (?)", {i});
    // A table already named like the first continuation: that name stays its own.
    sql::execute(db(), "CREATE TABLE \"lignes (2)\" (m TEXT)");
    sql::execute(db(), "INSERT INTO \"lignes (2)\" VALUES ('a part')");
    // Exactly one sheet full: no empty continuation.
    sql::execute(db(), "CREATE TABLE pile (p INTEGER)");
    for (int i = 1; i <= 3; ++i) sql::execute(db(), "INSERT INTO pile VALUES (?)", {i});

    const RowMap book = readWorkbook(exportExcelWithSheetsOf(4));
    ASSERT_TRUE(book.is_object());
    RowMap sheets = RowMap::array();
    for (const RowMap& name : book["sheets"])
        if (name.get<std::string>().starts_with("lignes") ||
            name.get<std::string>().starts_with("pile"))
            sheets.push_back(name);
    EXPECT_EQ(sheets, RowMap({"lignes", "lignes (3)", "lignes (4)", "lignes (2)", "pile"}));

    auto column = [](std::initializer_list<const char*> texts) {
        RowMap rows = RowMap::array();
        for (const char* t : texts) rows.push_back(RowMap::array({textCell(t)}));
        return rows;
    };
    const RowMap& cells = book["cells"];
    EXPECT_EQ(cells["lignes"], column({"n", "1", "2", "3"}));
    EXPECT_EQ(cells["lignes (3)"], column({"n", "4", "5", "6"}));
    EXPECT_EQ(cells["lignes (4)"], column({"n", "7"}));
    EXPECT_EQ(cells["lignes (2)"], column({"m", "a part"}));
    EXPECT_EQ(cells["pile"], column({"p", "1", "2", "3"}));
    // Sale lines (two) and the products fit; nothing else was split.
    EXPECT_EQ(cells["vente_details"].size(), 3u);
    // Ten schema tables plus the three added here, and two continuation sheets for lignes.
    EXPECT_EQ(book["sheets"].size(), 10u + 3u + 2u);
}

// "a/b", "a?b" and "A:B" all clean to the same name when case is ignored. They share one sheet
// named after the first written, "A:B" (as A_B), since 'A' sorts below 'a'. Then "a/b" follows,
// because '/' sorts below '?', and each table's header and rows are written below the previous
// table's.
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
    // A regular file now stands where the export folder would be, so the folder cannot be created.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(exportSql(), std::filesystem::filesystem_error);
    // Here both formats fail with a filesystem error, unlike the disk-full case, where the
    // workbook fails with the application's exception.
    EXPECT_THROW(exportExcel(), std::filesystem::filesystem_error);
}

TEST_F(ExportServiceTest, FreshDatabaseWorkbookHasNoSheet1) {
    // Resetting leaves only the fresh schema, with one guard row and no seed data.
    env.database().resetDatabase();
    const RowMap book = readWorkbook(exportExcel());
    ASSERT_TRUE(book.is_object());
    // Exactly the ten schema tables become sheets, with no default sheet left by the workbook
    // writer.
    EXPECT_EQ(book["sheets"].size(), 10u);
    for (const RowMap& name : book["sheets"]) EXPECT_NE(name, "Sheet1");
    // The guard row of a new database is there, below its header.
    EXPECT_EQ(book["cells"]["app_access_guard"].size(), 2u);
}

TEST_F(ExportServiceTest, WriterFailureLeavesNoFileBehind) {
    // Longer than a workbook cell can hold: the export refuses rather than drop it.
    sql::insertRow(
        db(), "clients",
        Client{QStringLiteral("c9"), QString(40000, QLatin1Char('a')), QStringLiteral("")}.toMap());
    // The script handles the long text, so it is written first as the earlier export.
    const QString earlier = exportSql();
    try {
        exportExcel();
        ADD_FAILURE() << "the export should fail";
    } catch (const AppException& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Exception: Impossible de generer le fichier Excel."));
    }
    // The failed workbook leaves nothing; the folder holds only the earlier script.
    EXPECT_EQ(exportFiles(), QStringList({QFileInfo(earlier).fileName()}));
}

}  // namespace
}  // namespace zivora
