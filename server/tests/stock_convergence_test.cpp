// Two tills sell from the same product while both are offline, then synchronise in either
// order: both end with the same stock, the starting stock plus every movement.
#include "service_fixture.h"

#include <functional>
#include <map>
#include <set>

namespace zivora::server::testing {
namespace {

// The products and stock movements of one device, synchronised as the application does:
// push what is pending, take the service's versions from "stale_data", then pull.
class Till {
public:
    using Push = std::function<Reply(const std::string&, const json&)>;
    using Pull = std::function<Reply(const std::string&, const std::string&)>;
    // Push and pull are passed in rather than called on the fixture, so two tills can share the
    // same callables and differ only by their login token.
    Till(Push push, Pull pull, std::string token)
        : m_push(std::move(push)), m_pull(std::move(pull)), m_token(std::move(token)) {}

    // The opening stock is recorded as an ENTREE movement of the same quantity, so the product's
    // stock and the sum of its movements start equal.
    void create(const std::string& id, int stock) {
        m_products[id] = productRow(id, "Riz 25 kg");
        m_products[id]["quantite_stock"] = stock;
        m_pendingProducts.insert(id);
        move(id, "ENTREE", stock);
    }
    // A sale, a refund or a stock entry: the product's stock and one movement.
    void change(const std::string& id, const std::string& type, int quantity) {
        // at() throws for a product this till never created or received. ENTREE adds and every
        // other type subtracts: stock 10 with a SORTIE of 3 becomes 7.
        auto& p = m_products.at(id);
        p["quantite_stock"] =
            p["quantite_stock"].get<int>() + (type == "ENTREE" ? quantity : -quantity);
        m_pendingProducts.insert(id);
        move(id, type, quantity);
    }
    int stock(const std::string& id) const { return m_products.at(id)["quantite_stock"]; }

    // Sends every pending product, whole, with the pending movements. Products in the answer's
    // "stale_data" then replace the local copies, which is how a till learns the service's stock.
    // A pull from the previous server_time follows and overwrites again.
    void sync() {
        json products = json::array();
        for (const auto& id : m_pendingProducts) {
            products.push_back(m_products[id]);
        }
        const auto reply =
            m_push(m_token, json{{"produits", products}, {"mouvements_stock", m_pending}});
        // ASSERT_EQ returns from sync on failure, so the pending rows are kept until a push has
        // been accepted and has nothing rejected.
        ASSERT_EQ(reply.status, 200) << reply.body;
        const json answer = reply.json();
        ASSERT_EQ(answer.at("rejected"), json::object()) << reply.body;
        m_pendingProducts.clear();
        m_pending = json::array();
        // value() yields an empty array when the answer has no stale products, so the loop simply
        // does nothing.
        for (const auto& row : answer.at("stale_data").value("produits", json::array())) {
            m_products[row.at("id")] = row;
        }
        // On the first sync m_lastSync is empty and is passed as it is. Each later pull starts
        // from the server_time the previous pull returned.
        const auto pulled = m_pull(m_token, m_lastSync).json();
        for (const auto& row : pulled.at("data").at("produits")) {
            m_products[row.at("id")] = row;
        }
        m_lastSync = pulled.at("server_time");
    }

private:
    // Movement ids come from a counter shared by all tills, so no two movements of the test
    // program share an id. Every movement has the same fixed date.
    void move(const std::string& id, const std::string& type, int quantity) {
        m_pending.push_back(json{{"id", "m" + std::to_string(++s_movements)},
                                 {"produit_id", id},
                                 {"type", type},
                                 {"quantite", quantity},
                                 {"date", "2026-12-14T10:00:00.000"},
                                 {"is_synced", 0}});
    }

    static inline int s_movements = 0;
    Push m_push;
    Pull m_pull;
    std::string m_token;
    std::map<std::string, json> m_products;
    std::set<std::string> m_pendingProducts;
    json m_pending = json::array();
    std::string m_lastSync;
};

class StockConvergence : public ServiceTest {};

TEST_F(StockConvergence, TwoOfflineTillsEndWithTheSameCorrectStock) {
    struct Step {
        char till;  // 'A' (a manager's) or 'B' (a cashier's)
        const char* type;
        int quantity;
    };
    struct Case {
        const char* name;
        std::vector<Step> offline;
        bool bFirst;
        int stock;
    };
    // The expected stock is the starting 10 plus every movement: 10−1−2=7 whichever till syncs
    // first, 10−3−1+3+5−4=10, and 10−8−9=−7, which is kept negative rather than clamped.
    const std::vector<Case> cases = {
        {"each sells, A syncs first", {{'A', "SORTIE", 1}, {'B', "SORTIE", 2}}, false, 7},
        {"each sells, B syncs first", {{'A', "SORTIE", 1}, {'B', "SORTIE", 2}}, true, 7},
        {"a refund and a stock entry between the sales",
         {{'A', "SORTIE", 3},
          {'B', "SORTIE", 1},
          {'A', "ENTREE", 3},
          {'A', "ENTREE", 5},
          {'B', "SORTIE", 4}},
         false,
         10},
        {"selling more than there is shows the shortfall",
         {{'A', "SORTIE", 8}, {'B', "SORTIE", 9}},
         true,
         -7},
    };
    int shop = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string n = std::to_string(++shop);
        const auto company = addCompany("Boutique " + n);
        addUser(company, "gerant" + n, "mot-de-passe", "admin");
        addUser(company, "caisse" + n, "mot-de-passe", "cashier");
        const auto pushing = [this](const std::string& t, const json& d) { return push(t, d); };
        const auto pulling = [this](const std::string& t, const std::string& s) {
            return pull(t, s);
        };
        Till a(pushing, pulling, loginToken("gerant" + n, "mot-de-passe"));
        Till b(pushing, pulling, loginToken("caisse" + n, "mot-de-passe"));
        // Till A creates the product and syncs before B does, so B's pull receives stock 10 before
        // either till goes offline.
        a.create("p", 10);
        a.sync();
        b.sync();
        ASSERT_EQ(b.stock("p"), 10);

        for (const auto& step : c.offline) {
            (step.till == 'A' ? a : b).change("p", step.type, step.quantity);
        }
        // bFirst picks which till pushes first. The second push meets a stock the first one has
        // already changed.
        Till& first = c.bFirst ? b : a;
        Till& second = c.bFirst ? a : b;
        first.sync();
        second.sync();
        // The second till is corrected by its push's answer already.
        EXPECT_EQ(second.stock("p"), c.stock);
        // The first till learns of the second till's movements only through this pull, since its
        // own push ran before them.
        first.sync();
        EXPECT_EQ(first.stock("p"), c.stock);
        // Nothing moves any more once both have synchronised.
        second.sync();
        first.sync();
        EXPECT_EQ(a.stock("p"), c.stock);
        EXPECT_EQ(b.stock("p"), c.stock);
    }
}

// Builds the same movement row as Till::move, but with an id the caller chooses.
json movementRow(const std::string& id, const std::string& product, const std::string& type,
                 int quantity) {
    return json{{"id", id},
                {"produit_id", product},
                {"type", type},
                {"quantite", quantity},
                {"date", "2026-12-14T10:00:00.000"},
                {"is_synced", 0}};
}

// Two tills each create "Riz 25 kg" offline and sell from it. The first id stored keeps the
// name; the second till's product is acknowledged and answered with the surviving one, and
// its lines and movements come back moved onto it: nothing is lost, the stock counts both.
TEST_F(StockConvergence, ASecondProductOfTheSameNameIsFoldedIntoTheFirst) {
    const auto company = addCompany("Boutique");
    addUser(company, "a", "mot-de-passe-a", "admin");
    addUser(company, "b", "mot-de-passe-b", "admin");
    const std::string a = loginToken("a", "mot-de-passe-a");
    const std::string b = loginToken("b", "mot-de-passe-b");
    // Builds one device's offline push: a product whose stock is created minus sold, an ENTREE and
    // a SORTIE movement, and one sale with a line of the sold quantity. For ("pa", "1", 10, 2)
    // that is stock 8 with movements e1 and s1.
    const auto till = [](const std::string& product, const std::string& n, int created, int sold) {
        json p = productRow(product, "Riz 25 kg");
        p["quantite_stock"] = created - sold;
        json line = saleLineRow("d" + n, "v" + n, product);
        line["quantite"] = sold;
        return json{{"produits", {p}},
                    {"mouvements_stock",
                     {movementRow("e" + n, product, "ENTREE", created),
                      movementRow("s" + n, product, "SORTIE", sold)}},
                    {"ventes", {saleRow("v" + n)}},
                    {"vente_details", {line}}};
    };
    // A pushes first, so "pa" is the first product of that name stored and the one that survives.
    ASSERT_EQ(push(a, till("pa", "1", 10, 2)).status, 200);
    const auto reply = push(b, till("pb", "2", 5, 1));
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json answer = reply.json();
    EXPECT_EQ(answer.at("rejected"), json::object());
    // "pb" is still listed as synced, so B's till does not push it again, even though "pa" is what
    // survives.
    EXPECT_EQ(answer.at("synced_ids").at("produits"), json::array({"pb"}));
    const json& stale = answer.at("stale_data");
    ASSERT_EQ(stale.at("produits").size(), 1u) << answer.dump();
    EXPECT_EQ(stale.at("produits")[0].at("id"), "pa");
    // 12 is A's 8 plus B's 5−1=4: the surviving product counts both tills' stock.
    EXPECT_EQ(stale.at("produits")[0].at("quantite_stock"), 12);
    // Only B's rows that were moved come back here. That is its two movements (e2 and s2) and its
    // sale line, each now pointing at "pa".
    for (const char* table : {"mouvements_stock", "vente_details"}) {
        ASSERT_TRUE(stale.contains(table)) << answer.dump();
        for (const auto& row : stale.at(table)) {
            EXPECT_EQ(row.at("produit_id"), "pa") << table;
        }
    }
    EXPECT_EQ(stale.at("mouvements_stock").size(), 2u);

    // A's pull returns the whole company: one product and all four movements, e1, s1, e2 and s2.
    const json all = pull(a).json();
    EXPECT_EQ(idsOf(all, "produits"), std::vector<std::string>{"pa"});
    EXPECT_EQ(all.at("data").at("produits")[0].at("quantite_stock"), 12);
    EXPECT_EQ(all.at("data").at("mouvements_stock").size(), 4u);
    for (const char* table : {"mouvements_stock", "vente_details"}) {
        for (const auto& row : all.at("data").at(table)) {
            EXPECT_EQ(row.at("produit_id"), "pa") << table;
        }
    }
}

}  // namespace
}  // namespace zivora::server::testing
