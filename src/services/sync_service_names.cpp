/*
 * Swaps a local product for a received product with the same name and a different id. It first
 * reads the sum of the local product's unsynced movements. It then moves that product's movements
 * and sale lines onto the received id and deletes it. Finally it returns the received row with the
 * sum added to its stock.
 */
#include "services/sync_service_names.h"

#include "data/database/sql.h"
#include "data/models/models.h"

#include <SQLiteCpp/Database.h>

namespace zivora {

std::optional<RowMap> takeOverLocalNamesake(SQLite::Database& db, const RowMap& received) {
    const auto name = received.find("nom");
    const auto id = received.find("id");
    if (name == received.end() || !name->is_string() || id == received.end()) return std::nullopt;
    // IS NOT leaves out the received product itself when it is already stored under its own id.
    const RowMap local =
        sql::queryOne(db, "SELECT id FROM produits WHERE nom = ? AND id IS NOT ?", {*name, *id});
    if (!local.is_object() || local.empty()) return std::nullopt;
    const RowMap localId = local.at("id");

    // Units the service has not counted yet: what the local product's pending
    // movements changed. The service adds them once those movements arrive.
    const RowMap pending = sql::queryOne(
        db,
        "SELECT COALESCE(SUM(CASE type WHEN ? THEN quantite WHEN ? THEN -quantite ELSE 0 END), 0) "
        "AS delta FROM mouvements_stock WHERE produit_id = ? AND is_synced = 0",
        {RowMap(codes::movementIn), RowMap(codes::movementOut), localId});
    // An "in" of 5 and an "out" of 2, both pending, give 3. Other movement types count 0, and no
    // pending movement gives 0 through COALESCE.
    const std::int64_t delta = pending.at("delta").get<std::int64_t>();

    // These rows are moved before the delete, so none is left pointing at a product that is gone.
    for (const char* table : {"mouvements_stock", "vente_details"})
        sql::execute(db,
                     std::string("UPDATE ") + table + " SET produit_id = ? WHERE produit_id = ?",
                     {*id, localId});
    sql::execute(db, "DELETE FROM produits WHERE id = ?", {localId});

    RowMap row = received;
    if (delta != 0) {
        RowMap& stock = row["quantite_stock"];
        // A received stock of 10 with a delta of 3 becomes 13. An integer stays an integer and a
        // real stays a real; any other value is left as received.
        if (stock.is_number_integer())
            stock = stock.get<std::int64_t>() + delta;
        else if (stock.is_number())
            stock = stock.get<double>() + static_cast<double>(delta);
        if (row.contains("is_synced")) row["is_synced"] = 0;
    }
    return row;
}

}  // namespace zivora
