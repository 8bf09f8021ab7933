// What a pushed row may change, by role and by shape, over real HTTP: each case starts from
// a shop whose manager pushed one row of every table, then one user pushes one row.
#include "service_fixture.h"

#include "row_rules.h"
#include "server_time.h"

#include <functional>

namespace zivora::server::testing {
namespace {

// The five ways one pushed row can end, each checked by its branch of the switch in the case loop.
enum class Outcome {
    stored,    // acknowledged and stored as pushed
    kept,      // acknowledged, the stored version kept and sent back
    merged,    // acknowledged, stock and time taken, other fields kept and sent back
    rejected,  // not acknowledged, not stored, the reason in the answer
    ignored,   // acknowledged, not stored, its stored sale sent back
};

// One case: which token pushes it, one row of one table, the outcome expected, and a fragment that
// must appear in the refusal reason or in the log lines written during that push.
struct Case {
    const char* name;
    bool byManager;
    std::string table;
    json row;
    Outcome outcome;
    // For kept and merged cases, an empty fragment also means the push must write no log line at
    // all.
    std::string reasonHas;  // in the answer's reason or the log line of a refusal
};

// Works on a copy: each key of changes is overwritten or added, and every other key of the row
// stays as it was.
json with(json row, const json& changes) {
    for (const auto& [key, value] : changes.items()) {
        row[key] = value;
    }
    return row;
}

// Works on a copy; erasing a key the row lacks leaves it unchanged.
json without(json row, const std::string& key) {
    row.erase(key);
    return row;
}

class PushRulesOverHttp : public ServiceTest {
protected:
    // All three times lie in the past relative to now, so none is treated as a future clock:
    // earlier is 20 minutes ago, seeded 10 minutes ago, later 1 minute ago. A product edit at
    // m_later therefore beats the seed, and one at m_earlier loses to it.
    void SetUp() override {
        ServiceTest::SetUp();
        const auto now = currentTimeMs();
        m_earlier = localTimeText(now - 20 * 60'000);
        m_seeded = localTimeText(now - 10 * 60'000);
        m_later = localTimeText(now - 60'000);
        // One row in each of nine tables, linked together: the line, the payment and the client
        // debt point at sale v1, the line at p1, each debt at its supplier or client. This gives
        // every case a stored row to edit.
        m_seed = {
            {"produits", productRow("p1", "Riz", 100, m_seeded)},
            {"mouvements_stock", json{{"id", "m1"},
                                      {"produit_id", "p1"},
                                      {"type", "SORTIE"},
                                      {"quantite", 2},
                                      {"date", m_seeded},
                                      {"is_synced", 0}}},
            {"ventes", saleRow("v1")},
            {"vente_details", saleLineRow("d1", "v1", "p1")},
            {"vente_paiements", json{{"id", "vp1"},
                                     {"vente_id", "v1"},
                                     {"payment_method", "cash"},
                                     {"montant", 250.0},
                                     {"payment_reference", nullptr},
                                     {"sort_order", 0},
                                     {"is_synced", 0}}},
            {"fournisseurs", json{{"id", "f1"}, {"nom", "Grossiste"}, {"telephone", "3400"}}},
            {"dettes_fournisseurs", json{{"id", "df1"},
                                         {"fournisseur_id", "f1"},
                                         {"description", "Achat"},
                                         {"type", "CREDIT"},
                                         {"montant_total", 500.0},
                                         {"montant_paye", 0.0},
                                         {"solde_restant", 500.0},
                                         {"date", m_seeded},
                                         {"is_synced", 0}}},
            {"clients", json{{"id", "c1"}, {"nom", "Jean"}, {"telephone", "3700"}}},
            {"dettes_clients", json{{"id", "dc1"},
                                    {"client_id", "c1"},
                                    {"vente_id", "v1"},
                                    {"description", "Vente du 2026-12-14"},
                                    {"montant_total", 250.0},
                                    {"montant_paye", 0.0},
                                    {"solde_restant", 250.0},
                                    {"date", m_seeded},
                                    {"is_synced", 0}}},
        };
    }

    // A fresh shop with its seed rows; answers the manager's and the cashier's tokens.
    std::pair<std::string, std::string> openShop(const std::string& name) {
        // Each call opens a new company, so a row pushed by one case cannot change what the next
        // case starts from.
        const auto company = addCompany(name);
        // The manager's role is written with blanks and a capital, relying on isManagerRole
        // trimming and ignoring case, as the last test checks.
        addUser(company, name + "-gerant", "mot-de-passe", " Admin ");
        addUser(company, name + "-caisse", "mot-de-passe", "cashier");
        const std::string manager = loginToken(name + "-gerant", "mot-de-passe");
        const std::string cashier = loginToken(name + "-caisse", "mot-de-passe");
        json data = json::object();
        // Turns each seed row into a one-row array under its table name, so the manager stores all
        // nine rows in a single push.
        for (const auto& [table, row] : m_seed.items()) {
            data[table] = json::array({row});
        }
        // Every seed row must be accepted; otherwise the cases would start from a shop missing
        // rows.
        EXPECT_EQ(push(manager, data).json().at("rejected"), json::object());
        return {manager, cashier};
    }

    std::string m_earlier;
    std::string m_seeded;
    std::string m_later;
    json m_seed;
};

// The row of that table and id in a full pull, without its flag; null when absent.
json storedRow(const json& pullAnswer, const std::string& table, const std::string& id) {
    // Iterates over copies, so erasing the flag never touches pullAnswer; the first row with the
    // id is returned.
    for (auto row : pullAnswer.at("data").at(table)) {
        if (row.at("id") == id) {
            row.erase("is_synced");
            return row;
        }
    }
    // A null for an absent row lets a case's before and after compare equal when a refused new row
    // stays absent.
    return nullptr;
}

// Looks the id up in synced_ids. When synced_ids has no entry for the table at all, the row counts
// as acknowledged only if that table has no refusal either.
bool acknowledged(const json& answer, const std::string& table, const std::string& id) {
    const auto& synced = answer.at("synced_ids");
    if (!synced.contains(table)) {
        return answer.at("rejected").value(table, json::array()).empty();
    }
    const auto& ids = synced.at(table);
    // The id is wrapped as json so it compares against the array's json strings.
    return std::find(ids.begin(), ids.end(), json(id)) != ids.end();
}

// Returns the row the service sent back under stale_data, without its flag; null when the table or
// the id is absent, which is what the stored case expects.
json staleRow(const json& answer, const std::string& table, const std::string& id) {
    for (auto row : answer.at("stale_data").value(table, json::array())) {
        if (row.at("id") == id) {
            row.erase("is_synced");
            return row;
        }
    }
    return nullptr;
}

TEST_F(PushRulesOverHttp, WhatEachRoleMayChangeAndWhatComesBack) {
    // Case rows are built from copies of the seed through with and without, so m_seed itself never
    // changes between cases.
    const json& s = m_seed;
    const std::vector<Case> cases = {
        // A cashier's sale moves stock; nothing else of a product is a cashier's to change.
        {"cashier sale lowers stock", false, "produits",
         with(s["produits"], {{"quantite_stock", 8}, {"updated_at", m_later}}), Outcome::merged,
         ""},
        {"cashier changes a price", false, "produits",
         with(s["produits"], {{"prix_vente", 1.0}, {"updated_at", m_later}}), Outcome::merged,
         "prix_vente"},
        {"cashier renames and sells", false, "produits",
         with(s["produits"],
              {{"nom", "Riz gratuit"}, {"quantite_stock", 7}, {"updated_at", m_later}}),
         Outcome::merged, "nom"},
        {"cashier creates a product", false, "produits", productRow("p2", "Sucre"),
         Outcome::rejected, "produit"},
        {"cashier enters stock", false, "mouvements_stock",
         with(s["mouvements_stock"], {{"id", "m2"}, {"type", "ENTREE"}}), Outcome::rejected,
         "entrée de stock"},
        {"cashier's sale movement", false, "mouvements_stock",
         with(s["mouvements_stock"], {{"id", "m3"}}), Outcome::stored, ""},
        {"cashier rewrites a movement", false, "mouvements_stock",
         with(s["mouvements_stock"], {{"quantite", 1}}), Outcome::kept, "mouvement"},
        {"cashier refunds a sale", false, "ventes",
         with(s["ventes"], {{"refund_status", "refunded"},
                            {"refunded_at", m_later},
                            {"montant_rembourse", 250.0}}),
         Outcome::kept, "vente"},
        {"cashier zeroes a sale", false, "ventes",
         with(s["ventes"], {{"total", 0.0}, {"montant_paye", 0.0}}), Outcome::kept, "vente"},
        {"cashier empties a line", false, "vente_details",
         with(s["vente_details"], {{"quantite", 0}}), Outcome::kept, "ligne de vente"},
        {"cashier rewrites a payment", false, "vente_paiements",
         with(s["vente_paiements"], {{"montant", 1.0}}), Outcome::kept, "paiement"},
        {"cashier pays a client debt", false, "dettes_clients",
         with(s["dettes_clients"], {{"montant_paye", 250.0}, {"solde_restant", 0.0}}),
         Outcome::kept, "dette"},
        {"cashier's new sale", false, "ventes", saleRow("v2"), Outcome::stored, ""},
        {"cashier's new line", false, "vente_details", saleLineRow("d2", "v2", "p1"),
         Outcome::stored, ""},
        {"cashier's new payment", false, "vente_paiements",
         with(s["vente_paiements"], {{"id", "vp2"}, {"vente_id", "v2"}}), Outcome::stored, ""},
        {"cashier's credit sale debt", false, "dettes_clients",
         with(s["dettes_clients"], {{"id", "dc2"}, {"vente_id", "v2"}}), Outcome::stored, ""},
        {"cashier's new sale already refunded", false, "ventes",
         with(saleRow("v3"), {{"refund_status", "refunded"}, {"montant_rembourse", 250.0}}),
         Outcome::rejected, "remboursement"},
        {"cashier adds a client", false, "clients",
         json{{"id", "c2"}, {"nom", "Rose"}, {"telephone", "1"}}, Outcome::stored, ""},
        {"cashier pays a supplier debt", false, "dettes_fournisseurs",
         with(s["dettes_fournisseurs"], {{"montant_paye", 500.0}, {"solde_restant", 0.0}}),
         Outcome::kept, "dette fournisseur"},
        {"cashier's new supplier debt", false, "dettes_fournisseurs",
         with(s["dettes_fournisseurs"], {{"id", "df2"}}), Outcome::stored, ""},
        // Money or goods taken back out of a sale already stored is a refund.
        {"cashier adds a negative line to a stored sale", false, "vente_details",
         with(saleLineRow("d9", "v1", "p1"), {{"quantite", -2}}), Outcome::ignored,
         "ligne négative"},
        {"cashier adds a line at a negative price to a stored sale", false, "vente_details",
         with(saleLineRow("d9", "v1", "p1"), {{"prix_unitaire", -125.0}}), Outcome::ignored,
         "ligne négative"},
        {"cashier adds a negative payment to a stored sale", false, "vente_paiements",
         with(s["vente_paiements"], {{"id", "vp9"}, {"montant", -250.0}}), Outcome::ignored,
         "paiement négatif"},
        {"cashier adds a line to a stored sale", false, "vente_details",
         saleLineRow("d9", "v1", "p1"), Outcome::stored, ""},
        {"manager adds a negative line to a stored sale", true, "vente_details",
         with(saleLineRow("d9", "v1", "p1"), {{"quantite", -2}}), Outcome::stored, ""},
        // Managers keep every right.
        {"manager edits a price", true, "produits",
         with(s["produits"], {{"prix_vente", 120.0}, {"updated_at", m_later}}), Outcome::stored,
         ""},
        {"manager's older edit loses", true, "produits",
         with(s["produits"], {{"prix_vente", 90.0}, {"updated_at", m_earlier}}), Outcome::kept, ""},
        {"manager creates a product", true, "produits", productRow("p2", "Sucre"), Outcome::stored,
         ""},
        {"manager enters stock", true, "mouvements_stock",
         with(s["mouvements_stock"], {{"id", "m2"}, {"type", "ENTREE"}}), Outcome::stored, ""},
        {"manager refunds", true, "ventes",
         with(s["ventes"], {{"refund_status", "refunded"},
                            {"refunded_at", m_later},
                            {"montant_rembourse", 250.0}}),
         Outcome::stored, ""},
        {"manager records a debt payment", true, "dettes_clients",
         with(s["dettes_clients"], {{"montant_paye", 100.0}, {"solde_restant", 150.0}}),
         Outcome::stored, ""},
        // Rows no device could store are refused whoever sends them.
        {"product without a name", true, "produits", without(productRow("p2", "Sucre"), "nom"),
         Outcome::rejected, "nom"},
        {"product with a null price", true, "produits",
         with(productRow("p2", "Sucre"), {{"prix_vente", nullptr}}), Outcome::rejected,
         "prix_vente"},
        {"stock as text", true, "produits", with(s["produits"], {{"quantite_stock", "dix"}}),
         Outcome::rejected, "quantite_stock"},
        {"stock as a fraction", true, "produits", with(s["produits"], {{"quantite_stock", 1.5}}),
         Outcome::rejected, "quantite_stock"},
        {"stock beyond 64 bits", true, "produits",
         with(s["produits"], {{"quantite_stock", 18446744073709551615ull}}), Outcome::rejected,
         "quantite_stock"},
        {"price as text", true, "produits", with(s["produits"], {{"prix_vente", "100"}}),
         Outcome::rejected, "prix_vente"},
        {"time not a time", true, "produits", with(s["produits"], {{"updated_at", "zzz"}}),
         Outcome::rejected, "updated_at"},
        {"sale date not a date", true, "ventes", with(s["ventes"], {{"date", "hier"}}),
         Outcome::rejected, "date"},
        {"unknown movement type", true, "mouvements_stock",
         with(s["mouvements_stock"], {{"type", "VOL"}}), Outcome::rejected, "type"},
        {"line without its sale", true, "vente_details",
         with(s["vente_details"], {{"vente_id", nullptr}}), Outcome::rejected, "vente_id"},
        {"line pointing at a bad id", true, "vente_details",
         with(s["vente_details"], {{"produit_id", "p1\n"}}), Outcome::rejected, "produit_id"},
        {"client without a phone", true, "clients", json{{"id", "c3"}, {"nom", "Paul"}},
         Outcome::rejected, "telephone"},
        {"nested value", true, "clients",
         json{{"id", "c3"}, {"nom", "Paul"}, {"telephone", "1"}, {"notes", json::array()}},
         Outcome::rejected, "notes"},
        {"debt without a sale is fine", true, "dettes_clients",
         with(s["dettes_clients"], {{"id", "dc3"}, {"vente_id", nullptr}}), Outcome::stored, ""},
        {"a newer device's extra column", true, "clients",
         json{{"id", "c3"}, {"nom", "Paul"}, {"telephone", "1"}, {"email", "p@x.ht"}},
         Outcome::stored, ""},
    };
    // Ids that are not usable text ids: null, a number, empty, one with a space, one with a quote
    // and an SQL comment, and one 65 characters long.
    const std::vector<json> badIds = {json(nullptr), json(5),          json(""),
                                      json("p 1"),   json("p1\"; --"), json(std::string(65, 'a'))};

    // Numbers each case's shop as b1, b2 and so on; the same number also names the movement that
    // travels with a product.
    int shop = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [manager, cashier] = openShop("b" + std::to_string(++shop));
        // Every case row carries a string id; at throws on a missing one and the conversion to
        // std::string needs a string.
        const std::string id = c.row.at("id");
        // The row stored before the push, or null when the case pushes a new id.
        const json before = storedRow(pull(manager).json(), c.table, id);
        // Remembers how many log lines exist, so only those written by this push are checked.
        const auto logBefore = logLines().size();

        json data{{c.table, {c.row}}};
        // A device writes a movement for every change of stock; it travels with the product.
        if (c.table == "produits" && c.row.contains("quantite_stock") &&
            c.row["quantite_stock"].is_number_integer() &&
            !c.row["quantite_stock"].is_number_unsigned()) {
            // Stock sold is the seed stock minus the pushed stock; pushing 8 over a stored 10, for
            // example, adds a SORTIE of 2 with id m-<shop>.
            const auto sold = s["produits"]["quantite_stock"].get<std::int64_t>() -
                              c.row["quantite_stock"].get<std::int64_t>();
            // A stock that is unchanged or higher adds no movement, so edits that leave the stock
            // alone push the product by itself.
            if (sold > 0) {
                data["mouvements_stock"] = {
                    with(s["mouvements_stock"],
                         {{"id", "m-" + std::to_string(shop)}, {"quantite", sold}})};
            }
        }
        const auto reply = push(c.byManager ? manager : cashier, data);
        ASSERT_EQ(reply.status, 200) << reply.body;
        const json answer = reply.json();
        const json after = storedRow(pull(manager).json(), c.table, id);
        // The flag is dropped on both sides, since storedRow strips it from the stored row too.
        const json pushed = without(c.row, "is_synced");
        // The refusals listed for the case's table, or an empty array when there are none.
        const json rejected = answer.at("rejected").value(c.table, json::array());
        const auto log = logLines();
        std::string newLog;
        // Joins only the lines logged after logBefore, one per line.
        for (auto i = logBefore; i < log.size(); ++i) {
            newLog += log[i] + "\n";
        }

        switch (c.outcome) {
            // Stored: acknowledged, stored exactly as pushed (extra columns included), nothing
            // sent back and nothing logged.
            case Outcome::stored:
                EXPECT_TRUE(acknowledged(answer, c.table, id)) << reply.body;
                EXPECT_EQ(after, pushed);
                EXPECT_TRUE(staleRow(answer, c.table, id).is_null()) << reply.body;
                EXPECT_EQ(newLog, "");
                break;
            // Kept: acknowledged so the device stops resending it, the stored row unchanged and
            // sent back so the device can overwrite its own copy; when a reason is given, it must
            // appear in the log.
            case Outcome::kept:
                EXPECT_TRUE(acknowledged(answer, c.table, id)) << reply.body;
                EXPECT_EQ(after, before);
                EXPECT_EQ(staleRow(answer, c.table, id), before) << reply.body;
                if (c.reasonHas.empty()) {
                    EXPECT_EQ(newLog, "");
                } else {
                    EXPECT_NE(newLog.find(c.reasonHas), std::string::npos) << newLog;
                }
                break;
            // Merged: the expected row is the stored one with only the stock and the time taken
            // from the push. Without a reason nothing is sent back; with one, the merged row comes
            // back and the reason is logged.
            case Outcome::merged: {
                EXPECT_TRUE(acknowledged(answer, c.table, id)) << reply.body;
                json expected = before;
                expected["quantite_stock"] = pushed["quantite_stock"];
                expected["updated_at"] = pushed["updated_at"];
                EXPECT_EQ(after, expected);
                if (c.reasonHas.empty()) {
                    EXPECT_TRUE(staleRow(answer, c.table, id).is_null()) << reply.body;
                    EXPECT_EQ(newLog, "");
                } else {
                    EXPECT_EQ(staleRow(answer, c.table, id), expected) << reply.body;
                    EXPECT_NE(newLog.find(c.reasonHas), std::string::npos) << newLog;
                }
                break;
            }
            // Ignored: acknowledged, yet the new id never appears in a pull, and the stale sale
            // sent back must equal stored v1 as a fresh pull shows it.
            case Outcome::ignored:
                EXPECT_TRUE(acknowledged(answer, c.table, id)) << reply.body;
                EXPECT_TRUE(after.is_null()) << after;
                EXPECT_EQ(staleRow(answer, "ventes", "v1"),
                          storedRow(pull(manager).json(), "ventes", "v1"))
                    << reply.body;
                EXPECT_NE(newLog.find(c.reasonHas), std::string::npos) << newLog;
                break;
            // Rejected: not acknowledged and the stored row as before. There must be exactly one
            // refusal, carrying the row's id and a reason containing the fragment, and the log
            // must name the row as table/id.
            case Outcome::rejected:
                EXPECT_FALSE(acknowledged(answer, c.table, id)) << reply.body;
                EXPECT_EQ(after, before);
                EXPECT_EQ(rejected.size(), 1u) << reply.body;
                if (!rejected.empty()) {
                    EXPECT_EQ(rejected[0].at("id"), id);
                    EXPECT_NE(rejected[0].at("reason").get<std::string>().find(c.reasonHas),
                              std::string::npos)
                        << rejected[0];
                }
                EXPECT_NE(newLog.find(c.table + "/" + id), std::string::npos) << newLog;
                break;
        }
    }

    // Ids that are not ids are refused without echoing them back.
    const auto [manager, cashier] = openShop("ids");
    // Each bad id goes in its own push to the same shop; after each one, seed client c1 must still
    // be the only client stored.
    for (const auto& id : badIds) {
        SCOPED_TRACE(id.dump());
        const auto answer =
            push(manager, json{{"clients", {json{{"id", id}, {"nom", "X"}, {"telephone", "1"}}}}})
                .json();
        ASSERT_EQ(answer.at("rejected").at("clients").size(), 1u);
        // The refusal carries a null id rather than echoing the bad value back.
        EXPECT_TRUE(answer["rejected"]["clients"][0].at("id").is_null());
        EXPECT_EQ(idsOf(pull(manager).json(), "clients"), std::vector<std::string>{"c1"});
    }
}

// A device whose clock reads 2099 must not freeze a product: later edits still win.
TEST_F(PushRulesOverHttp, AFutureTimeIsStoredAsTheServicesTimeAndLaterEditsStillWin) {
    const auto [manager, cashier] = openShop("horloge");
    // The clock reads on either side of the push bound the time the service may keep for the row.
    const auto before = currentTimeMs();
    const auto answer =
        push(manager,
             json{{"produits",
                   {with(m_seed["produits"],
                         {{"prix_vente", 130.0}, {"updated_at", "2099-01-01T00:00:00.000"}})}}})
            .json();
    const auto after = currentTimeMs();
    // The edit is accepted, not refused, despite its far-future time.
    EXPECT_EQ(answer.at("synced_ids").at("produits"), json::array({"p1"}));
    // The device is told the time the service kept, so it converges on it.
    const json returned = staleRow(answer, "produits", "p1");
    ASSERT_FALSE(returned.is_null()) << answer.dump();
    EXPECT_EQ(returned.at("prix_vente"), 130.0);
    const auto kept = parseIsoTime(returned.at("updated_at").get<std::string>());
    ASSERT_TRUE(kept.has_value());
    EXPECT_GE(*kept, before);
    EXPECT_LE(*kept, after);
    // What was sent back is exactly what was stored.
    EXPECT_EQ(storedRow(pull(manager).json(), "produits", "p1"), returned);

    // Another device's edit a moment later wins, and a cashier's sale still moves the stock.
    const std::string next = localTimeText(after + 1);
    push(manager,
         json{{"produits",
               {with(m_seed["produits"], {{"prix_vente", 140.0}, {"updated_at", next}})}}});
    // Appending a digit to the fraction makes a time just after next; the cashier repeats the
    // stored price of 140, so only the stock changes, backed by a SORTIE of 1.
    push(cashier,
         json{{"produits",
               {with(m_seed["produits"],
                     {{"prix_vente", 140.0}, {"quantite_stock", 9}, {"updated_at", next + "5"}})}},
              {"mouvements_stock",
               {with(m_seed["mouvements_stock"], {{"id", "m-sale"}, {"quantite", 1}})}}});
    const json stored = storedRow(pull(manager).json(), "produits", "p1");
    EXPECT_EQ(stored.at("prix_vente"), 140.0);
    EXPECT_EQ(stored.at("quantite_stock"), 9);

    // A time a few seconds ahead (clock drift) is taken as it is.
    const std::string soon = localTimeText(currentTimeMs() + 30'000);
    push(manager, json{{"produits", {with(m_seed["produits"], {{"updated_at", soon}})}}});
    EXPECT_EQ(storedRow(pull(manager).json(), "produits", "p1").at("updated_at"), soon);
}

// A row frozen by a far-future time stored before this check existed thaws at the next edit.
TEST_F(PushRulesOverHttp, AFutureTimeAlreadyStoredDoesNotWin) {
    const auto [manager, cashier] = openShop("ancien");
    // The company id is found by name because openShop returns only tokens.
    const auto company = store().findCompanyByName("ancien")->id;
    const auto frozen = with(m_seed["produits"], {{"id", "p9"},
                                                  {"nom", "Riz ancien"},
                                                  {"updated_at", "2099-01-01T00:00:00.000"},
                                                  {"is_synced", 1}});
    // Writes the row straight through the store with a decision that writes each row as given, so
    // the push rules never see its future time.
    store().applyPush(company, {{"produits", "p9", frozen.dump()}},
                      [](const SyncRow& row, const std::optional<std::string>&) {
                          return RowDecision{RowDecision::Action::write, row.json, {}};
                      });
    // A manager edit at m_later, earlier than the stored future time, must still replace the
    // price.
    push(
        manager,
        json{{"produits",
              {with(frozen, {{"prix_vente", 150.0}, {"updated_at", m_later}, {"is_synced", 0}})}}});
    EXPECT_EQ(storedRow(pull(manager).json(), "produits", "p9").at("prix_vente"), 150.0);
}

// Accepted shapes are a date, a T and a time, with a fraction of one to six digits in the good
// examples. The bad ones test a missing time, a space separator, out-of-range month, day, hour and
// minute, an empty or ten-digit fraction, a zone suffix and a full-width digit.
TEST(RowRules, LocalTimeTexts) {
    for (const char* good : {"2026-12-14T09:30:00", "2026-12-14T09:30:00.1",
                             "2026-12-14T09:30:00.120", "2026-12-14T09:30:00.120345"}) {
        EXPECT_TRUE(isLocalTimeText(good)) << good;
    }
    for (const char* bad :
         {"", "2026-12-14", "2026-12-14 09:30:00", "2026-13-14T09:30:00", "2026-12-00T09:30:00",
          "2026-12-14T24:00:00", "2026-12-14T09:60:00", "2026-12-14T09:30:00.",
          "2026-12-14T09:30:00.1234567890", "2026-12-14T09:30:00Z", "２026-12-14T09:30:00"}) {
        EXPECT_FALSE(isLocalTimeText(bad)) << bad;
    }
}

// Only admin and super_admin count, in any case and with surrounding blanks trimmed; an inner
// space, a suffix or another word does not.
TEST(RowRules, ManagerRolesAreAdminAndSuperAdminWhateverTheirCaseAndBlanks) {
    for (const char* role : {"admin", " Admin ", "SUPER_ADMIN", "\tsuper_admin\n"}) {
        EXPECT_TRUE(isManagerRole(role)) << role;
    }
    for (const char* role : {"", "cashier", "manager", "admin2", "super admin"}) {
        EXPECT_FALSE(isManagerRole(role)) << role;
    }
}

}  // namespace
}  // namespace zivora::server::testing
