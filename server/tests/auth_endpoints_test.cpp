/*
 * Tests the service's authentication endpoints over HTTP through the ServiceTest fixture, and
 * tests LoginRateLimiter directly with injected times. Before each test the fixture adds one
 * company and one admin user and keeps their ids to compare with replies. The helpers postJson,
 * get, post, push and pull send requests, carrying a token where one is given. The tests cover the
 * login reply and access-state report, logout revocation, how identifiers are read, refused logins
 * and their codes, inactive users and blocked companies, rate limiting for sequential and parallel
 * attempts, digest-only token storage and announcements. restart brings the service back with
 * tighter rate limits when a test needs them.
 */
#include "service_fixture.h"

#include "server_time.h"

#include <atomic>
#include <thread>

namespace zivora::server::testing {
namespace {

// Ids from addCompany and addUser, checked against the user object in replies.
class AuthEndpoints : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        m_company = addCompany("Boutique Soleil");
        m_user = addUser(m_company, "marie@soleil.ht", "bon-mot-de-passe", "admin", "Marie Joseph");
    }
    std::int64_t m_company = 0;
    std::int64_t m_user = 0;
};

TEST_F(AuthEndpoints, LoginAnswersTokenAndUserThenAccessStateThenLogoutRevokes) {
    // The same identifier is sent under all four accepted keys at once, and the login still
    // succeeds.
    const auto reply = postJson("/api/v1/auth/login", json{{"email", "marie@soleil.ht"},
                                                           {"username", "marie@soleil.ht"},
                                                           {"pseudo", "marie@soleil.ht"},
                                                           {"login", "marie@soleil.ht"},
                                                           {"password", "bon-mot-de-passe"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.headers.at("content-type"), "application/json");
    const auto body = reply.json();
    EXPECT_EQ(body.at("ok"), true);
    const std::string token = body.at("token");
    // Each token is 64 characters long.
    EXPECT_EQ(token.size(), 64u);
    const auto& user = body.at("user");
    EXPECT_EQ(user.at("id"), m_user);
    EXPECT_EQ(user.at("company_id"), m_company);
    EXPECT_EQ(user.at("company_name"), "Boutique Soleil");
    EXPECT_EQ(user.at("name"), "Marie Joseph");
    EXPECT_EQ(user.at("role"), "admin");

    const auto state = get("/api/v1/auth/access-state", token);
    ASSERT_EQ(state.status, 200);
    const auto s = state.json();
    EXPECT_EQ(s.at("ok"), true);
    EXPECT_EQ(s.at("blocked"), false);
    EXPECT_EQ(s.at("company_is_active"), true);
    EXPECT_EQ(s.at("user_is_active"), true);
    // An account with no block reports an empty message and an empty code.
    EXPECT_EQ(s.at("message"), "");
    EXPECT_EQ(s.at("code"), "");
    EXPECT_EQ(s.at("user").at("company_name"), "Boutique Soleil");

    // The logout request carries no body and no content type.
    const auto out = post("/api/v1/auth/logout", token);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.json().at("ok"), true);

    // After logout, the token gets 401 with a non-empty message on every protected endpoint. Push
    // and a second logout are refused with 401 as well.
    for (const auto& target :
         {"/api/v1/auth/access-state", "/api/v1/sync/pull", "/api/v1/announcements"}) {
        const auto after = get(target, token);
        EXPECT_EQ(after.status, 401) << target;
        EXPECT_EQ(after.json().at("ok"), false);
        EXPECT_FALSE(after.json().at("message").get<std::string>().empty());
    }
    EXPECT_EQ(push(token, json::object()).status, 401);
    EXPECT_EQ(post("/api/v1/auth/logout", token).status, 401);
}

// Surrounding spaces and a tab are trimmed and case is ignored, for each of the four keys.
TEST_F(AuthEndpoints, IdentifierIsReadUnderAnyOfTheFourKeysTrimmedAndCaseBlind) {
    for (const char* key : {"email", "username", "pseudo", "login"}) {
        const auto reply = postJson("/api/v1/auth/login", json{{key, "  Marie@Soleil.HT \t"},
                                                               {"password", "bon-mot-de-passe"}});
        EXPECT_EQ(reply.status, 200) << key << ": " << reply.body;
        EXPECT_EQ(reply.json().at("ok"), true) << key;
    }
    // Each login opens its own session.
    const std::string a = loginToken("marie@soleil.ht", "bon-mot-de-passe");
    // Two logins give two tokens, and revoking one leaves the other valid.
    const std::string b = loginToken("marie@soleil.ht", "bon-mot-de-passe");
    EXPECT_NE(a, b);
    post("/api/v1/auth/logout", a);
    EXPECT_EQ(get("/api/v1/auth/access-state", a).status, 401);
    EXPECT_EQ(get("/api/v1/auth/access-state", b).status, 200);
}

TEST_F(AuthEndpoints, RefusedLoginsSayWhyInTheEnvelope) {
    struct Case {
        json body;
        int status;
        const char* code;
    };
    // Wrong password, a password with a leading space and an unknown login all give 401
    // INVALID_CREDENTIALS. A missing password, a blank identifier or a non-string identifier give
    // 400 MISSING_CREDENTIALS. Unlike the identifier, the password is never trimmed.
    const Case cases[] = {
        {json{{"email", "marie@soleil.ht"}, {"password", "mauvais"}}, 401, "INVALID_CREDENTIALS"},
        // The password is taken exactly as typed.
        {json{{"email", "marie@soleil.ht"}, {"password", " bon-mot-de-passe"}}, 401,
         "INVALID_CREDENTIALS"},
        {json{{"email", "personne@soleil.ht"}, {"password", "bon-mot-de-passe"}}, 401,
         "INVALID_CREDENTIALS"},
        {json{{"email", "marie@soleil.ht"}}, 400, "MISSING_CREDENTIALS"},
        {json{{"email", "   "}, {"password", "x"}}, 400, "MISSING_CREDENTIALS"},
        {json{{"email", 12}, {"password", "x"}}, 400, "MISSING_CREDENTIALS"},
    };
    for (const auto& c : cases) {
        const auto reply = postJson("/api/v1/auth/login", c.body);
        EXPECT_EQ(reply.status, c.status) << c.body.dump();
        const auto body = reply.json();
        EXPECT_EQ(body.at("ok"), false);
        EXPECT_EQ(body.at("code"), c.code) << c.body.dump();
        // A refused login never carries a token.
        EXPECT_FALSE(body.contains("token"));
    }
    // Unknown login and wrong password read the same, so logins cannot be probed.
    const auto wrong =
        postJson("/api/v1/auth/login", json{{"email", "marie@soleil.ht"}, {"password", "x"}});
    const auto unknown =
        postJson("/api/v1/auth/login", json{{"email", "nul@part.ht"}, {"password", "x"}});
    // The messages must match, so a reply never reveals whether a login exists.
    EXPECT_EQ(wrong.json().at("message"), unknown.json().at("message"));
}

// Disabling the user stops new logins with 403 USER_INACTIVE. An open token still reads
// access-state (ok, blocked) but gets 403 everywhere else.
TEST_F(AuthEndpoints, InactiveUserIsRefusedAtLoginAndBlockedOnOpenSessions) {
    const std::string token = loginToken("marie@soleil.ht", "bon-mot-de-passe");
    store().setUserActive(m_user, false);

    const auto login = postJson(
        "/api/v1/auth/login", json{{"email", "marie@soleil.ht"}, {"password", "bon-mot-de-passe"}});
    EXPECT_EQ(login.status, 403);
    EXPECT_EQ(login.json().at("code"), "USER_INACTIVE");
    EXPECT_FALSE(login.json().contains("token"));

    const auto state = get("/api/v1/auth/access-state", token).json();
    EXPECT_EQ(state.at("ok"), true);
    EXPECT_EQ(state.at("blocked"), true);
    EXPECT_EQ(state.at("user_is_active"), false);
    EXPECT_EQ(state.at("company_is_active"), true);
    EXPECT_EQ(state.at("code"), "USER_INACTIVE");

    EXPECT_EQ(push(token, json::object()).status, 403);
    EXPECT_EQ(pull(token).status, 403);
    const auto news = get("/api/v1/announcements", token);
    EXPECT_EQ(news.status, 403);
    EXPECT_EQ(news.json().at("code"), "USER_INACTIVE");

    // Disabling ended that session for good: after re-enabling, only a new login works.
    store().setUserActive(m_user, true);
    // After re-enabling, the old token gets 401, not 200: disabling revoked the session rather
    // than only suspending it.
    EXPECT_EQ(get("/api/v1/announcements", token).status, 401);
    EXPECT_EQ(pull(token).status, 401);
    const std::string again = loginToken("marie@soleil.ht", "bon-mot-de-passe");
    EXPECT_EQ(pull(again).status, 200);
}

TEST_F(AuthEndpoints, FailedLoginsAreLimitedPerIdentifierAndPerAddress) {
    // From the counts below: 3 failures per identifier, 5 per address, in a 600-second window. The
    // 429 refusal counts nothing, and jean's success takes its own attempt back, so the address
    // holds marie's 3 failures plus jean's and quelquun's, 5 in all, and the next attempt is
    // refused even with the right password.
    restart(RateLimits{3, 5, std::chrono::seconds(600)});
    addUser(m_company, "jean", "autre-mot-de-passe", "cashier");
    const auto attempt = [this](const std::string& login, const std::string& password) {
        return postJson("/api/v1/auth/login", json{{"login", login}, {"password", password}});
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(attempt("marie@soleil.ht", "faux").status, 401);
    }
    // The identifier is now locked, even with the right password, and in another case.
    const auto locked = attempt("MARIE@soleil.ht", "bon-mot-de-passe");
    EXPECT_EQ(locked.status, 429);
    EXPECT_EQ(locked.json().at("ok"), false);
    EXPECT_EQ(locked.json().at("code"), "TOO_MANY_ATTEMPTS");
    EXPECT_GT(std::stoi(locked.headers.at("retry-after")), 0);

    // Another identifier from the same address still gets through...
    EXPECT_EQ(attempt("jean", "autre-mot-de-passe").status, 200);
    // ...until the address has failed too often in total.
    EXPECT_EQ(attempt("jean", "faux").status, 401);
    EXPECT_EQ(attempt("quelquun", "faux").status, 401);
    EXPECT_EQ(attempt("jean", "autre-mot-de-passe").status, 429);
}

// Parallel attempts cannot slip in between the check and the count: the limit is the
// number of password checks, whatever arrives at once.
TEST_F(AuthEndpoints, ParallelWrongPasswordsGetNoMoreChecksThanTheLimit) {
    // 5 checks per identifier; the address limit of 1000 stays out of the way.
    restart(RateLimits{5, 1000, std::chrono::seconds(600)});
    // A slower hash widens the gap a racing check would need.
    User slow;
    slow.companyId = m_company;
    slow.login = "lent";
    slow.name = "Lent";
    slow.role = "cashier";
    // This user is written straight into the store with a slower hash than the other users get.
    slow.passwordHash = hashPassword("le-bon", HashCost{3, 16u * 1024 * 1024});
    store().createUser(slow);

    std::vector<std::thread> attempts;
    std::atomic<int> checked{0};
    std::atomic<int> limited{0};
    // Twelve wrong attempts at once: exactly 5 reach the password check (401) and the other 7 get
    // 429, so no other status can appear.
    for (int i = 0; i < 12; ++i) {
        attempts.emplace_back([&] {
            const auto reply =
                postJson("/api/v1/auth/login", json{{"login", "lent"}, {"password", "faux"}});
            if (reply.status == 401) {
                ++checked;
            } else if (reply.status == 429) {
                ++limited;
            }
        });
    }
    for (auto& t : attempts) {
        t.join();
    }
    EXPECT_EQ(checked, 5);
    EXPECT_EQ(limited, 7);
    // A right password after the limit waits too; before it, it would have counted nothing.
    EXPECT_EQ(
        postJson("/api/v1/auth/login", json{{"login", "lent"}, {"password", "le-bon"}}).status,
        429);
}

// Times are passed in explicitly, so the limiter is tested without waiting; t0 is an hour past the
// clock's zero point.
TEST(LoginRateLimiterTest, AnAdmittedAttemptCountsAtOnceAndASuccessTakesItBack) {
    LoginRateLimiter limiter(RateLimits{2, 3, std::chrono::seconds(60)});
    const auto t0 = LoginRateLimiter::Clock::time_point{} + std::chrono::hours(1);
    // beginAttempt returns 0 when it admits an attempt and counts it at once; a positive return is
    // a refusal. The third call fails because two attempts in flight already fill the identifier
    // limit of 2.
    EXPECT_EQ(limiter.beginAttempt("a", "ip", t0), 0);
    EXPECT_EQ(limiter.beginAttempt("a", "ip", t0), 0);
    EXPECT_GT(limiter.beginAttempt("a", "ip", t0), 0);  // two in flight fill the identifier
    // The success clears identifier a and takes one attempt off the address: 2 becomes 1. Then a
    // brings it to 2, b to 3, and c meets the address limit of 3.
    limiter.attemptSucceeded("a", "ip", t0);
    // The success forgives the identifier and takes its own attempt off the address.
    EXPECT_EQ(limiter.beginAttempt("a", "ip", t0), 0);
    EXPECT_EQ(limiter.beginAttempt("b", "ip", t0), 0);
    EXPECT_GT(limiter.beginAttempt("c", "ip", t0), 0);  // the address has 3 failures now
}

// With a 60-second window: failures at 0 and 10 block a at 11. At 61 the first has left the
// window, leaving one, so a is free. A new failure at 62 makes two within the window at 63.
// recordSuccess clears only the identifier; the address has 3 of its 100.
TEST(LoginRateLimiterTest, WindowSlidesAndSuccessForgivesTheIdentifier) {
    LoginRateLimiter limiter(RateLimits{2, 100, std::chrono::seconds(60)});
    const auto t0 = LoginRateLimiter::Clock::time_point{} + std::chrono::hours(1);
    limiter.recordFailure("a", "ip", t0);
    limiter.recordFailure("a", "ip", t0 + std::chrono::seconds(10));
    EXPECT_GT(limiter.retryAfter("a", "ip", t0 + std::chrono::seconds(11)), 0);
    EXPECT_EQ(limiter.retryAfter("a", "ip", t0 + std::chrono::seconds(61)), 0);
    limiter.recordFailure("a", "ip", t0 + std::chrono::seconds(62));
    EXPECT_GT(limiter.retryAfter("a", "ip", t0 + std::chrono::seconds(63)), 0);
    limiter.recordSuccess("a");
    EXPECT_EQ(limiter.retryAfter("a", "ip", t0 + std::chrono::seconds(63)), 0);
}

// A blocked company keeps its sessions: push and pull get 403 with its own message and code, and
// login still works.
TEST_F(AuthEndpoints, BlockedCompanyLogsInButGets403OnPushAndPullWithMessageAndCode) {
    const std::string token = loginToken("marie@soleil.ht", "bon-mot-de-passe");
    store().setCompanyBlocked(m_company, true, "Abonnement expiré.", "SUBSCRIPTION_EXPIRED");

    for (const auto& reply :
         {push(token, json{{"produits", json::array({productRow("p1", "Riz")})}}), pull(token)}) {
        EXPECT_EQ(reply.status, 403);
        const auto body = reply.json();
        EXPECT_EQ(body.at("ok"), false);
        EXPECT_EQ(body.at("message"), "Abonnement expiré.");
        EXPECT_EQ(body.at("code"), "SUBSCRIPTION_EXPIRED");
    }
    const auto state = get("/api/v1/auth/access-state", token).json();
    EXPECT_EQ(state.at("blocked"), true);
    EXPECT_EQ(state.at("company_is_active"), false);
    EXPECT_EQ(state.at("message"), "Abonnement expiré.");
    EXPECT_EQ(state.at("code"), "SUBSCRIPTION_EXPIRED");
    // Logging in still works, so the application can show why it is blocked.
    EXPECT_FALSE(loginToken("marie@soleil.ht", "bon-mot-de-passe").empty());

    // Without a message of its own the block still explains itself.
    store().setCompanyBlocked(m_company, true, "", "");
    // A block with empty message and code is answered with the default message and
    // COMPANY_BLOCKED.
    const auto bare = pull(token).json();
    EXPECT_EQ(bare.at("message"), "Entreprise suspendue.");
    EXPECT_EQ(bare.at("code"), "COMPANY_BLOCKED");

    // The same token pulls again once unblocked, unlike a disabled user's token.
    store().setCompanyBlocked(m_company, false, "", "");
    EXPECT_EQ(pull(token).status, 200);
    EXPECT_EQ(get("/api/v1/auth/access-state", token).json().at("blocked"), false);
}

TEST_F(AuthEndpoints, OnlyTheTokensDigestIsStored) {
    const std::string token = loginToken("marie@soleil.ht", "bon-mot-de-passe");
    // Revoking an unknown value must leave the real session in place.
    store().revokeToken("not-a-digest");
    // The session is found by the token's digest and not by the raw token.
    EXPECT_TRUE(store().findSession(tokenDigest(token)).has_value());
    EXPECT_FALSE(store().findSession(token).has_value());
    // A malformed bearer header is refused like an unknown token.
    for (const std::string& header :
         std::vector<std::string>{"Bearer", "Basic " + token, "Bearer " + token.substr(1), token}) {
        // A scheme with no token, a wrong scheme, a truncated token and a token with no scheme are
        // each answered 401.
        const auto reply =
            httpRequest(port(), "GET", "/api/v1/auth/access-state", {{"Authorization", header}});
        EXPECT_EQ(reply.status, 401) << header;
    }
}

// Marie sees the shared announcement and her company's, never the other company's, with her
// company's newer one first.
TEST_F(AuthEndpoints, AnnouncementsAreSharedOrPerCompanyNewestFirst) {
    const auto other = addCompany("Autre");
    addUser(other, "paul", "mot-de-passe-paul");
    store().addAnnouncement(
        {0, std::nullopt, "Nouvelle version", "La 1.1 est là.", "2026-12-01T10:00:00.000Z"});
    // Ids passed as 0 are assigned by the store; the reply must show a positive id.
    store().addAnnouncement({0, m_company, "Pour Soleil", "Votre facture.", ""});
    store().addAnnouncement({0, other, "Pour Autre", "Rien.", ""});

    const auto list =
        get("/api/v1/announcements", loginToken("marie@soleil.ht", "bon-mot-de-passe")).json();
    ASSERT_EQ(list.at("announcements").size(), 2u);
    EXPECT_EQ(list["announcements"][0].at("title"), "Pour Soleil");
    EXPECT_EQ(list["announcements"][1].at("title"), "Nouvelle version");
    EXPECT_EQ(list["announcements"][1].at("body"), "La 1.1 est là.");
    EXPECT_EQ(list["announcements"][1].at("published_at"), "2026-12-01T10:00:00.000Z");
    EXPECT_GT(list["announcements"][1].at("id").get<int>(), 0);
    EXPECT_TRUE(parseIsoTime(list["announcements"][0].at("published_at")).has_value());

    // A text typed in Latin-1 at the command line still gives a readable answer.
    store().addAnnouncement({0, std::nullopt, "Fermeture \xe9t\xe9", "Lundi.", ""});
    const auto latin = get("/api/v1/announcements", loginToken("paul", "mot-de-passe-paul"));
    // The answer must still be 200, with the title's bytes coming back in the replaced form
    // spelled out below.
    ASSERT_EQ(latin.status, 200);
    EXPECT_EQ(latin.json()["announcements"][0].at("title"), "Fermeture \xef\xbf\xbdt\xef\xbf\xbd");
}

}  // namespace
}  // namespace zivora::server::testing
