/*
 * Builds and owns every store, service and repository of the application inside one Parts struct,
 * handing each its collaborators by reference. Member declaration order fixes construction order,
 * so a collaborator always exists before anything that takes it. After construction, Parts
 * installs the callbacks between its members, and its destructor removes them before any member
 * goes. AppServices only forwards references to these members.
 */
#include "app/app_services.h"

#include "app/cash_till.h"
#include "core/config.h"
#include "data/database/app_database.h"
#include "data/database/change_notices.h"
#include "data/preferences/preference_store.h"
#include "data/repositories/analytics_repository.h"
#include "data/repositories/cash_session_repository.h"
#include "data/repositories/client_repository.h"
#include "data/repositories/dashboard_repository.h"
#include "data/repositories/inventory_repository.h"
#include "data/repositories/sales_repository.h"
#include "data/repositories/supplier_repository.h"
#include "modules/printer/system_receipt_print_dialog.h"
#include "services/analytics_insights_service.h"
#include "services/announcements_service.h"
#include "services/auth_service.h"
#include "services/backup_service.h"
#include "services/closing_report_printer.h"
#include "services/connectivity.h"
#include "services/export_service.h"
#include "services/read_worker.h"
#include "services/receipt_print_router.h"
#include "services/secret_store.h"
#include "services/service_client.h"
#include "services/stored_token.h"
#include "services/summary_upkeep.h"
#include "services/sync_service.h"
#include "services/write_upkeep.h"

namespace zivora {

namespace {

// The given one, or a default made and kept in `owned`.
template <typename Base, typename Default>
Base& givenOr(Base* given, std::unique_ptr<Base>& owned) {
    // A given object is used without taking ownership, and owned stays empty.
    if (given) return *given;
    // owned must already be constructed here: each owned member is declared just above the
    // reference it feeds, so reassigning it is defined.
    owned = std::make_unique<Default>();
    return *owned;
}

}  // namespace

// Declared in dependency order: each part is built from the ones above it and
// destroyed before them.
struct AppServices::Parts {
    // Members start in declaration order whatever this list says; insights, absent from the list,
    // is default-constructed between exports and reader.
    explicit Parts(const Options& options)
        : secrets(givenOr<SecretStore, SystemSecretStore>(options.secrets, ownedSecrets)),
          connectivity(givenOr<const Connectivity, SystemConnectivity>(options.connectivity,
                                                                       ownedConnectivity)),
          token(preferences, secrets),
          client(options.baseUrl.value_or(apiBaseUrl()), token),
          auth(preferences, token, database, client),
          sync(database, preferences, client, auth, connectivity),
          announcements(preferences, client),
          sales(database, auth),
          inventory(database),
          clients(database),
          suppliers(database),
          dashboard(database),
          analytics(database),
          printDialog(givenOr<ReceiptPrintDialog, SystemReceiptPrintDialog>(options.printDialog,
                                                                            ownedPrintDialog)),
          printRouter(preferences, printDialog, options.printLimits),
          exports(database),
          reader(database),
          summaryUpkeep(database),
          writeUpkeep(database, notices),
          backups(database, preferences),
          cashSessions(database, auth, [this] { return cashTillIdentity(preferences, auth); }),
          closingReports(printDialog, preferences, options.printLimits) {
        // notices is declared after database, so it is attached here once both exist.
        database.setChangeNotices(&notices);
        // Summary upkeep starts only once the database is opened.
        database.setOnOpened([this] { summaryUpkeep.start(); });
        // The day's backup also for a till that is never closed.
        sync.setOnSynced([this] { (void)backups.backupIfDue(); });
        // backups and auth can each await this coroutine to have the worker connections closed.
        backups.setReleaseReaders([this] { return releaseWorkers(); });
        auth.setReleaseReaders([this] { return releaseWorkers(); });
    }

    // The workers' connections closed before the file is replaced or left.
    QCoro::Task<void> releaseWorkers() {
        // Write upkeep is released first and the reader after it; each await finishes before the
        // next starts.
        co_await writeUpkeep.release();
        co_await reader.release();
    }

    ~Parts() {
        // These callbacks capture this and reach members declared later, such as backups and
        // summaryUpkeep, which are destroyed before sync and database. Clearing them first keeps a
        // late signal from reaching a destroyed part.
        sync.setOnSynced({});
        database.setOnOpened({});
        // notices is destroyed before database, so database must drop its pointer first.
        database.setChangeNotices(nullptr);
    }

    PreferenceStore preferences;
    std::unique_ptr<SecretStore> ownedSecrets;
    SecretStore& secrets;
    AppDatabase database;
    ChangeNotices notices;
    std::unique_ptr<const Connectivity> ownedConnectivity;
    const Connectivity& connectivity;
    StoredToken token;
    ServiceClient client;
    AuthService auth;
    SyncService sync;
    AnnouncementsService announcements;
    SalesRepository sales;
    InventoryRepository inventory;
    ClientRepository clients;
    SupplierRepository suppliers;
    DashboardRepository dashboard;
    AnalyticsRepository analytics;
    std::unique_ptr<ReceiptPrintDialog> ownedPrintDialog;
    ReceiptPrintDialog& printDialog;
    ReceiptPrintRouter printRouter;
    ExportService exports;
    AnalyticsInsightsService insights;
    ReadWorker reader;
    SummaryUpkeep summaryUpkeep;
    WriteUpkeep writeUpkeep;
    BackupService backups;
    CashSessionRepository cashSessions;
    ClosingReportPrinter closingReports;
};

// Empty Options select the system secret store, connectivity and print dialog, and apiBaseUrl().
AppServices::AppServices() : AppServices(Options{}) {}

AppServices::AppServices(Options options) : m_parts(std::make_unique<Parts>(options)) {}

// Defined here, where Parts is complete, because destroying the unique_ptr needs the full type.
AppServices::~AppServices() = default;

// Each accessor hands out a reference into Parts, which stays valid until this AppServices is
// destroyed.
PreferenceStore& AppServices::preferences() {
    return m_parts->preferences;
}
SecretStore& AppServices::secrets() {
    return m_parts->secrets;
}
AppDatabase& AppServices::database() {
    return m_parts->database;
}
ChangeNotices& AppServices::notices() {
    return m_parts->notices;
}
const Connectivity& AppServices::connectivity() {
    return m_parts->connectivity;
}
StoredToken& AppServices::token() {
    return m_parts->token;
}
ServiceClient& AppServices::serviceClient() {
    return m_parts->client;
}
AuthService& AppServices::auth() {
    return m_parts->auth;
}
SyncService& AppServices::sync() {
    return m_parts->sync;
}
AnnouncementsService& AppServices::announcements() {
    return m_parts->announcements;
}
SalesRepository& AppServices::sales() {
    return m_parts->sales;
}
InventoryRepository& AppServices::inventory() {
    return m_parts->inventory;
}
ClientRepository& AppServices::clients() {
    return m_parts->clients;
}
SupplierRepository& AppServices::suppliers() {
    return m_parts->suppliers;
}
ReadWorker& AppServices::reader() {
    return m_parts->reader;
}
DashboardRepository& AppServices::dashboard() {
    return m_parts->dashboard;
}
AnalyticsRepository& AppServices::analytics() {
    return m_parts->analytics;
}
BackupService& AppServices::backups() {
    return m_parts->backups;
}
ReceiptPrintRouter& AppServices::printRouter() {
    return m_parts->printRouter;
}
ExportService& AppServices::exports() {
    return m_parts->exports;
}
AnalyticsInsightsService& AppServices::insights() {
    return m_parts->insights;
}
CashSessionRepository& AppServices::cashSessions() {
    return m_parts->cashSessions;
}
// The closing reports share the print dialog and print limits with printRouter.
ClosingReportPrinter& AppServices::closingReports() {
    return m_parts->closingReports;
}

}  // namespace zivora
