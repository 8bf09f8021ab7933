// Numbers no shop can reach, pushed over real HTTP: each such row is rejected with its
// reason and never stored, the rest of the push goes through, and nothing answers 500.
#include "service_fixture.h"

#include "row_rules.h"
#include "service_api.h"

namespace zivora::server::testing {
namespace {

// Adds nothing to ServiceTest; the tests use its company, user, login, push and pull helpers.
class NumericLimits : public ServiceTest {};

// Takes the row by value and overwrites or adds each key of `changes`, so a valid row can be
// broken in one field.
json with(json row, const json& changes) {
    for (const auto& [key, value] : changes.items()) {
        row[key] = value;
    }
    return row;
}

// The quantity is passed as JSON so cases can carry values outside int64, such as the uint64
// maximum.
json movement(const std::string& id, const std::string& type, const json& quantity) {
    return json{{"id", id},
                {"produit_id", "p1"},
                {"type", type},
                {"quantite", quantity},
                {"date", "2026-12-14T10:00:00.000"},
                {"is_synced", 0}};
}

json payment(const std::string& id, const json& amount, const json& order) {
    return json{{"id", id},          {"vente_id", "v1"},    {"payment_method", "cash"},
                {"montant", amount}, {"sort_order", order}, {"is_synced", 0}};
}

TEST_F(NumericLimits, RowsOutOfReachAreRejectedOneByOne) {
    const auto company = addCompany("Boutique");
    addUser(company, "gerant", "mot-de-passe", "admin");
    addUser(company, "caisse", "mot-de-passe", "cashier");
    const std::string manager = loginToken("gerant", "mot-de-passe");
    const std::string cashier = loginToken("caisse", "mot-de-passe");
    // Seeds product p1 with 10 units in and sale v1. An empty "rejected" object means every seed
    // row was accepted.
    ASSERT_EQ(push(manager, json{{"produits", {productRow("p1", "Riz")}},
                                 {"mouvements_stock", {movement("e0", "ENTREE", 10)}},
                                 {"ventes", {saleRow("v1")}}})
                  .json()
                  .at("rejected"),
              json::object());

    const auto minInt = std::numeric_limits<std::int64_t>::min();
    const auto maxInt = std::numeric_limits<std::int64_t>::max();
    struct Bad {
        std::string table;
        json row;
        std::string reasonHas;
    };
    // Each case names its table, its row and a substring its refusal reason must contain. The NUL
    // case builds the string with an explicit length of 5, because a plain literal would stop at
    // the NUL.
    const std::vector<Bad> bad = {
        {"mouvements_stock", movement("s-min", "SORTIE", minInt), "quantite : hors limites"},
        {"mouvements_stock", movement("s-max", "SORTIE", -maxInt), "quantite : hors limites"},
        {"mouvements_stock", movement("s-neg", "SORTIE", -500), "entre 0 et 1 000 000"},
        {"mouvements_stock", movement("s-big", "SORTIE", kMaxMovementQuantity + 1),
         "quantite : hors limites"},
        {"mouvements_stock", movement("s-u64", "SORTIE", std::numeric_limits<std::uint64_t>::max()),
         "quantite"},
        {"produits", with(productRow("p2", "Sucre"), {{"quantite_stock", maxInt}}),
         "quantite_stock : hors limites"},
        {"produits", with(productRow("p3", "Sel"), {{"prix_vente", 1e13}}),
         "prix_vente : hors limites"},
        {"ventes", with(saleRow("v2"), {{"total", -1e300}}), "total : hors limites"},
        {"vente_details",
         with(saleLineRow("d2", "v1", "p1"), {{"quantite", -kMaxMovementQuantity - 1}}),
         "quantite : hors limites"},
        {"vente_paiements", payment("vp-big", 1e15, 0), "montant : hors limites"},
        {"vente_paiements", payment("vp-order", 10.0, -1), "sort_order : hors limites"},
        {"clients", json{{"id", "c-nul"}, {"nom", std::string("Jean\0", 5)}, {"telephone", "1"}},
         "nom : caractère nul interdit"},
    };
    // All bad rows travel in one push, grouped by table, so each is refused on its own while the
    // push as a whole succeeds.
    json data = json::object();
    for (const auto& b : bad) {
        data[b.table].push_back(b.row);
    }
    // Beside them, rows any till sends: they go through.
    data["mouvements_stock"].push_back(movement("s-ok", "SORTIE", 2));
    data["vente_paiements"].push_back(payment("vp-ok", 250.0, 0));
    // The same data goes first as cashier, then as manager. The verdicts and synced ids must match
    // both times, including the resent s-ok.
    for (const std::string& who : {cashier, manager}) {
        const auto reply = push(who, data);
        ASSERT_EQ(reply.status, 200) << reply.body;
        const json answer = reply.json();
        for (const auto& b : bad) {
            SCOPED_TRACE(b.row.at("id").get<std::string>());
            std::string reason;
            // A table missing from "rejected" yields an empty array, so reason stays empty and the
            // check fails showing an empty reason.
            for (const auto& r : answer.at("rejected").value(b.table, json::array())) {
                if (r.at("id") == b.row.at("id")) {
                    reason = r.at("reason");
                }
            }
            EXPECT_NE(reason.find(b.reasonHas), std::string::npos) << reason;
        }
        const auto& synced = answer.at("synced_ids");
        EXPECT_EQ(synced.at("mouvements_stock"), json::array({"s-ok"}));
        EXPECT_EQ(synced.at("vente_paiements"), json::array({"vp-ok"}));
    }
    // Only e0 and s-ok remain among movements, although s-ok was pushed twice. The refused p2, p3,
    // v2 and d2 were never stored.
    const json all = pull(manager).json();
    EXPECT_EQ(idsOf(all, "mouvements_stock"), (std::vector<std::string>{"e0", "s-ok"}));
    EXPECT_EQ(idsOf(all, "produits"), std::vector<std::string>{"p1"});
    EXPECT_EQ(idsOf(all, "ventes"), std::vector<std::string>{"v1"});
    EXPECT_EQ(idsOf(all, "vente_details"), std::vector<std::string>{});
    // The exit of -500 did not raise the stock: 10 in, 2 out.
    EXPECT_EQ(all.at("data").at("produits").at(0).at("quantite_stock"), 8);
}

// A push of many rows costs rows, not a log line or an answer entry each: past a table's
// row limit the rest stay pending, refusals are answered up to a bound, and the log gets one
// line per push.
TEST_F(NumericLimits, AFloodOfRowsIsBoundedInRowsAnswerAndLog) {
    const auto company = addCompany("Boutique");
    addUser(company, "caisse", "mot-de-passe", "cashier");
    const std::string token = loginToken("caisse", "mot-de-passe");
    // These options apply only to this ServiceApi on the shared store. Calling handle directly
    // skips HTTP, so the row limit and log sink can be set per test.
    ApiOptions options;
    options.hashCost = HashCost::minimum();
    options.maxRowsPerTable = 5;
    std::vector<std::string> log;
    // The sink captures `log` by reference, so each line the service writes lands in the test's
    // vector.
    options.log = [&](const std::string& line) { log.push_back(line); };
    ServiceApi api(store(), options);

    json clients = json::array();
    for (int i = 0; i < 8; ++i) {
        clients.push_back(
            json{{"id", "c" + std::to_string(i)}, {"nom", "Jean"}, {"telephone", ""}});
    }
    HttpRequest r;
    r.method = "POST";
    r.path = "/api/v1/sync/push";
    r.headers["content-type"] = "application/json";
    r.headers["authorization"] = "Bearer " + token;
    r.body = json{{"change_log", true}, {"data", {{"clients", clients}}}}.dump();
    auto answer = json::parse(api.handle(r).body);
    // 8 clients against a limit of 5: five are synced and the other 8 - 5 = 3 share a single
    // refusal with a null id.
    EXPECT_EQ(answer.at("synced_ids").at("clients").size(), 5u);
    EXPECT_EQ(answer.at("rejected").at("clients"),
              json::array({json{{"id", nullptr},
                                {"reason",
                                 "3 lignes au-delà de la limite par envoi : elles restent "
                                 "à envoyer"}}}));

    // The limit is raised so all rows reach the row checks instead of being held back as pending.
    options.maxRowsPerTable = 1'000'000;
    ServiceApi wide(store(), options);
    // One "{}" plus 20,000 more gives 20,001 empty rows, each refused.
    std::string flood = R"({"data":{"produits":[{})";
    for (int i = 0; i < 20'000; ++i) {
        flood += ",{}";
    }
    flood += "]}}";
    r.body = flood;
    log.clear();
    const auto reply = wide.handle(r);
    ASSERT_EQ(reply.status, 200);
    answer = json::parse(reply.body);
    // The answer lists at most 1000 refusals; the remaining 20,001 - 1,000 = 19,001 are summed up
    // under the "_" key.
    EXPECT_EQ(answer.at("rejected").at("produits").size(), 1000u);
    EXPECT_EQ(answer.at("rejected").at("_").at(0).at("reason"), "19001 autres lignes refusées");
    // The whole push logs once, and that line carries the total of 20,001.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Lignes refusées"), std::string::npos);
    EXPECT_NE(log[0].find(": 20001"), std::string::npos) << log[0].substr(0, 200);
}

}  // namespace
}  // namespace zivora::server::testing
