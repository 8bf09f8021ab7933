#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zivora::server {

// The nine tables a device synchronises, in the order the client pushes them.
inline constexpr std::array<std::string_view, 9> kSyncTables = {
    "produits",     "mouvements_stock",    "ventes",  "vente_details", "vente_paiements",
    "fournisseurs", "dettes_fournisseurs", "clients", "dettes_clients"};

// The six of them that carry an `is_synced` flag on the device.
inline constexpr std::array<std::string_view, 6> kFlaggedTables = {
    "produits",        "mouvements_stock",    "ventes",
    "vente_paiements", "dettes_fournisseurs", "dettes_clients"};

// The tables whose rows hang off a sale through `vente_id`.
inline constexpr std::array<std::string_view, 3> kSaleChildTables = {
    "vente_details", "vente_paiements", "dettes_clients"};

// The additions this service takes beyond the nine tables' first columns, announced in
// every pull and push answer ("extensions"): a device sends an addition's columns and
// tables only to a service that names it. `code_barre`: the products' barcode;
// `plafond_credit`: the clients' credit limit; `sessions_caisse`: the tills' cash sessions,
// their cash movements, the shop's setting and the sales' session.
inline constexpr std::array<std::string_view, 3> kExtensions = {"code_barre", "plafond_credit",
                                                                "sessions_caisse"};

// The additions' own tables, all flagged on the device, in the order they are pushed
// (after the nine): the setting, the sessions, then the movements of a session.
inline constexpr std::array<std::string_view, 3> kExtensionTables = {
    "parametres_caisse", "sessions_caisse", "mouvements_caisse"};

// Every table a push or pull carries: the nine, then the additions' tables.
inline constexpr std::array<std::string_view, 12> kAllSyncTables = {
    "produits",        "mouvements_stock",    "ventes",  "vente_details",  "vente_paiements",
    "fournisseurs",    "dettes_fournisseurs", "clients", "dettes_clients", "parametres_caisse",
    "sessions_caisse", "mouvements_caisse"};

// The additions' columns on the nine tables. A pushed row without one (from a device that
// does not know it) keeps the stored value.
struct ExtensionColumn {
    std::string_view table;
    std::string_view column;
};
inline constexpr std::array<ExtensionColumn, 3> kExtensionColumns = {
    ExtensionColumn{"produits", "code_barre"}, ExtensionColumn{"clients", "plafond_credit"},
    ExtensionColumn{"ventes", "session_id"}};

// The service's own field on a cash session and its movements: the id of the user whose
// session it is, set by the service from the token that first pushed the session. A
// device never sets it (it has no such column and drops it from what it receives).
inline constexpr const char* kCashOwnerField = "proprietaire_id";

// One of the nine tables or of the additions' tables.
bool isSyncTable(std::string_view table);
bool isFlaggedTable(std::string_view table);

}  // namespace zivora::server
