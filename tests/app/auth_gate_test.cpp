/*
 * Tests AuthGateController and the AuthGate widget on a FakeAppBackend whose fields script the
 * backend: loggedIn, lastSync, the local and server access states, and whether reading the local
 * state or synchronising throws. Latches on sync and refresh hold those calls open so a test can
 * observe the screen in between, and counters record how often each backend call ran. The
 * controller tests call the underscore-named steps (_load, _onLoggedIn,
 * _refreshAccessGuardFromServer) and wait on their coroutines. The widget tests show the gate,
 * which starts it, and work through its real screens.
 */
#include "app/auth_gate.h"
#include "app/auth_gate_controller.h"
#include "app/company_blocked_screen.h"
#include "app/fake_app_backend.h"
#include "app/home_menu_screen.h"
#include "app/initial_data_sync_screen.h"
#include "modules/auth/login_screen.h"
#include "modules/settings/settings_screen.h"
#include "shared_ui/dialogs.h"
#include "support/test_env.h"
#include "support/wait_until.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zivora {
namespace {

using testing::FakeAppBackend;
using namespace std::chrono_literals;

class AuthGateControllerTest : public testing::EnvTest {
protected:
    std::shared_ptr<FakeAppBackend> backend = std::make_shared<FakeAppBackend>();
    std::unique_ptr<AuthGateController> gate = std::make_unique<AuthGateController>(backend);

    // Runs the start-up decision to the end by blocking on its coroutine with QCoro::waitFor.
    void load() { QCoro::waitFor(gate->_load()); }
};

TEST_F(AuthGateControllerTest, StartsOnTheOpeningScreen) {
    EXPECT_EQ(gate->screen(), GateScreen::opening);
}

TEST_F(AuthGateControllerTest, NoStoredLoginShowsTheLoginScreenWithoutAskingTheService) {
    load();
    EXPECT_EQ(gate->screen(), GateScreen::login);
    EXPECT_EQ(backend->refreshCalls, 0);
    EXPECT_EQ(backend->syncCalls, 0);
}

TEST_F(AuthGateControllerTest, LoggedInAndSynchronisedBeforeGoesHome) {
    backend->loggedIn = true;
    backend->lastSync = QStringLiteral("2025-03-07T10:00:00.000");
    // A default GateAccessState is the service's unblocked answer.
    backend->serverAnswer = GateAccessState{};
    load();
    EXPECT_EQ(gate->screen(), GateScreen::home);
    // The backend's marker call runs once on this path, and the stored last-sync time means no
    // synchronisation runs.
    EXPECT_EQ(backend->markerCalls, 1);
    EXPECT_EQ(backend->syncCalls, 0);
}

TEST_F(AuthGateControllerTest, NeverSynchronisedRunsTheFirstSynchronisationThenGoesHome) {
    backend->loggedIn = true;
    backend->serverAnswer = GateAccessState{};
    // Holding the sync latch keeps the synchronisation open, so the firstSync screen can be seen
    // before it finishes.
    backend->syncLatch.holding = true;
    std::vector<GateScreen> seen;
    // Records the screen on every changed signal, so the order of screens is checked and not only
    // the end state.
    QObject::connect(gate.get(), &AuthGateController::changed,
                     [&] { seen.push_back(gate->screen()); });
    auto task = gate->_load();
    EXPECT_EVENTUALLY(gate->screen() == GateScreen::firstSync);
    backend->syncLatch.release();
    QCoro::waitFor(std::move(task));
    EXPECT_EQ(gate->screen(), GateScreen::home);
    EXPECT_EQ(backend->syncCalls, 1);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2], GateScreen::firstSync);
}

TEST_F(AuthGateControllerTest, FailingFirstSynchronisationStillEndsHomeAndIsRetriedLater) {
    backend->loggedIn = true;
    backend->serverAnswer = GateAccessState{};
    // The sync throws, so lastSync stays empty; a second controller on the same backend therefore
    // runs the first synchronisation again, giving two calls.
    backend->syncThrows = true;
    load();
    EXPECT_EQ(gate->screen(), GateScreen::home);
    EXPECT_FALSE(backend->lastSync.has_value());
    auto again = std::make_unique<AuthGateController>(backend);
    QCoro::waitFor(again->_load());
    EXPECT_EQ(backend->syncCalls, 2);
}

TEST_F(AuthGateControllerTest, BlockReportedByTheServiceShowsBlockedThenRetryLiftsIt) {
    backend->loggedIn = true;
    backend->lastSync = QStringLiteral("2025-03-07T10:00:00.000");
    // A blocked answer carrying a reason: the service's own reason is shown, and no
    // synchronisation runs while blocked.
    backend->serverAnswer = GateAccessState{true, QStringLiteral("Abonnement expiré")};
    load();
    EXPECT_EQ(gate->screen(), GateScreen::blocked);
    EXPECT_EQ(gate->state().blockReason, QStringLiteral("Abonnement expiré"));
    EXPECT_EQ(backend->syncCalls, 0);

    // "Reverifier" while the service is unreachable changes nothing.
    backend->serverAnswer.reset();
    QCoro::waitFor(gate->_refreshAccessGuardFromServer());
    EXPECT_EQ(gate->screen(), GateScreen::blocked);

    backend->serverAnswer = GateAccessState{};
    QCoro::waitFor(gate->_refreshAccessGuardFromServer());
    EXPECT_EQ(gate->screen(), GateScreen::home);
}

TEST_F(AuthGateControllerTest, SilentServiceLetsTheLocalGuardDecideAfterTheLimit) {
    struct Case {
        bool locallyBlocked;
        GateScreen expected;
    };
    // In each case the local state decides the screen once the 50 ms limit passes, because the
    // held refresh latch keeps the server's unblocking answer from arriving.
    for (const Case c : {Case{true, GateScreen::blocked}, Case{false, GateScreen::home}}) {
        SCOPED_TRACE(c.locallyBlocked);
        auto b = std::make_shared<FakeAppBackend>();
        b->loggedIn = true;
        b->lastSync = QStringLiteral("2025-03-07T10:00:00.000");
        b->local = GateAccessState{c.locallyBlocked, std::nullopt};
        b->serverAnswer = GateAccessState{};  // would unblock, but never arrives in time
        b->refreshLatch.holding = true;
        AuthGateController g(b);
        g.setRefreshTimeLimit(50ms);
        QCoro::waitFor(g._load());
        EXPECT_EQ(g.screen(), c.expected);
        // A late answer does not overturn the decision.
        b->refreshLatch.release();
        // processEvents lets the released refresh finish on the event loop before the screen is
        // checked again.
        QCoreApplication::processEvents();
        EXPECT_EQ(g.screen(), c.expected);
    }
}

TEST_F(AuthGateControllerTest, TheDefaultLimitIsTwelveSecondsAndThePeriodFortyFive) {
    EXPECT_EQ(AuthGateController::kRefreshTimeLimit, 12000ms);
    EXPECT_EQ(AuthGateController::kRefreshInterval, 45000ms);
}

TEST_F(AuthGateControllerTest, ErrorWhileReadingLocalStateShowsLoginClean) {
    // Reading the local state throws, so even with a stored login the gate falls back to login and
    // keeps no block flag or reason.
    backend->localThrows = true;
    backend->loggedIn = true;
    load();
    EXPECT_EQ(gate->screen(), GateScreen::login);
    EXPECT_FALSE(gate->state().companyBlocked);
    EXPECT_FALSE(gate->state().blockReason.has_value());
}

TEST_F(AuthGateControllerTest, LoginGoesHomeAndLogoutReturnsToLogin) {
    load();
    ASSERT_EQ(gate->screen(), GateScreen::login);
    backend->loggedIn = true;
    backend->lastSync = QStringLiteral("2025-03-07T10:00:00.000");
    backend->serverAnswer = GateAccessState{};
    QCoro::waitFor(gate->_onLoggedIn());
    EXPECT_EQ(gate->screen(), GateScreen::home);
    EXPECT_EQ(backend->syncCalls, 0);  // same company, synchronised before
    // Logging out takes effect at once: the screen is login right after the call, with no waiting.
    gate->_onLoggedOut();
    EXPECT_EQ(gate->screen(), GateScreen::login);
}

TEST_F(AuthGateControllerTest, FirstLoginShowsHomeThenFirstSynchronisationThenHome) {
    load();
    backend->loggedIn = true;
    backend->serverAnswer = GateAccessState{};
    std::vector<GateScreen> seen;
    QObject::connect(gate.get(), &AuthGateController::changed,
                     [&] { seen.push_back(gate->screen()); });
    QCoro::waitFor(gate->_onLoggedIn());
    // Four changes: home twice, then firstSync while the synchronisation runs, then home when it
    // ends, because no lastSync was set before the login.
    const std::vector<GateScreen> expected = {GateScreen::home, GateScreen::home,
                                              GateScreen::firstSync, GateScreen::home};
    EXPECT_EQ(seen, expected);
}

TEST_F(AuthGateControllerTest, BlockReportedDuringFirstSynchronisationShowsBlockedAtItsEnd) {
    backend->loggedIn = true;
    backend->serverAnswer = GateAccessState{};
    backend->syncLatch.holding = true;
    auto task = gate->_load();
    EXPECT_EVENTUALLY(gate->screen() == GateScreen::firstSync);
    // A block reported mid-synchronisation is kept, but the firstSync screen stays until the
    // synchronisation ends and only then does blocked show.
    backend->serverAnswer = GateAccessState{true, std::nullopt};
    QCoro::waitFor(gate->_refreshAccessGuardFromServer());
    EXPECT_EQ(gate->screen(), GateScreen::firstSync);
    backend->syncLatch.release();
    QCoro::waitFor(std::move(task));
    EXPECT_EQ(gate->screen(), GateScreen::blocked);
}

TEST_F(AuthGateControllerTest, ForegroundAndTimerRefreshWhileLoggedIn) {
    backend->loggedIn = true;
    backend->lastSync = QStringLiteral("2025-03-07T10:00:00.000");
    backend->serverAnswer = GateAccessState{};
    load();
    ASSERT_EQ(gate->screen(), GateScreen::home);
    const int before = backend->refreshCalls;

    backend->serverAnswer = GateAccessState{true, QStringLiteral("Compte suspendu")};
    gate->onApplicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(backend->refreshCalls, before);  // going to the background asks nothing
    // Becoming active again starts exactly one refresh, which reads the suspended answer and shows
    // blocked.
    gate->onApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_EVENTUALLY(gate->screen() == GateScreen::blocked);
    EXPECT_EQ(backend->refreshCalls, before + 1);

    backend->serverAnswer = GateAccessState{};
    // A 20 ms interval makes the timer refresh often enough that the call count climbs several
    // past its earlier value within the wait.
    gate->setRefreshInterval(20ms);
    gate->start();  // also runs the start-up decision again, harmlessly
    EXPECT_EVENTUALLY(gate->screen() == GateScreen::home);
    EXPECT_EVENTUALLY(backend->refreshCalls >= before + 4);
    // stop must leave the refresh timer inactive.
    gate->stop();
    EXPECT_FALSE(gate->isRefreshTimerActive());
}

TEST_F(AuthGateControllerTest, RefreshWhileLoggedOutAsksNothing) {
    load();
    QCoro::waitFor(gate->_refreshAccessGuardFromServer());
    // With no stored login the refresh returns without calling the backend.
    EXPECT_EQ(backend->refreshCalls, 0);
}

TEST_F(AuthGateControllerTest, WorkFinishingAfterTheGateIsGoneTouchesNothing) {
    backend->loggedIn = true;
    // The refresh latch holds _load open while the controller is destroyed; releasing it lets the
    // coroutine resume after the controller is gone, which must not crash.
    backend->refreshLatch.holding = true;
    auto task = gate->_load();
    gate.reset();
    backend->refreshLatch.release();
    QCoro::waitFor(std::move(task));
    SUCCEED();
}

// The widget: which screen it shows for each state, and the whole path from
// login to home to logout.
class AuthGateWidgetTest : public testing::EnvTest {
protected:
    void SetUp() override {
        Dialogs::clearShown();
        Dialogs::clearAnswers();
    }
    std::shared_ptr<FakeAppBackend> backend = std::make_shared<FakeAppBackend>();
};

TEST_F(AuthGateWidgetTest, FromLoginToHomeToLogout) {
    AuthGate gate(backend);
    gate.resize(1280, 720);
    gate.show();  // starts the gate
    EXPECT_EVENTUALLY(gate.shownScreen() == GateScreen::login);
    auto* login = qobject_cast<LoginScreen*>(gate.currentScreen());
    ASSERT_NE(login, nullptr);

    backend->serverAnswer = GateAccessState{};
    // Both are set before the click, so the post-login decision goes straight home without a
    // synchronisation.
    backend->lastSync = QStringLiteral("2025-03-07T10:00:00.000");
    // The identifier carries spaces around it; sentIdentifier then shows the gate passed it on
    // trimmed.
    login->identifierField()->setText(QStringLiteral("  caissier@shop.ht "));
    login->passwordField()->setText(QStringLiteral("secret"));
    QTest::mouseClick(login->loginButton(), Qt::LeftButton);
    EXPECT_EVENTUALLY(gate.shownScreen() == GateScreen::home);
    EXPECT_EQ(backend->sentIdentifier, QStringLiteral("caissier@shop.ht"));
    auto* home = qobject_cast<HomeMenuScreen*>(gate.currentScreen());
    ASSERT_NE(home, nullptr);

    // Switching the home to area 11 must create the settings screen, which holds the logout
    // button.
    home->setAreaIndex(11);
    auto* settings =
        qobject_cast<SettingsScreen*>(home->screenIfCreated(ShellDestination::settings));
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(settings->logoutButton(), Qt::LeftButton);
    EXPECT_EVENTUALLY(gate.shownScreen() == GateScreen::login);
    // Exactly one logout call reaches the backend, and the gate then shows a login screen again.
    EXPECT_EQ(backend->logoutCalls, 1);
    EXPECT_NE(qobject_cast<LoginScreen*>(gate.currentScreen()), nullptr);
}

TEST_F(AuthGateWidgetTest, ShowsTheBlockedScreenWithItsReasonAndRetries) {
    backend->loggedIn = true;
    backend->lastSync = QStringLiteral("2025-03-07T10:00:00.000");
    // Blocked with no reason, so the screen falls back to the default text checked below.
    backend->serverAnswer = GateAccessState{true, std::nullopt};
    AuthGate gate(backend);
    gate.resize(800, 600);
    gate.show();  // starts the gate
    EXPECT_EVENTUALLY(gate.shownScreen() == GateScreen::blocked);
    auto* blocked = qobject_cast<CompanyBlockedScreen*>(gate.currentScreen());
    ASSERT_NE(blocked, nullptr);
    EXPECT_EQ(blocked->reasonText(),
              QStringLiteral("Votre entreprise est temporairement bloquee. Contactez votre "
                             "administrateur."));
    EXPECT_EQ(blocked->retryButton()->text(), QStringLiteral("Reverifier"));

    // A retry that is still blocked updates the reason in place on the same screen object.
    backend->serverAnswer = GateAccessState{true, QStringLiteral("Paiement en attente")};
    QTest::mouseClick(blocked->retryButton(), Qt::LeftButton);
    EXPECT_EVENTUALLY(blocked->reasonText() == QStringLiteral("Paiement en attente"));

    // An unblocked answer on the next retry takes the gate home.
    backend->serverAnswer = GateAccessState{};
    QTest::mouseClick(blocked->retryButton(), Qt::LeftButton);
    EXPECT_EVENTUALLY(gate.shownScreen() == GateScreen::home);
}

TEST_F(AuthGateWidgetTest, ShowsTheFirstSynchronisationScreenWhileItRuns) {
    backend->loggedIn = true;
    backend->serverAnswer = GateAccessState{};
    backend->syncLatch.holding = true;
    AuthGate gate(backend);
    gate.resize(400, 800);
    gate.show();  // starts the gate
    EXPECT_EVENTUALLY(gate.shownScreen() == GateScreen::firstSync);
    EXPECT_NE(qobject_cast<InitialDataSyncScreen*>(gate.currentScreen()), nullptr);
    backend->syncLatch.release();
    EXPECT_EVENTUALLY(gate.shownScreen() == GateScreen::home);
}

}  // namespace
}  // namespace zivora
