#pragma once

#include "data/database/change_notices.h"
#include "data/database/row_map.h"
#include "services/auth_service.h"
#include "services/service_client.h"
#include "services/service_extensions.h"
#include "services/service_records.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace SQLite {
class Database;
}

namespace zivora {

class AppDatabase;
class Connectivity;
class PreferenceStore;
class SyncWriteBatch;

// Brings the local database and the web service together: pushes pending rows,
// marks what the service acknowledges, writes the service's versions back, then
// pulls what changed since the last synchronisation, with the service's deletions.
// The service's version wins, except over a local row with unsent changes: that
// one goes up with the next push. Every step addresses rows by id, so
// overlapping or repeated runs do no harm. Rows received are written in small
// transactions with the event loop running in between (see SyncWriteBatch); what
// they changed is announced once, through the database's ChangeNotices, after
// the last of them committed. Until a service has said that it takes changes
// only, a device with more logged rows than one part asks its pull first.
//
// An instance must outlive the tasks it starts. It caches the column names of
// the local tables for its own lifetime.
class SyncService {
public:
    // None is owned; all must outlive the service.
    SyncService(AppDatabase& database, PreferenceStore& preferences, ServiceClient& client,
                AuthService& auth, const Connectivity& connectivity);

    // The whole synchronisation. Throws AppException ("Utilisateur non connecte.",
    // the pull's refusal, or the combined push-and-pull failure), TransportError or
    // ResponseFormatError for the pull, or the database's own error.
    QCoro::Task<SyncResult> syncPendingData(bool forceFullPull = false);

    // The quiet synchronisation after a local change: false when logged out,
    // offline or failed; never throws.
    QCoro::Task<bool> syncIfOnline();

    bool isOnline() const;

    // Called after each synchronisation that succeeded (the day's backup); empty: nothing.
    void setOnSynced(std::function<void()> hook) { m_onSynced = std::move(hook); }

    // Rows waiting to be pushed, flagged or logged (AppDatabase::countUnsyncedRows).
    qint64 countPendingPushRows();

    // Rows of each logged table in one push to a service that takes changes only, and
    // of each flagged table but products and movements in any push, oldest first
    // (10,000: about 2 MB of sale lines); tests make it smaller.
    void setLoggedRowsPerPush(int rows) { m_loggedRowsPerPush = rows; }

    // What the service takes beyond the first columns (read from every answer).
    ServiceExtensions& extensions() { return m_extensions; }

    // The label sent as "device_id" in every push.
    static constexpr const char* kDeviceId = "zivorapos-desktop";

private:
    // Pending rows of the flagged tables as pushed, by table, then id in text form;
    // for the tables of the change log, the last log seq of each logged row.
    using CollectedRows = std::map<std::string, std::map<std::string, RowMap>>;

    // What a push leaves for the rest of the run: its failure, its service time.
    struct PushOutcome {
        std::exception_ptr error;
        std::optional<QString> serverTime;
        bool moreLogged = false;  // a table filled its part: more may wait
    };
    // Collects, sends and applies the answer; a failure is caught into the outcome.
    QCoro::Task<PushOutcome> _push(DataChanges& committed,
                                   const std::function<void()>& checkSameCompany,
                                   SyncResult& result);
    // Throws the pull's failure (with the push's, when there was one).
    QCoro::Task<void> _pull(DataChanges& committed, const std::function<void()>& checkSameCompany,
                            bool fullPull, const PushOutcome& push, SyncResult& result);
    // Whether the logged tables would go up whole, past one part, to a service whose
    // answer has not yet said that it takes changes only.
    bool _mustLearnBeforePushing(SQLite::Database& db);
    // `moreLogged`: a logged table filled its part, so more of the log may wait.
    RowMap _collectPushData(SQLite::Database& db, CollectedRows& collected, bool& moreLogged);
    // Rows of a table of the change log for the push: the logged ones (one part,
    // `windowFull` when the part is full), or the whole table for a service not
    // known to take changes only.
    RowMap _collectLoggedRows(SQLite::Database& db, const std::string& table, bool changesOnly,
                              std::map<std::string, RowMap>& seqs, bool& windowFull);
    // Removes the log entries of the rows the service took, as they were collected.
    void _clearTakenChanges(const RowMap& answer, const CollectedRows& collected,
                            const CollectedRows& rejected);
    // A row of the change log changed since it was collected (or never collected).
    bool _loggedSinceCollected(SQLite::Database& db, const std::string& table, const RowMap& id,
                               const CollectedRows& collected);
    int _applySyncedIds(SQLite::Database& db, const RowMap& syncedIds,
                        const CollectedRows& collected, const CollectedRows& rejected);
    // Logs and counts the rows the service refused; gives their reasons by table and id.
    CollectedRows _readRejected(const RowMap& rejected, int& count);
    // Keeps the reasons of the refused rows for the screens and drops those of the
    // pushed rows the service no longer refuses; adds to `committed` what the
    // screens must show again.
    void _keepRefusals(const CollectedRows& collected, const CollectedRows& rejected,
                       DataChanges& committed);
    QCoro::Task<void> _applyStaleData(SyncWriteBatch& batch, const RowMap& staleData,
                                      const CollectedRows& collected, int& notStored);
    QCoro::Task<int> _writePulledData(SyncWriteBatch& batch, const RowMap& data, int& notStored);

    // A local table's columns with the category of their declared type.
    struct TableShape {
        std::unordered_map<std::string, char> categories;
        bool hasSyncFlag = false;
        // Columns of additions the service may not know: a received row without one
        // keeps the local value.
        std::vector<std::string> extensionColumns;
    };
    const TableShape& _shapeOf(SQLite::Database& db, const std::string& table);
    enum class Received { stored, notStored, unsent, skipped };
    // Writes one pulled row with the batch's prepared statements: skipped when it has
    // no usable id or names no local table, left when the local row has unsent changes.
    Received _writeReceivedRow(SyncWriteBatch& batch, const std::string& table, const RowMap& row);
    // A pending local product of another id holds the received product's name, in a
    // version no push of this run had answered. It may be one the service knows under
    // another name, renamed here: taking it over would collapse two products. Only
    // the push tells (a new product is folded, a rename refused).
    bool _nameHeldByUnansweredProduct(SQLite::Database& db, const RowMap& received);
    bool _unsentHere(SyncWriteBatch& batch, const std::string& table, const RowMap& id,
                     const TableShape& shape);
    // Local row with changes the service has not seen: pending and not the
    // version collected for this run's push.
    bool _hasUnsentChanges(SQLite::Database& db, const std::string& table, const RowMap& id,
                           const CollectedRows& collected);
    // Writes a received row, or leaves the database as it was and logs why the row
    // cannot be stored (constraint, a value the records cannot read, bad id).
    bool _storeReceivedRow(SQLite::Database& db, const std::string& table, const RowMap& row);
    // The received row with the local values of the additions' columns it lacks.
    RowMap _withLocalExtensions(SQLite::Database& db, const std::string& table, const RowMap& row);
    // Forgets the cached columns when the till's tables appeared since they were read.
    void _followTillTables(SQLite::Database& db);
    // Reads the answer's additions; those newly taken have their rows marked to send.
    bool _readExtensions(const RowMap& answer);
    QCoro::Task<int> _removeSalesMissingFromService(SyncWriteBatch& batch, const RowMap& data);
    QCoro::Task<int> _applyDeletions(SyncWriteBatch& batch, const RowMap& deletions);
    // The synchronisation itself; adds to `committed` what its committed writes changed.
    QCoro::Task<SyncResult> _sync(DataChanges& committed, bool forceFullPull);
    std::optional<qint64> _databaseCompany() const;
    void _blockFromForbiddenResponse(const ServiceResponse& response);

    // Columns of a local table (empty when no such table), cached per object.
    const std::vector<std::string>& _columnsOf(SQLite::Database& db, const std::string& table);
    // The row reduced to the columns of the table, in the order received; null
    // when nothing, or no usable "id", is left.
    RowMap _filterRow(SQLite::Database& db, const std::string& table, const RowMap& row);

    AppDatabase& m_database;
    PreferenceStore& m_preferences;
    ServiceClient& m_client;
    AuthService& m_auth;
    const Connectivity& m_connectivity;
    ServiceExtensions m_extensions;
    // The pull's answer named an addition not taken before: its rows go up in this run.
    bool m_extensionsAdded = false;
    std::map<std::string, std::vector<std::string>> m_columns;
    std::map<std::string, TableShape> m_shapes;
    // A received row was left for a later pull this run (its name is held here by a
    // product whose rename the service refused, or whose push is not answered yet):
    // the pull's cursor does not move.
    bool m_pullDeferred = false;
    // The products this run's answered push carried, as sent: the service has seen
    // those versions (empty before a push is answered).
    CollectedRows m_productsAnswered;
    int m_loggedRowsPerPush = 10000;
    std::function<void()> m_onSynced;
    // Whether this database keeps the change log (read at the start of each run).
    bool m_logInstalled = false;
    // Whether the till's tables were there when the cached columns were read.
    bool m_tillTablesSeen = false;
    // Per table: declared type of each column, for the check of stored values.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> m_columnTypes;
    // Lines and movements moved onto a received product of the same name; announced
    // with the run's own changes (a rolled-back move only costs a reload).
    DataChanges m_referencesMoved;
};

}  // namespace zivora
