// Devices write local times without a zone. A device that sends its current local time with
// its push has its rows read against it, so the latest edit in the shop's own time wins in
// any zone, and a device clock a few minutes off does not beat a later edit.
#include "service_fixture.h"

#include "credentials.h"
#include "pg_store.h"
#include "pg_test_server.h"
#include "row_rules.h"
#include "server_time.h"

namespace zivora::server::testing {
namespace {

class ShopClocks : public ServiceTest {
protected:
    Reply pushAt(const std::string& token, const json& data, const std::string& deviceTime) {
        json body{{"device_id", "desktop"}, {"data", data}};
        if (!deviceTime.empty()) {
            body["device_time"] = deviceTime;
        }
        return postJson("/api/v1/sync/push", body, token);
    }
};

// The same on either store, in-process: the stored times are read back from it.
class ShopClocksOnEachStore : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        initCrypto();
        if (GetParam() == "postgresql") {
            m_store = std::make_unique<PgStore>(PgTestServer::newDatabase());
        } else {
            m_store = std::make_unique<SqliteStore>(SqliteStore::fileIn(m_dir.path().string()));
        }
        ApiOptions options;
        options.hashCost = HashCost::minimum();
        options.log = [](const std::string&) {};
        m_api = std::make_unique<ServiceApi>(*m_store, options);
    }

    // A company of its own with a manager; answers the manager's token.
    std::string newShop(const std::string& name) {
        User u;
        u.companyId = m_store->createCompany(name);
        u.login = name;
        u.name = name;
        u.role = "admin";
        u.passwordHash = hashPassword("mot-de-passe", HashCost::minimum());
        const auto id = m_store->createUser(u);
        std::string token = newToken();
        m_store->addToken(tokenDigest(token), id);
        return token;
    }

    json pushAt(const std::string& token, const json& data, const std::string& deviceTime) {
        return answer("POST", "/api/v1/sync/push", token,
                      json{{"device_id", "desktop"}, {"data", data}, {"device_time", deviceTime}});
    }
    json pull(const std::string& token) { return answer("GET", "/api/v1/sync/pull", token, {}); }

private:
    json answer(const std::string& method, const std::string& path, const std::string& token,
                const json& body) {
        HttpRequest r;
        r.method = method;
        r.path = path;
        r.headers["content-type"] = "application/json";
        r.headers["authorization"] = "Bearer " + token;
        r.body = body.is_null() ? std::string() : body.dump();
        r.remoteAddress = "127.0.0.1";
        const HttpResponse reply = m_api->handle(r);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return json::parse(reply.body);
    }

    TempDir m_dir;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<ServiceApi> m_api;
};

INSTANTIATE_TEST_SUITE_P(Engines, ShopClocksOnEachStore, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

json priced(const std::string& name, double price, const std::string& updatedAt) {
    json p = productRow("p1", name, price, updatedAt);
    return p;
}

double storedPrice(const json& pullAnswer, const std::string& id = "p1") {
    for (const auto& row : pullAnswer.at("data").at("produits")) {
        if (row.at("id") == id) {
            return row.at("prix_vente").get<double>();
        }
    }
    ADD_FAILURE() << "no product " << id;
    return 0;
}

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kMinute = 60'000;

// Shops a quarter or half an hour off a whole hour exist (Nepal, Newfoundland, India).
struct Zone {
    const char* name;
    std::int64_t offset;
};
constexpr Zone kZones[] = {{"UTC-5", -5 * kHour},
                           {"UTC", 0},
                           {"UTC+3", 3 * kHour},
                           {"UTC+5:45", 5 * kHour + 45 * kMinute},
                           {"UTC+5:30", 5 * kHour + 30 * kMinute},
                           {"UTC-3:30", -(3 * kHour + 30 * kMinute)}};
// A till's clock a few minutes off the shop's, either way.
constexpr std::int64_t kClockErrors[] = {0, 4 * kMinute, -6 * kMinute};

TEST_P(ShopClocksOnEachStore, TheLatestEditInTheShopsOwnTimeWinsInAnyZone) {
    int shop = 0;
    for (const Zone& zone : kZones) {
        for (const std::int64_t error : kClockErrors) {
            SCOPED_TRACE(std::string(zone.name) + ", till clock off by " +
                         std::to_string(error / kMinute) + " min");
            const std::string token = newShop("z" + std::to_string(++shop));
            // What the clock of a till off by `off` shows, `shift` from the shop's present.
            const auto shown = [&](std::int64_t off, std::int64_t shift) {
                return localTimeText(currentTimeMs() + zone.offset + off + shift);
            };

            // A row an hour ahead of the till's clock (a slip, then put right): the service
            // keeps the shop's present, not its own UTC time...
            const json answer = pushAt(
                token, {{"produits", {priced("Riz", 100, shown(error, kHour))}}}, shown(error, 0));
            const std::string kept =
                answer.at("stale_data").at("produits").at(0).at("updated_at").get<std::string>();
            EXPECT_LT(std::llabs(*parseIsoTime(kept) - (currentTimeMs() + zone.offset)), kMinute)
                << kept;
            // ...so the next edit a minute later, in the shop's time, is stored.
            pushAt(token, {{"produits", {priced("Riz", 110, shown(0, kMinute))}}}, shown(0, 0));
            EXPECT_EQ(storedPrice(pull(token)), 110);

            // The off till edits, then a till on time a minute after it: the later wins
            // (a fast clock does not beat it)...
            const auto corn = [](double price, const std::string& at) {
                return json{{"produits", {productRow("p2", "Maïs", price, at)}}};
            };
            pushAt(token, corn(120, shown(error, -5 * kMinute)), shown(error, 0));
            pushAt(token, corn(130, shown(0, -4 * kMinute)), shown(0, 0));
            EXPECT_EQ(storedPrice(pull(token), "p2"), 130);
            // ...and the other way round (a slow clock's later edit is not taken as older).
            pushAt(token, corn(140, shown(0, -3 * kMinute)), shown(0, 0));
            pushAt(token, corn(150, shown(error, -2 * kMinute)), shown(error, 0));
            EXPECT_EQ(storedPrice(pull(token), "p2"), 150);
        }
    }
}

// The zone is the device's offset rounded to a quarter of an hour; the rest is its clock's
// error, taken off its times.
TEST(ShopClock, ZonesOffAWholeHourAndAClockAFewMinutesWrong) {
    const std::int64_t service = *parseIsoTime("2026-12-14T12:00:00.000");
    for (const Zone& zone : kZones) {
        for (const std::int64_t error : {std::int64_t{0}, 4 * kMinute, -6 * kMinute, 7 * kMinute,
                                         -7 * kMinute, std::int64_t{400}}) {
            SCOPED_TRACE(std::string(zone.name) + " " + std::to_string(error) + " ms");
            const ShopClock clock = deviceClock(service, service + zone.offset + error);
            EXPECT_EQ(clock.nowMs, service + zone.offset);
            // Under a second is a request in flight, not a clock to correct.
            EXPECT_EQ(clock.shiftMs, std::llabs(error) > 1000 ? error : 0);
        }
    }
    // A day off is no clock: the service's own is used.
    EXPECT_EQ(deviceClock(service, service + 25 * kHour).nowMs, service);
    EXPECT_EQ(deviceClock(service, service - 25 * kHour).nowMs, service);
}

// A device that does not send its time is read against the service's clock, as before.
TEST_F(ShopClocks, ADeviceWithoutItsTimeIsReadAsBefore) {
    const auto company = addCompany("Ancienne");
    addUser(company, "ancienne", "mot-de-passe", "admin");
    const std::string token = loginToken("ancienne", "mot-de-passe");
    const std::string now = localTimeText(currentTimeMs());
    auto answer = pushAt(token, {{"produits", {priced("Riz", 100, now)}}}, "").json();
    EXPECT_EQ(answer.at("stale_data"), json::object());
    const std::string ahead = localTimeText(currentTimeMs() + 3'600'000);
    answer = pushAt(token, {{"produits", {priced("Riz", 110, ahead)}}}, "").json();
    const std::string kept =
        answer.at("stale_data").at("produits").at(0).at("updated_at").get<std::string>();
    EXPECT_LT(*parseIsoTime(kept), *parseIsoTime(ahead));
    EXPECT_EQ(storedPrice(pull(token).json()), 110);
}

}  // namespace
}  // namespace zivora::server::testing
