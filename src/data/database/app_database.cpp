#include "data/database/app_database.h"

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/logging.h"
#include "data/database/cash_session_schema.h"
#include "data/database/change_log.h"
#include "data/database/database_backup.h"
#include "data/database/file_preparation.h"
#include "data/database/sales_search.h"
#include "data/database/sales_summary.h"
#include "data/database/schema.h"
#include "data/database/sql.h"
#include "data/database/sync_refusals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zivora {

namespace {
constexpr int kSelfCheckpointPages = 10000;
}  // namespace

namespace {

bool hasColumn(const std::vector<std::string>& cols, const char* name) {
    return std::find(cols.begin(), cols.end(), name) != cols.end();
}

void createTable(SQLite::Database& db, const char* name, bool ifMissing) {
    for (const auto& t : schema::tables()) {
        if (std::string(t.name) != name) continue;
        std::string sql = t.createSql;
        if (ifMissing) sql.replace(0, 12, "CREATE TABLE IF NOT EXISTS");
        db.exec(sql);
        return;
    }
}

void runCreation(SQLite::Database& db) {
    for (const auto& t : schema::tables()) db.exec(t.createSql);
    sql::execute(db,
                 "INSERT INTO app_access_guard (id, is_company_blocked, reason, code, updated_at) "
                 "VALUES (1, 0, NULL, NULL, ?)",
                 {jsonOf(nowText())});
}

void runUpgrade(SQLite::Database& db, int oldVersion) {
    if (oldVersion < 2) {
        db.exec("ALTER TABLE produits ADD COLUMN unite TEXT");
        db.exec("ALTER TABLE produits ADD COLUMN prix_par_3 REAL");
        db.exec("ALTER TABLE produits ADD COLUMN prix_par_12 REAL");
        createTable(db, "clients", true);
        createTable(db, "dettes_clients", true);
    }
    if (oldVersion < 3) {
        db.exec("ALTER TABLE vente_details ADD COLUMN remise_htg REAL");
    }
    if (oldVersion < 4) {
        const auto cols = sql::tableColumns(db, "dettes_fournisseurs");
        if (!hasColumn(cols, "type"))
            db.exec(
                "ALTER TABLE dettes_fournisseurs ADD COLUMN type TEXT NOT NULL DEFAULT 'CREDIT'");
    }
    if (oldVersion < 5) {
        db.exec("ALTER TABLE produits ADD COLUMN promo_group TEXT");
        db.exec("ALTER TABLE produits ADD COLUMN promo_price_for_3 REAL");
    }
    if (oldVersion < 6) {
        db.exec(
            "CREATE TABLE IF NOT EXISTS app_access_guard (\n"
            "  id INTEGER PRIMARY KEY CHECK (id = 1),\n"
            "  is_company_blocked INTEGER NOT NULL DEFAULT 0,\n"
            "  reason TEXT,\n"
            "  updated_at TEXT NOT NULL\n"
            ")");
        sql::execute(db,
                     "INSERT OR IGNORE INTO app_access_guard (id, is_company_blocked, reason, "
                     "updated_at) VALUES (1, 0, NULL, ?)",
                     {jsonOf(nowText())});
    }
    if (oldVersion < 7) {
        const auto cols = sql::tableColumns(db, "app_access_guard");
        if (!hasColumn(cols, "code")) db.exec("ALTER TABLE app_access_guard ADD COLUMN code TEXT");
    }
    if (oldVersion < 8) {
        const auto cols = sql::tableColumns(db, "ventes");
        if (!hasColumn(cols, "payment_method"))
            db.exec("ALTER TABLE ventes ADD COLUMN payment_method TEXT");
        if (!hasColumn(cols, "payment_reference"))
            db.exec("ALTER TABLE ventes ADD COLUMN payment_reference TEXT");
    }
    if (oldVersion < 9) {
        const auto cols = sql::tableColumns(db, "ventes");
        if (!hasColumn(cols, "montant_recu"))
            db.exec("ALTER TABLE ventes ADD COLUMN montant_recu REAL");
    }
    if (oldVersion < 10) {
        const auto cols = sql::tableColumns(db, "ventes");
        if (!hasColumn(cols, "refund_status"))
            db.exec("ALTER TABLE ventes ADD COLUMN refund_status TEXT");
        if (!hasColumn(cols, "refunded_at"))
            db.exec("ALTER TABLE ventes ADD COLUMN refunded_at TEXT");
        if (!hasColumn(cols, "montant_rembourse"))
            db.exec("ALTER TABLE ventes ADD COLUMN montant_rembourse REAL");
        createTable(db, "vente_paiements", true);
    }
}

// Additions without a version change: a column is added where it is missing.
void addMissingColumns(SQLite::Database& db) {
    for (const auto& added : schema::addedColumns()) {
        if (!sql::tableExists(db, added.table)) continue;
        if (hasColumn(sql::tableColumns(db, added.table), added.column)) continue;
        db.exec("ALTER TABLE " + sql::quoteIdentifier(added.table) + " ADD COLUMN " +
                sql::quoteIdentifier(added.column) + " " + added.declaration);
    }
}

// A version-0 file that already holds tables was not made by us: refuse it
// rather than add our tables to someone else's data.
void refuseForeignFile(SQLite::Database& db, const QString& path) {
    const RowMap n = sql::queryOne(
        db, "SELECT COUNT(*) AS n FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    if (n.is_object() && n["n"].get<std::int64_t>() > 0) {
        throw AppException(
            QStringLiteral("Le fichier de données « %1 » n’est pas une base ZivoraPos reconnue ; "
                           "il n’a pas été modifié.")
                .arg(QDir::toNativeSeparators(path)));
    }
}

// Expected seconds per thousand rows of each kind of step, as measured at a million
// sales on a shared 2-core machine; only their proportions matter much (the opening
// screen scales them by the pace it sees).
constexpr double kIndexSecondsPerKRow = 0.0017;
constexpr double kPartialIndexSecondsPerKRow = 0.0003;
constexpr double kSummarySecondsPerKLine = 0.004;
constexpr double kSummaryWriteSecondsPerKLine = 0.001;  // its lines read beside the indexes
constexpr double kSearchSecondsPerKSale = 0.018;
constexpr double kLogSecondsPerKLine = 0.00075;
constexpr double kFixedStepSeconds = 0.2;

// The table and the name of "CREATE INDEX IF NOT EXISTS name ON table (...)".
std::pair<std::string, std::string> indexNameAndTable(const std::string& sql) {
    const std::string marker = "EXISTS ";
    const size_t nameStart = sql.find(marker) + marker.size();
    const size_t on = sql.find(" ON ", nameStart);
    const size_t tableEnd = sql.find(' ', on + 4);
    return {sql.substr(nameStart, on - nameStart), sql.substr(on + 4, tableEnd - on - 4)};
}

bool exists(SQLite::Database& db, const std::string& type, const std::string& name) {
    SQLite::Statement find(db, "SELECT 1 FROM sqlite_master WHERE type = ? AND name = ?");
    find.bind(1, type);
    find.bind(2, name);
    return find.executeStep();
}

// The rows of a table, near enough and at once (its largest rowid).
double rowsOf(SQLite::Database& db, const std::string& table) {
    if (!sql::tableExists(db, table)) return 0;
    return static_cast<double>(
        db.execAndGet("SELECT COALESCE(MAX(rowid), 0) FROM " + sql::quoteIdentifier(table))
            .getInt64());
}

// The summary's pass over every line only reads: on a connection of its own it runs
// beside the index builds (the second core) while the write-ahead log lets them
// write, and the summary's step then only writes. Its thread inherits the preparing
// thread's scheduling class.
class SummaryReadBeside {
public:
    explicit SummaryReadBeside(QString path) : m_path(std::move(path)) {}
    ~SummaryReadBeside() {
        if (m_read.valid()) m_read.wait();
    }
    SummaryReadBeside(const SummaryReadBeside&) = delete;
    SummaryReadBeside& operator=(const SummaryReadBeside&) = delete;

    void start() {
        if (m_read.valid()) return;
        m_read = std::async(std::launch::async, [path = m_path] {
            std::shared_ptr<const sales_summary::ProductSums> sums;
            try {
                SQLite::Database reader(path.toStdString(), SQLite::OPEN_READONLY);
                reader.setBusyTimeout(5000);
                reader.exec("BEGIN");  // the sales and their lines from one snapshot
                sums = sales_summary::readProductSums(reader);
                reader.exec("COMMIT");
            } catch (...) {
                // The summary's step reads them itself.
                qCWarning(lcData).noquote() << "reading the sums beside the indexes failed:"
                                            << errorText(std::current_exception());
                sums.reset();
            }
            return sums;
        });
    }
    // The sums read, or null (not started, or failed): the step then reads them itself.
    std::shared_ptr<const sales_summary::ProductSums> take() {
        return m_read.valid() ? m_read.get() : nullptr;
    }

private:
    QString m_path;
    std::future<std::shared_ptr<const sales_summary::ProductSums>> m_read;
};

struct Step {
    QString label;
    double seconds;
    std::function<void(SQLite::Database&)> run;
};

// What an older build's file still needs, each piece a step of its own, in the order
// they must run: the structure first, then the indexes (the summary's rebuild and the
// change log's fill read the lines through them), then what is filled from the history.
// A step already done (a preparation cut short before) is not listed.
// `beside`: set when the summary's read runs beside the indexes (the file must then be
// in write-ahead log mode before the steps run).
std::vector<Step> stepsFor(SQLite::Database& db, int stored, const QString& path,
                           std::shared_ptr<SummaryReadBeside>& beside) {
    std::vector<Step> steps;
    bool columnsMissing = false;
    for (const auto& added : schema::addedColumns())
        if (sql::tableExists(db, added.table) &&
            !hasColumn(sql::tableColumns(db, added.table), added.column))
            columnsMissing = true;
    if (stored < schema::kVersion || columnsMissing)
        steps.push_back({QStringLiteral("Mise à jour de la structure des données"),
                         kFixedStepSeconds, [stored](SQLite::Database& file) {
                             if (stored < schema::kVersion) runUpgrade(file, stored);
                             file.exec("PRAGMA user_version = " + std::to_string(schema::kVersion));
                             addMissingColumns(file);
                         }});
    std::vector<const char*> missing;
    for (const char* index : schema::indexes())
        if (!exists(db, "index", indexNameAndTable(index).first)) missing.push_back(index);
    // Worth a second connection only beside the long builds: those of the lines.
    const bool summaryMissing = !sales_summary::isReady(db);
    for (const char* index : missing)
        if (summaryMissing && indexNameAndTable(index).second == "vente_details")
            beside = std::make_shared<SummaryReadBeside>(path);
    for (size_t i = 0; i < missing.size(); ++i) {
        const std::string sqlText = missing[i];
        const std::string table = indexNameAndTable(sqlText).second;
        // A partial index reads the whole table but writes almost nothing.
        const bool partial = sqlText.find(" WHERE ") != std::string::npos;
        const double rows = rowsOf(db, table);
        steps.push_back(
            {QStringLiteral("Création des index (%1 sur %2)").arg(i + 1).arg(missing.size()),
             kFixedStepSeconds +
                 rows / 1000 * (partial ? kPartialIndexSecondsPerKRow : kIndexSecondsPerKRow),
             [sqlText, beside](SQLite::Database& file) {
                 // From the first index on: the structure's step has committed.
                 if (beside) beside->start();
                 file.exec(sqlText);
             }});
    }
    if (summaryMissing)
        steps.push_back({QStringLiteral("Calcul des totaux des ventes par jour"),
                         kFixedStepSeconds +
                             rowsOf(db, "vente_details") / 1000 *
                                 (beside ? kSummaryWriteSecondsPerKLine : kSummarySecondsPerKLine),
                         [beside](SQLite::Database& file) {
                             const auto read = beside ? beside->take() : nullptr;
                             sales_summary::ensureWhole(file, read.get());
                         }});
    if (sales_search::needsRebuild(db))
        steps.push_back({QStringLiteral("Index de recherche de l’historique des ventes"),
                         kFixedStepSeconds + rowsOf(db, "ventes") / 1000 * kSearchSecondsPerKSale,
                         [](SQLite::Database& file) { sales_search::ensure(file); }});
    if (!changelog::isInstalled(db))
        steps.push_back(
            {QStringLiteral("Préparation des envois au service"),
             kFixedStepSeconds + rowsOf(db, "vente_details") / 1000 * kLogSecondsPerKLine,
             [](SQLite::Database& file) { changelog::install(file); }});
    return steps;
}

// Runs the long steps of an older build's file, each in its own transaction, and
// reports each as it starts. A new, foreign or newer file has none: the opening that
// follows deals with it.
void runPreparationSteps(const QString& path, const PreparationProgress& progress) {
    if (!QFileInfo::exists(path)) return;
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    db.setBusyTimeout(5000);
    const int stored = db.execAndGet("PRAGMA user_version").getInt();
    if (stored < 1 || stored > schema::kVersion) return;
    // As every opening: the summary's delete triggers see the rows INSERT OR REPLACE removes.
    db.exec("PRAGMA recursive_triggers = ON");
    // No bulk-loading pragmas: a bigger cache or a second sorting thread made the index
    // builds cost more CPU here, not less (bench/README.md).
    std::shared_ptr<SummaryReadBeside> beside;
    const std::vector<Step> steps = stepsFor(db, stored, path, beside);
    // Readers then go on beside the writer; the opening that follows sets it anyway.
    if (beside) db.exec("PRAGMA journal_mode = WAL");
    double total = kFixedStepSeconds;  // the opening that follows
    for (const Step& step : steps) total += step.seconds;
    double before = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (progress)
            progress({static_cast<int>(i) + 1, static_cast<int>(steps.size()) + 1, steps[i].label,
                      before, steps[i].seconds, total});
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::EXCLUSIVE);
        steps[i].run(db);
        tx.commit();
        before += steps[i].seconds;
    }
    if (progress && !steps.empty())
        progress({static_cast<int>(steps.size()) + 1, static_cast<int>(steps.size()) + 1,
                  QStringLiteral("Ouverture des données"), before, kFixedStepSeconds, total});
}

}  // namespace

AppDatabase::AppDatabase() = default;

AppDatabase::AppDatabase(QString filePath) : m_filePath(std::move(filePath)) {}

AppDatabase::AppDatabase(QString filePath, Access access)
    : m_filePath(std::move(filePath)), m_access(access) {}

AppDatabase::~AppDatabase() {
    close();
}

void AppDatabase::_closeConnection() {
    if (!m_db) return;
    sql::dropStatements(*m_db);
    m_db.reset();
}

QString AppDatabase::getDatabaseFilePath() const {
    if (!m_filePath.isEmpty()) return m_filePath;
    return QDir(AppPaths::databasesDir()).filePath(QString::fromLatin1(schema::kDatabaseFileName));
}

SQLite::Database& AppDatabase::database() {
    if (!m_db) {
        m_db = _initDb();
        sql::keepStatements(*m_db);
        ++m_openings;
        if (m_onOpened) m_onOpened();
    }
    return *m_db;
}

std::unique_ptr<SQLite::Database> AppDatabase::_initDb() {
    const QString path = getDatabaseFilePath();
    if (m_access == Access::readOnly) {
        auto reader = std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READONLY);
        reader->setBusyTimeout(5000);
        return reader;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // From now until a clean close, a crash must leave the next start a full check.
    database_backup::forgetCleanClose(path);
    auto db = std::make_unique<SQLite::Database>(path.toStdString(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    if (m_busyTimeoutMs > 0) db->setBusyTimeout(m_busyTimeoutMs);
    try {
        // A row that INSERT OR REPLACE removes (a pulled row) must leave the sales
        // summary through its delete trigger, which SQLite fires only with this on.
        db->exec("PRAGMA recursive_triggers = ON");
        SQLite::Transaction tx(*db, SQLite::TransactionBehavior::EXCLUSIVE);
        const int stored = db->execAndGet("PRAGMA user_version").getInt();
        if (stored == 0) {
            refuseForeignFile(*db, path);
            runCreation(*db);
        } else if (stored >= 1 && stored < schema::kVersion) {
            runUpgrade(*db, stored);
        } else if (stored < 0) {
            throw AppException(
                QStringLiteral("Version de base de données inconnue (%1).").arg(stored));
        }
        if (stored != schema::kVersion)
            db->exec("PRAGMA user_version = " + std::to_string(schema::kVersion));
        // A newer program's file keeps whatever columns and indexes that program chose.
        if (stored <= schema::kVersion) addMissingColumns(*db);
        if (stored <= schema::kVersion)
            for (const char* index : schema::indexes()) db->exec(index);
        // After the indexes: a rebuild reads the lines through them. A newer program's
        // file keeps its own summary and change log, untouched.
        if (stored <= schema::kVersion) {
            sales_summary::ensure(*db);
            sales_search::ensure(*db);
            changelog::install(*db);
            if (cash_schema::isInstalled(*db)) cash_schema::ensure(*db);
            sync_refusals::ensure(*db);
        }
        tx.commit();
        // Only once the file is known to be ours. WAL lets a reporting read run beside
        // a sale being written, with fewer syncs per commit; FULL keeps a recorded
        // sale through a power cut. The journal mode cannot change inside a transaction.
        db->exec("PRAGMA journal_mode = WAL");
        db->exec("PRAGMA synchronous = FULL");
        // The checkpoints are WriteUpkeep's, on its worker: one inside a sale's commit
        // took 20-650 ms at a million sales. This connection checkpoints by itself only
        // past ten times SQLite's default log, should that worker fall behind or be absent.
        db->exec("PRAGMA wal_autocheckpoint = " + std::to_string(kSelfCheckpointPages));
    } catch (const std::exception& e) {
        // The transaction has rolled back; drop the connection so the next call retries.
        db.reset();
        qCWarning(lcData).noquote() << "opening" << path << "failed:" << errorText(e);
        throw;
    }
    return db;
}

void AppDatabase::prepareFile(const QString& path) noexcept {
    prepareFileInSteps(path, {});
}

void prepareFileInSteps(const QString& path, const PreparationProgress& progress) noexcept {
    try {
        runPreparationSteps(path, progress);
        // The rest, as every opening does it, with nothing long left.
        AppDatabase file(path);
        file.database();
    } catch (...) {
        qCWarning(lcData).noquote()
            << "preparing" << path << "failed:" << errorText(std::current_exception());
    }
}

RowMap AppDatabase::getCompanyAccessGuard() {
    RowMap row = sql::queryOne(database(),
                               "SELECT is_company_blocked, reason, code, updated_at "
                               "FROM app_access_guard WHERE id = 1 LIMIT 1");
    if (!row.is_object()) {
        row = RowMap::object();
        row["is_company_blocked"] = 0;
        row["reason"] = nullptr;
        row["code"] = nullptr;
        row["updated_at"] = nullptr;
    }
    return row;
}

void AppDatabase::setCompanyBlocked(bool blocked, const std::optional<QString>& reason,
                                    const std::optional<QString>& code) {
    sql::execute(database(),
                 "INSERT OR REPLACE INTO app_access_guard (id, is_company_blocked, reason, code, "
                 "updated_at) VALUES (1, ?, ?, ?, ?)",
                 {blocked ? 1 : 0, jsonOf(reason), jsonOf(code), jsonOf(nowText())});
}

void AppDatabase::close() {
    if (!m_db) return;
    _closeConnection();
    // The last connection folded the log back into the file: the next start may trust it.
    if (m_access == Access::readWrite) database_backup::recordCleanClose(getDatabaseFilePath());
}

qint64 AppDatabase::countUnsyncedRows() {
    SQLite::Database& db = database();
    qint64 total = 0;
    for (const std::string& table : schema::flaggedTables())
        total += db.execAndGet("SELECT COUNT(*) FROM " + table + " WHERE is_synced = 0").getInt64();
    // The till's rows wait like the others, even for a service that does not take them yet.
    if (cash_schema::isInstalled(db))
        for (const std::string& table : cash_schema::tables())
            total +=
                db.execAndGet("SELECT COUNT(*) FROM " + table + " WHERE is_synced = 0").getInt64();
    return total + changelog::countLoggedRows(db);
}

bool AppDatabase::hasUnsyncedRows() {
    SQLite::Database& db = database();
    for (const std::string& table : schema::flaggedTables())
        if (db.execAndGet("SELECT EXISTS (SELECT 1 FROM " + table + " WHERE is_synced = 0)")
                .getInt() != 0)
            return true;
    if (cash_schema::isInstalled(db))
        for (const std::string& table : cash_schema::tables())
            if (db.execAndGet("SELECT EXISTS (SELECT 1 FROM " + table + " WHERE is_synced = 0)")
                    .getInt() != 0)
                return true;
    return changelog::hasLoggedRows(db);
}

QString AppDatabase::setAside(qint64 companyId) {
    const QString path = getDatabaseFilePath();
    _closeConnection();  // closing folds the write-ahead log back into the file
    const QFileInfo info(path);
    const QString base = info.dir().filePath(
        QStringLiteral("%1.company%2.%3")
            .arg(info.completeBaseName())
            .arg(companyId)
            .arg(Clock::instance().now().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    QString target = base + QStringLiteral(".db");
    for (int n = 2; QFile::exists(target); ++n) target = base + QStringLiteral("-%1.db").arg(n);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString from = path + QLatin1String(suffix);
        if (!QFile::exists(from)) continue;
        if (!QFile::rename(from, target + QLatin1String(suffix)))
            throw AppException(QStringLiteral("Impossible de mettre de côté les données non "
                                              "envoyées (") +
                               from + QStringLiteral(")."));
    }
    database_backup::forgetCleanClose(path);
    return target;
}

void AppDatabase::resetDatabase() {
    const QString path = getDatabaseFilePath();
    _closeConnection();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString file = path + QLatin1String(suffix);
        // A file left behind (held open elsewhere, on Windows) would hand the previous
        // company's rows to the next login.
        if (QFile::exists(file) && !QFile::remove(file))
            throw AppException(
                QStringLiteral("Impossible d’effacer les données de l’entreprise précédente (") +
                file + QStringLiteral(")."));
    }
    database_backup::forgetCleanClose(path);
}

}  // namespace zivora
