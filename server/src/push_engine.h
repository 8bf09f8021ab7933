#pragma once

#include "store.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zivora::server {

// What one stock movement does to its product's stock.
struct StockEffect {
    std::string productId;
    std::int64_t delta = 0;  // + for an entry, - for an exit
};

// SQL conditions shared by both stores: a stored movement effect a shop can reach; movements
// an older service may have stored out of range or with the wrong sign (sorted keys, no
// spaces: the stored text's form); starting stocks out of range.
inline constexpr const char* kDeltaInRange = "stock_delta BETWEEN -1000000 AND 1000000";
inline constexpr const char* kSuspectMovements =
    "WHERE table_name = 'mouvements_stock' AND stock_delta IS NOT NULL AND ("
    "stock_delta NOT BETWEEN -1000000 AND 1000000 "
    "OR (stock_delta > 0 AND data LIKE '%\"type\":\"SORTIE\"%') "
    "OR (stock_delta < 0 AND data LIKE '%\"type\":\"ENTREE\"%') "
    "OR data LIKE '%\"quantite\":-%')";
inline constexpr const char* kBaseOutOfRange =
    "table_name = 'produits' AND stock_base NOT BETWEEN -1000000000000 AND 1000000000000";

// The product and signed quantity of a `mouvements_stock` row, if it reads as one.
std::optional<StockEffect> stockEffectOf(const std::string& table, const std::string& json);

// The reads and writes a push needs, inside one write transaction of one company that the
// engine (each store) has already opened and stamped.
class PushTransaction {
public:
    virtual ~PushTransaction() = default;
    // The live stored rows of `table` among `ids`, by id.
    virtual std::map<std::string, std::string> readLive(const std::string& table,
                                                        const std::vector<std::string>& ids) = 0;
    // Stores a row live with the push's stamp (a movement with its stock effect).
    virtual void write(const std::string& table, const std::string& id, const std::string& json,
                       const std::optional<StockEffect>& effect) = 0;
    // Everything written so far is visible to the reads below.
    virtual void flush() {}
    // Sum of the effects of the product's live movements.
    virtual std::int64_t stockNet(const std::string& productId) = 0;
    // The product's stock before any movement the service holds; absent until first derived.
    virtual std::optional<std::int64_t> stockBase(const std::string& productId) = 0;
    virtual void setStockBase(const std::string& productId, std::int64_t base) = 0;
    // The id of a live product with exactly this name, if any.
    virtual std::optional<std::string> liveProductNamed(const std::string& name) = 0;
};

// The push algorithm both stores share: each row as `resolve` decides against the stored
// version (earlier rows of the same push included), then the stock of every product it
// touched derived from its movements. Sets everything in `outcome` but `stamp`; returns
// whether anything was written.
bool runPush(PushTransaction& tx, const std::vector<SyncRow>& rows, const RowResolver& resolve,
             PushOutcome& outcome);

}  // namespace zivora::server
