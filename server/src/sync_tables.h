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
// `plafond_credit`: the clients' credit limit.
inline constexpr std::array<std::string_view, 2> kExtensions = {"code_barre", "plafond_credit"};

// The additions' columns on the nine tables. A pushed row without one (from a device that
// does not know it) keeps the stored value.
struct ExtensionColumn {
    std::string_view table;
    std::string_view column;
};
inline constexpr std::array<ExtensionColumn, 2> kExtensionColumns = {
    ExtensionColumn{"produits", "code_barre"}, ExtensionColumn{"clients", "plafond_credit"}};

bool isSyncTable(std::string_view table);
bool isFlaggedTable(std::string_view table);

}  // namespace zivora::server
