/*
 * Drives AuthService against a fake HTTP server, a secret store the test can inspect, and a
 * temporary database and preference file supplied by ServiceFixture. It checks login, logout, the
 * per-company local database, the access-state gate and token storage. Each test queues or
 * registers replies on `server`, builds a service through auth(), runs the service's coroutine
 * tasks to completion with waitTask, and then inspects recorded requests, preferences, `secrets`
 * and table rows. Preferences, the secret store and the database are shared by every AuthService
 * built within one test, so later instances see what earlier ones stored. The last two tests use a
 * plain EnvTest to exercise the file-backed and system secret stores directly.
 */
#include "services/auth_service.h"
#include "core/errors.h"
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/preferences/preferences.h"
#include "services/secret_store.h"
#include "support/service_fixture.h"

#include <QDir>
#include <QFile>

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

using namespace zivora;
using namespace zivora::testing;
using namespace std::chrono_literals;

namespace {

// Endpoint paths the fake server matches; replies queued or registered for them are used only if
// the service requests exactly these paths.
constexpr const char* kLogin = "/api/v1/auth/login";
constexpr const char* kLogout = "/api/v1/auth/logout";
constexpr const char* kAccess = "/api/v1/auth/access-state";

class AuthServiceTest : public ServiceFixture {
protected:
    // Builds a fresh AuthService through the fixture; tests call it again to check what outlives
    // one instance's memory.
    AuthService auth() { return makeAuth(); }

    // JSON body of a successful login: ok true, a token, and a user whose company_id decides
    // whether the local database is kept or wiped. Passing another companyId and token simulates
    // logging into a different company.
    RowMap loginAnswer(qint64 companyId, const char* token = "tok-A") {
        return obj({{"ok", true},
                    {"token", token},
                    {"user", obj({{"id", 3},
                                  {"company_id", companyId},
                                  {"company_name", "Boutique Marie"},
                                  {"name", "Marie"},
                                  {"role", "admin"}})}});
    }

    // Inserts a product straight through SQL, named "P " plus the id, so a test can tell whether a
    // login wiped the local database.
    void insertProduct(const char* id) {
        sql::execute(env.database().database(),
                     "INSERT INTO produits (id, nom, prix_achat, prix_vente, quantite_stock, "
                     "created_at, updated_at) VALUES (?, ?, 10, 15, 3, 'c', 'u')",
                     {RowMap(id), RowMap(std::string("P ") + id)});
    }

    // Number of rows in produits; a drop to 0 after a login means the local data was replaced.
    std::int64_t productCount() {
        return sql::queryOne(env.database().database(), "SELECT COUNT(*) AS n FROM produits")["n"]
            .get<std::int64_t>();
    }
};

// A successful login sends one unauthenticated JSON request and exposes the user fields. The body
// repeats the trimmed identifier under email, username, pseudo and login. The login also persists
// the session.
TEST_F(AuthServiceTest, LoginSendsTrimmedIdentifierUnderFourKeysAndStoresTheSession) {
    server.on("POST", kLogin, FakeReply::json(200, loginAnswer(7)));
    AuthService a = auth();
    // The spaces and tab around the identifier are trimmed, but the password's spaces are kept, as
    // the body check below shows.
    const AuthUser user =
        waitTask(a.login(QStringLiteral("  marie@example.ht \t"), QStringLiteral(" s3cret ")));

    ASSERT_EQ(server.requests().size(), 1u);
    const RecordedRequest& r = server.requests()[0];
    // No token exists yet, so no bearer header may be sent.
    EXPECT_FALSE(r.hasHeader("Authorization"));
    EXPECT_EQ(r.header("Content-Type"), QByteArray("application/json"));
    // Compared byte for byte, so the key order and the absence of spaces in the JSON are part of
    // what is checked.
    EXPECT_EQ(r.body, QByteArray(R"({"email":"marie@example.ht","username":"marie@example.ht",)"
                                 R"("pseudo":"marie@example.ht","login":"marie@example.ht",)"
                                 R"("password":" s3cret "})"));

    EXPECT_EQ(user.companyId, 7);
    EXPECT_EQ(user.companyName, QStringLiteral("Boutique Marie"));
    EXPECT_EQ(user.name, QStringLiteral("Marie"));
    EXPECT_EQ(user.role, QStringLiteral("admin"));

    EXPECT_TRUE(a.isLoggedIn());
    EXPECT_TRUE(prefs::isLoggedIn(prefs()));
    EXPECT_EQ(waitTask(a.getToken()), QStringLiteral("tok-A"));
    EXPECT_EQ(a.getRole(), QStringLiteral("admin"));
    // The service also serves as the RoleProvider the repositories query; reading through that
    // base reference must give the same role.
    RoleProvider& roles = a;  // what the repositories ask
    EXPECT_EQ(roles.getRole(), QStringLiteral("admin"));
    EXPECT_EQ(a.getName(), QStringLiteral("Marie"));
    EXPECT_EQ(a.getCompanyName(), QStringLiteral("Boutique Marie"));
    // Login records the company both as the authenticated company and as the local database's
    // marker, here 7 from loginAnswer(7).
    EXPECT_EQ(prefs().getInt(prefkeys::authCompanyId), 7);
    EXPECT_EQ(prefs().getInt(prefkeys::localSqliteCompanyId), 7);

    // The token itself never lands in the preference file.
    QFile file(prefs().filePath());
    // Reads the raw preference file, so any stored form containing the token text would be caught.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("tok-A"));
}

// A block left locally by an earlier session, with its message and code, is lifted by a successful
// login, giving back the default CompanyAccessState.
TEST_F(AuthServiceTest, LoginClearsAnEarlierLocalBlock) {
    server.on("POST", kLogin, FakeReply::json(200, loginAnswer(7)));
    AuthService a = auth();
    a.setLocalCompanyBlocked(true, QStringLiteral("Impayé"), QStringLiteral("unpaid"));
    waitTask(a.login(QStringLiteral("marie"), QStringLiteral("x")));
    EXPECT_EQ(a.getLocalCompanyAccessState(), CompanyAccessState{});
}

// Each failing reply, whether refused, malformed or lost, must leave the session, token, role and
// company preferences absent. It must also keep the marker at 5, keep lastSyncAt and keep the
// product row.
TEST_F(AuthServiceTest, RefusedOrInvalidLoginsStoreNothing) {
    struct Case {
        const char* label;
        FakeReply reply;
        QString expected;  // errorText; empty: any non-AppException error
    };
    // Cases with text expect an AppException whose text() is "Exception: " plus the server message
    // or a fixed French fallback. An ok of 1 fails like false. A company_id of 0 or a missing one
    // has its own message. A company given as text, a textual user id, a user given as a list, an
    // HTML body or a dropped connection may fail with any other exception.
    const std::vector<Case> cases = {
        {"refused with message",
         FakeReply::json(401, obj({{"ok", false}, {"message", "Mot de passe incorrect."}})),
         QStringLiteral("Exception: Mot de passe incorrect.")},
        {"refused without message", FakeReply::json(401, obj({{"ok", false}})),
         QStringLiteral("Exception: Echec de connexion.")},
        {"numeric message", FakeReply::json(500, obj({{"ok", false}, {"message", 42}})),
         QStringLiteral("Exception: 42")},
        {"ok is 1", FakeReply::json(200, obj({{"ok", 1}, {"token", "t"}})),
         QStringLiteral("Exception: Echec de connexion.")},
        {"empty token",
         FakeReply::json(200,
                         obj({{"ok", true}, {"token", ""}, {"user", obj({{"company_id", 7}})}})),
         QStringLiteral("Exception: Reponse auth invalide.")},
        {"empty user",
         FakeReply::json(200, obj({{"ok", true}, {"token", "t"}, {"user", RowMap::object()}})),
         QStringLiteral("Exception: Reponse auth invalide.")},
        {"no user", FakeReply::json(200, obj({{"ok", true}, {"token", "t"}})),
         QStringLiteral("Exception: Reponse auth invalide.")},
        {"company 0",
         FakeReply::json(200,
                         obj({{"ok", true}, {"token", "t"}, {"user", obj({{"company_id", 0}})}})),
         QStringLiteral("Exception: Utilisateur sans entreprise rattachee.")},
        {"no company",
         FakeReply::json(200, obj({{"ok", true}, {"token", "t"}, {"user", obj({{"name", "x"}})}})),
         QStringLiteral("Exception: Utilisateur sans entreprise rattachee.")},
        {"company as text",
         FakeReply::json(200,
                         obj({{"ok", true}, {"token", "t"}, {"user", obj({{"company_id", "7"}})}})),
         QString()},
        {"user id as text",
         FakeReply::json(
             200,
             obj({{"ok", true}, {"token", "t"}, {"user", obj({{"id", "u1"}, {"company_id", 7}})}})),
         QString()},
        {"user is a list",
         FakeReply::json(200, obj({{"ok", true}, {"token", "t"}, {"user", RowMap::array({1})}})),
         QString()},
        {"not json", FakeReply::raw(200, "text/html", "<html>"), QString()},
        {"dropped", FakeReply::dropped(), QString()},
    };
    // Prior state that no failed login may touch: a marker for company 5, a last sync time and one
    // product.
    prefs().setInt(prefkeys::localSqliteCompanyId, 5);
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("2025-01-01T00:00:00Z"));
    insertProduct("p1");

    for (const Case& k : cases) {
        server.enqueue("POST", kLogin, k.reply);
        // Qt resends once on a connection closed before any answer.
        if (k.reply.action == FakeReply::Action::drop) server.enqueue("POST", kLogin, k.reply);
        // A new service per case, so no in-memory state carries over from an earlier case.
        AuthService a = auth();
        try {
            waitTask(a.login(QStringLiteral("marie"), QStringLiteral("pw")));
            ADD_FAILURE() << k.label << ": login succeeded";
        } catch (const AppException& e) {
            EXPECT_EQ(e.text(), k.expected) << k.label;
        } catch (const std::exception& e) {
            EXPECT_TRUE(k.expected.isEmpty()) << k.label << ": " << e.what();
            EXPECT_FALSE(errorText(e).isEmpty());
        }
        // Nothing may be stored: not the logged-in state, the token in the secret store, the role
        // or the company.
        EXPECT_FALSE(a.isLoggedIn()) << k.label;
        EXPECT_FALSE(secrets.token.has_value()) << k.label;
        EXPECT_FALSE(prefs().contains(prefkeys::authRole)) << k.label;
        EXPECT_FALSE(prefs().contains(prefkeys::authCompanyId)) << k.label;
        // The marker still reads 5, which shows a failed login did not switch company; the last
        // sync time and the product confirm nothing was wiped.
        EXPECT_EQ(prefs().getInt(prefkeys::localSqliteCompanyId), 5) << k.label;
        EXPECT_TRUE(prefs().contains(prefkeys::lastSyncAt)) << k.label;
        EXPECT_EQ(productCount(), 1) << k.label;
    }
}

// Three logins in order: company 7, company 7 again, then company 9 with a new token. The local
// data and lastSyncAt survive only while the company stays the same.
TEST_F(AuthServiceTest, CompanyChangeWipesTheDatabaseAndLastSyncButSameCompanyKeepsThem) {
    server.enqueue("POST", kLogin, FakeReply::json(200, loginAnswer(7)));
    server.enqueue("POST", kLogin, FakeReply::json(200, loginAnswer(7)));
    server.enqueue("POST", kLogin, FakeReply::json(200, loginAnswer(9, "tok-B")));
    AuthService a = auth();

    // First login on a fresh installation: nothing to compare with, nothing wiped.
    insertProduct("before-first-login");
    // No marker existed before this login, so the product inserted beforehand stays.
    waitTask(a.login(QStringLiteral("marie"), QStringLiteral("pw")));
    EXPECT_EQ(productCount(), 1);

    insertProduct("p2");
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("2025-03-07T10:00:00Z"));
    // Logout keeps the marker at 7; the next login is compared against it.
    waitTask(a.logout());
    EXPECT_EQ(prefs().getInt(prefkeys::localSqliteCompanyId), 7);

    // Same company again: data and last sync kept.
    waitTask(a.login(QStringLiteral("marie"), QStringLiteral("pw")));
    EXPECT_EQ(productCount(), 2);
    EXPECT_EQ(prefs().getString(prefkeys::lastSyncAt), QStringLiteral("2025-03-07T10:00:00Z"));
    waitTask(a.logout());

    // Another company: the database starts empty and the next pull is full.
    waitTask(a.login(QStringLiteral("jean"), QStringLiteral("pw")));
    EXPECT_EQ(productCount(), 0);
    EXPECT_FALSE(prefs().contains(prefkeys::lastSyncAt));
    EXPECT_EQ(prefs().getInt(prefkeys::localSqliteCompanyId), 9);
    EXPECT_EQ(waitTask(a.getToken()), QStringLiteral("tok-B"));
}

// Logging out "quand même" leaves unsent work on this device; another company's
// login must not destroy it.
TEST_F(AuthServiceTest, CompanyChangeKeepsUnsentWorkInACopyBesideTheNewFile) {
    // Each case writes one row that countUnsyncedRows reports. A login into company 9 must then
    // move the old file aside, under a name built from the old company id and the pinned second,
    // and open an empty file in its place.
    struct Case {
        const char* label;
        const char* write;  // the unsent work
        const char* check;  // finds it in the copy
    };
    const Case cases[] = {
        {"a pending sale",
         "INSERT INTO ventes (id, type, total, montant_paye, solde_restant, date) "
         "VALUES ('pending-sale', 'COMPTANT', 150, 150, 0, '2025-03-07T10:00:00.000')",
         "SELECT COUNT(*) FROM ventes WHERE id = 'pending-sale'"},
        // No flag on clients: only the change log knows it was never sent.
        {"a client created offline only",
         "INSERT INTO clients (id, nom, telephone) VALUES ('c-new', 'Rose', '509')",
         "SELECT COUNT(*) FROM clients WHERE id = 'c-new'"},
    };
    // Pinning the clock makes the copy's name predictable. Both passes run in the same second,
    // which forces the second copy to take a "-2" suffix.
    env.pinClock(QStringLiteral("2025-03-07T14:05:09"));
    AuthService a = auth();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each pass goes back to company 7 and then switches to 9, so every pass performs a
        // company change.
        server.enqueue("POST", kLogin, FakeReply::json(200, loginAnswer(7)));
        server.enqueue("POST", kLogin, FakeReply::json(200, loginAnswer(9, "tok-B")));
        waitTask(a.login(QStringLiteral("marie"), QStringLiteral("pw")));
        sql::execute(env.database().database(), c.write);
        // The unsent row is what makes a copy necessary; the check below reads it back from the
        // copy.
        EXPECT_EQ(env.database().countUnsyncedRows(), 1);
        waitTask(a.logout());

        waitTask(a.login(QStringLiteral("jean"), QStringLiteral("pw")));
        // The new file starts with no unsent work.
        EXPECT_EQ(env.database().countUnsyncedRows(), 0);
        // The same second again: the second copy gets its own name.
        const QString kept = env.appDir() +
                             QStringLiteral("/zivora_stock.company7.20250307-140509") +
                             (n++ == 0 ? QString() : QStringLiteral("-2")) + QStringLiteral(".db");
        ASSERT_TRUE(QFile::exists(kept));
        EXPECT_TRUE(QFile::exists(env.database().getDatabaseFilePath()));
        // Opened directly with SQLiteCpp, so the check reads the kept file rather than the
        // service's connection.
        SQLite::Database old(kept.toStdString());
        EXPECT_EQ(old.execAndGet(c.check).getInt(), 1);
        waitTask(a.logout());
    }
}

// A sale with is_synced = 1 counts as sent, so switching company removes the data without leaving
// any *.company* file in the application folder.
TEST_F(AuthServiceTest, CompanyChangeWithEverythingSentLeavesNoCopy) {
    server.enqueue("POST", kLogin, FakeReply::json(200, loginAnswer(7)));
    server.enqueue("POST", kLogin, FakeReply::json(200, loginAnswer(9, "tok-B")));
    AuthService a = auth();
    waitTask(a.login(QStringLiteral("marie"), QStringLiteral("pw")));
    sql::execute(env.database().database(),
                 "INSERT INTO ventes (id, type, total, montant_paye, solde_restant, date, "
                 "is_synced) VALUES ('sent', 'COMPTANT', 150, 150, 0, 'x', 1)");
    waitTask(a.logout());
    waitTask(a.login(QStringLiteral("jean"), QStringLiteral("pw")));
    EXPECT_EQ(QDir(env.appDir()).entryList({QStringLiteral("*.company*")}), QStringList());
}

// With only authCompanyId set, as older installations left it, login compares company 8 with the
// stored 4. The database is therefore wiped and lastSyncAt dropped.
TEST_F(AuthServiceTest, LoginWithoutMarkerComparesWithTheStoredCompany) {
    prefs().setInt(prefkeys::authCompanyId, 4);  // kept from before the marker existed
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("x"));
    insertProduct("p1");
    server.on("POST", kLogin, FakeReply::json(200, loginAnswer(8)));
    AuthService a = auth();
    waitTask(a.login(QStringLiteral("marie"), QStringLiteral("pw")));
    EXPECT_EQ(productCount(), 0);
    EXPECT_FALSE(prefs().contains(prefkeys::lastSyncAt));
}

// Logout posts to the logout endpoint with the bearer token and no Content-Type. It clears the
// login values even though the server answered 500, and it lifts the local block. The marker and
// the last sync time stay for the next login's comparison.
TEST_F(AuthServiceTest, LogoutTellsTheServiceAndForgetsTheLoginValues) {
    storeLogin(QStringLiteral("tok-9"), 7);
    // The marker is removed here so that the later check for 7 shows logout restored it from the
    // stored company id.
    prefs().remove(prefkeys::localSqliteCompanyId);
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("2025-03-07T10:00:00Z"));
    AuthService a = auth();
    a.setLocalCompanyBlocked(true, QStringLiteral("x"));
    server.on("POST", kLogout, FakeReply::json(500, obj({{"ok", false}})));

    waitTask(a.logout());

    ASSERT_EQ(server.requestsTo(kLogout).size(), 1u);
    const RecordedRequest r = server.requestsTo(kLogout)[0];
    EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer tok-9"));
    EXPECT_FALSE(r.hasHeader("Content-Type"));
    EXPECT_FALSE(a.isLoggedIn());
    EXPECT_FALSE(secrets.token.has_value());
    // Every login key must be gone, including authToken, which may hold only the token marker.
    for (const char* key : {prefkeys::authToken, prefkeys::authRole, prefkeys::authName,
                            prefkeys::authCompanyId, prefkeys::authCompanyName})
        EXPECT_FALSE(prefs().contains(key)) << key;
    EXPECT_EQ(prefs().getInt(prefkeys::localSqliteCompanyId), 7);
    EXPECT_TRUE(prefs().contains(prefkeys::lastSyncAt));
    EXPECT_FALSE(a.getLocalCompanyAccessState().isBlocked);
}

TEST_F(AuthServiceTest, LogoutSucceedsWhenTheServiceIsUnreachableOrSilent) {
    // The 200 ms inactivity limit keeps the silent-server pass short; neither a lost connection
    // nor a missing reply may make logout throw.
    ServiceClient::setInactivityLimit(200ms);
    for (const FakeReply& reply : {FakeReply::dropped(), FakeReply::silent()}) {
        // Logs in again on each pass, because the previous pass logged out.
        storeLogin();
        server.enqueue("POST", kLogout, reply);
        AuthService a = auth();
        EXPECT_NO_THROW(waitTask(a.logout()));
        EXPECT_FALSE(a.isLoggedIn());
    }
    // Logged out already: no request at all.
    server.clearRequests();
    AuthService a = auth();
    waitTask(a.logout());
    EXPECT_TRUE(server.requests().empty());
}

// The marker is copied from authCompanyId only when that value is present and non-zero, and an
// existing marker is never overwritten. Here 0 is ignored, 12 is copied, and 13 then leaves it at
// 12.
TEST_F(AuthServiceTest, EnsureMarkerCopiesTheCompanyOnlyWhenNoMarkerExists) {
    AuthService a = auth();
    a.ensureLocalDbCompanyMarker();
    EXPECT_FALSE(prefs().contains(prefkeys::localSqliteCompanyId));

    prefs().setInt(prefkeys::authCompanyId, 0);
    a.ensureLocalDbCompanyMarker();
    EXPECT_FALSE(prefs().contains(prefkeys::localSqliteCompanyId));

    prefs().setInt(prefkeys::authCompanyId, 12);
    a.ensureLocalDbCompanyMarker();
    EXPECT_EQ(prefs().getInt(prefkeys::localSqliteCompanyId), 12);

    prefs().setInt(prefkeys::authCompanyId, 13);
    a.ensureLocalDbCompanyMarker();
    EXPECT_EQ(prefs().getInt(prefkeys::localSqliteCompanyId), 12);
}

// Only an ok reply whose company_is_active and user_is_active are true or 1 counts as not blocked,
// unless blocked is the boolean true. A missing or textual company flag, or an inactive user,
// blocks without a message. Empty message and code strings give no values, and blocked = 1 does
// not block.
TEST_F(AuthServiceTest, AccessStateAnswersDecideTheLocalGuard) {
    struct Case {
        const char* label;
        RowMap body;
        CompanyAccessState expected;
    };
    const std::vector<Case> cases = {
        {"active",
         obj({{"ok", true},
              {"blocked", false},
              {"company_is_active", true},
              {"user_is_active", 1}}),
         {false, std::nullopt, std::nullopt}},
        {"blocked with reason",
         obj({{"ok", true},
              {"blocked", true},
              {"company_is_active", true},
              {"user_is_active", true},
              {"message", "Abonnement expiré"},
              {"code", "expired"}}),
         {true, QStringLiteral("Abonnement expiré"), QStringLiteral("expired")}},
        {"company flag missing",
         obj({{"ok", true}, {"blocked", false}, {"user_is_active", true}}),
         {true, std::nullopt, std::nullopt}},
        {"company flag is text",
         obj({{"ok", true}, {"company_is_active", "true"}, {"user_is_active", true}}),
         {true, std::nullopt, std::nullopt}},
        {"user inactive",
         obj({{"ok", true},
              {"company_is_active", 1},
              {"user_is_active", 0},
              {"message", ""},
              {"code", ""}}),
         {true, std::nullopt, std::nullopt}},
        {"blocked is 1, not true",
         obj({{"ok", true}, {"blocked", 1}, {"company_is_active", true}, {"user_is_active", true}}),
         {false, std::nullopt, std::nullopt}},
    };
    // storeLogin with its defaults leaves token tok-123, which the first request must carry.
    storeLogin();
    for (const Case& k : cases) {
        server.enqueue("GET", kAccess, FakeReply::json(200, k.body));
        AuthService a = auth();
        // The returned state and the guard stored locally must agree in every case.
        const auto state = waitTask(a.refreshCompanyAccessStateFromServer());
        ASSERT_TRUE(state.has_value()) << k.label;
        EXPECT_EQ(*state, k.expected) << k.label;
        EXPECT_EQ(a.getLocalCompanyAccessState(), k.expected) << k.label;
    }
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests()[0].header("Authorization"), QByteArray("Bearer tok-123"));
    EXPECT_EQ(server.requests()[0].method, "GET");
}

// A company_name in the access answer is trimmed and replaces the stored name. A blank one leaves
// the previous value.
TEST_F(AuthServiceTest, AccessStateRefreshesTheCompanyNameWhenGiven) {
    storeLogin();
    AuthService a = auth();
    server.enqueue(
        "GET", kAccess,
        FakeReply::json(200, obj({{"ok", true},
                                  {"company_is_active", true},
                                  {"user_is_active", true},
                                  {"user", obj({{"company_name", "  Nouveau Nom  "}})}})));
    server.enqueue("GET", kAccess,
                   FakeReply::json(200, obj({{"ok", true},
                                             {"company_is_active", true},
                                             {"user_is_active", true},
                                             {"user", obj({{"company_name", "   "}})}})));
    waitTask(a.refreshCompanyAccessStateFromServer());
    EXPECT_EQ(a.getCompanyName(), QStringLiteral("Nouveau Nom"));
    waitTask(a.refreshCompanyAccessStateFromServer());
    EXPECT_EQ(a.getCompanyName(), QStringLiteral("Nouveau Nom"));
}

TEST_F(AuthServiceTest, AccessStateFailuresReturnNothingAndChangeNothing) {
    ServiceClient::setInactivityLimit(200ms);
    storeLogin();
    // Non-200 statuses, ok false or 1, a non-JSON body, a dropped connection and a silent server
    // are each treated as no answer.
    const FakeReply failures[] = {
        FakeReply::json(401, obj({{"ok", false},
                                  {"blocked", false},
                                  {"company_is_active", true},
                                  {"user_is_active", true}})),
        FakeReply::json(500, obj({{"ok", false}})),
        FakeReply::json(200, obj({{"ok", false}, {"blocked", false}})),
        FakeReply::json(200,
                        obj({{"ok", 1}, {"company_is_active", true}, {"user_is_active", true}})),
        FakeReply::raw(200, "text/plain", "maintenance"),
        FakeReply::dropped(),
        FakeReply::silent(),
    };
    AuthService a = auth();
    a.setLocalCompanyBlocked(true, QStringLiteral("Impayé"), QStringLiteral("unpaid"));
    // Each failure is compared against this block, which must stay exactly as set.
    const CompanyAccessState before = a.getLocalCompanyAccessState();
    for (const FakeReply& reply : failures) {
        server.enqueue("GET", kAccess, reply);
        EXPECT_FALSE(waitTask(a.refreshCompanyAccessStateFromServer()).has_value());
        EXPECT_EQ(a.getLocalCompanyAccessState(), before);
    }

    // The gate's own limit on the whole refresh.
    ServiceClient::setInactivityLimit({});
    server.enqueue("GET", kAccess, FakeReply::json(200, obj({{"ok", true}})).delayed(5000));
    EXPECT_FALSE(waitTask(a.refreshCompanyAccessStateFromServer(150ms)).has_value());

    // Logged out: no request.
    server.clearRequests();
    // After logout no token is stored, so the refresh returns nothing without sending a request.
    waitTask(a.logout());
    server.clearRequests();
    EXPECT_FALSE(waitTask(a.refreshCompanyAccessStateFromServer()).has_value());
    EXPECT_TRUE(server.requests().empty());
}

// With app_access_guard emptied, reading reports the default state. Setting a block stores its
// message with no code, and unblocking returns to the default.
TEST_F(AuthServiceTest, LocalGuardWithoutRowReportsNotBlocked) {
    AuthService a = auth();
    sql::execute(env.database().database(), "DELETE FROM app_access_guard");
    EXPECT_EQ(a.getLocalCompanyAccessState(), CompanyAccessState{});
    a.setLocalCompanyBlocked(true, QStringLiteral("Entreprise suspendue."));
    EXPECT_EQ(a.getLocalCompanyAccessState(),
              (CompanyAccessState{true, QStringLiteral("Entreprise suspendue."), std::nullopt}));
    a.setLocalCompanyBlocked(false);
    EXPECT_EQ(a.getLocalCompanyAccessState(), CompanyAccessState{});
}

// A token kept in plain preferences moves to the secret store once the service is built and
// queried. The preference keeps only kTokenMarker.
TEST_F(AuthServiceTest, ATokenKeptInClearByAnOlderVersionMovesToTheSecretStore) {
    prefs().setString(prefkeys::authToken, QStringLiteral("legacy-token"));
    AuthService a = auth();
    EXPECT_TRUE(a.isLoggedIn());
    EXPECT_EQ(waitTask(a.getToken()), QStringLiteral("legacy-token"));
    EXPECT_EQ(secrets.token, QStringLiteral("legacy-token"));
    EXPECT_EQ(prefs().getString(prefkeys::authToken),
              QString::fromLatin1(AuthService::kTokenMarker));
    // A second read still finds the token, now through the secret store.
    EXPECT_EQ(waitTask(a.getToken()), QStringLiteral("legacy-token"));
}

// When the secret store refuses the write, login throws SecretStoreError and the service does not
// report a session.
TEST_F(AuthServiceTest, ASecretStoreThatCannotKeepTheTokenFailsTheLogin) {
    secrets.failWrites = true;
    server.on("POST", kLogin, FakeReply::json(200, loginAnswer(7)));
    AuthService a = auth();
    EXPECT_THROW(waitTask(a.login(QStringLiteral("marie"), QStringLiteral("pw"))),
                 SecretStoreError);
    EXPECT_FALSE(a.isLoggedIn());
}

// Plain environment without the fake server, for the real file and system stores.
class SecretFileTest : public EnvTest {};

// The file store starts empty, round-trips a non-ASCII token and lives in the application folder.
// Outside Windows, it is readable only by its owner.
TEST_F(SecretFileTest, FileStoreKeepsTheTokenReadableOnlyByTheUser) {
    FileSecretStore store;
    EXPECT_FALSE(waitTask(store.readToken()).has_value());
    waitTask(store.writeToken(QStringLiteral("tok-é")));
    EXPECT_EQ(waitTask(store.readToken()), QStringLiteral("tok-é"));
    EXPECT_TRUE(FileSecretStore::filePath().startsWith(env.appDir()));
#ifndef Q_OS_WIN
    // On Windows the user's own profile folder is what keeps others out.
    const auto perms = QFile(FileSecretStore::filePath()).permissions();
    EXPECT_TRUE(perms.testFlag(QFileDevice::ReadOwner));
    EXPECT_FALSE(perms.testFlag(QFileDevice::ReadGroup));
    EXPECT_FALSE(perms.testFlag(QFileDevice::ReadOther));
#endif
    waitTask(store.removeToken());
    EXPECT_FALSE(waitTask(store.readToken()).has_value());
}

TEST_F(SecretFileTest, SystemStoreFallsBackToTheFileWithoutACredentialService) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows always has its Credential Manager";
#endif
    // No session bus here (as on a headless machine): the protected file answers at once.
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    SystemSecretStore store;
    // Without a session bus, the system store must write the same protected file that
    // FileSecretStore uses.
    waitTask(store.writeToken(QStringLiteral("tok-sys")));
    EXPECT_EQ(waitTask(store.readToken()), QStringLiteral("tok-sys"));
    EXPECT_TRUE(QFile::exists(FileSecretStore::filePath()));
    waitTask(store.removeToken());
    EXPECT_FALSE(waitTask(store.readToken()).has_value());
    // Restored only when it had a value; an unset variable stays unset.
    if (!saved.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

}  // namespace
