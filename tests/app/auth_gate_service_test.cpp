/*
 * Runs AuthGate against the application's real wiring, AppServices wrapped in a ServiceBackend,
 * while the fixture's fake web service answers the HTTP requests. Each test registers replies with
 * server.on and builds the backend through makeBackend. It then drives the gate or the backend and
 * checks both the screens shown and the requests that reached the fake service.
 */
#include "app/app_services.h"
#include "app/auth_gate.h"
#include "app/home_menu_screen.h"
#include "app/service_backend.h"
#include "app/stale_sync_rule.h"
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "modules/auth/login_screen.h"
#include "services/sync_service.h"
#include "shared_ui/dialogs.h"
#include "support/service_fixture.h"
#include "support/wait_task.h"
#include "support/wait_until.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace zivora {
namespace {

using namespace std::chrono_literals;
using testing::FakeReply;
using testing::waitTask;

// The gate on the real AuthService and SyncService, talking to a fake web
// service on 127.0.0.1.
class AuthGateServiceTest : public testing::ServiceFixture {
protected:
    // Empties the Dialogs records so a check on shown dialogs sees only what this test produced.
    void SetUp() override {
        Dialogs::clearShown();
        Dialogs::clearAnswers();
    }
    // The application's own wiring, on the fake service and the test's stores.
    std::shared_ptr<ServiceBackend> makeBackend() {
        // The services are held by the fixture so they stay alive for as long as the gate that
        // uses the backend built on them.
        AppServices::Options options;
        options.baseUrl = server.baseUrl();
        options.secrets = &secrets;
        options.connectivity = &net;
        services = std::make_unique<AppServices>(options);
        return std::make_shared<ServiceBackend>(*services);
    }
    std::unique_ptr<AppServices> services;

    void answerAccess(bool blocked, const char* message = "") {
        // A later call is expected to replace the earlier answer, as the blocked-screen test
        // relies on to lift the block.
        server.on("GET", "/api/v1/auth/access-state",
                  FakeReply::json(200, obj({{"ok", true},
                                            {"blocked", blocked},
                                            {"company_is_active", true},
                                            {"user_is_active", true},
                                            {"message", message}})));
    }
};

TEST_F(AuthGateServiceTest, LoginFromTheFormReachesHomeAfterTryingTheFirstSynchronisation) {
    server.on("POST", "/api/v1/auth/login",
              FakeReply::json(200, obj({{"ok", true},
                                        {"token", "tok-9"},
                                        {"user", obj({{"id", 1},
                                                      {"company_id", 7},
                                                      {"company_name", "Boutique Marie"},
                                                      {"name", "Marie"},
                                                      {"role", "admin"}})}})));
    answerAccess(false);
    AuthGate gate(makeBackend());
    gate.resize(1280, 720);
    gate.show();
    ASSERT_EVENTUALLY(gate.shownScreen() == GateScreen::login);
    auto* login = qobject_cast<LoginScreen*>(gate.currentScreen());
    ASSERT_NE(login, nullptr);
    // The padded values test trimming: the request must carry the identifier trimmed but the
    // password exactly as typed.
    login->identifierField()->setText(QStringLiteral("  marie@boutique.ht "));
    login->passwordField()->setText(QStringLiteral(" secret "));
    QTest::mouseClick(login->loginButton(), Qt::LeftButton);
    // The first synchronisation of a device without a cursor starts with its pull.
    ASSERT_EVENTUALLY(gate.shownScreen() == GateScreen::home &&
                      !server.requestsTo("/api/v1/sync/pull").empty() &&
                      !gate.controller()->state().firstSync);
    const auto logins = server.requestsTo("/api/v1/auth/login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].json()["email"], "marie@boutique.ht");
    EXPECT_EQ(logins[0].json()["password"], " secret ");
    // No dialog may have appeared anywhere on the way from login to home.
    EXPECT_TRUE(Dialogs::shown().isEmpty());
}

// The stale-data banner's count, on the application's wiring: a client has no sync
// flag, only the change log knows it never left; once pushed, nothing is left.
TEST_F(AuthGateServiceTest, TheBannerCountSeesAClientCreatedOfflineUntilItIsPushed) {
    storeLogin(QStringLiteral("tok-9"));
    std::shared_ptr<ServiceBackend> backend = makeBackend();
    // The row is written directly through SQL, bypassing every repository, and the pending count
    // must still come out as 1.
    sql::execute(services->database().database(),
                 "INSERT INTO clients (id, nom, telephone) VALUES ('c-new', 'Rose', '509')");
    EXPECT_EQ(waitTask(backend->countPendingPushRows()), 1);
    // One pending row with no last-sync time is enough for the banner.
    EXPECT_TRUE(StaleSyncRule::bannerWanted(1, std::nullopt, 0));

    // The push reply lists c-new under clients in synced_ids, which is what must bring the pending
    // count to zero; the pull reply only needs ok.
    server.on(
        "POST", "/api/v1/sync/push",
        FakeReply::json(200, obj({{"ok", true},
                                  {"push_changes_only", true},
                                  {"synced_ids", obj({{"clients", RowMap::array({"c-new"})}})}})));
    server.on("GET", "/api/v1/sync/pull", FakeReply::json(200, obj({{"ok", true}})));
    waitTask(services->sync().syncPendingData(false));
    EXPECT_EQ(waitTask(backend->countPendingPushRows()), 0);
}

TEST_F(AuthGateServiceTest, ServiceBlockShowsTheBlockedScreenUntilLifted) {
    storeLogin();
    // A last-sync time is stored, so the gate skips the first synchronisation and its decision
    // rests on the access check alone.
    env.preferences().setString(prefkeys::lastSyncAt, QStringLiteral("2025-03-07T10:00:00.000"));
    answerAccess(true, "Abonnement expiré");
    AuthGate gate(makeBackend());
    gate.resize(800, 600);
    gate.show();
    ASSERT_EVENTUALLY(gate.shownScreen() == GateScreen::blocked);
    EXPECT_EQ(gate.controller()->state().blockReason, QStringLiteral("Abonnement expiré"));
    // Replacing the reply before pressing retry lets the second access check lift the block.
    answerAccess(false);
    auto* retry = gate.currentScreen()->findChild<QPushButton*>(QStringLiteral("retryButton"));
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EVENTUALLY(gate.shownScreen() == GateScreen::home);
}

TEST_F(AuthGateServiceTest, SilentServiceLeavesTheDecisionToTheLocalGuard) {
    storeLogin();
    env.preferences().setString(prefkeys::lastSyncAt, QStringLiteral("2025-03-07T10:00:00.000"));
    authService.setLocalCompanyBlocked(true, QStringLiteral("Bloqué ici"));
    server.on("GET", "/api/v1/auth/access-state", FakeReply::silent());
    AuthGate gate(makeBackend());
    // A 200 ms limit keeps the test short; the default limit is twelve seconds.
    gate.controller()->setRefreshTimeLimit(200ms);
    gate.resize(800, 600);
    gate.show();
    ASSERT_EVENTUALLY(gate.shownScreen() == GateScreen::blocked);
    EXPECT_EQ(gate.controller()->state().blockReason, QStringLiteral("Bloqué ici"));
}

}  // namespace
}  // namespace zivora
