/*
 * Tests that Destinations::create builds the real screen for a destination when the context
 * carries services, and a PlaceholderPage when it does not. It also tests that the settings
 * screen's tiles either ask the navigator for another destination or push their own page onto the
 * navigation stack. A recording navigator stands in for the shell, so the destinations asked for
 * can be compared in order.
 */
#include "app/app_services.h"
#include "app/destinations.h"
#include "app/placeholder_page.h"
#include "modules/printer/printer_settings_screen.h"
#include "modules/settings/announcements_screen.h"
#include "modules/settings/company_info_screen.h"
#include "modules/settings/settings_screen.h"
#include "shared_ui/navigation_stack.h"
#include "shared_ui/page_frame.h"
#include "support/fake_connectivity.h"
#include "support/fake_secret_store.h"
#include "support/test_env.h"
#include "support/wait_until.h"

#include <QAbstractButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zivora {
namespace {

// Keeps every destination asked for, in order, and switches no screen, so a test can check which
// tiles called the navigator.
class RecordingNavigator : public ShellNavigator {
public:
    QList<ShellDestination> visited;
    void navigate(ShellDestination d) override { visited << d; }
    bool mayManageProducts() const override { return true; }
};

class SettingsDestinationsTest : public testing::EnvTest {
protected:
    AppServices::Options options() {
        AppServices::Options o;
        o.baseUrl = QStringLiteral("http://127.0.0.1:9");  // nothing listens: offline answers
        o.secrets = &secrets;
        o.connectivity = &net;
        return o;
    }
    testing::MemorySecretStore secrets;
    testing::FakeConnectivity net;
    // Declared after secrets and net, so both exist when options() takes their addresses during
    // member initialisation.
    AppServices services{options()};
    RecordingNavigator navigator;
    ScreenContext context() {
        ScreenContext c;
        c.services = &services;
        c.navigator = &navigator;
        c.pushed = true;
        return c;
    }
};

TEST_F(SettingsDestinationsTest, TheShellBuildsEachScreen) {
    std::unique_ptr<QWidget> company(
        Destinations::create(ShellDestination::companyInfo, context()));
    EXPECT_NE(qobject_cast<CompanyInfoScreen*>(company.get()), nullptr);
    std::unique_ptr<QWidget> printer(
        Destinations::create(ShellDestination::printerSettings, context()));
    EXPECT_NE(qobject_cast<PrinterSettingsScreen*>(printer.get()), nullptr);

    // The shell's own tests have no services: placeholders stand in.
    ScreenContext bare;
    std::unique_ptr<QWidget> placeholder(Destinations::create(ShellDestination::companyInfo, bare));
    EXPECT_NE(qobject_cast<PlaceholderPage*>(placeholder.get()), nullptr);
}

TEST_F(SettingsDestinationsTest, SettingsLeadsToItsPagesAndPutsLogoutInTheTopBar) {
    NavigationStack stack(new QWidget);
    stack.resize(400, 800);
    auto* settings =
        qobject_cast<SettingsScreen*>(Destinations::create(ShellDestination::settings, context()));
    ASSERT_NE(settings, nullptr);
    PageFrame* frame = stack.push(settings, QStringLiteral("Paramètres"));
    stack.show();
    // Pushing into the stack moves the logout button out of the settings page into the frame's top
    // bar; this settles only after the stack is shown and events run, hence the eventual check.
    EXPECT_EVENTUALLY(settings->logoutButton()->parentWidget() != settings);
    EXPECT_TRUE(frame->isAncestorOf(settings->logoutButton()));

    // These two tiles only call the navigator and push nothing, which is why the stack depth is
    // still 1 before the announcements tile is clicked.
    QTest::mouseClick(settings->companyInfoTile(), Qt::LeftButton);
    QTest::mouseClick(settings->printerTile(), Qt::LeftButton);
    EXPECT_EQ(navigator.visited, (QList<ShellDestination>{ShellDestination::companyInfo,
                                                          ShellDestination::printerSettings}));

    // The announcements tile pushes its own page instead of asking the navigator, so the depth
    // reaches 2 and its refresh button sits in the new frame.
    QTest::mouseClick(settings->announcementsTile(), Qt::LeftButton);
    ASSERT_EVENTUALLY(stack.depth() == 2);
    EXPECT_EQ(stack.topFrame()->title(), QStringLiteral("Nouveautés"));
    auto* news = qobject_cast<AnnouncementsScreen*>(stack.topFrame()->page());
    ASSERT_NE(news, nullptr);
    EXPECT_TRUE(stack.topFrame()->isAncestorOf(news->refreshButton()));
    // The fetch goes to an address where nothing listens, so loading ends with the offline answer
    // before the page is popped.
    EXPECT_EVENTUALLY(!news->isLoading());
    stack.pop();
    EXPECT_EVENTUALLY(stack.depth() == 1);
}

}  // namespace
}  // namespace zivora
