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

bool isSyncTable(std::string_view table);
bool isFlaggedTable(std::string_view table);

}  // namespace zivora::server
