#include "services/sync_service.h"

#include "core/clock.h"
#include "core/errors.h"
#include "core/logging.h"
#include "data/database/app_database.h"
#include "data/database/cash_session_schema.h"
#include "data/database/change_log.h"
#include "data/database/schema.h"
#include "data/database/sql.h"
#include "data/database/sync_refusals.h"
#include "data/database/unit_of_work.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "services/connectivity.h"
#include "services/json_text.h"
#include "services/sync_service_names.h"
#include "services/till_tables.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

namespace zivora {

namespace {

// Parts of a long change log sent in one synchronisation, while this time lasts.
constexpr int kMaxLoggedPartsPerSync = 10;
constexpr qint64 kLoggedPartsTimeMs = 60000;

// Acknowledgements applied before a failure still count.
struct PartialAcknowledgement {
    int acknowledged;
    std::exception_ptr cause;
};

bool isFlagged(const std::string& table) {
    const auto& flagged = schema::flaggedTables();
    const auto& till = cash_schema::tables();
    return std::find(flagged.begin(), flagged.end(), table) != flagged.end() ||
           std::find(till.begin(), till.end(), table) != till.end();
}

// Whether a received answer carries rows of the till's tables.
bool carriesTillRows(const RowMap& data) {
    for (const std::string& table : cash_schema::tables())
        if (const auto it = data.find(table); it != data.end() && it->is_array() && !it->empty())
            return true;
    return false;
}

bool isLogged(const std::string& table) {
    const auto& logged = changelog::loggedTables();
    return std::find(logged.begin(), logged.end(), table) != logged.end();
}

std::int64_t countOf(SQLite::Database& db, const std::string& sqlText) {
    const RowMap row = sql::queryOne(db, sqlText);
    if (!row.is_object() || row.empty()) return 0;
    const RowMap& value = row.begin().value();
    return value.is_number_integer() ? value.get<std::int64_t>() : 0;
}

// An optional member that must be an object when present and not null.
const RowMap* objectMember(const RowMap& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return nullptr;
    if (!it->is_object())
        throw ResponseFormatError(
            QStringLiteral("Réponse de synchronisation invalide : « %1 » n’est pas un objet.")
                .arg(QString::fromLatin1(key)));
    return &*it;
}

// An optional list; absent or null count as empty, any other type refuses (so a
// malformed answer never reads as "the service has nothing").
const RowMap& listOf(const RowMap& value, const std::string& what) {
    static const RowMap empty = RowMap::array();
    if (value.is_null()) return empty;
    if (!value.is_array())
        throw ResponseFormatError(
            QStringLiteral("Réponse de synchronisation invalide : « %1 » n’est pas une liste.")
                .arg(QString::fromStdString(what)));
    return value;
}

// What a write to a local table changes for the screens.
DataChanges changesOf(const std::string& table) {
    if (table == "produits" || table == "mouvements_stock") return DataChange::products;
    if (table == "ventes" || table == "vente_details" || table == "vente_paiements")
        return DataChange::sales;
    if (table == "clients") return DataChange::clients;
    if (table == "dettes_clients") return DataChange::debts | DataChange::clients;
    if (table == "fournisseurs") return DataChange::suppliers;
    if (table == "dettes_fournisseurs") return DataChange::debts | DataChange::suppliers;
    if (table == cash_schema::kSessions || table == cash_schema::kMovements ||
        table == cash_schema::kSettings)
        return DataChange::sales;
    return {};
}

// A local product of another id holds the received product's name because the
// service refused its rename onto it: that product exists on the service under its
// old name, so it is not a namesake to take over.
bool nameHeldByRefusedRename(SQLite::Database& db, const RowMap& received) {
    const auto name = received.find("nom");
    const auto id = received.find("id");
    if (name == received.end() || !name->is_string() || id == received.end()) return false;
    const RowMap held =
        sql::queryOne(db,
                      "SELECT 1 AS held FROM produits p JOIN local_sync_refusals r ON "
                      "r.table_name = 'produits' AND r.row_id = CAST(p.id AS TEXT) "
                      "WHERE p.nom = ? AND p.id IS NOT ?",
                      {*name, *id});
    return held.is_object() && !held.empty();
}

// Ids as the service accepts them; anything else cannot be addressed safely.
bool isWellFormedId(const RowMap& value) {
    if (value.is_number_integer()) return true;
    if (!value.is_string()) return false;
    const std::string& id = value.get_ref<const std::string&>();
    return !id.empty() && id.size() <= 128 && std::all_of(id.begin(), id.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
}

// Whether a stored value of the given SQLite type reads as the declared one.
bool storedTypeFits(const std::string& declared, const std::string& stored) {
    if (stored == "null") return true;  // NOT NULL is SQLite's own check
    if (declared.find("INT") != std::string::npos) return stored == "integer";
    if (declared.find("REAL") != std::string::npos) return stored == "real" || stored == "integer";
    if (declared.find("TEXT") != std::string::npos) return stored == "text";
    return true;
}

// Whether a value bound as sql::bindValue binds it is stored with a type that fits
// the column's category ('I'nteger, 'R'eal, 'T'ext, 'O'ther) whatever SQLite's
// conversions do; false when only the stored value can tell.
bool surelyFits(char category, const RowMap& value) {
    switch (value.type()) {
        case RowMap::value_t::null:
        case RowMap::value_t::boolean:
        case RowMap::value_t::number_integer:
            return true;
        case RowMap::value_t::number_unsigned:
            return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
        case RowMap::value_t::number_float: {
            if (category != 'I') return true;
            // A whole real within 2^53 is stored as an integer.
            const double v = value.get<double>();
            return v < 9.0e15 && v > -9.0e15 &&
                   v == static_cast<double>(static_cast<std::int64_t>(v));
        }
        default:  // texts (objects and arrays are bound as their text)
            return category == 'T' || category == 'O';
    }
}

char categoryOf(const std::string& declared) {
    if (declared.find("INT") != std::string::npos) return 'I';
    if (declared.find("REAL") != std::string::npos) return 'R';
    if (declared.find("TEXT") != std::string::npos) return 'T';
    return 'O';
}

// A received value in a log line: short, whatever its size.
QString shortText(const RowMap& value) {
    QString text = jsontext::textForm(value);
    if (text.size() > 64) text = text.left(64) + QStringLiteral("…");
    return text;
}

constexpr const char* kSaleChildren[] = {"vente_details", "vente_paiements", "dettes_clients"};

// Deletes a sale with its lines, payments and client debts.
void deleteSale(SQLite::Database& db, const std::string& saleId) {
    for (const char* child : kSaleChildren)
        sql::execute(db, "DELETE FROM " + sql::quoteIdentifier(child) + " WHERE vente_id = ?",
                     {RowMap(saleId)});
    sql::execute(db, "DELETE FROM ventes WHERE id = ?", {RowMap(saleId)});
}

bool looksLikeJsonObject(const ServiceResponse& response) {
    try {
        response.jsonObject();
        return true;
    } catch (const ResponseFormatError&) {
        return false;
    }
}

}  // namespace

// Groups the writes of one synchronisation into transactions of up to kRows rows
// and lets the event loop run between them: one disk flush per row made a full
// pull of a few thousand rows take minutes and froze the window. A failure rolls
// back only the open batch; every write is by id, so the next run redoes it.
// No transaction stays open across a suspension. What the committed batches
// changed is collected in `committed`, for one notice at the end of the run.
class SyncWriteBatch {
public:
    static constexpr int kRows = 500;

    SyncWriteBatch(AppDatabase& database, DataChanges& committed,
                   std::function<void()> checkStillValid)
        : m_database(database),
          m_committed(committed),
          m_checkStillValid(std::move(checkStillValid)) {}

    SQLite::Database& db() {
        if (!m_work) {
            m_work = std::make_unique<UnitOfWork>(m_database);
            if (!m_logChecked) {
                m_hasLog = changelog::isInstalled(m_work->db());
                m_logChecked = true;
            }
            if (m_hasLog) changelog::setApplyingReceived(m_work->db(), true);
        }
        return m_work->db();
    }

    void touch(const std::string& table) { m_pending |= changesOf(table); }

    // A statement prepared once for this batch's transaction under `key`, reset for
    // new bindings. Finalised at the commit, so none outlives a suspension (a login
    // to another company may close the connection meanwhile).
    template <typename MakeSql>
    SQLite::Statement& statement(const std::string& key, MakeSql&& makeSql) {
        SQLite::Database& database = db();
        auto& slot = m_statements[key];
        if (!slot)
            slot = std::make_unique<SQLite::Statement>(database, makeSql());
        else
            slot->tryReset();  // every parameter is bound again
        return *slot;
    }

    QCoro::Task<void> rowDone() {
        if (++m_rows < kRows) co_return;
        commit();
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        m_checkStillValid();
    }

    void commit() {
        m_statements.clear();
        if (m_work && m_hasLog) changelog::setApplyingReceived(m_work->db(), false);
        if (m_work) m_work->commit();
        m_work.reset();
        m_committed |= m_pending;
        m_pending = {};
        m_rows = 0;
    }

private:
    AppDatabase& m_database;
    DataChanges& m_committed;
    DataChanges m_pending;
    std::function<void()> m_checkStillValid;
    std::unique_ptr<UnitOfWork> m_work;
    int m_rows = 0;
    bool m_logChecked = false;
    bool m_hasLog = false;
    // After m_work: finalised before its transaction ends.
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> m_statements;
};

SyncService::SyncService(AppDatabase& database, PreferenceStore& preferences, ServiceClient& client,
                         AuthService& auth, const Connectivity& connectivity)
    : m_database(database),
      m_preferences(preferences),
      m_client(client),
      m_auth(auth),
      m_connectivity(connectivity),
      m_extensions(preferences, client.baseUrl()) {}

bool SyncService::isOnline() const {
    return m_connectivity.isOnline();
}

std::optional<qint64> SyncService::_databaseCompany() const {
    return m_preferences.getInt(prefkeys::localSqliteCompanyId);
}

qint64 SyncService::countPendingPushRows() {
    return m_database.countUnsyncedRows();
}

QCoro::Task<bool> SyncService::syncIfOnline() {
    try {
        // Read once here; the client's requests reuse what the token source kept.
        const auto token = co_await m_auth.getToken();
        if (!token || token->isEmpty()) co_return false;
        if (!isOnline()) co_return false;
        co_await syncPendingData(false);
        co_return true;
    } catch (...) {
        qCWarning(lcServices).noquote()
            << "quiet synchronisation failed:" << errorText(std::current_exception());
        co_return false;
    }
}

QCoro::Task<SyncResult> SyncService::syncPendingData(bool forceFullPull) {
    DataChanges committed;
    std::exception_ptr failure;
    SyncResult result;
    try {
        result = co_await _sync(committed, forceFullPull);
    } catch (...) {
        failure = std::current_exception();
    }
    // Batches that committed before a failure stay written: say so either way.
    committed |= std::exchange(m_referencesMoved, {});
    if (ChangeNotices* notices = m_database.changeNotices()) notices->notify(committed);
    if (failure) std::rethrow_exception(failure);
    if (m_onSynced) m_onSynced();
    co_return result;
}

QCoro::Task<SyncResult> SyncService::_sync(DataChanges& committed, bool forceFullPull) {
    const auto token = co_await m_auth.getToken();
    if (!token || token->isEmpty()) throw AppException(QStringLiteral("Utilisateur non connecte."));

    // A login to another company resets the database while a request is in
    // flight: nothing received for the former company may land in the new one.
    const std::optional<qint64> company = _databaseCompany();
    const std::function<void()> checkSameCompany = [this, company] {
        if (_databaseCompany() != company)
            throw AppException(
                QStringLiteral("Synchronisation interrompue : l’entreprise connectée a changé."));
    };

    bool fullPull = forceFullPull;
    bool learnFirst = false;
    m_productsAnswered.clear();
    m_extensionsAdded = false;
    {
        SQLite::Database& db = m_database.database();
        if (!fullPull)
            fullPull = countOf(db, "SELECT COUNT(*) FROM produits") == 0 &&
                       countOf(db, "SELECT COUNT(*) FROM ventes") == 0;
        m_logInstalled = changelog::isInstalled(db);
        learnFirst = _mustLearnBeforePushing(db);
        // Turning sessions on adds tables and a column of the sales: read them again.
        _followTillTables(db);
    }
    const std::optional<QString> cursor = m_preferences.getString(prefkeys::lastSyncAt);
    if (!cursor || cursor->isEmpty()) fullPull = true;

    // A service not yet known to take changes only would get the logged tables
    // whole; past one part that can exceed its body limit (a long history after the
    // upgrade), so its pull, which says what it takes, comes first. A pull is
    // answered by every service, old or new, and never leaves anything behind.
    // A full pull comes first too: it is the only answer that holds this device's
    // own rows (a pull since a cursor leaves out what the device pushed itself), so
    // pulled after the push it would bring a first push's whole history back.
    learnFirst = learnFirst || fullPull;
    SyncResult result;
    PushOutcome push;
    if (!learnFirst) push = co_await _push(committed, checkSameCompany, result);
    co_await _pull(committed, checkSameCompany, fullPull, push, result);
    if (learnFirst) push = co_await _push(committed, checkSameCompany, result);
    // Rows kept back from a service that now takes their additions go up at once.
    if (m_extensionsAdded && !push.error) push.moreLogged = true;
    // A long log (a device just upgraded with its history) drains a few parts in
    // each synchronisation, within a time, rather than one part per run.
    QElapsedTimer draining;
    draining.start();
    for (int part = 1; !push.error && push.moreLogged && part < kMaxLoggedPartsPerSync &&
                       draining.elapsed() < kLoggedPartsTimeMs;
         ++part)
        push = co_await _push(committed, checkSameCompany, result);
    // The pulled rows are kept, but rows the service did not take are still only
    // here: the synchronisation has failed and must say why.
    if (push.error) std::rethrow_exception(push.error);
    co_return result;
}

bool SyncService::_mustLearnBeforePushing(SQLite::Database& db) {
    if (!m_logInstalled || m_preferences.getBool(prefkeys::syncPushChangesOnly).has_value())
        return false;
    for (const std::string& table : changelog::loggedTables()) {
        const RowMap beyond =
            sql::queryOne(db, "SELECT 1 AS x FROM " + sql::quoteIdentifier(table) +
                                  " LIMIT 1 OFFSET " + std::to_string(m_loggedRowsPerPush));
        if (beyond.is_object() && !beyond.empty()) return true;
    }
    return false;
}

QCoro::Task<SyncService::PushOutcome> SyncService::_push(
    DataChanges& committed, const std::function<void()>& checkSameCompany, SyncResult& result) {
    RowMap pushBody = RowMap::object();
    CollectedRows collected;
    bool moreLogged = false;
    {
        SQLite::Database& db = m_database.database();
        pushBody["device_id"] = kDeviceId;
        // The service reads the rows' local times against this device's present.
        pushBody["device_time"] = nowText().toStdString();
        pushBody["data"] = _collectPushData(db, collected, moreLogged);
        // Asks the service to acknowledge the logged tables' rows too.
        if (m_logInstalled) pushBody["change_log"] = true;
    }

    PushOutcome outcome;
    try {
        const ServiceResponse response =
            co_await m_client.postJson(QStringLiteral("/api/v1/sync/push"), std::move(pushBody));
        checkSameCompany();
        if (response.status == 403) _blockFromForbiddenResponse(response);
        // A refusal often comes as a proxy's error page (413 past the body limit):
        // it is the refusal that counts, not that the page is not JSON.
        if (!response.isHttpSuccess() && !looksLikeJsonObject(response))
            throw AppException(QStringLiteral("Echec push sync (HTTP %1)").arg(response.status));
        const RowMap json = response.jsonObject();
        if (!response.isHttpSuccess() || !jsontext::isTrue(json, "ok"))
            throw AppException(jsontext::messageOr(json, QStringLiteral("Echec push sync")));
        if (const auto products = collected.find("produits"); products != collected.end())
            for (const auto& [id, row] : products->second)
                m_productsAnswered["produits"].insert_or_assign(id, row);
        CollectedRows rejected;
        if (const RowMap* refused = objectMember(json, "rejected")) {
            rejected = _readRejected(*refused, result.rejected);
        }
        if (const RowMap* syncedIds = objectMember(json, "synced_ids"))
            result.pushed +=
                _applySyncedIds(m_database.database(), *syncedIds, collected, rejected);
        if (m_logInstalled) {
            _clearTakenChanges(json, collected, rejected);
            m_preferences.setBool(prefkeys::syncPushChangesOnly,
                                  jsontext::isTrue(json, "push_changes_only"));
        }
        _keepRefusals(collected, rejected, committed);
        if (const RowMap* staleData = objectMember(json, "stale_data")) {
            SyncWriteBatch batch(m_database, committed, checkSameCompany);
            co_await _applyStaleData(batch, *staleData, collected, result.notStored);
            batch.commit();
        }
        // After the acknowledgements and the service's versions: rows it now takes more
        // of are marked again, for the next push of this run.
        const bool added = _readExtensions(json);
        outcome.serverTime = jsontext::optionalTextOf(json, "server_time");
        outcome.moreLogged = moreLogged || added;
    } catch (const PartialAcknowledgement& partial) {
        result.pushed += partial.acknowledged;
        outcome.error = partial.cause;
    } catch (...) {
        outcome.error = std::current_exception();
    }
    // The pull goes on regardless; its own failure carries this one too.
    if (outcome.error)
        qCWarning(lcServices).noquote() << "push failed:" << errorText(outcome.error);
    co_return outcome;
}

QCoro::Task<void> SyncService::_pull(DataChanges& committed,
                                     const std::function<void()>& checkSameCompany, bool fullPull,
                                     const PushOutcome& push, SyncResult& result) {
    const std::exception_ptr& pushError = push.error;
    std::optional<QString> since;
    if (!fullPull) {
        since = m_preferences.getString(prefkeys::lastSyncAt);
        if (!since || since->isEmpty()) {
            since.reset();
            fullPull = true;
        }
    }
    const QString pullPath = since
                                 ? QStringLiteral("/api/v1") + QStringLiteral("/sync/pull?since=") +
                                       ServiceClient::formEncode(*since)
                                 : QStringLiteral("/api/v1/sync/pull");
    const ServiceResponse response = co_await m_client.get(pullPath);
    checkSameCompany();
    if (response.status == 403) _blockFromForbiddenResponse(response);
    const RowMap json = response.jsonObject();
    if (!response.isHttpSuccess() || !jsontext::isTrue(json, "ok")) {
        const QString pullMessage = jsontext::messageOr(json, QStringLiteral("Echec pull sync"));
        if (pushError)
            throw AppException(QStringLiteral("Push et pull ont echoue. Push: ") +
                               errorText(pushError) + QStringLiteral(" ; Pull: ") + pullMessage);
        throw AppException(pullMessage);
    }

    static const RowMap noData = RowMap::object();
    // A service may say so in its pull too: the next push is then in parts already.
    if (m_logInstalled && jsontext::isTrue(json, "push_changes_only"))
        m_preferences.setBool(prefkeys::syncPushChangesOnly, true);
    const RowMap* data = objectMember(json, "data");
    if (!data) data = &noData;
    // Another till's sessions reach a device that never turned them on: the file gets
    // the till's tables first.
    if (carriesTillRows(*data) && !cash_schema::isInstalled(m_database.database())) {
        co_await installTillTables(m_database);
        checkSameCompany();
        _followTillTables(m_database.database());
    }
    SyncWriteBatch batch(m_database, committed, checkSameCompany);
    m_pullDeferred = false;
    result.pulled += co_await _writePulledData(batch, *data, result.notStored);
    if (fullPull) result.pulled += co_await _removeSalesMissingFromService(batch, *data);
    if (const auto it = json.find("deletions"); it != json.end())
        result.pulled += co_await _applyDeletions(batch, listOf(*it, "deletions"));
    batch.commit();
    if (_readExtensions(json)) m_extensionsAdded = true;

    std::optional<QString> serverTime = jsontext::optionalTextOf(json, "server_time");
    if (!serverTime) serverTime = push.serverTime;
    // A row left for later keeps the cursor where it was, so that it comes again.
    if (serverTime && !serverTime->isEmpty() && !m_pullDeferred)
        m_preferences.setString(prefkeys::lastSyncAt, *serverTime);
}

RowMap SyncService::_collectPushData(SQLite::Database& db, CollectedRows& collected,
                                     bool& moreLogged) {
    const bool changesOnly =
        m_logInstalled && m_preferences.getBool(prefkeys::syncPushChangesOnly).value_or(false);
    RowMap data = RowMap::object();
    std::vector<std::string> tables = schema::syncedTables();
    if (cash_schema::isInstalled(db))
        tables.insert(tables.end(), cash_schema::tables().begin(), cash_schema::tables().end());
    for (const auto& table : tables) {
        // An addition's own table waits, unsent, for a service that takes it.
        if (m_extensions.holdsTable(table)) continue;
        // Columns of additions the service does not take stay here; the collected
        // rows keep them, so the acknowledgement compares what this device holds.
        const std::vector<std::string> held = m_extensions.columnsToHold(table);
        const auto forPush = [&held](RowMap row) {
            for (const std::string& column : held) row.erase(column);
            return row;
        };
        if (m_logInstalled && isLogged(table)) {
            bool windowFull = false;
            RowMap rows = _collectLoggedRows(db, table, changesOnly, collected[table], windowFull);
            if (!held.empty())
                for (RowMap& row : rows) row = forPush(std::move(row));
            data[table] = std::move(rows);
            moreLogged = moreLogged || windowFull;
            continue;
        }
        std::string sqlText = "SELECT * FROM " + sql::quoteIdentifier(table);
        const bool flagged = isFlagged(table);
        // A long unsent history goes up in parts too, oldest first: whole, its first push
        // kept the service busy past the time the device waits for an answer, and every
        // retry sent it all again. Products and their movements stay whole: the service
        // fixes a product's starting stock from the movements pushed with it.
        const bool inParts = flagged && table != "produits" && table != "mouvements_stock";
        if (flagged) sqlText += " WHERE is_synced = 0";
        if (inParts) sqlText += " ORDER BY rowid LIMIT " + std::to_string(m_loggedRowsPerPush);
        RowMap rows = RowMap::array();
        for (RowMap& row : sql::query(db, sqlText)) {
            if (flagged) collected[table][jsontext::textOf(row, "id").toStdString()] = row;
            rows.push_back(held.empty() ? std::move(row) : forPush(std::move(row)));
        }
        if (inParts && rows.size() >= static_cast<std::size_t>(m_loggedRowsPerPush))
            moreLogged = true;
        data[table] = std::move(rows);
    }
    return data;
}

RowMap SyncService::_collectLoggedRows(SQLite::Database& db, const std::string& table,
                                       bool changesOnly, std::map<std::string, RowMap>& seqs,
                                       bool& windowFull) {
    const std::string quoted = sql::quoteIdentifier(table);
    RowMap rows = RowMap::array();
    if (!changesOnly) {
        // Entries of rows deleted since (by the service) have nothing left to send.
        sql::execute(db,
                     "DELETE FROM sync_change_log WHERE table_name = ? AND seq > 0 AND NOT EXISTS "
                     "(SELECT 1 FROM " +
                         quoted + " t WHERE t.id = sync_change_log.row_id)",
                     {RowMap(table)});
        for (RowMap& entry :
             sql::query(db,
                        "SELECT row_id, MAX(seq) AS seq FROM sync_change_log WHERE table_name = ? "
                        "AND seq > 0 GROUP BY row_id",
                        {RowMap(table)}))
            seqs[jsontext::textForm(entry["row_id"]).toStdString()] = std::move(entry["seq"]);
        for (RowMap& row : sql::query(db, "SELECT * FROM " + quoted))
            rows.push_back(std::move(row));
        return rows;
    }
    // To a service that takes changes only, a long log goes up in parts, oldest
    // entries first, read through the (table, seq) index so that a part costs what it
    // holds however long the log is (the history of a device just upgraded). A row
    // logged twice in the window goes once with its latest entry; an entry whose row
    // has gone (deleted by the service) is dropped. Only the rows sent are collected.
    SQLite::Statement window(db,
                             "SELECT seq, row_id FROM sync_change_log WHERE table_name = ? AND "
                             "seq > 0 ORDER BY seq LIMIT ?");
    window.bind(1, table);
    window.bind(2, m_loggedRowsPerPush);
    std::vector<std::string> order;
    std::map<std::string, std::int64_t> latest;
    int entries = 0;
    while (window.executeStep()) {
        ++entries;
        const std::string id = window.getColumn(1).getString();
        const std::int64_t seq = window.getColumn(0).getInt64();
        const auto [it, added] = latest.emplace(id, seq);
        if (added)
            order.push_back(id);
        else
            it->second = std::max(it->second, seq);
    }
    window.reset();
    windowFull = entries >= m_loggedRowsPerPush;
    SQLite::Statement read(db, "SELECT * FROM " + quoted + " WHERE id = ?");
    SQLite::Statement drop(db,
                           "DELETE FROM sync_change_log WHERE table_name = ? AND row_id = ? AND "
                           "seq > 0 AND seq <= ?");
    for (const std::string& id : order) {
        read.reset();
        read.bind(1, id);
        if (!read.executeStep()) {
            drop.reset();
            drop.bind(1, table);
            drop.bind(2, id);
            drop.bind(3, latest[id]);
            drop.exec();
            continue;
        }
        rows.push_back(sql::readRow(read));
        seqs[id] = RowMap(latest[id]);
    }
    return rows;
}

void SyncService::_clearTakenChanges(const RowMap& answer, const CollectedRows& collected,
                                     const CollectedRows& rejected) {
    // A service that takes changes only lists the rows it took; an older one took
    // whatever it did not reject.
    const bool listsRows = jsontext::isTrue(answer, "push_changes_only");
    const RowMap* syncedIds = listsRows ? objectMember(answer, "synced_ids") : nullptr;
    UnitOfWork work(m_database);
    SQLite::Statement clear(work.db(),
                            "DELETE FROM sync_change_log WHERE table_name = ? AND row_id = ? "
                            "AND seq > 0 AND seq <= ?");
    for (const std::string& table : changelog::loggedTables()) {
        const auto pushed = collected.find(table);
        if (pushed == collected.end()) continue;
        const auto refused = rejected.find(table);
        // Entries up to the one collected: a row changed during the push keeps its
        // later entry and goes up again.
        const auto clearRow = [&](const std::string& id) {
            const auto seq = pushed->second.find(id);
            if (seq == pushed->second.end()) return;
            if (refused != rejected.end() && refused->second.count(id)) return;
            clear.reset();
            clear.bind(1, table);
            clear.bind(2, id);
            sql::bindValue(clear, 3, seq->second);
            clear.exec();
        };
        if (!listsRows) {
            for (const auto& [id, seq] : pushed->second) clearRow(id);
            continue;
        }
        if (!syncedIds) continue;
        const auto ids = syncedIds->find(table);
        if (ids == syncedIds->end()) continue;
        for (const RowMap& id : listOf(*ids, "synced_ids"))
            clearRow(jsontext::textForm(id).toStdString());
    }
    work.commit();
}

int SyncService::_applySyncedIds(SQLite::Database& db, const RowMap& syncedIds,
                                 const CollectedRows& collected, const CollectedRows& rejected) {
    // The marks are committed a few thousand at a time: alone, each row's mark was its own
    // transaction, one flush to disk per row (a first push of 100,000 rows waited minutes
    // on the disk for seconds of work).
    constexpr int kMarksPerCommit = 2000;
    int acknowledged = 0;  // marks committed, and ids with nothing to mark
    int uncommitted = 0;
    std::unique_ptr<UnitOfWork> work;
    try {
        for (const auto& [table, ids] : syncedIds.items()) {
            if (!isFlagged(table)) continue;
            const RowMap& list = listOf(ids, "synced_ids");
            const auto pushed = collected.find(table);
            if (list.empty() || pushed == collected.end()) {
                acknowledged += static_cast<int>(list.size());
                continue;
            }
            const auto refused = rejected.find(table);
            // A row is marked only while it is still exactly what was pushed: a sale
            // recorded during the request changed it, and that change must go up too.
            std::unique_ptr<SQLite::Statement> mark;
            std::vector<std::string> compared;
            for (const RowMap& id : list) {
                if (!work) work = std::make_unique<UnitOfWork>(m_database);
                ++uncommitted;
                const std::string key = jsontext::textForm(id).toStdString();
                const auto row = pushed->second.find(key);
                if (row != pushed->second.end() &&
                    (refused == rejected.end() || !refused->second.count(key))) {
                    if (!mark) {
                        std::string where = "id = ? AND is_synced = 0";
                        for (const auto& [column, value] : row->second.items()) {
                            if (column == "id" || column == "is_synced") continue;
                            compared.push_back(column);
                            where += " AND " + sql::quoteIdentifier(column) + " IS ?";
                        }
                        mark = std::make_unique<SQLite::Statement>(
                            db, "UPDATE " + sql::quoteIdentifier(table) +
                                    " SET is_synced = 1 WHERE " + where);
                    }
                    sql::Params params{RowMap(key)};
                    for (const std::string& column : compared)
                        params.push_back(row->second[column]);
                    mark->reset();
                    mark->clearBindings();
                    sql::bindAll(*mark, params);
                    mark->exec();
                }
                if (uncommitted >= kMarksPerCommit) {
                    work->commit();
                    work.reset();
                    acknowledged += std::exchange(uncommitted, 0);
                }
            }
        }
        if (work) work->commit();
        acknowledged += uncommitted;
    } catch (...) {
        throw PartialAcknowledgement{acknowledged, std::current_exception()};
    }
    return acknowledged;
}

SyncService::CollectedRows SyncService::_readRejected(const RowMap& rejected, int& count) {
    CollectedRows refused;
    for (const auto& [table, rows] : rejected.items()) {
        for (const RowMap& entry : listOf(rows, "rejected")) {
            ++count;
            const RowMap id = entry.is_object() && entry.contains("id") ? entry["id"] : RowMap();
            const QString reason =
                entry.is_object() ? jsontext::textOf(entry, "reason") : QString();
            qCWarning(lcServices).noquote()
                << "push refused by the service:" << QString::fromStdString(table) << shortText(id)
                << "-" << reason.left(200);
            if (!id.is_null())
                refused[table][jsontext::textForm(id).toStdString()] = reason.toStdString();
        }
    }
    return refused;
}

void SyncService::_keepRefusals(const CollectedRows& collected, const CollectedRows& rejected,
                                DataChanges& committed) {
    UnitOfWork work(m_database);
    SQLite::Database& db = work.db();
    const QString at = nowText();
    DataChanges changed;
    static const std::map<std::string, RowMap> nothing;
    std::set<std::string> tables;
    for (const auto& [table, rows] : collected) tables.insert(table);
    // A table whose refused rows were all removed here carries nothing this time.
    for (const std::string& table : sync_refusals::tables(db))
        if (isFlagged(table) || isLogged(table)) tables.insert(table);
    for (const std::string& table : tables) {
        const auto pushed = collected.find(table);
        const auto& rows = pushed == collected.end() ? nothing : pushed->second;
        const QHash<QString, QString> known = sync_refusals::reasons(db, table);
        const auto refused = rejected.find(table);
        if (refused != rejected.end()) {
            for (const auto& [id, reason] : refused->second) {
                // Only the rows this push carried: an id the service made up is not ours.
                if (!rows.count(id)) continue;
                const QString text = jsontext::textForm(reason);
                const auto before = known.find(QString::fromStdString(id));
                if (before != known.end() && *before == text) continue;
                sync_refusals::record(db, table, id, text, at);
                changed |= changesOf(table);
            }
        }
        if (known.isEmpty()) continue;
        for (auto it = known.begin(); it != known.end(); ++it) {
            const std::string id = it.key().toStdString();
            if (!rows.count(id)) continue;
            if (refused != rejected.end() && refused->second.count(id)) continue;
            sync_refusals::clear(db, table, id);
            changed |= changesOf(table);
        }
        const int before = db.getTotalChanges();
        sync_refusals::forgetRemovedRows(db, table);
        if (db.getTotalChanges() != before) changed |= changesOf(table);
    }
    work.commit();
    committed |= changed;
}

bool SyncService::_hasUnsentChanges(SQLite::Database& db, const std::string& table,
                                    const RowMap& id, const CollectedRows& collected) {
    // Refused as pushed: it waits here, as its user left it, for another change.
    if (sync_refusals::isRefused(db, table, jsontext::textForm(id).toStdString())) return true;
    if (isLogged(table)) return _loggedSinceCollected(db, table, id, collected);
    if (!isFlagged(table)) return false;
    const RowMap local =
        sql::queryOne(db, "SELECT * FROM " + sql::quoteIdentifier(table) + " WHERE id = ?", {id});
    if (!local.is_object() || local.value("is_synced", RowMap(1)) != RowMap(0)) return false;
    const auto rows = collected.find(table);
    if (rows == collected.end()) return true;
    const auto pushed = rows->second.find(jsontext::textForm(id).toStdString());
    return pushed == rows->second.end() || pushed->second != local;
}

bool SyncService::_loggedSinceCollected(SQLite::Database& db, const std::string& table,
                                        const RowMap& id, const CollectedRows& collected) {
    if (!m_logInstalled) return false;
    const std::string key = jsontext::textForm(id).toStdString();
    const RowMap last = sql::queryOne(db,
                                      "SELECT MAX(seq) AS seq FROM sync_change_log "
                                      "WHERE table_name = ? AND row_id = ? AND seq > 0",
                                      {RowMap(table), RowMap(key)});
    if (!last.is_object() || !last["seq"].is_number_integer()) return false;
    const auto rows = collected.find(table);
    if (rows == collected.end()) return true;
    const auto pushed = rows->second.find(key);
    return pushed == rows->second.end() || last["seq"] > pushed->second;
}

bool SyncService::_storeReceivedRow(SQLite::Database& db, const std::string& table,
                                    const RowMap& row) {
    const RowMap& id = row.at("id");
    QString reason;
    if (!isWellFormedId(id)) {
        reason = QStringLiteral("malformed id");
    } else if (table == "produits" && nameHeldByRefusedRename(db, row)) {
        // Neither may collapse into the other: the received product comes again with
        // a later pull, once the local one has another name.
        m_pullDeferred = true;
        reason = QStringLiteral("its name is held by a product whose rename the service refused");
    } else {
        auto types = m_columnTypes.find(table);
        if (types == m_columnTypes.end()) {
            std::vector<std::pair<std::string, std::string>> columns;
            for (const RowMap& info :
                 sql::query(db, "PRAGMA table_info(" + sql::quoteIdentifier(table) + ")"))
                columns.emplace_back(jsontext::textOf(info, "name").toStdString(),
                                     jsontext::textOf(info, "type").toUpper().toStdString());
            types = m_columnTypes.emplace(table, std::move(columns)).first;
        }
        // A savepoint undoes this row alone, including a row its REPLACE removed.
        db.exec("SAVEPOINT received_row");
        try {
            // A product of another id may hold the name here: its lines and
            // movements move onto this one first (undone with the row on failure).
            const RowMap kept = _withLocalExtensions(db, table, row);
            const std::optional<RowMap> takenOver =
                table == "produits" ? takeOverLocalNamesake(db, kept) : std::nullopt;
            if (takenOver) m_referencesMoved |= DataChange::sales | DataChange::products;
            sql::insertRow(db, table, takenOver ? *takenOver : kept, sql::OnConflict::replace);
            std::string check;
            for (const auto& [name, declared] : types->second)
                check += (check.empty() ? "SELECT typeof(" : ", typeof(") +
                         sql::quoteIdentifier(name) + ")";
            const RowMap stored = sql::queryOne(
                db, check + " FROM " + sql::quoteIdentifier(table) + " WHERE id = ?", {id});
            size_t i = 0;
            for (const auto& [column, kind] : stored.items()) {
                const auto& [name, declared] = types->second.at(i++);
                const std::string storedKind = kind.is_string() ? kind.get<std::string>() : "";
                if (!storedTypeFits(declared, storedKind)) {
                    reason =
                        QStringLiteral("%1 holds %2, not %3")
                            .arg(QString::fromStdString(name), QString::fromStdString(storedKind),
                                 QString::fromStdString(declared));
                    break;
                }
            }
        } catch (const SQLite::Exception& e) {
            reason = QString::fromUtf8(e.what());
        }
        if (!reason.isEmpty()) db.exec("ROLLBACK TO received_row");
        db.exec("RELEASE received_row");
    }
    if (reason.isEmpty()) return true;
    qCWarning(lcServices).noquote() << "received row not stored:" << QString::fromStdString(table)
                                    << shortText(id) << "-" << reason;
    return false;
}

RowMap SyncService::_withLocalExtensions(SQLite::Database& db, const std::string& table,
                                         const RowMap& row) {
    std::vector<std::string> missing;
    for (const std::string& column : _shapeOf(db, table).extensionColumns)
        if (!row.contains(column)) missing.push_back(column);
    if (missing.empty()) return row;
    std::string select;
    for (const std::string& column : missing)
        select += (select.empty() ? "SELECT " : ", ") + sql::quoteIdentifier(column);
    const std::string from = " FROM " + sql::quoteIdentifier(table);
    RowMap local = sql::queryOne(db, select + from + " WHERE id = ?", {row.at("id")});
    // A product received under another id takes over its local namesake, values too.
    if ((!local.is_object() || local.empty()) && table == "produits" && row.contains("nom"))
        local = sql::queryOne(db, select + from + " WHERE nom = ?", {row.at("nom")});
    if (!local.is_object() || local.empty()) return row;
    RowMap out = row;
    for (const std::string& column : missing) out[column] = local[column];
    return out;
}

void SyncService::_followTillTables(SQLite::Database& db) {
    const bool installed = cash_schema::isInstalled(db);
    if (installed == m_tillTablesSeen) return;
    m_tillTablesSeen = installed;
    m_columns.clear();
    m_shapes.clear();
    m_columnTypes.clear();
}

bool SyncService::_readExtensions(const RowMap& answer) {
    const QStringList added = m_extensions.readAnswer(answer);
    if (added.isEmpty()) return false;
    UnitOfWork work(m_database);
    const int marked = ServiceExtensions::markPending(work.db(), added);
    work.commit();
    return marked > 0;
}

QCoro::Task<void> SyncService::_applyStaleData(SyncWriteBatch& batch, const RowMap& staleData,
                                               const CollectedRows& collected, int& notStored) {
    for (const auto& [table, rows] : staleData.items()) {
        const bool flagged = isFlagged(table);
        for (const RowMap& row : listOf(rows, table)) {
            SQLite::Database& db = batch.db();
            RowMap filtered = _filterRow(db, table, row);
            if (filtered.is_null()) continue;
            // Changed here since the push collected it: the next push carries it.
            if (_hasUnsentChanges(db, table, filtered.at("id"), collected)) continue;
            const auto& cols = _columnsOf(db, table);
            if (flagged && std::find(cols.begin(), cols.end(), "is_synced") != cols.end())
                filtered["is_synced"] = 1;
            if (!_storeReceivedRow(db, table, filtered)) {
                ++notStored;
                continue;
            }
            batch.touch(table);
            co_await batch.rowDone();
        }
    }
}

QCoro::Task<int> SyncService::_writePulledData(SyncWriteBatch& batch, const RowMap& data,
                                               int& notStored) {
    int written = 0;
    for (const auto& [table, rows] : data.items()) {
        for (const RowMap& row : listOf(rows, table)) {
            // Local changes not yet pushed win: the next push sends them up.
            const Received outcome = _writeReceivedRow(batch, table, row);
            if (outcome == Received::notStored) ++notStored;
            if (outcome != Received::stored) continue;
            batch.touch(table);
            ++written;
            co_await batch.rowDone();
        }
    }
    co_return written;
}

const SyncService::TableShape& SyncService::_shapeOf(SQLite::Database& db,
                                                     const std::string& table) {
    auto it = m_shapes.find(table);
    if (it == m_shapes.end()) {
        TableShape shape;
        if (sql::tableExists(db, table)) {
            SQLite::Statement info(db, "PRAGMA table_info(" + sql::quoteIdentifier(table) + ")");
            while (info.executeStep()) {
                const std::string name = info.getColumn(1).getString();
                if (name.empty()) continue;
                std::string declared = info.getColumn(2).getString();
                std::transform(declared.begin(), declared.end(), declared.begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
                shape.categories.emplace(name, categoryOf(declared));
                if (name == "is_synced") shape.hasSyncFlag = true;
            }
            for (std::string& column : ServiceExtensions::columnsOn(table))
                if (shape.categories.count(column)) shape.extensionColumns.push_back(column);
        }
        it = m_shapes.emplace(table, std::move(shape)).first;
    }
    return it->second;
}

SyncService::Received SyncService::_writeReceivedRow(SyncWriteBatch& batch,
                                                     const std::string& table, const RowMap& row) {
    if (!row.is_object()) return Received::skipped;
    SQLite::Database& db = batch.db();
    const TableShape& shape = _shapeOf(db, table);
    if (shape.categories.empty()) return Received::skipped;  // not a local table

    // The row's keys that are local columns, in the order received; the statement is
    // prepared once per batch for each such list.
    std::vector<const RowMap*> values;
    values.reserve(row.size());
    std::string key = table;
    const RowMap* id = nullptr;
    bool fits = true;
    for (auto it = row.begin(); it != row.end(); ++it) {
        const auto column = shape.categories.find(it.key());
        if (column == shape.categories.end()) continue;
        values.push_back(&it.value());
        key += '\x1f';
        key += it.key();
        if (it.key() == "id") id = &it.value();
        fits = fits && surelyFits(column->second, it.value());
    }
    // A null id would insert a row nobody can address (SQLite lets a TEXT key be NULL).
    if (!id || id->is_null()) return Received::skipped;
    if (_unsentHere(batch, table, *id, shape)) return Received::unsent;
    if (table == "produits" && _nameHeldByUnansweredProduct(db, row)) {
        m_pullDeferred = true;
        return Received::unsent;
    }
    // Products too (few): one may take over a local namesake's lines and movements.
    if (!fits || !isWellFormedId(*id) || table == "produits") {
        // The careful way: stored, then checked, and undone when it does not read back.
        RowMap filtered = RowMap::object();
        for (auto it = row.begin(); it != row.end(); ++it)
            if (shape.categories.count(it.key())) filtered[it.key()] = it.value();
        return _storeReceivedRow(db, table, filtered) ? Received::stored : Received::notStored;
    }
    // An addition's column the row lacks (a service that does not know it) keeps the
    // local value: read in the statement itself, before the replace.
    std::vector<const std::string*> kept;
    for (const std::string& column : shape.extensionColumns) {
        if (row.contains(column)) continue;
        kept.push_back(&column);
        key += "\x1f=";
        key += column;
    }
    SQLite::Statement& insert = batch.statement(key, [&] {
        const std::string quoted = sql::quoteIdentifier(table);
        std::string sqlText = "INSERT OR REPLACE INTO " + quoted + " (";
        std::string marks;
        for (auto it = row.begin(); it != row.end(); ++it) {
            if (!shape.categories.count(it.key())) continue;
            if (!marks.empty()) {
                sqlText += ", ";
                marks += ", ";
            }
            sqlText += sql::quoteIdentifier(it.key());
            marks += "?";
        }
        for (const std::string* column : kept) {
            sqlText += ", " + sql::quoteIdentifier(*column);
            marks +=
                ", (SELECT " + sql::quoteIdentifier(*column) + " FROM " + quoted + " WHERE id = ?)";
        }
        return sqlText + ") VALUES (" + marks + ")";
    });
    try {
        for (size_t i = 0; i < values.size(); ++i)
            sql::bindValue(insert, static_cast<int>(i + 1), *values[i]);
        for (size_t i = 0; i < kept.size(); ++i)
            sql::bindValue(insert, static_cast<int>(values.size() + i + 1), *id);
        insert.exec();  // a constraint failure undoes this statement alone
    } catch (const SQLite::Exception& e) {
        insert.tryReset();  // a plain reset would report the failure again
        qCWarning(lcServices).noquote()
            << "received row not stored:" << QString::fromStdString(table) << shortText(*id) << "-"
            << QString::fromUtf8(e.what());
        return Received::notStored;
    }
    return Received::stored;
}

bool SyncService::_nameHeldByUnansweredProduct(SQLite::Database& db, const RowMap& received) {
    const auto name = received.find("nom");
    const auto id = received.find("id");
    if (name == received.end() || !name->is_string() || id == received.end()) return false;
    const RowMap held =
        sql::queryOne(db, "SELECT id FROM produits WHERE nom = ? AND id IS NOT ? AND is_synced = 0",
                      {*name, *id});
    if (!held.is_object() || held.empty()) return false;
    return _hasUnsentChanges(db, "produits", held.at("id"), m_productsAnswered);
}

bool SyncService::_unsentHere(SyncWriteBatch& batch, const std::string& table, const RowMap& id,
                              const TableShape& shape) {
    if (isLogged(table)) {
        if (!m_logInstalled) return false;
        SQLite::Statement& logged = batch.statement("\x1elogged", [] {
            return std::string(
                "SELECT 1 FROM sync_change_log WHERE table_name = ? AND row_id = ? AND seq > 0 "
                "LIMIT 1");
        });
        logged.bind(1, table);
        if (id.is_string())
            logged.bind(2, id.get_ref<const std::string&>());
        else
            logged.bind(2, jsontext::textForm(id).toStdString());
        return logged.executeStep();
    }
    if (!isFlagged(table) || !shape.hasSyncFlag) return false;
    SQLite::Statement& pending = batch.statement("\x1epending\x1f" + table, [&] {
        return "SELECT 1 FROM " + sql::quoteIdentifier(table) + " WHERE id = ? AND is_synced = 0";
    });
    sql::bindValue(pending, 1, id);
    return pending.executeStep();
}

QCoro::Task<int> SyncService::_removeSalesMissingFromService(SyncWriteBatch& batch,
                                                             const RowMap& data) {
    std::set<std::string> serviceIds;
    if (const auto it = data.find("ventes"); it != data.end()) {
        for (const RowMap& row : listOf(*it, "ventes")) {
            if (!row.is_object()) continue;
            if (const auto id = jsontext::optionalTextOf(row, "id"))
                serviceIds.insert(id->toStdString());
        }
    }
    std::vector<std::string> missing;
    for (const RowMap& row : sql::query(batch.db(), "SELECT id FROM ventes WHERE is_synced = 1")) {
        std::string id = jsontext::textForm(row["id"]).toStdString();
        if (!serviceIds.count(id)) missing.push_back(std::move(id));
    }
    int removed = 0;
    for (const std::string& id : missing) {
        deleteSale(batch.db(), id);
        batch.touch("ventes");
        for (const char* child : kSaleChildren) batch.touch(child);
        ++removed;
        co_await batch.rowDone();
    }
    co_return removed;
}

QCoro::Task<int> SyncService::_applyDeletions(SyncWriteBatch& batch, const RowMap& deletions) {
    int applied = 0;
    for (const RowMap& entry : deletions) {
        if (!entry.is_object()) continue;
        const auto table = jsontext::optionalTextOf(entry, "table");
        const auto id = jsontext::optionalTextOf(entry, "id");
        if (!table || !id || id->isEmpty()) continue;
        const std::string name = table->toStdString();
        SQLite::Database& db = batch.db();
        if (_columnsOf(db, name).empty()) continue;  // not a local table
        batch.touch(name);
        if (name == "ventes") {
            deleteSale(db, id->toStdString());
            for (const char* child : kSaleChildren) batch.touch(child);
        } else {
            sql::execute(db, "DELETE FROM " + sql::quoteIdentifier(name) + " WHERE id = ?",
                         {RowMap(id->toStdString())});
        }
        ++applied;
        co_await batch.rowDone();
    }
    co_return applied;
}

void SyncService::_blockFromForbiddenResponse(const ServiceResponse& response) {
    QString message;
    QString code;
    try {
        const RowMap json = response.jsonObject();
        message = jsontext::textOf(json, "message");
        code = jsontext::textOf(json, "code");
    } catch (const std::exception& e) {
        // The block still applies, with the fixed reason below.
        qCWarning(lcServices).noquote() << "unreadable refusal:" << errorText(e);
        message.clear();
        code.clear();
    }
    m_auth.setLocalCompanyBlocked(
        true, message.isEmpty() ? QStringLiteral("Entreprise suspendue.") : message,
        code.isEmpty() ? std::nullopt : std::optional<QString>(code));
}

const std::vector<std::string>& SyncService::_columnsOf(SQLite::Database& db,
                                                        const std::string& table) {
    auto it = m_columns.find(table);
    if (it == m_columns.end()) {
        std::vector<std::string> cols;
        if (sql::tableExists(db, table)) {
            for (auto& name : sql::tableColumns(db, table))
                if (!name.empty()) cols.push_back(std::move(name));
        }
        it = m_columns.emplace(table, std::move(cols)).first;
    }
    return it->second;
}

RowMap SyncService::_filterRow(SQLite::Database& db, const std::string& table, const RowMap& row) {
    if (!row.is_object()) return RowMap(nullptr);
    const auto& cols = _columnsOf(db, table);
    if (cols.empty()) return RowMap(nullptr);
    RowMap filtered = RowMap::object();
    for (const auto& [key, value] : row.items()) {
        if (std::find(cols.begin(), cols.end(), key) != cols.end()) filtered[key] = value;
    }
    // A null id would insert a row nobody can address (SQLite lets a TEXT key be NULL).
    const auto id = filtered.find("id");
    if (filtered.empty() || id == filtered.end() || id->is_null()) return RowMap(nullptr);
    return filtered;
}

}  // namespace zivora
