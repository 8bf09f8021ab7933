#pragma once

#include "store.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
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
    using RowKey = std::pair<std::string, std::string>;  // table, id

    virtual ~PushTransaction() = default;
    // The live stored rows of `table` among `ids`, by id.
    virtual std::map<std::string, std::string> readLive(const std::string& table,
                                                        const std::vector<std::string>& ids) = 0;
    // The same for rows of several tables at once (one query where a query is a round trip).
    virtual std::map<RowKey, std::string> readLiveKeys(const std::vector<RowKey>& keys);
    // Stores a row live with the push's stamp (a movement with its stock effect). `origin`:
    // the session whose pushed row this is as it sent it; none when the service wrote
    // something else (merged, corrected, derived), which every device must then pull.
    virtual void write(const std::string& table, const std::string& id, const std::string& json,
                       const std::optional<StockEffect>& effect,
                       std::optional<std::int64_t> origin) = 0;
    // Everything written so far is visible to the reads below.
    virtual void flush() {}
    // Sum of the effects of the product's live movements.
    virtual std::int64_t stockNet(const std::string& productId) = 0;
    // The product's stock before any movement the service holds; absent until first derived.
    virtual std::optional<std::int64_t> stockBase(const std::string& productId) = 0;
    virtual void setStockBase(const std::string& productId, std::int64_t base) = 0;
    // The id of a live product with exactly this name, if any.
    virtual std::optional<std::string> liveProductNamed(const std::string& name) = 0;
    // The id and name of a live product carrying exactly this barcode, if any.
    virtual std::optional<std::pair<std::string, std::string>> liveProductWithBarcode(
        const std::string& code) = 0;
};

// What one push carries from one part to the next when it is applied in several
// transactions: the products it folded, the sales it created (their lines are not those of a
// stored sale), and what deriving the stock of the products it touched needs once every
// movement of the push is stored.
struct PushCarry {
    std::map<std::string, std::string> survivorOf;
    std::set<std::string> salesCreated;
    std::set<std::string> touchedProducts;
    std::map<std::string, std::int64_t> pushedStock;  // as the pushing device counted it
    std::map<std::string, std::int64_t> newDeltas;    // movements this push adds, per product
    // Products the push wrote without a stock to read, as stored before it (absent: new).
    std::map<std::string, std::optional<std::string>> productsBefore;
    // The session pushing, if known.
    std::optional<std::int64_t> origin;
    // Per cash session the push names: whether it was closed when the push started.
    std::map<std::string, bool> sessionClosedAtStart;
};

// The rows of a push (or of one part of it), each as `resolve` decides against the stored
// version (earlier rows of the same push included). Products are stored as decided; their
// stock is derived by `deriveStocks` once the push's movements are all stored.
bool runPushRows(PushTransaction& tx, const std::vector<SyncRow>& rows, const RowResolver& resolve,
                 PushOutcome& outcome, PushCarry& carry);
// Sets the stock of each product to its starting stock plus its movements.
bool deriveStocks(PushTransaction& tx, const std::vector<std::string>& productIds,
                  const PushCarry& carry, PushOutcome& outcome);

// The push algorithm both stores share, in one transaction: the rows, then the stock of
// every product it touched derived from its movements. Sets everything in `outcome` but
// `stamp`; returns whether anything was written.
bool runPush(PushTransaction& tx, const std::vector<SyncRow>& rows, const RowResolver& resolve,
             PushOutcome& outcome, std::optional<std::int64_t> origin = std::nullopt);

// A push applied in parts of `partRows` rows, each its own write transaction with its own
// stamp, so that no transaction of a big push is long and other requests get their turn
// between parts. A push of at most one part is applied in one transaction, as `runPush`.
// Each part stamps its rows inside its own transaction, so a pull never misses one; a push
// cut between parts leaves the parts done stored and acknowledged by nobody: the device
// pushes the same rows again and the stored ones are replays.
class PartedPush {
public:
    using PartDone = std::function<void(PushOutcome&)>;
    PartedPush(Store& store, std::int64_t companyId, RowResolver resolve, std::size_t partRows,
               PartDone partDone, std::optional<std::int64_t> origin = std::nullopt);
    void add(SyncRow row);
    // Applies what is left; answers the latest stamp.
    std::int64_t finish();

private:
    void applyPart();

    Store& m_store;
    std::int64_t m_companyId;
    RowResolver m_resolve;
    std::size_t m_partRows;
    PartDone m_partDone;
    std::vector<SyncRow> m_rows;
    PushCarry m_carry;
    bool m_parted = false;
    std::int64_t m_stamp = 0;
};

}  // namespace zivora::server
