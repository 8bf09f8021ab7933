#pragma once

#include "services/network_thermal_print_service.h"

#include <QString>

#include <memory>
#include <optional>

namespace zivora {

class AnalyticsInsightsService;
class AnalyticsRepository;
class AnnouncementsService;
class AppDatabase;
class AuthService;
class BackupService;
class CashSessionRepository;
class ChangeNotices;
class ClientRepository;
class ClosingReportPrinter;
class Connectivity;
class DashboardRepository;
class ExportService;
class InventoryRepository;
class PreferenceStore;
class ReadWorker;
class ReceiptPrintDialog;
class ReceiptPrintRouter;
class SalesRepository;
class SecretStore;
class ServiceClient;
class StoredToken;
class SupplierRepository;
class SyncService;

// The one owner of the application's stores, services and repositories. Builds
// them in dependency order and hands each its collaborators by reference; nothing
// below the app layer finds another by itself. Lives as long as the root widget.
class AppServices {
public:
    struct Options {
        std::optional<QString> baseUrl;              // apiBaseUrl() when absent
        SecretStore* secrets = nullptr;              // SystemSecretStore when null (not owned)
        const Connectivity* connectivity = nullptr;  // SystemConnectivity when null
        ReceiptPrintDialog* printDialog = nullptr;   // SystemReceiptPrintDialog when null
        NetworkPrintLimits printLimits{};
    };

    // Two constructors where "Options options = {}" was meant: GCC cannot use the
    // member initialisers of a nested struct before the enclosing class is complete.
    AppServices();
    explicit AppServices(Options options);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    PreferenceStore& preferences();
    SecretStore& secrets();
    AppDatabase& database();
    ChangeNotices& notices();
    const Connectivity& connectivity();
    StoredToken& token();

    ServiceClient& serviceClient();
    AuthService& auth();
    SyncService& sync();
    AnnouncementsService& announcements();

    SalesRepository& sales();
    InventoryRepository& inventory();
    ClientRepository& clients();
    SupplierRepository& suppliers();
    DashboardRepository& dashboard();
    AnalyticsRepository& analytics();
    // The reports' reads, off the interface thread.
    ReadWorker& reader();

    // The local backups of the file.
    BackupService& backups();

    ReceiptPrintRouter& printRouter();
    // The till's sessions on this installation, and their closing reports.
    CashSessionRepository& cashSessions();
    ClosingReportPrinter& closingReports();
    ExportService& exports();
    AnalyticsInsightsService& insights();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

}  // namespace zivora
