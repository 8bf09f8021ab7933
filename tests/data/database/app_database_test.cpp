/*
 * Checks the application's database wrapper, reached through env.database(): the layout of a fresh
 * file, its constraints and access guard row, the upgrade of files left at older user_version
 * values, reset and set-aside of the file, the change log triggers, the lookup of unsent rows, the
 * connection settings and its kept statements. Helpers build a reference schema in an in-memory
 * database from schema::tables() and schema::addedColumns(), and write legacy files through a raw
 * SQLiteCpp connection. Tests write such a file at dbPath() before their first database() call,
 * which opens and upgrades it. After close() or resetDatabase(), the next call opens the file
 * again.
 */
#include "data/database/app_database.h"
#include "data/database/change_log.h"
#include "data/database/schema.h"
#include "data/database/sql.h"
#include "data/models/models.h"

#include "core/errors.h"
#include "support/test_env.h"

#include <QFile>

#include <SQLiteCpp/Transaction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

namespace zivora {
namespace {

using testing::EnvTest;

// name|type|notnull|default|pk for every column, in table order.
std::vector<std::string> describe(SQLite::Database& db, const std::string& table) {
    std::vector<std::string> out;
    for (const auto& r : sql::query(db, "PRAGMA table_info(" + sql::quoteIdentifier(table) + ")")) {
        // Each column reads as name|type|notnull|default|pk; a null default leaves that field
        // empty, so id TEXT PRIMARY KEY reads "id|TEXT|0||1" and is_synced reads
        // "is_synced|INTEGER|1|0|0".
        out.push_back(r["name"].get<std::string>() + "|" + r["type"].get<std::string>() + "|" +
                      std::to_string(r["notnull"].get<int>()) + "|" +
                      (r["dflt_value"].is_null() ? "" : r["dflt_value"].get<std::string>()) + "|" +
                      std::to_string(r["pk"].get<int>()));
    }
    return out;
}

// Compares columns without their order, which an upgraded file may hold differently from a fresh
// one.
std::set<std::string> asSet(const std::vector<std::string>& v) {
    return {v.begin(), v.end()};
}

int userVersion(SQLite::Database& db) {
    // user_version holds the schema version; every successful open in these tests leaves it at 10.
    return db.execAndGet("PRAGMA user_version").getInt();
}

std::vector<std::string> userTables(SQLite::Database& db) {
    // Internal sqlite_ tables are left out, and the names come sorted, so the lists compare
    // directly.
    std::vector<std::string> names;
    for (const auto& r : sql::query(db,
                                    "SELECT name FROM sqlite_master WHERE type = 'table' "
                                    "AND name NOT LIKE 'sqlite_%' ORDER BY name"))
        names.push_back(r["name"].get<std::string>());
    return names;
}

// Every table as a fresh file has it: created, then given the columns added since.
void createFreshTables(SQLite::Database& db) {
    for (const auto& t : schema::tables()) db.exec(t.createSql);
    for (const auto& added : schema::addedColumns())
        db.exec("ALTER TABLE " + sql::quoteIdentifier(added.table) + " ADD COLUMN " +
                sql::quoteIdentifier(added.column) + " " + added.declaration);
}

// Writes a database file at the given version from SQL, as an older release would have left it.
void writeLegacyFile(const QString& path, int version, const std::string& script) {
    // OPEN_CREATE makes the file if it is absent; the connection closes when the function returns,
    // before the wrapper opens the file.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(script);
    // The version is written after the script, so the file carries that script's tables under that
    // number.
    db.exec("PRAGMA user_version = " + std::to_string(version));
}

// Version 1: six tables and one row each in produits, ventes, fournisseurs and
// dettes_fournisseurs; p1's purchase price 12 and d1's balance 400 are read back after the
// upgrade.
const std::string kVersion1 = R"(
CREATE TABLE produits (id TEXT PRIMARY KEY, nom TEXT NOT NULL UNIQUE, prix_achat REAL NOT NULL,
  prix_vente REAL NOT NULL, quantite_stock INTEGER NOT NULL, created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL, is_synced INTEGER NOT NULL DEFAULT 0);
CREATE TABLE mouvements_stock (id TEXT PRIMARY KEY, produit_id TEXT NOT NULL, type TEXT NOT NULL,
  quantite INTEGER NOT NULL, date TEXT NOT NULL, is_synced INTEGER NOT NULL DEFAULT 0);
CREATE TABLE ventes (id TEXT PRIMARY KEY, type TEXT NOT NULL, total REAL NOT NULL,
  montant_paye REAL NOT NULL, solde_restant REAL NOT NULL, date TEXT NOT NULL,
  is_synced INTEGER NOT NULL DEFAULT 0);
CREATE TABLE vente_details (id TEXT PRIMARY KEY, vente_id TEXT NOT NULL, produit_id TEXT NOT NULL,
  quantite INTEGER NOT NULL, prix_unitaire REAL NOT NULL);
CREATE TABLE fournisseurs (id TEXT PRIMARY KEY, nom TEXT NOT NULL, telephone TEXT NOT NULL);
CREATE TABLE dettes_fournisseurs (id TEXT PRIMARY KEY, fournisseur_id TEXT NOT NULL,
  description TEXT NOT NULL, montant_total REAL NOT NULL, montant_paye REAL NOT NULL,
  solde_restant REAL NOT NULL, date TEXT NOT NULL, is_synced INTEGER NOT NULL DEFAULT 0);
INSERT INTO produits VALUES ('p1', 'Riz', 12, 15, 40, '2024-01-01T08:00:00.000', '2024-01-01T08:00:00.000', 1);
INSERT INTO ventes VALUES ('v1', 'COMPTANT', 30, 30, 0, '2024-01-02T09:00:00.000', 0);
INSERT INTO fournisseurs VALUES ('f1', 'Grossiste', '509');
INSERT INTO dettes_fournisseurs VALUES ('d1', 'f1', 'Sacs de riz', 500, 100, 400, '2024-01-03T10:00:00.000', 0);
)";

// Adds the client tables and the columns that version 3 files hold; because it already contains
// remise_htg, a file marked version 2 with it fails to upgrade.
const std::string kClientTables = R"(
CREATE TABLE clients (id TEXT PRIMARY KEY, nom TEXT NOT NULL, telephone TEXT NOT NULL);
CREATE TABLE dettes_clients (id TEXT PRIMARY KEY, client_id TEXT NOT NULL, vente_id TEXT,
  description TEXT NOT NULL, montant_total REAL NOT NULL, montant_paye REAL NOT NULL,
  solde_restant REAL NOT NULL, date TEXT NOT NULL, is_synced INTEGER NOT NULL DEFAULT 0);
ALTER TABLE produits ADD COLUMN unite TEXT;
ALTER TABLE produits ADD COLUMN prix_par_3 REAL;
ALTER TABLE produits ADD COLUMN prix_par_12 REAL;
ALTER TABLE vente_details ADD COLUMN remise_htg REAL;
)";

// Brings a file to version 6, including a guard row that is blocked with a reason, which the
// version-six test expects to survive.
const std::string kTo6 = R"(
ALTER TABLE dettes_fournisseurs ADD COLUMN type TEXT NOT NULL DEFAULT 'CREDIT';
ALTER TABLE produits ADD COLUMN promo_group TEXT;
ALTER TABLE produits ADD COLUMN promo_price_for_3 REAL;
CREATE TABLE app_access_guard (id INTEGER PRIMARY KEY CHECK (id = 1),
  is_company_blocked INTEGER NOT NULL DEFAULT 0, reason TEXT, updated_at TEXT NOT NULL);
INSERT INTO app_access_guard VALUES (1, 1, 'Impayé', '2024-02-01T00:00:00.000');
)";

// Columns added up to version 9; these scripts create neither vente_paiements nor the refund
// columns of ventes.
const std::string kTo9 = R"(
ALTER TABLE app_access_guard ADD COLUMN code TEXT;
ALTER TABLE ventes ADD COLUMN payment_method TEXT;
ALTER TABLE ventes ADD COLUMN payment_reference TEXT;
ALTER TABLE ventes ADD COLUMN montant_recu REAL;
)";

class AppDatabaseTest : public EnvTest {
protected:
    // The file the wrapper opens; writing a legacy file here before the first database() call
    // makes the wrapper open and upgrade that file.
    QString dbPath() { return env.database().getDatabaseFilePath(); }

    // Every table of a fresh file, as a reference for upgraded ones.
    std::map<std::string, std::vector<std::string>> freshSchema() {
        std::map<std::string, std::vector<std::string>> out;
        // An in-memory reference, so building it leaves the app's file untouched.
        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        createFreshTables(db);
        // Only column names are kept, per table, as sql::tableColumns returns them.
        for (const auto& t : schema::tables()) out[t.name] = sql::tableColumns(db, t.name);
        return out;
    }

    // Checks an opened file against a freshSchema() reference: version 10, every reference table
    // with the same column set, and the total table count.
    void expectFullSchema(const std::map<std::string, std::vector<std::string>>& reference) {
        auto& db = env.database().database();
        EXPECT_EQ(userVersion(db), 10);
        for (const auto& [table, cols] : reference)
            EXPECT_EQ(asSet(sql::tableColumns(db, table)), asSet(cols)) << table;
        // The ten tables, the five local ones of the sales summary, the change log,
        // the search index with its three shadow tables and the service's refusals.
        EXPECT_EQ(userTables(db).size(), 21u);
    }
};

TEST_F(AppDatabaseTest, NewFileHasTheTenTablesColumnsInOrderVersionAndGuard) {
    // Pins the time that the guard row's updated_at takes when the fresh file is created; it is
    // checked at the end of this test.
    env.pinClock(QStringLiteral("2025-03-07T14:05:09.120"));
    auto& db = env.database().database();
    // The first database() call above makes a fresh file in the app directory under this fixed
    // name.
    EXPECT_EQ(dbPath(), env.appDir() + QStringLiteral("/zivora_stock.db"));
    EXPECT_TRUE(QFile::exists(dbPath()));
    EXPECT_EQ(userVersion(db), 10);
    // The ten tables, and the sales summary's, the change log and the service's
    // refusals, kept on this device only.
    EXPECT_EQ(userTables(db), (std::vector<std::string>{"app_access_guard",
                                                        "clients",
                                                        "dettes_clients",
                                                        "dettes_fournisseurs",
                                                        "fournisseurs",
                                                        "local_meta",
                                                        "local_sales_day_clients",
                                                        "local_sales_day_products",
                                                        "local_sales_days",
                                                        "local_sales_lookup",
                                                        "local_sales_lookup_config",
                                                        "local_sales_lookup_data",
                                                        "local_sales_lookup_idx",
                                                        "local_sales_month_products",
                                                        "local_sync_refusals",
                                                        "mouvements_stock",
                                                        "produits",
                                                        "sync_change_log",
                                                        "vente_details",
                                                        "vente_paiements",
                                                        "ventes"}));

    using V = std::vector<std::string>;
    // Columns come in a fixed order, with code_barre after is_synced; only is_synced has a
    // default.
    EXPECT_EQ(describe(db, "produits"),
              (V{"id|TEXT|0||1", "nom|TEXT|1||0", "prix_achat|REAL|1||0", "prix_vente|REAL|1||0",
                 "quantite_stock|INTEGER|1||0", "unite|TEXT|0||0", "prix_par_3|REAL|0||0",
                 "prix_par_12|REAL|0||0", "promo_group|TEXT|0||0", "promo_price_for_3|REAL|0||0",
                 "created_at|TEXT|1||0", "updated_at|TEXT|1||0", "is_synced|INTEGER|1|0|0",
                 "code_barre|TEXT|0||0"}));
    EXPECT_EQ(describe(db, "mouvements_stock"),
              (V{"id|TEXT|0||1", "produit_id|TEXT|1||0", "type|TEXT|1||0", "quantite|INTEGER|1||0",
                 "date|TEXT|1||0", "is_synced|INTEGER|1|0|0"}));
    // Every column after is_synced is nullable.
    EXPECT_EQ(
        describe(db, "ventes"),
        (V{"id|TEXT|0||1", "type|TEXT|1||0", "total|REAL|1||0", "montant_paye|REAL|1||0",
           "solde_restant|REAL|1||0", "date|TEXT|1||0", "is_synced|INTEGER|1|0|0",
           "payment_method|TEXT|0||0", "payment_reference|TEXT|0||0", "montant_recu|REAL|0||0",
           "refund_status|TEXT|0||0", "refunded_at|TEXT|0||0", "montant_rembourse|REAL|0||0"}));
    // sort_order and is_synced both default to 0.
    EXPECT_EQ(
        describe(db, "vente_paiements"),
        (V{"id|TEXT|0||1", "vente_id|TEXT|1||0", "payment_method|TEXT|1||0", "montant|REAL|1||0",
           "payment_reference|TEXT|0||0", "sort_order|INTEGER|1|0|0", "is_synced|INTEGER|1|0|0"}));
    EXPECT_EQ(describe(db, "vente_details"),
              (V{"id|TEXT|0||1", "vente_id|TEXT|1||0", "produit_id|TEXT|1||0",
                 "quantite|INTEGER|1||0", "prix_unitaire|REAL|1||0", "remise_htg|REAL|0||0"}));
    EXPECT_EQ(describe(db, "fournisseurs"),
              (V{"id|TEXT|0||1", "nom|TEXT|1||0", "telephone|TEXT|1||0"}));
    EXPECT_EQ(describe(db, "clients"), (V{"id|TEXT|0||1", "nom|TEXT|1||0", "telephone|TEXT|1||0",
                                          "plafond_credit|REAL|0||0"}));
    // In a fresh file, type comes right after description, while an upgraded file gets it appended
    // at the end; expectFullSchema therefore compares sets.
    EXPECT_EQ(describe(db, "dettes_fournisseurs"),
              (V{"id|TEXT|0||1", "fournisseur_id|TEXT|1||0", "description|TEXT|1||0",
                 "type|TEXT|1||0", "montant_total|REAL|1||0", "montant_paye|REAL|1||0",
                 "solde_restant|REAL|1||0", "date|TEXT|1||0", "is_synced|INTEGER|1|0|0"}));
    EXPECT_EQ(describe(db, "dettes_clients"),
              (V{"id|TEXT|0||1", "client_id|TEXT|1||0", "vente_id|TEXT|0||0",
                 "description|TEXT|1||0", "montant_total|REAL|1||0", "montant_paye|REAL|1||0",
                 "solde_restant|REAL|1||0", "date|TEXT|1||0", "is_synced|INTEGER|1|0|0"}));
    // code sits before updated_at here, although version 9 files gain it at the end.
    EXPECT_EQ(describe(db, "app_access_guard"),
              (V{"id|INTEGER|0||1", "is_company_blocked|INTEGER|1|0|0", "reason|TEXT|0||0",
                 "code|TEXT|0||0", "updated_at|TEXT|1||0"}));

    // The fresh guard row reads unblocked, with no reason or code, stamped with the pinned time.
    const RowMap guard = env.database().getCompanyAccessGuard();
    EXPECT_EQ(guard["is_company_blocked"], 0);
    EXPECT_TRUE(guard["reason"].is_null());
    EXPECT_TRUE(guard["code"].is_null());
    EXPECT_EQ(guard["updated_at"], "2025-03-07T14:05:09.120");
    EXPECT_EQ(&env.database().database(), &db);  // one shared connection
}

TEST_F(AppDatabaseTest, ConstraintsAreEnforcedButForeignKeysAreNot) {
    auto& db = env.database().database();
    const char* insert =
        "INSERT INTO produits (id, nom, prix_achat, prix_vente, quantite_stock, created_at, "
        "updated_at) VALUES (?, 'Riz', 1, 2, 3, 'x', 'x')";
    // The first row takes the name 'Riz'; the same statement with id b then breaks the UNIQUE
    // constraint on nom.
    sql::execute(db, insert, {"a"});
    EXPECT_THROW(sql::execute(db, insert, {"b"}), SQLite::Exception);  // unique name
    // CHECK (id = 1) allows no second guard row.
    EXPECT_THROW(sql::execute(db, "INSERT INTO app_access_guard (id, updated_at) VALUES (2, 'x')"),
                 SQLite::Exception);
    // Rows may point to missing parents: synchronisation inserts in any order.
    EXPECT_NO_THROW(sql::execute(db,
                                 "INSERT INTO vente_details (id, vente_id, produit_id, quantite, "
                                 "prix_unitaire) VALUES ('d', 'nope', 'nope', 1, 1)"));
}

TEST_F(AppDatabaseTest, GuardWithoutRowReadsUnblockedWithoutWriting) {
    auto& db = env.database().database();
    // Removes the guard row to test reading without it.
    db.exec("DELETE FROM app_access_guard");
    const RowMap guard = env.database().getCompanyAccessGuard();
    EXPECT_EQ(guard["is_company_blocked"], 0);
    EXPECT_TRUE(guard["reason"].is_null() && guard["code"].is_null() &&
                guard["updated_at"].is_null());
    // The read did not insert a default row.
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM app_access_guard").getInt(), 0);

    env.pinClock(QStringLiteral("2025-05-01T10:00:00"));
    // Blocking writes the row again with reason, code and the pinned time.
    env.database().setCompanyBlocked(true, QStringLiteral("Abonnement expiré"),
                                     QStringLiteral("SUBSCRIPTION"));
    const RowMap blocked = env.database().getCompanyAccessGuard();
    EXPECT_EQ(blocked["is_company_blocked"], 1);
    EXPECT_EQ(blocked["reason"], "Abonnement expiré");
    EXPECT_EQ(blocked["code"], "SUBSCRIPTION");
    // A time pinned without milliseconds is stored with ".000" added.
    EXPECT_EQ(blocked["updated_at"], "2025-05-01T10:00:00.000");
    env.database().setCompanyBlocked(false);
    EXPECT_EQ(env.database().getCompanyAccessGuard()["is_company_blocked"], 0);
    // Still one row: later calls update it rather than add rows.
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM app_access_guard").getInt(), 1);
}

// One legacy file to upgrade: a name for the test suffix, the user_version to write, the SQL
// script and the expected debt type.
struct LegacyCase {
    const char* name;
    int version;
    std::string script;
    const char* supplierDebtType;  // what the version-1 supplier debt reads as
};

class AppDatabaseUpgradeTest : public AppDatabaseTest,
                               public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(AppDatabaseUpgradeTest, OlderFilesOpenAtVersionTenWithEveryLaterColumn) {
    const auto reference = freshSchema();
    const LegacyCase& c = GetParam();
    // Written before the first database() call, so the wrapper opens this older file rather than
    // making a fresh one.
    writeLegacyFile(dbPath(), c.version, c.script);

    expectFullSchema(reference);
    auto& db = env.database().database();
    // Old rows survive; new columns are null.
    const RowMap product = sql::queryOne(db, "SELECT * FROM produits WHERE id = 'p1'");
    // Columns added after version 1, such as unite, come back null, which fromMap reads as empty
    // optionals.
    const Product p = Product::fromMap(product);
    EXPECT_EQ(p.nom, QStringLiteral("Riz"));
    EXPECT_DOUBLE_EQ(p.prixAchat, 12.0);
    EXPECT_FALSE(p.unite.has_value());
    const SupplierDebt d = SupplierDebt::fromMap(
        sql::queryOne(db, "SELECT * FROM dettes_fournisseurs WHERE id = 'd1'"));
    // d1's type is the CREDIT default the upgrade gives, except where the file already added the
    // column with default COMPTANT.
    EXPECT_EQ(d.type, QString::fromLatin1(c.supplierDebtType));
    EXPECT_DOUBLE_EQ(d.soldeRestant, 400.0);
    // The guard row exists after any upgrade, though the version-1 script creates no guard table.
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM app_access_guard WHERE id = 1").getInt(), 1);
}

// Each case's name becomes the test's suffix; the two version-3 cases differ only in whether
// dettes_fournisseurs already has its type column.
INSTANTIATE_TEST_SUITE_P(
    Versions, AppDatabaseUpgradeTest,
    ::testing::Values(
        LegacyCase{"v1", 1, kVersion1, "CREDIT"},
        LegacyCase{"v3_without_type", 3, kVersion1 + kClientTables, "CREDIT"},
        LegacyCase{"v3_with_type", 3,
                   kVersion1 + kClientTables +
                       "ALTER TABLE dettes_fournisseurs ADD COLUMN type TEXT NOT NULL DEFAULT "
                       "'COMPTANT';",
                   "COMPTANT"},
        LegacyCase{"v6", 6, kVersion1 + kClientTables + kTo6, "CREDIT"},
        LegacyCase{"v9", 9, kVersion1 + kClientTables + kTo6 + kTo9, "CREDIT"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppDatabaseTest, VersionSixKeepsItsBlockedGuardAndGainsTheCodeColumn) {
    writeLegacyFile(dbPath(), 6, kVersion1 + kClientTables + kTo6);
    // Reading the guard is the first call here, so it opens and upgrades the file in one step.
    const RowMap guard = env.database().getCompanyAccessGuard();
    EXPECT_EQ(guard["is_company_blocked"], 1);
    EXPECT_EQ(guard["reason"], "Impayé");
    EXPECT_TRUE(guard["code"].is_null());
}

TEST_F(AppDatabaseTest, NewerVersionOpensUntouchedAndReadsVersionTen) {
    // Version 12 is above 10: the open leaves this file's tables and columns as written and adds
    // none, yet user_version then reads 10.
    writeLegacyFile(dbPath(), 12, "CREATE TABLE produits (id TEXT PRIMARY KEY, futur TEXT);");
    auto& db = env.database().database();
    EXPECT_EQ(userVersion(db), 10);
    EXPECT_EQ(userTables(db), std::vector<std::string>{"produits"});
    EXPECT_EQ(sql::tableColumns(db, "produits"), (std::vector<std::string>{"id", "futur"}));
}

TEST_F(AppDatabaseTest, FailedUpgradeLeavesTheOldVersionAndTheNextOpenRetries) {
    // A version-2 file that already has remise_htg: the unconditional step 3 fails.
    writeLegacyFile(dbPath(), 2, kVersion1 + kClientTables);
    EXPECT_THROW(env.database().database(), SQLite::Exception);
    EXPECT_FALSE(env.database().isOpen());
    {
        // A raw connection shows the upgrade undone: still version 2, no vente_paiements, and the
        // product row kept.
        SQLite::Database raw(dbPath().toStdString(), SQLite::OPEN_READWRITE);
        EXPECT_EQ(userVersion(raw), 2);
        EXPECT_FALSE(sql::tableExists(raw, "vente_paiements"));
        EXPECT_EQ(raw.execAndGet("SELECT COUNT(*) FROM produits").getInt(), 1);
        // Dropping the duplicate column removes the conflict, so the next database() call runs the
        // whole upgrade again.
        raw.exec("ALTER TABLE vente_details DROP COLUMN remise_htg");
    }
    auto& db = env.database().database();
    EXPECT_EQ(userVersion(db), 10);
    EXPECT_TRUE(sql::tableExists(db, "vente_paiements"));
}

TEST_F(AppDatabaseTest, ResetDeletesTheFileAndCompanionsAndTheNextOpenIsEmpty) {
    auto& db = env.database().database();
    // Data and a blocked guard that the reset must not carry over.
    sql::execute(db, "INSERT INTO clients (id, nom, telephone) VALUES ('c', 'Marie', '509')");
    env.database().setCompanyBlocked(true, QStringLiteral("x"));
    // Appending: the open connection keeps its -wal and -shm intact.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        QFile f(dbPath() + QLatin1String(suffix));
        // Each companion now exists, so the checks after the reset show that it deleted them.
        ASSERT_TRUE(f.open(QIODevice::Append));
    }
    env.database().resetDatabase();
    EXPECT_FALSE(env.database().isOpen());
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        EXPECT_FALSE(QFile::exists(dbPath() + QLatin1String(suffix))) << suffix;

    // The next call makes an empty file: no clients, an unblocked guard, version 10.
    auto& fresh = env.database().database();
    EXPECT_EQ(fresh.execAndGet("SELECT COUNT(*) FROM clients").getInt(), 0);
    EXPECT_EQ(env.database().getCompanyAccessGuard()["is_company_blocked"], 0);
    EXPECT_EQ(userVersion(fresh), 10);
}

TEST_F(AppDatabaseTest, SetAsideKeepsUnsentRowsUnderTheCompanyAndDateAndStartsAFreshFile) {
    env.pinClock(QStringLiteral("2025-03-07T14:05:09"));
    auto& db = env.database().database();
    // Counting opens the fresh file, which has nothing unsent.
    EXPECT_EQ(env.database().countUnsyncedRows(), 0);
    sql::execute(db,
                 "INSERT INTO ventes (id, type, total, montant_paye, solde_restant, date) "
                 "VALUES ('v1', 'COMPTANT', 150, 150, 0, '2025-03-07T10:00:00.000')");
    // v2 is marked sent, so only v1 counts below.
    sql::execute(db,
                 "INSERT INTO ventes (id, type, total, montant_paye, solde_restant, date, "
                 "is_synced) VALUES ('v2', 'COMPTANT', 90, 90, 0, 'x', 1)");
    EXPECT_EQ(env.database().countUnsyncedRows(), 1);

    // The kept copy is named from company 7 and the pinned clock to the second, and the wrapper is
    // left closed.
    const QString kept = env.database().setAside(7);
    const QString expected =
        env.appDir() + QStringLiteral("/zivora_stock.company7.20250307-140509.db");
    EXPECT_EQ(kept, expected);
    EXPECT_FALSE(env.database().isOpen());
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        EXPECT_FALSE(QFile::exists(dbPath() + QLatin1String(suffix))) << suffix;
    {
        // The copy keeps both sales, sent and unsent.
        SQLite::Database old(kept.toStdString());
        EXPECT_EQ(old.execAndGet("SELECT COUNT(*) FROM ventes").getInt(), 2);
    }
    // The count opens a new empty file at dbPath().
    EXPECT_EQ(env.database().countUnsyncedRows(), 0);  // a fresh file

    // The same second again never overwrites the first copy.
    sql::execute(env.database().database(),
                 "INSERT INTO ventes (id, type, total, montant_paye, solde_restant, date) "
                 "VALUES ('v3', 'CREDIT', 10, 0, 10, 'x')");
    // Same company and same pinned second, so this name must differ from the first.
    const QString second = env.database().setAside(7);
    EXPECT_NE(second, kept);
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_TRUE(QFile::exists(second));
}

TEST_F(AppDatabaseTest, TheChangeLogStartsWithExistingRowsOnceAndSkipsReceivedRows) {
    // Ids in the log as table/row_id, in the order of seq; only entries with seq above 0 are
    // listed.
    const auto loggedIds = [](SQLite::Database& db) {
        std::vector<std::string> ids;
        for (const auto& r : sql::query(db,
                                        "SELECT table_name || '/' || row_id AS k FROM "
                                        "sync_change_log WHERE seq > 0 ORDER BY seq"))
            ids.push_back(r["k"].get<std::string>());
        return ids;
    };
    {
        // A file of an earlier release: the ten tables with rows, no log.
        auto& db = env.database().database();
        db.exec(
            "INSERT INTO clients (id, nom, telephone) VALUES ('c1', 'Jean', '1'), ('c2', 'Rose', "
            "'2')");
        db.exec("INSERT INTO fournisseurs VALUES ('f1', 'Marc', '3')");
        // The service acknowledged v1 (its line went up with it); v2 is unsent; the
        // sale of l3 is unknown here.
        db.exec(
            "INSERT INTO ventes (id, type, total, montant_paye, solde_restant, date, is_synced) "
            "VALUES ('v1', 'CASH', 10, 10, 0, 'x', 1), ('v2', 'CASH', 10, 10, 0, 'x', 0)");
        db.exec(
            "INSERT INTO vente_details VALUES ('l1', 'v1', 'p1', 1, 10.0, NULL), "
            "('l2', 'v2', 'p1', 1, 10.0, NULL), ('l3', 'v9', 'p1', 1, 10.0, NULL)");
        // Dropping the log and the insert and update triggers of three tables makes the file look
        // like one without the log.
        db.exec("DROP TABLE sync_change_log");
        for (const char* t : {"vente_details", "fournisseurs", "clients"})
            for (const char* k : {"ins", "upd"})
                db.exec(std::string("DROP TRIGGER sync_log_") + t + "_" + k);
        // Closing makes the next database() call run its opening steps on this file.
        env.database().close();
    }
    auto& db = env.database().database();
    // The existing rows are entered once: l1 is left out because its sale v1 is marked sent, while
    // l2 of unsent v2 and l3 of the absent v9 are logged; no ventes row is logged here.
    EXPECT_EQ(loggedIds(db),
              (std::vector<std::string>{"vente_details/l2", "vente_details/l3", "fournisseurs/f1",
                                        "clients/c1", "clients/c2"}));
    env.database().close();
    // Once: the next open finds the log and adds nothing.
    auto& again = env.database().database();
    EXPECT_EQ(loggedIds(again).size(), 5u);
    // Emptying the log and the sales leaves only the logging of new writes to check.
    again.exec("DELETE FROM sync_change_log");
    again.exec("DELETE FROM vente_details");
    again.exec("DELETE FROM ventes");

    // Local writes are logged, also updates and replaces; received ones are not.
    again.exec("UPDATE clients SET nom = 'Jean B.' WHERE id = 'c1'");
    again.exec("INSERT OR REPLACE INTO fournisseurs VALUES ('f1', 'Marc', '4')");
    // OR IGNORE still inserts c3, a new id, so it is logged.
    again.exec("INSERT OR IGNORE INTO clients (id, nom, telephone) VALUES ('c3', 'Paul', '5')");
    {
        SQLite::Transaction tx(again);
        // Set inside the transaction, the marker keeps c4 and d1 out of the log; it is cleared
        // before the commit.
        changelog::setApplyingReceived(again, true);
        again.exec(
            "INSERT OR REPLACE INTO clients (id, nom, telephone) VALUES ('c4', 'Service', '6')");
        again.exec("INSERT INTO vente_details VALUES ('d1', 'v1', 'p1', 1, 10.0, NULL)");
        changelog::setApplyingReceived(again, false);
        tx.commit();
    }
    again.exec("INSERT INTO vente_details VALUES ('d2', 'v1', 'p1', 1, 10.0, NULL)");
    // c4 and d1 are absent; d2, written after the marker was cleared, is logged.
    EXPECT_EQ(loggedIds(again), (std::vector<std::string>{"clients/c1", "fournisseurs/f1",
                                                          "clients/c3", "vente_details/d2"}));
    // A marker left by a rolled back transaction cannot outlive it.
    {
        // No commit: the Transaction destructor rolls back.
        SQLite::Transaction tx(again);
        changelog::setApplyingReceived(again, true);
    }
    // c4's update is logged, which shows the marker is no longer in effect.
    again.exec("UPDATE clients SET nom = 'X' WHERE id = 'c4'");
    EXPECT_EQ(loggedIds(again).back(), "clients/c4");
}

// Whether anything is unsent, and how much, read what waits and never the history:
// each table through its index of unsent rows.
TEST_F(AppDatabaseTest, UnsentRowsAreFoundThroughTheirOwnIndexes) {
    auto& db = env.database().database();
    // A fresh file has nothing unsent.
    EXPECT_FALSE(env.database().hasUnsyncedRows());
    EXPECT_EQ(env.database().countUnsyncedRows(), 0);

    for (const std::string& table : schema::flaggedTables()) {
        SCOPED_TRACE(table);
        // Column 3 of EXPLAIN QUERY PLAN holds each step's detail text, where the index used is
        // named.
        SQLite::Statement explain(
            db, "EXPLAIN QUERY PLAN SELECT COUNT(*) FROM " + table + " WHERE is_synced = 0");
        std::string plan;
        while (explain.executeStep()) plan += explain.getColumn(3).getString() + "\n";
        EXPECT_NE(plan.find("idx_" + table + "_unsynced"), std::string::npos) << plan;
    }

    // Each step with the count expected after it: v1 is sent (0), v2 unsent (1), c1 adds one (2),
    // marking sales sent leaves c1 (1), and emptying the change log leaves 0, so the client, which
    // has no is_synced column, counts through the log.
    const std::pair<const char*, qint64> steps[] = {
        {"INSERT INTO ventes (id, type, total, montant_paye, solde_restant, date, is_synced) "
         "VALUES ('v1', 'CASH', 10, 10, 0, 'x', 1)",
         0},
        {"INSERT INTO ventes (id, type, total, montant_paye, solde_restant, date) "
         "VALUES ('v2', 'CASH', 10, 10, 0, 'x')",
         1},
        {"INSERT INTO clients (id, nom, telephone) VALUES ('c1', 'Jean', '1')", 2},
        {"UPDATE ventes SET is_synced = 1", 1},
        {"DELETE FROM sync_change_log", 0},
    };
    for (const auto& [statement, unsent] : steps) {
        SCOPED_TRACE(statement);
        db.exec(statement);
        EXPECT_EQ(env.database().countUnsyncedRows(), unsent);
        EXPECT_EQ(env.database().hasUnsyncedRows(), unsent > 0);
    }
}

// Index names with sqlite_ autoindexes left out, sorted.
std::vector<std::string> userIndexes(SQLite::Database& db) {
    std::vector<std::string> names;
    for (const auto& r : sql::query(db,
                                    "SELECT name FROM sqlite_master WHERE type = 'index' "
                                    "AND name NOT LIKE 'sqlite_%' ORDER BY name"))
        names.push_back(r["name"].get<std::string>());
    return names;
}

TEST_F(AppDatabaseTest, EveryOpenRunsInWalWithFullSyncAndHasTheIndexes) {
    std::vector<std::string> expected;
    {
        // The expected set: every schema index made on an in-memory copy, plus the change log's
        // two, sorted as userIndexes returns them.
        SQLite::Database reference(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        createFreshTables(reference);
        for (const char* index : schema::indexes()) reference.exec(index);
        expected = userIndexes(reference);
        expected.push_back("idx_sync_change_log_row");  // the change log's own
        expected.push_back("idx_sync_change_log_table_seq");
        std::sort(expected.begin(), expected.end());
    }
    // Guards against an empty list, which would let missing indexes pass.
    ASSERT_GE(expected.size(), 5u);

    // A fresh file, then a version-10 file an earlier build left without indexes,
    // then an older file upgraded: all the same once open.
    const std::function<void()> prepare[] = {
        [] {},
        [&] {
            // Drops every index, turns WAL off and closes, so the next open must bring back both.
            auto& db = env.database().database();
            for (const std::string& name : userIndexes(db)) db.exec("DROP INDEX " + name);
            db.exec("PRAGMA journal_mode = DELETE");
            env.database().close();
        },
        [&] {
            env.database().resetDatabase();
            // A version-9 file, which also has to be upgraded to 10.
            writeLegacyFile(dbPath(), 9, kVersion1 + kClientTables + kTo6 + kTo9);
        },
    };
    for (size_t i = 0; i < std::size(prepare); ++i) {
        SCOPED_TRACE(i);
        prepare[i]();
        auto& db = env.database().database();
        EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
        EXPECT_EQ(db.execAndGet("PRAGMA synchronous").getInt(), 2);  // FULL
        EXPECT_EQ(userVersion(db), 10);
        // Whatever the earlier state, the open restores WAL, FULL sync, version 10 and every
        // expected index.
        EXPECT_EQ(userIndexes(db), expected);
    }
}

// The application prepares an older build's file on a worker before its own first
// opening: that opening then finds the indexes there and has nothing left to make.
TEST_F(AppDatabaseTest, AFilePreparedOnAnotherThreadOpensWithNothingLeftToMake) {
    env.database().resetDatabase();
    writeLegacyFile(dbPath(), 9, kVersion1 + kClientTables + kTo6 + kTo9);
    // prepareFile is static and takes only the path, so it works on the file rather than through
    // env.database().
    std::thread worker([path = dbPath()] { AppDatabase::prepareFile(path); });
    worker.join();
    {
        // A separate read-only connection sees the work in the file itself: version 10, indexes,
        // WAL mode.
        SQLite::Database prepared(dbPath().toStdString(), SQLite::OPEN_READONLY);
        EXPECT_EQ(userVersion(prepared), 10);
        EXPECT_FALSE(userIndexes(prepared).empty());
        EXPECT_EQ(prepared.execAndGet("PRAGMA journal_mode").getString(), "wal");
    }
    // The wrapper then opens the prepared file.
    EXPECT_EQ(userVersion(env.database().database()), 10);

    // A file that is not ours is left as it is, and the failure is the owner's to report.
    env.database().resetDatabase();
    {
        QFile f(dbPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a database at all");
    }
    // prepareFile raises nothing on a file it cannot read as a database.
    EXPECT_NO_THROW(AppDatabase::prepareFile(dbPath()));
    QFile f(dbPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The bytes are unchanged.
    EXPECT_EQ(f.readAll(), QByteArray("not a database at all"));
}

// The shop's connection keeps its prepared statements: a kept statement must behave
// as a fresh one would, whatever the previous use left in it.
TEST_F(AppDatabaseTest, KeptStatementsBehaveAsFreshOnes) {
    auto& db = env.database().database();
    db.exec("CREATE TABLE t (k INTEGER PRIMARY KEY, a TEXT, b TEXT)");
    const std::string insert = "INSERT INTO t (k, a, b) VALUES (?, ?, ?)";
    sql::execute(db, insert, {1, "a1", "b1"});
    // Fewer values than parameters: the previous use's bindings are gone, not reused.
    sql::execute(db, insert, {2, "a2"});
    // b of row 2 is NULL, not b1 from the first call.
    EXPECT_TRUE(sql::queryOne(db, "SELECT b FROM t WHERE k = ?", {2})["b"].is_null());

    // A failed step (a duplicate key) leaves the statement usable.
    EXPECT_THROW(sql::execute(db, insert, {1, "again", "again"}), SQLite::Exception);
    // The statement that just failed inserts again.
    sql::execute(db, insert, {3, "a3", "b3"});

    // The same text used again while its first use is still stepping (a nested call).
    const std::string byKey = "SELECT k, a FROM t WHERE k >= ? ORDER BY k";
    {
        // The lease holds the kept statement for this text while it steps; the inner query with
        // the same text then needs another, and from k >= 2 finds rows 2 and 3.
        sql::StatementLease outer(db, byKey);
        outer->bind(1, 1);
        ASSERT_TRUE(outer->executeStep());
        EXPECT_EQ(sql::query(db, byKey, {2}).size(), 2u);
        // The outer statement resumes where it was, at row 2.
        ASSERT_TRUE(outer->executeStep());
        EXPECT_EQ(outer->getColumn(0).getInt(), 2);
    }
    // A query stopped after its first row does not keep the file open for reading:
    // a write on another connection and a checkpoint still go through.
    EXPECT_EQ(sql::queryOne(db, "SELECT k FROM t ORDER BY k")["k"].get<int>(), 1);
    {
        // The write from a second connection commits, and db then counts all four rows.
        SQLite::Database other(dbPath().toStdString(), SQLite::OPEN_READWRITE);
        other.exec("INSERT INTO t (k, a, b) VALUES (4, 'a4', 'b4')");
    }
    EXPECT_EQ(sql::queryOne(db, "SELECT COUNT(*) AS n FROM t")["n"].get<int>(), 4);
    // The first column of wal_checkpoint is the busy flag; 0 means the checkpoint was not blocked.
    EXPECT_EQ(db.execAndGet("PRAGMA wal_checkpoint(TRUNCATE)").getInt(), 0);

    // Texts built per call are many: the kept set stays bounded and still right.
    for (int i = 0; i < 600; ++i)
        EXPECT_EQ(sql::queryOne(db, "SELECT " + std::to_string(i) + " AS n")["n"].get<int>(), i);

    // The connection closes with statements kept and opens again.
    env.database().close();
    EXPECT_EQ(sql::query(env.database().database(), "SELECT k FROM t").size(), 4u);
}

TEST_F(AppDatabaseTest, ResetWithoutFileOrConnectionIsHarmless) {
    // With no file and no open connection.
    EXPECT_NO_THROW(env.database().resetDatabase());
    // The next open makes a fresh file.
    EXPECT_EQ(userVersion(env.database().database()), 10);
}

TEST_F(AppDatabaseTest, DamagedOrForeignFilesAreRefusedAndLeftAsTheyAre) {
    {
        QFile f(dbPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("this is not a database at all, just some text that got here. ")
                    .repeated(20));
    }
    // The file's bytes before the open attempt.
    const QByteArray before = [&] {
        QFile f(dbPath());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // SQLite rejects the text file, and the bytes below show the open wrote nothing to it.
    EXPECT_THROW(env.database().database(), SQLite::Exception);
    QFile after(dbPath());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    after.close();

    QFile::remove(dbPath());
    // A valid SQLite file at version 0 holding none of the app's tables.
    writeLegacyFile(dbPath(), 0, "CREATE TABLE recettes (id INTEGER PRIMARY KEY, titre TEXT);");
    try {
        env.database().database();
        FAIL() << "a foreign database was accepted";
    } catch (const AppException& e) {
        // The refusal comes as AppException, whose message says the file is not the app's
        // database.
        EXPECT_TRUE(e.message().contains(QStringLiteral("n’est pas une base ZivoraPos")));
    }
    SQLite::Database raw(dbPath().toStdString(), SQLite::OPEN_READONLY);
    // The foreign file keeps its table and its version 0.
    EXPECT_EQ(userTables(raw), std::vector<std::string>{"recettes"});
    EXPECT_EQ(userVersion(raw), 0);
}

}  // namespace
}  // namespace zivora
