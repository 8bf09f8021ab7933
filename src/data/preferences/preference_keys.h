#pragma once

namespace zivora::prefkeys {

// Login and company (owner: AuthService).
inline constexpr const char* authToken = "auth_token";
inline constexpr const char* authRole = "auth_role";
inline constexpr const char* authName = "auth_name";
inline constexpr const char* authCompanyId = "auth_company_id";
inline constexpr const char* authCompanyName = "auth_company_name";
inline constexpr const char* localSqliteCompanyId = "local_sqlite_company_id";

// Synchronisation (owner: SyncService).
inline constexpr const char* lastSyncAt = "last_sync_at";
// Whether the service said it takes pushes of only the changed rows of the tables
// without is_synced (set from each successful push answer).
inline constexpr const char* syncPushChangesOnly = "sync_push_changes_only";
// The additions the service said it takes (a JSON list of names), and the service
// address and company they were read for (owner: ServiceExtensions).
inline constexpr const char* serviceExtensions = "service_extensions";
inline constexpr const char* serviceExtensionsScope = "service_extensions_scope";

// Printers (owners: NetworkThermalPrintService, ThermalPrintService).
inline constexpr const char* thermalPrintMode = "thermal_print_mode";
inline constexpr const char* networkPrinterHost = "network_printer_host";
inline constexpr const char* networkPrinterPort = "network_printer_port";
inline constexpr const char* thermalPrinterAddress = "thermal_printer_address";
inline constexpr const char* thermalPrinterName = "thermal_printer_name";
// The cash drawer on the network printer's drawer port (owner: NetworkThermalPrintService).
inline constexpr const char* cashDrawerEnabled = "cash_drawer_enabled";
inline constexpr const char* cashDrawerPin = "cash_drawer_pin";

// Receipt (owner: ThermalPrintService).
inline constexpr const char* receiptHeaderText = "receipt_header_text";
inline constexpr const char* receiptPhoneText = "receipt_phone_text";
inline constexpr const char* receiptAddressText = "receipt_address_text";
inline constexpr const char* receiptFooterText = "receipt_footer_text";
inline constexpr const char* receiptPrintLogoImage = "receipt_print_logo_image";
inline constexpr const char* receiptAutoCut = "receipt_auto_cut";
inline constexpr const char* receiptLogoPath = "receipt_logo_path";

// Announcements (owner: AnnouncementsService).
inline constexpr const char* announcementsLastSeenId = "announcements_last_seen_id";
inline constexpr const char* announcementsCacheJson = "announcements_cache_json";

// The main window's last place (owner: the host window).
inline constexpr const char* windowGeometry = "window_geometry";  // "x,y,width,height"
inline constexpr const char* windowMaximized = "window_maximized";
inline constexpr const char* windowScreen = "window_screen";

}  // namespace zivora::prefkeys
