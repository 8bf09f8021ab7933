// The additions the service takes (barcode, credit limit): named in every answer, checked
// like the other columns, and kept when a device that does not know them pushes a row.
#include "service_fixture.h"

#include "sync_tables.h"

namespace zivora::server::testing {
namespace {

// Fixture with one company, "Boutique A", and one user, a1, whose session token every push and
// pull in these tests is sent with.
class Extensions : public ServiceTest {
protected:
    // The base SetUp runs first. The user must exist before loginToken can open a session for it,
    // so the three steps keep this order.
    void SetUp() override {
        ServiceTest::SetUp();
        m_company = addCompany("Boutique A");
        addUser(m_company, "a1", "mot-de-passe-a1");
        m_token = loginToken("a1", "mot-de-passe-a1");
    }
    std::int64_t m_company = 0;
    std::string m_token;
};

// An empty produits list is enough to get an answer that carries "extensions". Comparing sizes
// with kExtensions makes this test fail when an extension is added but not listed here. The second
// half rebuilds the service with the flag off, and then neither answer has the key.
TEST_F(Extensions, EveryPullAndPushAnswerNamesThemUnlessServedAsAnOlderService) {
    const json expected = json::array({"code_barre", "plafond_credit", "sessions_caisse"});
    ASSERT_EQ(kExtensions.size(), expected.size());
    const auto pushed = push(m_token, json{{"produits", json::array()}});
    ASSERT_EQ(pushed.status, 200) << pushed.body;
    EXPECT_EQ(pushed.json().at("extensions"), expected);
    const auto pulled = pull(m_token);
    ASSERT_EQ(pulled.status, 200) << pulled.body;
    EXPECT_EQ(pulled.json().at("extensions"), expected);

    // Set before restart so that the rebuilt service is served as an older one that names no
    // additions.
    m_announceExtensions = false;
    restart(RateLimits{});
    EXPECT_FALSE(push(m_token, json{{"produits", json::array()}}).json().contains("extensions"));
    EXPECT_FALSE(pull(m_token).json().contains("extensions"));
}

// Takes the row by value and returns it with code_barre set. Passing nullptr writes an explicit
// null, which clears the stored code, while a row without the key keeps it.
json withBarcode(json row, json code) {
    row["code_barre"] = std::move(code);
    return row;
}

// The reason the push gave for one row, or "" when it was taken.
std::string reasonFor(const json& answer, const std::string& table, const std::string& id) {
    // "" covers three cases: no rejected object, no entry for the table, or no entry for the id.
    // Entries without an id read as null and never match. The first matching entry wins.
    if (!answer.contains("rejected") || !answer["rejected"].contains(table)) return "";
    for (const auto& r : answer["rejected"][table]) {
        if (r.value("id", json()) == id) return r.at("reason");
    }
    return "";
}

// Check digits are worked from the left with weights 1 and 3 for thirteen digits (3 and 1 for
// eight). For 590123412345 the sum is 83, so the digit must be 7, not 0. For 9638507 the sum is
// 86, so it must be 4. Length counts characters, not bytes: 63 'e' plus 'é' is 65 bytes but 64
// characters and is taken. An empty string is refused, because clearing a code means sending null.
TEST_F(Extensions, BarcodesAreCheckedLikeTheOtherColumns) {
    struct Case {
        json code;
        const char* reason;  // "" when taken
    };
    const Case cases[] = {
        {"3017620422003", ""},  // EAN-13
        {"96385074", ""},       // EAN-8
        {"036000291452", ""},   // UPC-A
        {"5901234123450", "code_barre : chiffre de contrôle attendu 7"},
        {"96385070", "code_barre : chiffre de contrôle attendu 4"},
        {"BOUTIQUE-0042", ""},  // a shop's own code, as typed
        {"1234567", ""},        // seven digits: no check digit
        {std::string(64, 'A'), ""},
        {std::string(65, 'A'), "code_barre : 64 caractères au plus"},
        {std::string(63, 'e') + "é", ""},  // 65 bytes, 64 characters
        {"", "code_barre : vide (null attendu)"},
        {"12\x07", "code_barre : caractères de contrôle interdits"},
        {42, "code_barre : texte attendu"},
        {nullptr, ""},
    };
    // Each case pushes its own product id, p1 to p14, so every row is a new product and no case's
    // stored row bears on the next.
    int n = 0;
    for (const Case& k : cases) {
        // Prints the case's code in any failure message from this iteration.
        SCOPED_TRACE(k.code.dump());
        const std::string id = "p" + std::to_string(++n);
        const json& code = k.code;
        const auto reply = push(
            m_token,
            json{{"produits", json::array({withBarcode(productRow(id, "Produit " + id), code)})}});
        // A refused row still gets status 200; refusals are reported per row in the answer body.
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reasonFor(reply.json(), "produits", id), k.reason);
    }
    // A negative credit limit is no limit a shop can set.
    const auto limits =
        push(m_token, json{{"clients", json::array({json{{"id", "c1"},
                                                         {"nom", "Jean"},
                                                         {"telephone", "3700"},
                                                         {"plafond_credit", -5.0}},
                                                    json{{"id", "c2"},
                                                         {"nom", "Paul"},
                                                         {"telephone", "3800"},
                                                         {"plafond_credit", 5000.0}}})}});
    // Only that the negative limit is refused is checked, not its wording. The positive limit in
    // the same push is taken, so one bad row does not sink its neighbours.
    EXPECT_NE(reasonFor(limits.json(), "clients", "c1"), "");
    EXPECT_EQ(reasonFor(limits.json(), "clients", "c2"), "");
}

// A barcode may belong to only one product per company. The refusal names the product that holds
// it. p3 is first taken without a code, then refused when a later change moves it onto the held
// code. p1 pushing the code again, and a product of Boutique B, are both taken.
TEST_F(Extensions, ABarcodeNamesOneProductOfTheCompany) {
    const auto first =
        push(m_token, json{{"produits", json::array({withBarcode(productRow("p1", "Nutella 400 g"),
                                                                 "3017620422003")})}});
    ASSERT_EQ(reasonFor(first.json(), "produits", "p1"), "");
    // Another product of the company, new or renamed onto it, stays on its device.
    const auto second =
        push(m_token,
             json{{"produits",
                   json::array({withBarcode(productRow("p2", "Pâte à tartiner"), "3017620422003"),
                                productRow("p3", "Confiture")})}});
    EXPECT_EQ(reasonFor(second.json(), "produits", "p2"),
              "code_barre : déjà celui du produit « Nutella 400 g »");
    EXPECT_EQ(reasonFor(second.json(), "produits", "p3"), "");
    const auto third = push(
        m_token, json{{"produits", json::array({withBarcode(productRow("p3", "Confiture", 100.0,
                                                                       "2026-12-14T10:00:00.000"),
                                                            "3017620422003")})}});
    EXPECT_NE(reasonFor(third.json(), "produits", "p3"), "");
    // The same product again, and another company, are free to carry it.
    const auto again = push(
        m_token, json{{"produits", json::array({withBarcode(productRow("p1", "Nutella 400 g", 120.0,
                                                                       "2026-12-14T10:00:00.000"),
                                                            "3017620422003")})}});
    EXPECT_EQ(reasonFor(again.json(), "produits", "p1"), "");
    const auto other = addCompany("Boutique B");
    addUser(other, "b1", "mot-de-passe-b1");
    const auto elsewhere =
        push(loginToken("b1", "mot-de-passe-b1"),
             json{{"produits",
                   json::array({withBarcode(productRow("pb", "Nutella"), "3017620422003")})}});
    EXPECT_EQ(reasonFor(elsewhere.json(), "produits", "pb"), "");
}

// The first push stores a code and a credit limit. The second, which omits both keys, changes only
// the price and the phone, and the pull shows the stored code and limit unchanged.
TEST_F(Extensions, ARowPushedWithoutTheColumnsKeepsTheStoredValues) {
    push(m_token,
         json{{"produits", json::array({withBarcode(productRow("p1", "Riz"), "3017620422003")})},
              {"clients", json::array({json{{"id", "c1"},
                                            {"nom", "Jean"},
                                            {"telephone", "3700"},
                                            {"plafond_credit", 5000.0}}})}});
    // A device that knows neither column changes the price and the phone.
    const auto older = push(
        m_token,
        json{{"produits", json::array({productRow("p1", "Riz", 150.0, "2026-12-14T10:00:00.000")})},
             {"clients",
              json::array({json{{"id", "c1"}, {"nom", "Jean"}, {"telephone", "3799"}}})}});
    ASSERT_EQ(older.status, 200) << older.body;
    const auto pulled = pull(m_token).json();
    const auto& product = pulled["data"]["produits"][0];
    EXPECT_EQ(product.at("prix_vente"), 150.0);
    EXPECT_EQ(product.at("code_barre"), "3017620422003");
    const auto& client = pulled["data"]["clients"][0];
    EXPECT_EQ(client.at("telephone"), "3799");
    EXPECT_EQ(client.at("plafond_credit"), 5000.0);
    // One that knows them may clear them.
    push(m_token,
         json{{"produits",
               json::array({withBarcode(productRow("p1", "Riz", 150.0, "2026-12-14T11:00:00.000"),
                                        nullptr)})}});
    // An explicit null, sent with a later timestamp, clears the stored code, and the pull answers
    // null.
    EXPECT_TRUE(pull(m_token).json()["data"]["produits"][0].at("code_barre").is_null());
}

}  // namespace
}  // namespace zivora::server::testing
