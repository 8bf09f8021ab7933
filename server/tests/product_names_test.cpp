// Renaming a product onto another product's name, from two tills in either order: the
// service refuses the rename with a reason the device shows, and no product, line,
// movement or unit is lost.
#include "service_fixture.h"

namespace zivora::server::testing {
namespace {

// Fixture with nothing of its own: push, pull, addCompany, addUser, loginToken and the row helpers
// all come from ServiceTest.
class ProductNames : public ServiceTest {};

// Builds an unsynced stock movement for one product with a fixed date; the type is passed through
// as text, and this test uses only ENTREE and SORTIE.
json movement(const std::string& id, const std::string& product, const std::string& type,
              int quantity) {
    return json{{"id", id},
                {"produit_id", product},
                {"type", type},
                {"quantite", quantity},
                {"date", "2026-12-14T10:00:00.000"},
                {"is_synced", 0}};
}

// Takes the product by value and returns it with its counted stock and edit time set, so the
// caller's row is left as it was.
json stocked(json product, int stock, const std::string& updatedAt) {
    product["quantite_stock"] = stock;
    product["updated_at"] = updatedAt;
    return product;
}

TEST_F(ProductNames, ARenameOntoAnotherProductsNameWaitsOnItsDevice) {
    // Runs the same scenario twice, in opposite orders; each pass opens its own shop, "a" or "b",
    // and prefixes its movement, sale and line ids with it, so the first pass leaves nothing the
    // second could collide with.
    for (const bool renameFirst : {true, false}) {
        SCOPED_TRACE(renameFirst ? "rename, then sale" : "sale, then rename");
        const std::string shop = renameFirst ? "a" : "b";
        const auto company = addCompany(shop);
        addUser(company, shop + "-gerant", "mot-de-passe", "admin");
        addUser(company, shop + "-caisse", "mot-de-passe", "cashier");
        const std::string manager = loginToken(shop + "-gerant", "mot-de-passe");
        const std::string cashier = loginToken(shop + "-caisse", "mot-de-passe");
        const json rice = productRow("p1", "Riz");
        const json corn = productRow("p2", "Maïs");
        // Seeds both products at 4, each with an entry of 4; an empty rejected object means the
        // service refused nothing.
        ASSERT_EQ(push(manager, json{{"produits",
                                      {stocked(rice, 4, "2026-12-14T09:00:00.000"),
                                       stocked(corn, 4, "2026-12-14T09:00:00.000")}},
                                     {"mouvements_stock",
                                      {movement(shop + "e1", "p1", "ENTREE", 4),
                                       movement(shop + "e2", "p2", "ENTREE", 4)}}})
                      .json()
                      .at("rejected"),
                  json::object());

        // Till A (the manager's) renames "Maïs" to "Riz"; till B sells one of each.
        const auto rename = [&] {
            // Its edit time is later than the sale's, so on time alone the rename would win in
            // either order; the refusal can come only from the name clash.
            json renamed = stocked(corn, 4, "2026-12-14T10:05:00.000");
            renamed["nom"] = "Riz";
            const json answer = push(manager, json{{"produits", {renamed}}}).json();
            // The default empty array makes a missing "produits" key count as zero refusals, so
            // the size check fails and prints the answer instead of throwing.
            const auto& refused = answer.at("rejected").value("produits", json::array());
            ASSERT_EQ(refused.size(), 1u) << answer;
            EXPECT_EQ(refused[0].at("id"), "p2");
            // The exact text the device shows the user, naming the clashing name.
            EXPECT_EQ(refused[0].at("reason"), "Un produit porte déjà ce nom : Riz.");
        };
        // The cashier sells one of each: stock counted 3 on both products, a SORTIE of 1 each, and
        // one sale with one line per product; nothing may be refused, whether or not p2's rename
        // was refused first.
        const auto sell = [&] {
            const json answer = push(cashier, json{{"produits",
                                                    {stocked(rice, 3, "2026-12-14T10:01:00.000"),
                                                     stocked(corn, 3, "2026-12-14T10:01:00.000")}},
                                                   {"mouvements_stock",
                                                    {movement(shop + "s1", "p1", "SORTIE", 1),
                                                     movement(shop + "s2", "p2", "SORTIE", 1)}},
                                                   {"ventes", {saleRow(shop + "v1")}},
                                                   {"vente_details",
                                                    {saleLineRow(shop + "d1", shop + "v1", "p1"),
                                                     saleLineRow(shop + "d2", shop + "v1", "p2")}}})
                                    .json();
            EXPECT_EQ(answer.at("rejected"), json::object()) << answer;
        };
        if (renameFirst) {
            rename();
            sell();
        } else {
            sell();
            rename();
        }
        // Pulls with the manager's token and maps each product id to its name and stock.
        const json all = pull(manager).json();
        std::map<std::string, std::pair<std::string, int>> products;
        for (const auto& p : all.at("data").at("produits")) {
            products[p.at("id")] = {p.at("nom"), p.at("quantite_stock")};
        }
        // p2 keeps its own name and both products hold 4 minus 1, in both orders.
        EXPECT_EQ(products, (std::map<std::string, std::pair<std::string, int>>{
                                {"p1", {"Riz", 3}}, {"p2", {"Maïs", 3}}}));
        // The single sale's two lines both survive.
        EXPECT_EQ(idsOf(all, "vente_details").size(), 2u);
        // Two entries and two exits, so no movement was dropped.
        EXPECT_EQ(idsOf(all, "mouvements_stock").size(), 4u);
    }
}

}  // namespace
}  // namespace zivora::server::testing
