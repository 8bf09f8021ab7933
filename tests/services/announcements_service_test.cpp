/*
 * Tests AnnouncementsService against ServiceFixture's fake HTTP server and the preferences store.
 * With a stored login, fetchAnnouncements sends an authorised JSON GET, keeps the valid items in
 * order and caches them in preferences. When the request or its body fails, or when logged out, it
 * returns the cached list instead, and a damaged cache reads as empty. unreadCount and markAllSeen
 * work from a last-seen id kept in preferences.
 */
#include "services/announcements_service.h"
#include "support/service_fixture.h"

#include <gtest/gtest.h>

using namespace zivora;
using namespace zivora::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kPath = "/api/v1/announcements";

class AnnouncementsServiceTest : public ServiceFixture {
protected:
    AnnouncementsService service() { return AnnouncementsService(prefs(), api); }

    // published_at defaults to JSON null.
    static RowMap item(qint64 id, const char* title, RowMap published = nullptr) {
        return obj({{"id", id}, {"title", title}, {"body", "Texte"}, {"published_at", published}});
    }

    static std::vector<qint64> ids(const std::vector<AppAnnouncementItem>& items) {
        std::vector<qint64> out;
        for (const auto& i : items) out.push_back(i.id);
        return out;
    }

    // Queues a single reply and fetches once, leaving ids 4 and 6 in the cache for the test that
    // follows.
    void cacheTwo() {
        server.enqueue(
            "GET", kPath,
            FakeReply::json(
                200, obj({{"announcements", RowMap::array({item(4, "Quatre"), item(6, "Six")})}})));
        AnnouncementsService s = service();
        ASSERT_EQ(ids(waitTask(s.fetchAnnouncements())), (std::vector<qint64>{4, 6}));
    }
};

TEST_F(AnnouncementsServiceTest, FetchKeepsValidItemsInOrderAndCachesThem) {
    storeLogin(QStringLiteral("tok-ann"));
    // Dropped here: id 0, id −2, an empty title and a non-object entry. Id 5 is kept even though
    // its date does not parse, only without publishedAt.
    RowMap list = RowMap::array({item(9, "Mise à jour", "2025-03-07T10:00:00Z"), item(0, "Zéro"),
                                 item(-2, "Négatif"), item(3, ""), RowMap("pas un objet"),
                                 item(5, "Nouveauté", "pas une date")});
    server.on("GET", kPath, FakeReply::json(200, obj({{"announcements", list}, {"other", 1}})));
    AnnouncementsService s = service();
    const auto items = waitTask(s.fetchAnnouncements());

    ASSERT_EQ(ids(items), (std::vector<qint64>{9, 5}));
    EXPECT_EQ(items[0].title, QStringLiteral("Mise à jour"));
    ASSERT_TRUE(items[0].publishedAt.has_value());
    EXPECT_EQ(items[0].publishedAt->toUTC(), QDateTime(QDate(2025, 3, 7), QTime(10, 0), Qt::UTC));
    EXPECT_FALSE(items[1].publishedAt.has_value());

    // The request carries the stored token as a Bearer header and asks for JSON.
    const RecordedRequest r = server.requestsTo(kPath).at(0);
    EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer tok-ann"));
    EXPECT_EQ(r.header("Accept"), QByteArray("application/json"));

    // The service goes away: the cached list stands in, with the same values.
    server.on("GET", kPath, FakeReply::dropped());
    EXPECT_EQ(waitTask(s.fetchAnnouncements()), items);
}

TEST_F(AnnouncementsServiceTest, EveryFailureFallsBackToTheCachedList) {
    storeLogin();
    cacheTwo();
    // A short inactivity limit makes the silent reply fail fast instead of waiting.
    ServiceClient::setInactivityLimit(150ms);
    // A 503 even with a valid body, HTML, a string id, a non-array list, a dropped connection and
    // no answer at all all count as failures.
    const FakeReply failures[] = {
        FakeReply::json(503, obj({{"announcements", RowMap::array({item(1, "x")})}})),
        FakeReply::raw(200, "text/html", "<html>"),
        FakeReply::json(
            200, obj({{"announcements", RowMap::array({obj({{"id", "7"}, {"title", "t"}})})}})),
        FakeReply::json(200, obj({{"announcements", "non"}})),
        FakeReply::dropped(),
        FakeReply::silent(),
    };
    AnnouncementsService s = service();
    for (const FakeReply& reply : failures) {
        server.enqueue("GET", kPath, reply);
        EXPECT_EQ(ids(waitTask(s.fetchAnnouncements())), (std::vector<qint64>{4, 6}));
    }
}

// The reply has no "ok" field, and the list is still accepted.
TEST_F(AnnouncementsServiceTest, TwentySecondLimitIsUsedAndOkIsNotNeeded) {
    EXPECT_EQ(AnnouncementsService::kRequestLimit, 20s);
    storeLogin();
    server.on("GET", kPath,
              FakeReply::json(200, obj({{"announcements", RowMap::array({item(2, "Deux")})}})));
    AnnouncementsService s = service();
    EXPECT_EQ(ids(waitTask(s.fetchAnnouncements())), (std::vector<qint64>{2}));
}

TEST_F(AnnouncementsServiceTest, AnEmptyAnswerEmptiesTheCache) {
    storeLogin();
    cacheTwo();
    // A successful answer without a list counts as empty and replaces the cache, so the later
    // dropped request returns empty too.
    server.on("GET", kPath, FakeReply::json(200, obj({{"ok", true}})));
    AnnouncementsService s = service();
    EXPECT_TRUE(waitTask(s.fetchAnnouncements()).empty());
    server.on("GET", kPath, FakeReply::dropped());
    EXPECT_TRUE(waitTask(s.fetchAnnouncements()).empty());
}

// The token is removed from both the secret store and preferences, and recorded requests are
// cleared so the check covers only this fetch.
TEST_F(AnnouncementsServiceTest, LoggedOutReadsTheCacheWithoutAnyRequest) {
    storeLogin();
    cacheTwo();
    secrets.token.reset();
    env.preferences().remove(prefkeys::authToken);
    server.clearRequests();
    AnnouncementsService s = service();
    EXPECT_EQ(ids(waitTask(s.fetchAnnouncements())), (std::vector<qint64>{4, 6}));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AnnouncementsServiceTest, UnreadDamagedCacheReadsAsEmpty) {
    AnnouncementsService s = service();
    // Empty text, malformed JSON, an object instead of an array, and an array without a valid item
    // all read as empty.
    for (const char* text : {"", "{pas du json", "{\"id\":3}", "[1, \"x\", {\"id\":\"3\"}]"}) {
        env.preferences().setString(prefkeys::announcementsCacheJson, QString::fromUtf8(text));
        EXPECT_TRUE(waitTask(s.fetchAnnouncements()).empty()) << text;
    }
    // Reading the cache drops id 0 and the non-object, but keeps id 8 despite its empty title and
    // null body.
    env.preferences().setString(
        prefkeys::announcementsCacheJson,
        QStringLiteral(R"([{"id":0,"title":"a"},7,{"id":8,"title":"","body":null}])"));
    EXPECT_EQ(ids(waitTask(s.fetchAnnouncements())), (std::vector<qint64>{8}));
}

TEST_F(AnnouncementsServiceTest, UnreadCountAndMarkAllSeen) {
    AnnouncementsService s = service();
    auto make = [](std::initializer_list<qint64> list) {
        std::vector<AppAnnouncementItem> items;
        for (qint64 id : list) items.push_back({id, QStringLiteral("t"), QString(), std::nullopt});
        return items;
    };
    // With no last-seen id stored, all three count as unread; with 5 stored, only 6 and 9 count.
    EXPECT_EQ(s.unreadCount(make({3, 6, 9})), 3);
    EXPECT_EQ(s.unreadCount({}), 0);
    env.preferences().setInt(prefkeys::announcementsLastSeenId, 5);
    EXPECT_EQ(s.unreadCount(make({3, 6, 9})), 2);
    // The highest id in the given list is stored whatever its order; an empty list stores nothing,
    // and a lower list replaces the stored id.
    s.markAllSeen(make({3, 9, 6}));
    EXPECT_EQ(env.preferences().getInt(prefkeys::announcementsLastSeenId), 9);
    EXPECT_EQ(s.unreadCount(make({3, 6, 9})), 0);
    s.markAllSeen({});
    EXPECT_EQ(env.preferences().getInt(prefkeys::announcementsLastSeenId), 9);
    s.markAllSeen(make({2}));  // lower than before: stored anyway
    EXPECT_EQ(env.preferences().getInt(prefkeys::announcementsLastSeenId), 2);
}

}  // namespace
