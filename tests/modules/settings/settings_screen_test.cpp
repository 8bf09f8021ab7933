/*
 * Tests the main settings screen: the connected-user card, the announcements badge, sync and full
 * reload, both exports, the logout guarded by unsent changes, the till name and the cash-sessions
 * switch. Most tests run over FakeSettingsBackend, holding its gates to watch the screen while
 * work runs and releasing them to check the final state. The links passed through make() only
 * count which tiles were opened. Dialog answers are queued ahead and shown dialogs recorded, and
 * both are cleared around each test. The pure text helpers are checked without a screen, and one
 * test builds the full application services to see where the count of unsent changes comes from.
 */
#include "modules/settings/settings_screen.h"
#include "app/app_services.h"
#include "app/cash_till.h"
#include "app/service_settings_backend.h"
#include "core/errors.h"
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "modules/settings/fake_settings_backend.h"
#include "modules/settings/settings_texts.h"
#include "services/printing/fake_print_dialog.h"
#include "shared_ui/card.h"
#include "shared_ui/dialogs.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/progress_indicators.h"
#include "shared_ui/url_opener.h"
#include "support/fake_connectivity.h"
#include "support/fake_secret_store.h"
#include "support/fake_service.h"
#include "support/test_env.h"
#include "support/wait_until.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace zivora {
namespace {

using testing::FakeSettingsBackend;
using Export = SettingsTexts::Export;

class SettingsScreenTest : public testing::EnvTest {
protected:
    void SetUp() override {
        Dialogs::clearShown();
        Dialogs::clearAnswers();
    }
    void TearDown() override {
        Dialogs::clearAnswers();
        UrlOpener::setHandler(nullptr);
    }
    // Builds a screen over the current fake, so replacing fake before calling it gives the new
    // screen the new backend; the links and the logout callback only count calls.
    std::unique_ptr<SettingsScreen> make(int width = 800) {
        SettingsScreen::Links links;
        links.openCompanyInfo = [this] { ++companyOpened; };
        links.openPrinter = [this] { ++printerOpened; };
        // Zeroing unread stands in for the announcements screen, so the count reloaded afterwards
        // is 0 and the badge empties.
        links.openAnnouncements = [this]() -> QCoro::Task<void> {
            ++announcementsOpened;
            fake->unread = 0;  // the announcements screen marks everything seen
            co_return;
        };
        auto s = std::make_unique<SettingsScreen>(fake, std::move(links), [this] { ++loggedOut; });
        s->resize(width, 900);
        s->show();
        return s;
    }
    // A fresh fake per test; LogoutCases replaces it for each case so its counters start at zero.
    std::shared_ptr<FakeSettingsBackend> fake = std::make_shared<FakeSettingsBackend>();
    int loggedOut = 0, companyOpened = 0, printerOpened = 0, announcementsOpened = 0;
};

TEST_F(SettingsScreenTest, ShowsWhoIsLoggedInAndTheInitialStatus) {
    fake->user = {QStringLiteral("Marie"), QStringLiteral("admin"),
                  QStringLiteral("Boutik Jacmel")};
    auto s = make();
    EXPECT_EVENTUALLY(s->userCard()->isVisible());
    EXPECT_EQ(s->userTitle()->text(), QStringLiteral("Marie"));
    EXPECT_EQ(s->userSubtitle()->text(), QStringLiteral("admin • Boutik Jacmel"));
    EXPECT_EQ(s->statusText(), QStringLiteral("Aucune synchronisation lancee."));
    EXPECT_EQ(s->logoutButton()->toolTip(), QStringLiteral("Se deconnecter"));
}

// An empty user gets no card and the default title; a missing name falls back to that title, and
// the subtitle keeps only the parts present, so a lone role or lone shop shows alone.
TEST(SettingsTextsTest, ConnectedUserCard) {
    struct Case {
        ConnectedUser user;
        bool shown;
        QString title, subtitle;
    } cases[] = {
        {{}, false, QStringLiteral("Utilisateur connecté"), QString()},
        {{QString(), QStringLiteral("caissier"), QString()},
         true,
         QStringLiteral("Utilisateur connecté"),
         QStringLiteral("caissier")},
        {{QStringLiteral("Jean"), QString(), QStringLiteral("Shop")},
         true,
         QStringLiteral("Jean"),
         QStringLiteral("Shop")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SettingsTexts::showsUserCard(c.user), c.shown) << c.title.toStdString();
        EXPECT_EQ(SettingsTexts::userCardTitle(c.user), c.title);
        EXPECT_EQ(SettingsTexts::userCardSubtitle(c.user), c.subtitle);
    }
}

// Zero and negative counts give no badge, 1 to 9 show as is, and anything above 9 is capped, so 10
// and 12 both give 9+; the site line keeps only the host of the address.
TEST(SettingsTextsTest, BadgeAndSiteLine) {
    const std::pair<int, QString> badges[] = {{0, QString()},
                                              {-2, QString()},
                                              {1, QStringLiteral("1")},
                                              {9, QStringLiteral("9")},
                                              {10, QStringLiteral("9+")},
                                              {12, QStringLiteral("9+")}};
    for (const auto& [count, text] : badges)
        EXPECT_EQ(SettingsTexts::badgeText(count), text) << count;
    EXPECT_EQ(SettingsTexts::siteLine(QStringLiteral("https://zivorapos.com/app")),
              QStringLiteral("Site zivorapos.com"));
}

TEST_F(SettingsScreenTest, BadgeFollowsTheUnreadCountAndReloadsAfterTheAnnouncements) {
    fake->unread = 12;
    auto s = make();
    // 12 unread is above 9, so the badge shows 9+.
    EXPECT_EVENTUALLY(s->badgeText() == QStringLiteral("9+"));
    QTest::mouseClick(s->announcementsTile(), Qt::LeftButton);
    EXPECT_EVENTUALLY(announcementsOpened == 1 && s->badgeText().isEmpty());
    // One count when the screen first shows and one reload after the announcements link returns.
    EXPECT_EQ(fake->unreadCalls, 2);

    QTest::mouseClick(s->companyInfoTile(), Qt::LeftButton);
    QTest::mouseClick(s->printerTile(), Qt::LeftButton);
    EXPECT_EQ(companyOpened, 1);
    EXPECT_EQ(printerOpened, 1);
}

TEST_F(SettingsScreenTest, SyncDisablesSyncAndLogoutButKeepsExports) {
    // Runs the plain sync, then the full reload, each on a new screen with the sync gate held so
    // the running state can be checked.
    for (const bool full : {false, true}) {
        fake->syncGate.holding = true;
        auto s = make();
        QTest::mouseClick(full ? s->fullReloadButton() : s->syncButton(), Qt::LeftButton);
        ASSERT_EVENTUALLY(s->isSyncing());
        EXPECT_FALSE(s->syncButton()->isEnabled());
        EXPECT_FALSE(s->fullReloadButton()->isEnabled());
        EXPECT_FALSE(s->logoutButton()->isEnabled());
        EXPECT_EQ(s->syncButton()->text(), QStringLiteral("Synchronisation..."));
        EXPECT_TRUE(s->exportButton(Export::sql)->isEnabled());
        EXPECT_TRUE(s->exportButton(Export::excel)->isEnabled());
        // The button clicked decides the flag: the full reload passes true.
        EXPECT_EQ(fake->lastForceFullPull, full);

        fake->syncGate.release();
        EXPECT_EVENTUALLY(!s->isSyncing());
        // The numbers come from the fake's default syncAnswer of 3 and 7.
        EXPECT_EQ(s->statusText(),
                  full ? QStringLiteral("Rechargement complet OK - push: 3, pull: 7.")
                       : QStringLiteral("Sync OK - push: 3, pull: 7."));
        EXPECT_TRUE(s->syncButton()->isEnabled());
        EXPECT_TRUE(s->logoutButton()->isEnabled());
        EXPECT_EQ(s->syncButton()->text(), QStringLiteral("Lancer synchronisation"));
    }
}

// A failing sync is reported only in the status line, with a different prefix for the full reload,
// and never logs the user out.
TEST_F(SettingsScreenTest, SyncFailureIsReportedInTheStatusOnly) {
    fake->syncFailure = QStringLiteral("Utilisateur non connecte.");
    auto s = make();
    QCoro::waitFor(s->_sync(false));
    EXPECT_EQ(s->statusText(), QStringLiteral("Erreur sync: Exception: Utilisateur non connecte."));
    QCoro::waitFor(s->_sync(true));
    EXPECT_EQ(s->statusText(),
              QStringLiteral("Erreur rechargement complet: Exception: Utilisateur non connecte."));
    EXPECT_FALSE(s->isSyncing());
    EXPECT_EQ(loggedOut, 0);
}

TEST_F(SettingsScreenTest, ExportShowsTheRowsWrittenUntilItEnds) {
    fake->sqlGate.holding = true;
    // The last step reported wins: 50000 of 200000 rows gives the 0.25 fraction checked below.
    fake->exportSteps = {{0, 200000}, {50000, 200000}};
    auto s = make();
    QTest::mouseClick(s->exportButton(Export::sql), Qt::LeftButton);
    ASSERT_EVENTUALLY(s->isExporting(Export::sql));
    EXPECT_DOUBLE_EQ(s->exportProgress()->fraction(), 0.25);
    ASSERT_TRUE(s->exportProgressLabel()->isVisible());
    QString shown = s->exportProgressLabel()->text();
    shown.remove(QChar(0x202F)).remove(QChar(0x00A0));  // the French thousands separator
    EXPECT_EQ(shown, QStringLiteral("Export en cours: 50000 / 200000 lignes"));
    fake->sqlGate.release();
    EXPECT_EVENTUALLY(!s->isExporting(Export::sql));
    EXPECT_FALSE(s->exportProgressLabel()->isVisible());
    // Once the export ends the progress fraction drops below zero and the label is hidden.
    EXPECT_LT(s->exportProgress()->fraction(), 0);
}

// Both exports are held; the Excel one finishes first while the SQL one still runs, so the shared
// progress bar must stay until both end.
TEST_F(SettingsScreenTest, EachExportRunsWhileTheOtherStaysUsable) {
    fake->sqlGate.holding = true;
    fake->excelGate.holding = true;
    QList<QUrl> opened;
    // Records the opened URLs instead of opening them, and reports success.
    UrlOpener::setHandler([&](const QUrl& u) {
        opened << u;
        return true;
    });
    auto s = make();
    QTest::mouseClick(s->exportButton(Export::sql), Qt::LeftButton);
    ASSERT_EVENTUALLY(s->isExporting(Export::sql));
    EXPECT_EQ(s->exportButton(Export::sql)->text(), QStringLiteral("Export..."));
    EXPECT_FALSE(s->exportButton(Export::sql)->isEnabled());
    EXPECT_TRUE(s->exportButton(Export::excel)->isEnabled());
    EXPECT_TRUE(s->syncButton()->isEnabled());
    EXPECT_TRUE(s->exportProgress()->isVisible());

    QTest::mouseClick(s->exportButton(Export::excel), Qt::LeftButton);
    ASSERT_EVENTUALLY(s->isExporting(Export::excel));
    fake->excelGate.release();
    EXPECT_EVENTUALLY(!s->isExporting(Export::excel));
    EXPECT_EQ(s->statusText(),
              QStringLiteral("Export Excel cree: /docs/exports/zivora_export.xlsx"));
    EXPECT_TRUE(s->exportProgress()->isVisible());  // the SQL export still runs
    fake->sqlGate.release();
    EXPECT_EVENTUALLY(!s->isExporting(Export::sql));
    EXPECT_EQ(s->statusText(), QStringLiteral("Export SQL cree: /docs/exports/zivora_export.sql"));
    EXPECT_EQ(s->exportButton(Export::sql)->text(), QStringLiteral("Export SQL"));
    EXPECT_FALSE(s->exportProgress()->isVisible());

    // The folder opened is the one holding the last export, here the SQL file's folder.
    ASSERT_TRUE(s->openFolderButton()->isVisible());
    QTest::mouseClick(s->openFolderButton(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front(), QUrl::fromLocalFile(QStringLiteral("/docs/exports")));

    // The failure is thrown after the gate, which is no longer held, so waiting on _export ends
    // right away.
    fake->exportFailure = QStringLiteral("Disque plein.");
    QCoro::waitFor(s->_export(Export::excel));
    EXPECT_EQ(s->statusText(), QStringLiteral("Erreur export Excel: Exception: Disque plein."));
}

// What the logout does for each situation and answer.
TEST_F(SettingsScreenTest, LogoutCases) {
    struct Case {
        const char* name;
        qint64 pending;
        bool online;
        // The answer is the index of the button chosen; the offline dialog has 2 buttons and the
        // online one 3, so answer 2 (sync, then log out) only exists online.
        int answer;  // -2: no dialog expected
        bool syncFails;
        bool loggedOut;
        int syncs;
        QString status;
    } cases[] = {
        {"nothing pending, offline", 0, false, -2, false, true, 0,
         QStringLiteral("Aucune synchronisation lancee.")},
        {"pending offline, cancel", 3, false, 0, false, false, 0,
         QStringLiteral("Aucune synchronisation lancee.")},
        {"pending offline, anyway", 3, false, 1, false, true, 0,
         QStringLiteral("Aucune synchronisation lancee.")},
        {"pending online, dismissed", 5, true, -1, false, false, 0,
         QStringLiteral("Aucune synchronisation lancee.")},
        {"pending online, anyway", 5, true, 1, false, true, 0,
         QStringLiteral("Aucune synchronisation lancee.")},
        {"pending online, sync then logout", 5, true, 2, false, true, 1,
         QStringLiteral("Synchronisation OK avant déconnexion.")},
        {"pending online, sync fails", 5, true, 2, true, false, 1,
         QStringLiteral("Échec de la synchro : Exception: Serveur indisponible")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake = std::make_shared<FakeSettingsBackend>();
        fake->pending = c.pending;
        fake->online = c.online;
        if (c.syncFails) fake->syncFailure = QStringLiteral("Serveur indisponible");
        loggedOut = 0;
        Dialogs::clearShown();
        Dialogs::clearAnswers();
        // An answer is queued only when a dialog is expected, so an unexpected dialog gets none.
        if (c.answer != -2) Dialogs::setNextAnswer(c.answer);
        auto s = make();
        QTest::mouseClick(s->logoutButton(), Qt::LeftButton);
        // Either the callback fires, or the dialog was shown and the logout button is enabled
        // again once the screen gives up.
        if (c.loggedOut) {
            EXPECT_EVENTUALLY(loggedOut == 1);
        } else {
            EXPECT_EVENTUALLY(Dialogs::shown().size() == 1 && s->logoutButton()->isEnabled());
        }
        EXPECT_EQ(fake->logoutCalls, c.loggedOut ? 1 : 0);
        EXPECT_EQ(fake->syncCalls, c.syncs);
        EXPECT_EQ(s->statusText(), c.status);
        // With nothing pending the logout goes straight through without a dialog.
        if (c.answer == -2) {
            EXPECT_TRUE(Dialogs::shown().isEmpty());
            continue;
        }
        ASSERT_EQ(Dialogs::shown().size(), 1);
        const DialogSpec& d = Dialogs::shown().front();
        EXPECT_EQ(d.title, QStringLiteral("Données non synchronisées"));
        EXPECT_EQ(d.buttons.size(), c.online ? 3 : 2);
        EXPECT_TRUE(d.text.startsWith(
            c.online ? QStringLiteral("Il reste %1 modification(s)").arg(c.pending)
                     : QStringLiteral("Pas de connexion réseau : %1").arg(c.pending)))
            << d.text.toStdString();
        // A sync that fails before the logout also leaves a message bar that stays until its OK
        // button is pressed.
        if (c.syncFails) {
            MessageBar* bar = MessageBar::current(s.get());
            ASSERT_NE(bar, nullptr);
            EXPECT_EQ(
                bar->text(),
                QStringLiteral("Synchronisation impossible : Exception: Serveur indisponible"));
            EXPECT_EQ(bar->durationMs(), MessageBar::kUntilDismissed);
            auto* ok = bar->findChild<QToolButton*>(QStringLiteral("messageBarOk"));
            ASSERT_NE(ok, nullptr);
            EXPECT_EQ(ok->text(), QStringLiteral("OK"));
            QTest::mouseClick(ok, Qt::LeftButton);
            EXPECT_EVENTUALLY(MessageBar::current(s.get()) == nullptr);
            EXPECT_FALSE(s->isSyncing());
        }
    }
}

// Over the application's own services: a client has no sync flag, only the
// change log knows that it never left the device.
TEST_F(SettingsScreenTest, TheLogoutWarningCountsAClientCreatedOfflineOnly) {
    testing::FakeService server;
    testing::MemorySecretStore secrets;
    testing::FakeConnectivity net;
    testing::FakePrintDialog printDialog;
    AppServices::Options options;
    options.baseUrl = server.baseUrl();
    options.secrets = &secrets;
    options.connectivity = &net;
    options.printDialog = &printDialog;
    AppServices services(options);
    // The client is written straight into the database, so only the change log can report it as
    // unsent.
    sql::execute(services.database().database(),
                 "INSERT INTO clients (id, nom, telephone) VALUES ('c-new', 'Rose', '509')");
    // Answer 0 cancels, so the test ends with the dialog and no logout.
    Dialogs::setNextAnswer(0);  // "Annuler"
    SettingsScreen s(std::make_shared<ServiceSettingsBackend>(&services, nullptr), {},
                     [this] { ++loggedOut; });
    s.show();
    QTest::mouseClick(s.logoutButton(), Qt::LeftButton);
    EXPECT_EVENTUALLY(Dialogs::shown().size() == 1 && s.logoutButton()->isEnabled());
    ASSERT_EQ(Dialogs::shown().size(), 1);
    EXPECT_TRUE(Dialogs::shown().front().text.startsWith(
        QStringLiteral("Il reste 1 modification(s) locale(s) non envoyée(s)")))
        << Dialogs::shown().front().text.toStdString();
    EXPECT_EQ(loggedOut, 0);
}

// A logout asked for while a held sync runs returns without calling the backend's logout.
TEST_F(SettingsScreenTest, LogoutIsIgnoredWhileSyncing) {
    fake->syncGate.holding = true;
    auto s = make();
    auto sync = s->_sync(false);
    ASSERT_TRUE(s->isSyncing());
    QCoro::waitFor(s->_logout());
    EXPECT_EQ(fake->logoutCalls, 0);
    fake->syncGate.release();
    // Waiting on the released sync lets it finish before the screen is destroyed.
    QCoro::waitFor(std::move(sync));
}

// The screen is destroyed while a sync and an export are held; releasing them afterwards must
// finish without touching the gone widgets, so reaching the end is the pass.
TEST_F(SettingsScreenTest, WorkFinishingAfterTheScreenIsGoneTouchesNothing) {
    fake->syncGate.holding = true;
    fake->sqlGate.holding = true;
    auto s = make();
    auto sync = s->_sync(false);
    auto exported = s->_export(Export::sql);
    s.reset();
    fake->syncGate.release();
    fake->sqlGate.release();
    QCoro::waitFor(std::move(sync));
    QCoro::waitFor(std::move(exported));
    SUCCEED();
}

}  // namespace
}  // namespace zivora

namespace zivora {
namespace {

// "Nom de la caisse": saved in the preferences when the manager leaves the field; too long a
// name is refused and the stored one comes back; a blank one gives the computer's name back.
TEST(SettingsTillName, IsSavedWhenLeftAndARefusalBringsBackTheStoredName) {
    testing::TestEnv env;
    PreferenceStore& prefs = env.preferences();
    // The default till name comes from the computer and must not be empty, since the blank case
    // below expects it back.
    const QString host = cashTillName(prefs);
    EXPECT_FALSE(host.isEmpty());
    SettingsScreen::Links links;
    links.tillName = [&prefs] { return cashTillName(prefs); };
    links.setTillName = [&prefs](const QString& name) { setCashTillName(prefs, name); };
    SettingsScreen screen(std::make_shared<testing::FakeSettingsBackend>(), std::move(links),
                          [] {});
    screen.show();
    QLineEdit* field = screen.tillNameField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), host);

    // Inner runs of spaces collapse and ends are trimmed; 41 characters are refused and the
    // previous name comes back; a blank name restores the computer's name.
    const struct {
        QString typed;
        QString stored;
    } cases[] = {
        {QStringLiteral("  Caisse   du fond "), QStringLiteral("Caisse du fond")},
        {QString(41, QLatin1Char('x')), QStringLiteral("Caisse du fond")},
        {QStringLiteral("   "), host},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.typed.toStdString());
        field->setText(k.typed);
        // setText does not emit editingFinished, so the signal is emitted by hand as if the field
        // lost focus.
        Q_EMIT field->editingFinished();
        EXPECT_EQ(cashTillName(prefs), k.stored);
        EXPECT_EQ(field->text(), k.stored);
    }
}

}  // namespace
}  // namespace zivora

namespace zivora {
namespace {

// Turning sessions on waits for the file to be prepared: the switch waits too and the card
// says why; a refusal puts the switch back.
TEST(SettingsCashSessions, TheSwitchWaitsForThePreparationAndARefusalPutsItBack) {
    testing::TestEnv env;
    bool enabled = false;
    bool refuse = false;
    int calls = 0;
    SettingsScreen::Links links;
    links.cashSessionsEnabled = [&] { return enabled; };
    // The 50 ms sleep keeps the switch pending long enough to be checked; a refusal throws before
    // enabled changes.
    links.setCashSessionsEnabled = [&](bool on) -> QCoro::Task<void> {
        ++calls;
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        if (refuse) throw AppException(QStringLiteral("Disque plein."));
        enabled = on;
    };
    SettingsScreen screen(std::make_shared<testing::FakeSettingsBackend>(), std::move(links),
                          [] {});
    screen.show();
    QAbstractButton* toggle = screen.cashSessionsSwitch();
    ASSERT_NE(toggle, nullptr);
    ASSERT_FALSE(screen.cashSessionsProgress()->isVisible());

    toggle->click();
    // The progress shows and the switch locks as soon as it is clicked, before the preparation
    // ends.
    EXPECT_TRUE(screen.cashSessionsProgress()->isVisible());
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_TRUE(testing::waitUntil([&] { return toggle->isEnabled(); }));
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_FALSE(screen.cashSessionsProgress()->isVisible());

    refuse = true;
    // The refused request leaves enabled set, so once the switch is usable again it is back to
    // checked, and both requests reached the link.
    toggle->click();
    EXPECT_TRUE(testing::waitUntil([&] { return toggle->isEnabled(); }));
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace zivora
