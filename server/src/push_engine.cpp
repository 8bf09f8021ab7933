#include "push_engine.h"

#include "row_rules.h"
#include "sync_tables.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

namespace zivora::server {

using nlohmann::json;

namespace {

constexpr const char* kProducts = "produits";
constexpr const char* kMovements = "mouvements_stock";
constexpr const char* kSaleLines = "vente_details";
constexpr const char* kSalePayments = "vente_paiements";
constexpr const char* kSales = "ventes";
constexpr const char* kCashSessions = "sessions_caisse";
constexpr const char* kCashMovements = "mouvements_caisse";

bool isClosedSession(const std::string& sessionJson) {
    const json s = json::parse(sessionJson, nullptr, false);
    return s.is_object() && s.value("statut", "") == "FERMEE";
}

std::optional<std::int64_t> stockOf(const std::string& productJson) {
    const json p = json::parse(productJson, nullptr, false);
    if (!p.is_object()) {
        return std::nullopt;
    }
    const auto it = p.find("quantite_stock");
    if (it == p.end() || !it->is_number_integer() ||
        (it->is_number_unsigned() &&
         it->get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxStock))) {
        return std::nullopt;
    }
    // A stock stored by an older service that took any number counts as unknown.
    const auto stock = it->get<std::int64_t>();
    if (stock < -kMaxStock || stock > kMaxStock) {
        return std::nullopt;
    }
    return stock;
}

// a + b, or nothing when it would overflow or leave a product's reachable range.
std::optional<std::int64_t> checkedSum(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out) || out < -kMaxStock || out > kMaxStock) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::int64_t> checkedDifference(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_sub_overflow(a, b, &out) || out < -kMaxStock || out > kMaxStock) {
        return std::nullopt;
    }
    return out;
}

// The product's new name when `after` renames it.
std::optional<std::string> renamedTo(const std::string& before, const std::string& after) {
    const json b = json::parse(before, nullptr, false);
    const json a = json::parse(after, nullptr, false);
    if (!b.is_object() || !a.is_object()) {
        return std::nullopt;
    }
    const auto was = b.find("nom");
    const auto now = a.find("nom");
    if (now == a.end() || !now->is_string() || (was != b.end() && *was == *now)) {
        return std::nullopt;
    }
    return now->get<std::string>();
}

// The pushed row with the stored values of the additions' columns it lacks: a device that
// does not know a column must not clear it.
std::string withStoredExtensions(const std::string& table, const std::string& pushed,
                                 const std::string& stored) {
    json p;
    json s;
    for (const auto& e : kExtensionColumns) {
        if (e.table != table) {
            continue;
        }
        if (p.is_null()) {
            p = json::parse(pushed, nullptr, false);
            s = json::parse(stored, nullptr, false);
            if (!p.is_object() || !s.is_object()) {
                return pushed;
            }
        }
        const std::string column(e.column);
        if (!p.contains(column) && s.contains(column)) {
            p[column] = s[column];
        }
    }
    return p.is_object() ? p.dump() : pushed;
}

// The barcode a product row sets that `before` did not carry, if any.
std::optional<std::string> newBarcode(const std::optional<std::string>& before,
                                      const std::string& after) {
    const json a = json::parse(after, nullptr, false);
    const auto now = a.is_object() ? a.find("code_barre") : a.end();
    if (now == a.end() || !now->is_string()) {
        return std::nullopt;
    }
    if (before) {
        const json b = json::parse(*before, nullptr, false);
        const auto was = b.is_object() ? b.find("code_barre") : b.end();
        if (was != b.end() && *was == *now) {
            return std::nullopt;
        }
    }
    return now->get<std::string>();
}

// Whether a stored product row has a stock at all (in range or not).
bool hasStock(const std::string& productJson) {
    const json p = json::parse(productJson, nullptr, false);
    const auto it = p.is_object() ? p.find("quantite_stock") : p.end();
    return it != p.end() && it->is_number_integer();
}

std::string withStock(const std::string& productJson, std::int64_t stock) {
    json p = json::parse(productJson);
    p["quantite_stock"] = stock;
    return p.dump();
}

}  // namespace

std::optional<StockEffect> stockEffectOf(const std::string& table, const std::string& text) {
    if (table != kMovements) {
        return std::nullopt;
    }
    const json m = json::parse(text, nullptr, false);
    if (!m.is_object()) {
        return std::nullopt;
    }
    const auto product = m.find("produit_id");
    const auto type = m.find("type");
    const auto quantity = m.find("quantite");
    if (product == m.end() || !product->is_string() || type == m.end() || !type->is_string() ||
        quantity == m.end() || !quantity->is_number_integer()) {
        return std::nullopt;
    }
    // Rows stored by an older service may hold any number: outside a movement's range (a
    // negative one included, the type gives the sign) it moves nothing.
    if (quantity->is_number_unsigned() &&
        quantity->get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxMovementQuantity)) {
        return std::nullopt;
    }
    const std::int64_t q = quantity->get<std::int64_t>();
    if (q < 0 || q > kMaxMovementQuantity) {
        return std::nullopt;
    }
    if (*type == "ENTREE") {
        return StockEffect{product->get<std::string>(), q};
    }
    if (*type == "SORTIE") {
        return StockEffect{product->get<std::string>(), -q};
    }
    return std::nullopt;
}

std::map<PushTransaction::RowKey, std::string> PushTransaction::readLiveKeys(
    const std::vector<RowKey>& keys) {
    std::map<std::string, std::vector<std::string>> idsByTable;
    for (const auto& [table, id] : keys) {
        idsByTable[table].push_back(id);
    }
    std::map<RowKey, std::string> found;
    for (const auto& [table, ids] : idsByTable) {
        for (auto& [id, json] : readLive(table, ids)) {
            found.emplace(RowKey{table, id}, std::move(json));
        }
    }
    return found;
}

bool runPushRows(PushTransaction& tx, const std::vector<SyncRow>& rows, const RowResolver& resolve,
                 PushOutcome& outcome, PushCarry& carry) {
    using Key = std::pair<std::string, std::string>;
    // The live version of every row the push names, as stored before it and as it goes,
    // and the sales stored before this push that its lines and payments point at (not
    // those an earlier part of it created): read together.
    std::map<Key, std::optional<std::string>> before;
    std::map<std::string, std::string> storedSales;
    // The cash sessions the push's movements belong to, as stored before this part.
    std::map<std::string, std::string> storedSessions;
    {
        std::vector<Key> keys;
        keys.reserve(rows.size());
        std::vector<std::string> saleIds;
        std::vector<std::string> sessionIds;
        for (const auto& row : rows) {
            keys.emplace_back(row.table, row.id);
            if (row.table == kCashMovements) {
                const json r = json::parse(row.json, nullptr, false);
                const auto session = r.is_object() ? r.find("session_id") : r.end();
                if (session != r.end() && session->is_string()) {
                    sessionIds.push_back(session->get<std::string>());
                }
            }
            if (row.table == kSaleLines || row.table == kSalePayments) {
                const json r = json::parse(row.json, nullptr, false);
                const auto sale = r.is_object() ? r.find("vente_id") : r.end();
                if (sale != r.end() && sale->is_string()) {
                    saleIds.push_back(sale->get<std::string>());
                }
            }
        }
        std::sort(saleIds.begin(), saleIds.end());
        saleIds.erase(std::unique(saleIds.begin(), saleIds.end()), saleIds.end());
        for (const auto& sale : saleIds) {
            keys.emplace_back(kSales, sale);
        }
        std::sort(sessionIds.begin(), sessionIds.end());
        sessionIds.erase(std::unique(sessionIds.begin(), sessionIds.end()), sessionIds.end());
        for (const auto& session : sessionIds) {
            keys.emplace_back(kCashSessions, session);
        }
        auto found = tx.readLiveKeys(keys);
        for (const auto& row : rows) {
            const Key key{row.table, row.id};
            const auto it = found.find(key);
            before[key] = it == found.end() ? std::nullopt : std::optional<std::string>(it->second);
        }
        for (const auto& sale : saleIds) {
            const auto it = found.find(Key{kSales, sale});
            if (it != found.end() && !carry.salesCreated.count(sale)) {
                storedSales.emplace(sale, it->second);
            }
        }
        for (const auto& session : sessionIds) {
            if (const auto it = found.find(Key{kCashSessions, session}); it != found.end()) {
                storedSessions.emplace(session, it->second);
            }
        }
    }
    std::map<Key, std::optional<std::string>> current = before;
    // Rows whose version to store is exactly what the device sent (no time replaced, no
    // product moved, nothing kept as stored): it holds them already.
    std::set<Key> asSent;
    std::vector<Key> writeOrder;
    std::set<Key> inOrder;

    const auto saleOf = [&](const SyncRow& row) -> std::string {
        if (row.table != kSaleLines && row.table != kSalePayments) {
            return {};
        }
        const json r = json::parse(row.json, nullptr, false);
        const auto sale = r.is_object() ? r.find("vente_id") : r.end();
        return sale != r.end() && sale->is_string() ? sale->get<std::string>() : std::string();
    };

    // A product created on two tills under one name: the first id stored keeps the name.
    auto& survivorOf = carry.survivorOf;
    for (const auto& pushed : rows) {
        SyncRow row = pushed;
        bool repointed = false;
        if (row.table == kMovements || row.table == kSaleLines) {
            json r = json::parse(row.json, nullptr, false);
            const auto product = r.is_object() ? r.find("produit_id") : r.end();
            if (product != r.end() && product->is_string()) {
                if (const auto it = survivorOf.find(product->get<std::string>());
                    it != survivorOf.end()) {
                    *product = it->second;
                    row.json = r.dump();
                    repointed = true;
                }
            }
        }
        const std::string saleId = saleOf(row);
        row.ofStoredSale = !saleId.empty() && storedSales.count(saleId) != 0;
        const Key key{row.table, row.id};
        const std::optional<std::string> stored = current[key];
        // Whether a session was closed before this push started: its movements pushed with
        // the closing itself (a day offline) are the session's own, later ones are not.
        if (row.table == kCashSessions && !carry.sessionClosedAtStart.count(row.id)) {
            carry.sessionClosedAtStart[row.id] = stored && isClosedSession(*stored);
        }
        if (row.table == kCashMovements) {
            const json r = json::parse(row.json, nullptr, false);
            const auto session = r.is_object() ? r.find("session_id") : r.end();
            if (session != r.end() && session->is_string()) {
                const std::string sessionId = session->get<std::string>();
                const Key sessionKey{kCashSessions, sessionId};
                if (const auto it = current.find(sessionKey); it != current.end() && it->second) {
                    row.cashSession = it->second;
                } else if (const auto at = storedSessions.find(sessionId);
                           at != storedSessions.end()) {
                    row.cashSession = at->second;
                }
                if (const auto closed = carry.sessionClosedAtStart.find(sessionId);
                    closed != carry.sessionClosedAtStart.end()) {
                    row.sessionClosedBefore = closed->second;
                } else {
                    const auto at = storedSessions.find(sessionId);
                    row.sessionClosedBefore =
                        at != storedSessions.end() && isClosedSession(at->second);
                }
            }
        }
        if (stored) {
            row.json = withStoredExtensions(row.table, row.json, *stored);
        }
        RowDecision decision;
        try {
            decision = resolve(row, stored);
        } catch (const std::exception&) {
            // One row the rules cannot read must not cost the rest of the push.
            decision = RowDecision{RowDecision::Action::refuse, {}, "ligne illisible"};
        }
        if (row.table == kProducts && !stored && decision.action == RowDecision::Action::write) {
            const json p = json::parse(decision.json, nullptr, false);
            const auto name = p.is_object() ? p.find("nom") : p.end();
            if (name != p.end() && name->is_string()) {
                if (auto survivor = tx.liveProductNamed(name->get<std::string>());
                    survivor && *survivor != row.id) {
                    // Acknowledged, not stored: the device takes the surviving product, and
                    // its lines and movements are moved onto it below.
                    outcome.accepted.push_back(row);
                    survivorOf[row.id] = *survivor;
                    carry.touchedProducts.insert(*survivor);
                    const Key survivorKey{kProducts, *survivor};
                    if (!current.count(survivorKey)) {
                        const auto found = tx.readLive(kProducts, {*survivor});
                        before[survivorKey] = found.begin()->second;
                        current[survivorKey] = found.begin()->second;
                    }
                    outcome.stale.push_back({kProducts, *survivor, *current[survivorKey]});
                    continue;
                }
            }
        }
        // Two products under one name would collapse into one on every device: a rename
        // onto another product's name waits on its device, with the reason.
        if (row.table == kProducts && stored && decision.action == RowDecision::Action::write) {
            if (const auto name = renamedTo(*stored, decision.json)) {
                if (const auto other = tx.liveProductNamed(*name); other && *other != row.id) {
                    decision = RowDecision{RowDecision::Action::refuse,
                                           {},
                                           "Un produit porte déjà ce nom : " + *name + "."};
                }
            }
        }
        // A barcode names one product of the company: the second stays on its device,
        // with the reason.
        if (row.table == kProducts && decision.action == RowDecision::Action::write) {
            if (const auto code = newBarcode(stored, decision.json)) {
                if (const auto other = tx.liveProductWithBarcode(*code);
                    other && other->first != row.id) {
                    decision =
                        RowDecision{RowDecision::Action::refuse,
                                    {},
                                    "code_barre : déjà celui du produit « " + other->second + " »"};
                }
            }
        }
        if (repointed && decision.action == RowDecision::Action::write &&
            decision.json == row.json) {
            // The device's own row, moved onto the surviving product.
            outcome.stale.push_back({row.table, row.id, decision.json});
        }
        if (decision.action == RowDecision::Action::keepStored && !stored) {
            decision.action = RowDecision::Action::refuse;
        }
        if (decision.action == RowDecision::Action::refuse) {
            outcome.refused.push_back({row.table, row.id, decision.reason});
            continue;
        }
        if (decision.action == RowDecision::Action::ignore) {
            if (stored || !row.ofStoredSale) {
                outcome.refused.push_back({row.table, row.id, decision.reason});
                continue;
            }
            outcome.accepted.push_back(row);
            outcome.overruled.push_back({row.table, row.id, decision.reason});
            const Key saleKey{kSales, saleId};
            const auto sale = current.count(saleKey) ? current[saleKey] : storedSales[saleId];
            if (sale &&
                std::none_of(outcome.stale.begin(), outcome.stale.end(), [&](const SyncRow& r) {
                    return r.table == kSales && r.id == saleId;
                })) {
                outcome.stale.push_back({kSales, saleId, *sale});
            }
            continue;
        }
        outcome.accepted.push_back(row);
        if (!decision.reason.empty()) {
            outcome.overruled.push_back({row.table, row.id, decision.reason});
        }
        if (row.table == kProducts) {
            carry.touchedProducts.insert(row.id);
            if (const auto stock = stockOf(row.json)) {
                carry.pushedStock[row.id] = *stock;
            }
        }
        if (decision.action == RowDecision::Action::keepStored) {
            outcome.stale.push_back({row.table, row.id, *stored});
            continue;
        }
        if (decision.json != row.json) {
            outcome.stale.push_back({row.table, row.id, decision.json});
        }
        if (stored == decision.json) {
            continue;
        }
        if (row.table == kMovements) {
            const auto was = stored ? stockEffectOf(row.table, *stored) : std::nullopt;
            const auto now = stockEffectOf(row.table, decision.json);
            // Each effect is within a movement's range, and a push is bounded in rows.
            if (was) {
                carry.touchedProducts.insert(was->productId);
                carry.newDeltas[was->productId] -= was->delta;
            }
            if (now) {
                carry.touchedProducts.insert(now->productId);
                carry.newDeltas[now->productId] += now->delta;
            }
        }
        if (row.table == kProducts && !carry.pushedStock.count(row.id) &&
            !carry.productsBefore.count(row.id)) {
            carry.productsBefore[row.id] = before[key];
        }
        if (row.table == kSales && !before[key] && !storedSales.count(row.id)) {
            carry.salesCreated.insert(row.id);
        }
        if (inOrder.insert(key).second) {
            writeOrder.push_back(key);
        }
        current[key] = decision.json;
        if (decision.json == pushed.json && !pushed.timeReplaced) {
            asSent.insert(key);
        } else {
            asSent.erase(key);
        }
    }

    bool wrote = false;
    for (const auto& key : writeOrder) {
        if (current[key] == before[key]) {
            continue;
        }
        tx.write(key.first, key.second, *current[key], stockEffectOf(key.first, *current[key]),
                 asSent.count(key) != 0 ? carry.origin : std::nullopt);
        wrote = true;
    }
    tx.flush();
    return wrote;
}

bool deriveStocks(PushTransaction& tx, const std::vector<std::string>& productIds,
                  const PushCarry& carry, PushOutcome& outcome) {
    // A product's stock is its starting stock plus every movement the service holds for it,
    // so sales from tills that were offline together add up instead of overwriting each
    // other. The starting stock is fixed the first time a product is derived: the stock the
    // device counted minus the movements it pushed with it (or, for a product stored before
    // stock was derived, its stored stock minus the movements held before this push).
    const auto live = tx.readLive(kProducts, productIds);
    bool wrote = false;
    for (const auto& productId : productIds) {
        const auto it = live.find(productId);
        if (it == live.end()) {
            continue;
        }
        // The product as stored before the push: the live one unless the push wrote it.
        std::optional<std::string> before = it->second;
        if (const auto was = carry.productsBefore.find(productId);
            was != carry.productsBefore.end()) {
            before = was->second;
        }
        const std::int64_t net = tx.stockNet(productId);
        std::optional<std::int64_t> base = tx.stockBase(productId);
        // A starting stock out of range (an older service's arithmetic) is derived again.
        if (base && (*base < -kMaxStock || *base > kMaxStock)) {
            base.reset();
        }
        bool newBase = false;
        if (!base || !checkedSum(*base, net)) {
            const auto pushed = carry.pushedStock.find(productId);
            const auto delta = carry.newDeltas.find(productId);
            if (pushed != carry.pushedStock.end()) {
                base = checkedDifference(pushed->second, net);
            } else if (before && hasStock(*before)) {
                const auto stored = stockOf(*before);
                const auto held =
                    checkedDifference(net, delta == carry.newDeltas.end() ? 0 : delta->second);
                // A stored stock out of range says nothing: the movements alone count.
                base = !stored ? std::optional<std::int64_t>(0)
                       : held  ? checkedDifference(*stored, *held)
                               : std::nullopt;
            }
            if (!base) {
                continue;
            }
            newBase = true;
        }
        const auto sum = checkedSum(*base, net);
        if (!sum) {
            continue;
        }
        if (stockOf(it->second) != *sum) {
            const std::string derived = withStock(it->second, *sum);
            std::erase_if(outcome.stale, [&](const SyncRow& r) {
                return r.table == kProducts && r.id == productId;
            });
            outcome.stale.push_back({kProducts, productId, derived});
            tx.write(kProducts, productId, derived, std::nullopt, std::nullopt);
            wrote = true;
        }
        if (newBase) {
            tx.flush();
            tx.setStockBase(productId, *base);
            wrote = true;
        }
    }
    tx.flush();
    return wrote;
}

bool runPush(PushTransaction& tx, const std::vector<SyncRow>& rows, const RowResolver& resolve,
             PushOutcome& outcome, std::optional<std::int64_t> origin) {
    PushCarry carry;
    carry.origin = origin;
    bool wrote = runPushRows(tx, rows, resolve, outcome, carry);
    const std::vector<std::string> products(carry.touchedProducts.begin(),
                                            carry.touchedProducts.end());
    wrote = deriveStocks(tx, products, carry, outcome) || wrote;
    return wrote;
}

PartedPush::PartedPush(Store& store, std::int64_t companyId, RowResolver resolve,
                       std::size_t partRows, PartDone partDone, std::optional<std::int64_t> origin)
    : m_store(store),
      m_companyId(companyId),
      m_resolve(std::move(resolve)),
      m_partRows(std::max<std::size_t>(partRows, 1)),
      m_partDone(std::move(partDone)) {
    m_carry.origin = origin;
}

void PartedPush::add(SyncRow row) {
    // The part is applied when the next row comes, so that a push of exactly one part
    // stays one transaction.
    if (m_rows.size() >= m_partRows) {
        applyPart();
    }
    m_rows.push_back(std::move(row));
}

void PartedPush::applyPart() {
    m_parted = true;
    PushOutcome outcome;
    outcome.stamp = m_store.inPushTransaction(m_companyId, [&](PushTransaction& tx) {
        return runPushRows(tx, m_rows, m_resolve, outcome, m_carry);
    });
    m_stamp = std::max(m_stamp, outcome.stamp);
    m_rows.clear();
    m_partDone(outcome);
}

std::int64_t PartedPush::finish() {
    if (!m_parted) {
        PushOutcome outcome;
        outcome.stamp = m_store.inPushTransaction(m_companyId, [&](PushTransaction& tx) {
            return runPush(tx, m_rows, m_resolve, outcome, m_carry.origin);
        });
        m_rows.clear();
        m_partDone(outcome);
        return outcome.stamp;
    }
    if (!m_rows.empty()) {
        applyPart();
    }
    // Stocks once every movement of the push is stored, a part of products at a time.
    const auto& touched = m_carry.touchedProducts;
    for (auto it = touched.begin(); it != touched.end();) {
        std::vector<std::string> products;
        for (; it != touched.end() && products.size() < m_partRows; ++it) {
            products.push_back(*it);
        }
        PushOutcome outcome;
        outcome.stamp = m_store.inPushTransaction(m_companyId, [&](PushTransaction& tx) {
            return deriveStocks(tx, products, m_carry, outcome);
        });
        m_stamp = std::max(m_stamp, outcome.stamp);
        m_partDone(outcome);
    }
    return m_stamp;
}

}  // namespace zivora::server
