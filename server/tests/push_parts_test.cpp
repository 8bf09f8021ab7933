// A big push is applied in parts, each its own transaction. Applied whole or a row at a
// time, the same pushes must give the same answers and the same stored rows; and a service
// killed between parts must leave the device able to push again and converge.
#include "running_service.h"
#include "service_fixture.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <thread>

namespace zivora::server::testing {
namespace {

json movementRow(const std::string& id, const std::string& productId, const std::string& type,
                 int quantity) {
    return json{{"id", id},
                {"produit_id", productId},
                {"type", type},
                {"quantite", quantity},
                {"date", "2026-12-14T10:00:00.000"},
                {"is_synced", 0}};
}

json paymentRow(const std::string& id, const std::string& saleId, double amount) {
    return json{{"id", id},          {"vente_id", saleId}, {"payment_method", "cash"},
                {"montant", amount}, {"sort_order", 0},    {"is_synced", 0}};
}

json withField(json row, const std::string& key, const json& value) {
    row[key] = value;
    return row;
}

json productWithStock(const std::string& id, const std::string& name, int stock) {
    return withField(productRow(id, name), "quantite_stock", stock);
}

// One service in-process over its own store, applying pushes in parts of `partRows` rows.
class Service {
public:
    Service(const std::filesystem::path& dir, std::size_t partRows)
        : m_store(SqliteStore::fileIn(dir.string())) {
        ApiOptions options;
        options.hashCost = HashCost::minimum();
        options.pushPartRows = partRows;
        options.log = [](const std::string&) {};
        m_api = std::make_unique<ServiceApi>(m_store, options);
        const auto company = m_store.createCompany("Boutique");
        m_manager = tokenFor(company, "gerant", "admin");
        m_cashier = tokenFor(company, "caisse", "caissier");
    }

    json push(bool manager, const json& body) {
        const auto reply = m_api->handle(
            request("POST", "/api/v1/sync/push", manager ? m_manager : m_cashier, body.dump()));
        EXPECT_EQ(reply.status, 200) << reply.body;
        json answer = json::parse(reply.body);
        answer.erase("server_time");
        return answer;
    }

    json pulled() {
        json answer =
            json::parse(m_api->handle(request("GET", "/api/v1/sync/pull", m_manager, {})).body);
        return json{{"data", answer.at("data")}, {"deletions", answer.at("deletions")}};
    }

private:
    std::string tokenFor(std::int64_t company, const std::string& login, const std::string& role) {
        User u;
        u.companyId = company;
        u.login = login;
        u.name = login;
        u.role = role;
        u.passwordHash = hashPassword("mot-de-passe", HashCost::minimum());
        const auto id = m_store.createUser(u);
        std::string token = newToken();
        m_store.addToken(tokenDigest(token), id);
        return token;
    }

    static HttpRequest request(const std::string& method, const std::string& path,
                               const std::string& token, std::string body) {
        HttpRequest r;
        r.method = method;
        r.path = path;
        r.headers["content-type"] = "application/json";
        r.headers["authorization"] = "Bearer " + token;
        r.body = std::move(body);
        r.remoteAddress = "127.0.0.1";
        return r;
    }

    SqliteStore m_store;
    std::unique_ptr<ServiceApi> m_api;
    std::string m_manager;
    std::string m_cashier;
};

// Rows in id order (a pull lists them in change order, and parts are changes of their own),
// and a time the service set from its clock read as such.
json comparable(json value) {
    if (value.is_object()) {
        for (auto& [key, item] : value.items()) {
            if (key == "updated_at" && item.is_string() &&
                item.get<std::string>() > "2026-12-14T09:00:00.000") {
                item = "maintenant";
            } else {
                item = comparable(item);
            }
        }
    } else if (value.is_array()) {
        for (auto& item : value) {
            item = comparable(item);
        }
        std::sort(value.begin(), value.end(), [](const json& a, const json& b) {
            return a.is_object() && b.is_object() ? a.value("id", "") < b.value("id", "") : a < b;
        });
    }
    return value;
}

struct Step {
    bool manager;
    json body;
};

TEST(PushParts, APushInPartsAnswersAndStoresWhatItWouldWhole) {
    initCrypto();
    const std::vector<Step> steps = {
        // A product with its entry: it starts at 0 and holds the entry's units.
        {true,
         {{"data",
           {{"produits", {productWithStock("p1", "Riz", 10)}},
            {"mouvements_stock", {movementRow("e1", "p1", "ENTREE", 10)}}}}}},
        // A second "Riz" folds onto the first: its entry, its sale line and its movement
        // follow it, even in a later part; a new sale's lines are of a new sale in every part;
        // a row pushed twice is acknowledged once.
        {true,
         {{"change_log", true},
          {"data",
           {{"produits", {productWithStock("p2", "Riz", 5), productWithStock("p3", "Pois", 7)}},
            {"mouvements_stock",
             {movementRow("e2", "p2", "ENTREE", 5), movementRow("e3", "p3", "ENTREE", 7),
              movementRow("s1", "p3", "SORTIE", 2), movementRow("s2", "p2", "SORTIE", 2)}},
            {"ventes", {saleRow("v1")}},
            {"vente_details", {saleLineRow("l1", "v1", "p2"), saleLineRow("l2", "v1", "p3")}},
            {"vente_paiements", {paymentRow("pay1", "v1", 250.0)}},
            {"clients",
             {json{{"id", "c1"}, {"nom", "Jean"}, {"telephone", nullptr}},
              json{{"id", "c1"}, {"nom", "Jean"}, {"telephone", nullptr}}}}}}}},
        // A cashier: a new sale with a negative line is hers to make; a negative line on a
        // stored sale comes back as the stored sale; a price she may not change is kept; a
        // time from the future is replaced; a refunded new sale is refused.
        {false,
         {{"data",
           {{"produits",
             {withField(withField(productWithStock("p1", "Riz", 9), "prix_vente", 1.0),
                        "updated_at", "2030-01-01T00:00:00.000")}},
            {"mouvements_stock", {movementRow("s3", "p1", "SORTIE", 1)}},
            {"ventes", {saleRow("v2"), withField(saleRow("v3"), "refund_status", "REFUNDED")}},
            {"vente_details",
             {withField(saleLineRow("l3", "v2", "p1"), "quantite", -1),
              withField(saleLineRow("l4", "v1", "p1"), "quantite", -1)}},
            {"vente_paiements", {paymentRow("pay2", "v2", 250.0)}}}}}},
    };
    TempDir whole;
    TempDir parted;
    Service once(whole.path(), 1000);
    Service inParts(parted.path(), 1);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const json expected = comparable(once.push(steps[i].manager, steps[i].body));
        EXPECT_EQ(comparable(inParts.push(steps[i].manager, steps[i].body)), expected)
            << "push " << i;
        EXPECT_EQ(comparable(inParts.pulled()), comparable(once.pulled())) << "after push " << i;
    }
    // What the rules say, so that both cannot be wrong together.
    const json stored = once.pulled().at("data");
    std::map<std::string, json> products;
    for (const auto& p : stored.at("produits")) {
        products[p.at("id")] = p;
    }
    EXPECT_EQ(products.count("p2"), 0u);
    EXPECT_EQ(products.at("p1").at("quantite_stock"), 10 + 5 - 2 - 1);
    // Counted 7 by its device with its entry of 7 and exit of 2: it started at 2.
    EXPECT_EQ(products.at("p3").at("quantite_stock"), 7);
    EXPECT_EQ(idsOf(json{{"data", stored}}, "vente_details"),
              (std::vector<std::string>{"l1", "l2", "l3"}));
}

std::string initService(const std::string& data) {
    const std::string command = "ZIVORA_ADMIN_PASSWORD=mot-de-passe-admin '" +
                                std::string(ZIVORA_SERVER_BINARY) + "' init --data '" + data +
                                "' --company Boutique --admin admin 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[512];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    return pipe != nullptr && ::pclose(pipe) == 0 ? "mot-de-passe-admin" : out;
}

// The real program killed with SIGKILL while it applies one big push part by part; the
// device pushes the same rows again (none was acknowledged) and everything converges: each
// sale once with its lines and payment, and the product's stock as its movements say.
TEST(PushParts, APushKilledBetweenPartsConvergesWhenPushedAgain) {
    initCrypto();
    TempDir dir;
    const std::string data = dir.path().string();
    ASSERT_EQ(initService(data), "mot-de-passe-admin");
    constexpr int kSales = 1500;
    constexpr int kStart = 100000;
    json sales = json::array();
    json lines = json::array();
    json payments = json::array();
    json movements = json::array({movementRow("e0", "p1", "ENTREE", kStart)});
    for (int n = 0; n < kSales; ++n) {
        const std::string id = "v" + std::to_string(n);
        sales.push_back(saleRow(id));
        lines.push_back(saleLineRow(id + "-l1", id, "p1"));
        lines.push_back(saleLineRow(id + "-l2", id, "p1"));
        payments.push_back(paymentRow(id + "-pay", id, 250.0));
        movements.push_back(movementRow(id + "-m", "p1", "SORTIE", 4));
    }
    const int counted = kStart - 4 * kSales;
    const std::string body = json{
        {"device_id", "desktop"},
        {"change_log", true},
        {"data",
         {{"produits", {productWithStock("p1", "Riz", counted)}},
          {"mouvements_stock", movements},
          {"ventes", sales},
          {"vente_details", lines},
          {"vente_paiements",
           payments}}}}.dump();

    std::string token;
    {
        RunningService service(data);
        const auto login = httpRequest(
            service.port(), "POST", "/api/v1/auth/login", {{"Content-Type", "application/json"}},
            json{{"email", "admin"}, {"password", "mot-de-passe-admin"}}.dump());
        ASSERT_EQ(login.status, 200) << login.body;
        token = login.json().at("token");
    }
    const std::map<std::string, std::string> headers = {{"Content-Type", "application/json"},
                                                        {"Authorization", "Bearer " + token}};
    // Killed at several points of the push, the last time well into it.
    for (const int delayMs : {150, 600, 1500}) {
        RunningService service(data);
        std::thread killer([delayMs, pid = service.pid()] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            ::kill(pid, SIGKILL);
        });
        try {
            httpRequest(service.port(), "POST", "/api/v1/sync/push", headers, body, true);
        } catch (const std::exception&) {
            // Killed before answering: nothing acknowledged, everything still pending.
        }
        killer.join();
        service.kill();
    }

    RunningService last(data);
    const auto reply = httpRequest(last.port(), "POST", "/api/v1/sync/push", headers, body, true);
    ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 500);
    const json answer = reply.json();
    EXPECT_EQ(answer.at("rejected"), json::object());
    EXPECT_EQ(answer.at("synced_ids").at("ventes").size(), static_cast<std::size_t>(kSales));
    EXPECT_EQ(answer.at("synced_ids").at("vente_details").size(),
              static_cast<std::size_t>(2 * kSales));
    EXPECT_EQ(answer.at("synced_ids").at("mouvements_stock").size(),
              static_cast<std::size_t>(kSales + 1));

    const auto full = httpRequest(last.port(), "GET", "/api/v1/sync/pull",
                                  {{"Authorization", "Bearer " + token}});
    ASSERT_EQ(full.status, 200);
    const json pulled = full.json();
    std::map<std::string, int> linesOf;
    for (const auto& row : pulled.at("data").at("vente_details")) {
        ++linesOf[row.at("vente_id")];
    }
    EXPECT_EQ(pulled.at("data").at("ventes").size(), static_cast<std::size_t>(kSales));
    EXPECT_EQ(pulled.at("data").at("vente_paiements").size(), static_cast<std::size_t>(kSales));
    for (int n = 0; n < kSales; ++n) {
        EXPECT_EQ(linesOf["v" + std::to_string(n)], 2) << n;
    }
    ASSERT_EQ(pulled.at("data").at("produits").size(), 1u);
    EXPECT_EQ(pulled.at("data").at("produits")[0].at("quantite_stock"), counted);
    last.kill();

    SQLite::Database db(SqliteStore::fileIn(data), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

}  // namespace
}  // namespace zivora::server::testing
