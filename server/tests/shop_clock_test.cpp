// Devices write local times without a zone. A device that sends its current local time with
// its push has its rows read against it, so the latest edit in the shop's own time wins in
// any zone, and a device clock a few minutes off does not beat a later edit.
#include "service_fixture.h"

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

json priced(const std::string& name, double price, const std::string& updatedAt) {
    json p = productRow("p1", name, price, updatedAt);
    return p;
}

double storedPrice(const json& pullAnswer) {
    return pullAnswer.at("data").at("produits").at(0).at("prix_vente").get<double>();
}

TEST_F(ShopClocks, TheLatestEditInTheShopsOwnTimeWinsInAnyZone) {
    constexpr std::int64_t kHour = 3'600'000;
    constexpr std::int64_t kMinute = 60'000;
    int shop = 0;
    for (const std::int64_t zone : {-5 * kHour, std::int64_t{0}, 3 * kHour}) {
        SCOPED_TRACE("UTC" + std::to_string(zone / kHour));
        const std::string name = "z" + std::to_string(++shop);
        const auto company = addCompany(name);
        addUser(company, name, "mot-de-passe", "admin");
        const std::string token = loginToken(name, "mot-de-passe");
        const auto local = [&](std::int64_t shift) {
            return localTimeText(currentTimeMs() + zone + shift);
        };

        // A till whose row says an hour from now (a slip of its clock, then put right): the
        // service keeps the shop's present, not its own UTC time...
        auto answer =
            pushAt(token, {{"produits", {priced("Riz", 100, local(kHour))}}}, local(0)).json();
        const std::string kept =
            answer.at("stale_data").at("produits").at(0).at("updated_at").get<std::string>();
        EXPECT_LT(std::llabs(*parseIsoTime(kept) - (currentTimeMs() + zone)), kMinute) << kept;
        // ...so the next edit a minute later, in the shop's time, is stored.
        pushAt(token, {{"produits", {priced("Riz", 110, local(kMinute))}}}, local(0));
        EXPECT_EQ(storedPrice(pull(token).json()), 110);

        // A till four minutes ahead edits, then a till on time edits after it: the later wins.
        pushAt(token, {{"produits", {priced("Riz", 120, local(2 * kMinute + 4 * kMinute))}}},
               local(4 * kMinute));
        pushAt(token, {{"produits", {priced("Riz", 130, local(2 * kMinute + 30'000))}}}, local(0));
        EXPECT_EQ(storedPrice(pull(token).json()), 130);
    }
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
