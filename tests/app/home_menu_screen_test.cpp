/*
 * Tests the stale-sync banner rule and the home shell, which picks its navigation layout from the
 * window size. The rule tests call StaleSyncRule directly with a fixed instant in microseconds.
 * The shell tests build a HomeMenuScreen over one shared FakeAppBackend whose fields are set
 * before each screen is made, then drive the screen by resizing, clicking and setting tab or area
 * indices. They check that the mode follows the window, that tab and area selections survive mode
 * changes separately, that screens are built lazily and reused, and that the banner follows
 * pending changes, closing and returns to the foreground. One test checks that the destination
 * table is consistent with the tab and area indices.
 */
#include "app/home_menu_screen.h"
#include "app/fake_app_backend.h"
#include "app/placeholder_page.h"
#include "app/shell_navigation.h"
#include "app/stale_sync_rule.h"
#include "shared_ui/closable_banner.h"
#include "shared_ui/navigation_stack.h"
#include "support/test_env.h"
#include "support/wait_until.h"

#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zivora {
namespace {

using testing::FakeAppBackend;

// Looked up from the destination table, so the role tests do not depend on a fixed index for the
// purchase item.
const int kPurchaseArea = Destinations::info(ShellDestination::supplierPurchase).area;

// Shared tail of every banner text; each expectation prepends the count phrase.
const QString kSentence =
    QStringLiteral(" non synchronisée(s) depuis plus de 8 h. Ouvrez Paramètres pour synchroniser.");

TEST(StaleSyncRuleTest, BannerTextCountsChanges) {
    EXPECT_EQ(StaleSyncRule::bannerText(1), QStringLiteral("1 modification locale") + kSentence);
    EXPECT_EQ(StaleSyncRule::bannerText(3), QStringLiteral("3 modifications locales") + kSentence);
    // Zero takes the plural form, like three.
    EXPECT_EQ(StaleSyncRule::bannerText(0), QStringLiteral("0 modifications locales") + kSentence);
}

TEST(StaleSyncRuleTest, EightHourRule) {
    const QDateTime now = QDateTime::fromString(QStringLiteral("2025-03-07T14:05:09"), Qt::ISODate);
    // The rule takes the current time in microseconds, so milliseconds since the epoch are scaled
    // by 1000.
    const qint64 nowMicros = now.toMSecsSinceEpoch() * 1000;
    // Produces a last-sync text secs before now, in local time with milliseconds, which is the
    // form the fake backend writes.
    auto ago = [&](qint64 secs) {
        return std::optional<QString>(now.addSecs(-secs).toString(Qt::ISODateWithMs));
    };
    struct Case {
        const char* what;
        qint64 pending;
        std::optional<QString> lastSync;
        bool wanted;
    };
    // 7 h 59 min is fresh and exactly 8 h is stale, so the boundary itself counts as stale.
    // Nothing pending never shows the banner. Empty or unreadable text counts as stale when
    // changes are waiting. A UTC text one hour old must be converted from UTC rather than read as
    // local time, and a six-digit fraction must still parse.
    const Case cases[] = {
        {"never synchronised, changes waiting", 2, std::nullopt, true},
        {"never synchronised, nothing waiting", 0, std::nullopt, false},
        {"7 h 59 min ago", 1, ago(7 * 3600 + 59 * 60), false},
        {"8 h 0 min ago", 1, ago(8 * 3600), true},
        {"long ago but nothing waiting", 0, ago(48 * 3600), false},
        {"empty text", 1, QString(), true},
        {"unreadable text", 1, QStringLiteral("hier soir"), true},
        {"UTC time of the service, 1 h ago", 1,
         now.addSecs(-3600).toUTC().toString(Qt::ISODateWithMs), false},
        {"microseconds, 9 h ago", 1, now.addSecs(-9 * 3600).toString(Qt::ISODate) + ".123456",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StaleSyncRule::bannerWanted(c.pending, c.lastSync, nowMicros), c.wanted);
    }
}

TEST(StaleSyncRuleTest, ParsesServiceTimes) {
    // A space in place of T is accepted. The result must equal the millisecond reading of the same
    // local time multiplied by 1000.
    const auto local = StaleSyncRule::parseMicros(QStringLiteral("2025-03-07 14:05:09.120"));
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(*local,
              QDateTime::fromString(QStringLiteral("2025-03-07T14:05:09.120"), Qt::ISODateWithMs)
                      .toMSecsSinceEpoch() *
                  1000);
    const auto utc = StaleSyncRule::parseMicros(QStringLiteral("2025-03-07T14:05:09.000123Z"));
    ASSERT_TRUE(utc.has_value());
    // The trailing Z marks UTC and all six fraction digits are kept, so the value modulo one
    // second is 123 microseconds.
    EXPECT_EQ(*utc % 1000000, 123);
}

class HomeMenuScreenTest : public testing::EnvTest {
protected:
    // Every screen in a test shares this backend, so a field changed between make calls affects
    // the next screen built.
    std::shared_ptr<FakeAppBackend> backend = std::make_shared<FakeAppBackend>();

    std::unique_ptr<HomeMenuScreen> make(QSize size) {
        // The logout callback only counts calls in loggedOut.
        auto shell = std::make_unique<HomeMenuScreen>(nullptr, backend, [this] { ++loggedOut; });
        shell->resize(size);
        shell->show();  // resize events reach shown widgets only
        return shell;
    }
    int loggedOut = 0;
};

TEST_F(HomeMenuScreenTest, LayoutFollowsTheWindow) {
    struct Case {
        QSize size;
        HomeMenuScreen::Mode mode;
    };
    // 1279 and 1280 wide fall on either side of the wide-sidebar boundary. The 650x400 case shows
    // that a landscape phone gets the rail rather than the bottom bar.
    const Case cases[] = {
        {{600, 900}, HomeMenuScreen::Mode::bottomBar},
        {{1000, 700}, HomeMenuScreen::Mode::rail},
        {{650, 400}, HomeMenuScreen::Mode::rail},  // landscape phone
        {{1024, 768}, HomeMenuScreen::Mode::narrowSidebar},
        {{1279, 720}, HomeMenuScreen::Mode::narrowSidebar},
        {{1280, 720}, HomeMenuScreen::Mode::wideSidebar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1x%2").arg(c.size.width()).arg(c.size.height()).toStdString());
        auto shell = make(c.size);
        EXPECT_EQ(shell->mode(), c.mode);
        // Each mode has exactly one navigation widget, and the accessors for the others return
        // null.
        EXPECT_EQ(shell->bottomBar() != nullptr, c.mode == HomeMenuScreen::Mode::bottomBar);
        EXPECT_EQ(shell->rail() != nullptr, c.mode == HomeMenuScreen::Mode::rail);
        // An ASSERT, because the sidebar is dereferenced just below.
        ASSERT_EQ(shell->sidebar() != nullptr, c.mode == HomeMenuScreen::Mode::narrowSidebar ||
                                                   c.mode == HomeMenuScreen::Mode::wideSidebar);
        if (shell->sidebar()) {
            EXPECT_EQ(shell->sidebar()->width(), c.mode == HomeMenuScreen::Mode::wideSidebar
                                                     ? DesktopSidebar::kWideWidth
                                                     : DesktopSidebar::kNarrowWidth);
        }
    }
}

// Tab index (bottom bar and rail) and area index (sidebar) are stored separately and neither
// overwrites the other when the mode changes.
TEST_F(HomeMenuScreenTest, ResizingSwitchesLayoutAndKeepsTabAndAreaApart) {
    auto shell = make({600, 900});
    shell->setTabIndex(2);
    shell->resize(1280, 800);
    EXPECT_EQ(shell->mode(), HomeMenuScreen::Mode::wideSidebar);
    // Tab 2 did not carry over as an area, so the sidebar starts at area 0.
    EXPECT_EQ(shell->areaIndex(), 0);
    shell->setAreaIndex(9);
    shell->resize(1000, 700);
    EXPECT_EQ(shell->mode(), HomeMenuScreen::Mode::rail);
    // Area 9, set while the sidebar was showing, leaves the rail's tab at 2.
    EXPECT_EQ(shell->tabIndex(), 2);
    EXPECT_EQ(shell->rail()->destination(2)->text(), QStringLiteral("Menu"));
    EXPECT_TRUE(shell->rail()->destination(2)->isChecked());
    shell->resize(1100, 700);
    // Returning to a sidebar mode restores area 9, whose screen is a placeholder.
    EXPECT_EQ(shell->areaIndex(), 9);
    EXPECT_EQ(qobject_cast<PlaceholderPage*>(shell->currentContent())->title(),
              QStringLiteral("Rapports"));
}

// A cashier's sidebar drops the purchase item but keeps every other index. The debts item stays at
// 8, and 11 of the 12 areas are listed.
TEST_F(HomeMenuScreenTest, CashierSeesNoPurchaseAndIndicesStayFixed) {
    backend->role = QStringLiteral("cashier");
    auto shell = make({1280, 720});
    EXPECT_FALSE(shell->mayManageProducts());
    EXPECT_EQ(shell->sidebar()->item(kPurchaseArea), nullptr);
    EXPECT_EQ(shell->sidebar()->items().size(), 11);
    SidebarItem* debts = shell->sidebar()->item(8);
    ASSERT_NE(debts, nullptr);
    EXPECT_EQ(debts->label(), QStringLiteral("Dettes fournisseurs"));
    QTest::mouseClick(debts, Qt::LeftButton);
    EXPECT_EQ(shell->areaIndex(), 8);
    EXPECT_EQ(qobject_cast<PlaceholderPage*>(shell->currentContent())->title(),
              QStringLiteral("Dettes fournisseurs"));
}

TEST_F(HomeMenuScreenTest, ManagersSeePurchaseWhateverTheCaseOfTheirRole) {
    // The role check must ignore case and surrounding spaces, as the padded mixed-case role shows.
    for (const QString& role : {QStringLiteral("admin"), QStringLiteral(" Super_Admin ")}) {
        backend->role = role;
        auto shell = make({1024, 720});
        EXPECT_TRUE(shell->mayManageProducts()) << role.toStdString();
        ASSERT_NE(shell->sidebar()->item(kPurchaseArea), nullptr);
        // Reads the tool tip of item 7 by its fixed index.
        EXPECT_EQ(shell->sidebar()->item(7)->toolTip(), QStringLiteral("Achats"));
    }
}

TEST_F(HomeMenuScreenTest, BannerShowsClosesAndReturnsInTheForeground) {
    // lastSync stays unset, which counts as never synchronised, so three pending changes are
    // enough to show the banner.
    backend->pending = 3;
    auto shell = make({600, 900});
    ASSERT_TRUE(shell->isBannerShown());
    EXPECT_EQ(shell->banner()->message(), QStringLiteral("3 modifications locales") + kSentence);
    EXPECT_EQ(shell->banner()->closeButton()->toolTip(), QStringLiteral("Fermer"));

    // Closing hides the banner, and neither a tab change nor a resize across modes brings it back.
    QTest::mouseClick(shell->banner()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(shell->isBannerShown());
    shell->setTabIndex(1);
    shell->resize(1280, 720);
    EXPECT_FALSE(shell->isBannerShown());

    // Only leaving and re-entering the foreground re-evaluates the banner, and the test waits for
    // the result instead of checking at once.
    shell->onApplicationStateChanged(Qt::ApplicationInactive);
    shell->onApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_EVENTUALLY(shell->isBannerShown());
}

TEST_F(HomeMenuScreenTest, NoBannerWithoutPendingChangesOrWhenFresh) {
    // The default fake has zero pending changes, so there is no banner even though lastSync is
    // unset.
    auto none = make({600, 900});
    EXPECT_FALSE(none->isBannerShown());
    // Pins the clock so the two lastSync texts below fall 7 h 59 min and 8 h before it.
    env.pinClock(QStringLiteral("2025-03-07T14:05:09"));
    backend->pending = 1;
    backend->lastSync = QStringLiteral("2025-03-07T06:06:09.000");  // 7 h 59 min ago
    auto fresh = make({600, 900});
    EXPECT_FALSE(fresh->isBannerShown());
    backend->lastSync = QStringLiteral("2025-03-07T06:05:09.000");  // 8 h ago
    auto stale = make({600, 900});
    EXPECT_TRUE(stale->isBannerShown());
    EXPECT_EQ(stale->banner()->message(), QStringLiteral("1 modification locale") + kSentence);
}

TEST_F(HomeMenuScreenTest, ClosingAPushedPageRefreshesTheBanner) {
    auto shell = make({600, 900});
    // No banner yet, because pending is still 0.
    ASSERT_FALSE(shell->isBannerShown());
    // The task returned by _open is waited on only after the back click, and the refreshed count
    // is checked after that.
    auto task = shell->_open(ShellDestination::settings);
    ASSERT_EQ(shell->navigation()->depth(), 1);
    EXPECT_EQ(shell->navigation()->topFrame()->title(), QStringLiteral("Paramètres"));
    // Raised while the Settings page is on top, so only a recount made after the pop can show 2.
    backend->pending = 2;
    QTest::mouseClick(shell->navigation()->topFrame()->backButton(), Qt::LeftButton);
    QCoro::waitFor(std::move(task));
    EXPECT_EQ(shell->navigation()->depth(), 0);
    EXPECT_TRUE(shell->isBannerShown());
    EXPECT_EQ(shell->pendingChanges(), 2);
}

TEST_F(HomeMenuScreenTest, OverviewActionsUseAreasOnDesktopAndPagesElsewhere) {
    auto desktop = make({1280, 720});
    // On desktop a destination with an area switches the area without pushing a page, while
    // companyInfo is pushed.
    desktop->navigate(ShellDestination::supplierDebts);
    EXPECT_EQ(desktop->areaIndex(), 8);
    EXPECT_EQ(desktop->navigation()->depth(), 0);
    desktop->navigate(ShellDestination::companyInfo);
    EXPECT_EQ(desktop->navigation()->depth(), 1);

    auto phone = make({400, 800});
    // On a phone the destination is pushed as a page with its own back button.
    phone->navigate(ShellDestination::newSale);
    EXPECT_EQ(phone->navigation()->depth(), 1);
    EXPECT_EQ(phone->navigation()->topFrame()->title(), QStringLiteral("Vente"));
    EXPECT_NE(phone->navigation()->topFrame()->backButton(), nullptr);
}

TEST_F(HomeMenuScreenTest, ScreensAreBuiltOnFirstShowOnceAndMovedAcrossLayouts) {
    auto shell = make({400, 800});
    EXPECT_EQ(shell->createdScreenCount(), 1);  // only the home overview
    // Returns a screen only if it already exists and never builds one, so it can be used to
    // observe lazy creation.
    QWidget* overview = shell->screenIfCreated(ShellDestination::homeOverview);
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(shell->screenIfCreated(ShellDestination::analytics), nullptr);

    shell->setTabIndex(1);
    QWidget* analytics = shell->screenIfCreated(ShellDestination::analytics);
    ASSERT_NE(analytics, nullptr);
    EXPECT_EQ(shell->currentContent(), analytics);

    // Across the desktop threshold and back: the same two screens, nothing rebuilt.
    shell->resize(1280, 800);
    // The sidebar area shows the same widget the tab created, so screens move between layouts and
    // are not rebuilt.
    shell->setAreaIndex(Destinations::info(ShellDestination::analytics).area);
    EXPECT_EQ(shell->currentContent(), analytics);
    shell->setAreaIndex(0);
    EXPECT_EQ(shell->currentContent(), overview);
    shell->resize(600, 900);
    shell->resize(1100, 700);
    // Two more mode changes still leave only the overview and analytics built.
    EXPECT_EQ(shell->createdScreenCount(), 2);
    EXPECT_EQ(shell->screenIfCreated(ShellDestination::homeOverview), overview);

    // Area 9 had never been shown, so it is built now, making three.
    shell->setAreaIndex(9);
    EXPECT_EQ(shell->createdScreenCount(), 3);
    EXPECT_EQ(qobject_cast<PlaceholderPage*>(shell->currentContent())->title(),
              QStringLiteral("Rapports"));
}

TEST(DestinationsTest, TableMatchesTheNavigation) {
    // Every area index 0..11 and tab 0..2 appears exactly once.
    int areas = 0, tabs = 0;
    for (const DestinationInfo& d : Destinations::all()) {
        if (d.area >= 0) {
            ++areas;
            // Each area and tab index must map back to this entry, and info must return this very
            // table element, compared by address.
            EXPECT_EQ(Destinations::ofArea(d.area).id, d.id);
            EXPECT_NE(d.section, SidebarSection::none) << d.title;
        }
        if (d.tab >= 0) {
            ++tabs;
            EXPECT_EQ(Destinations::ofTab(d.tab).id, d.id);
        }
        EXPECT_EQ(&Destinations::info(d.id), &d);
    }
    EXPECT_EQ(areas, Destinations::kAreaCount);
    EXPECT_EQ(tabs, Destinations::kTabCount);
    const auto& purchase = Destinations::info(ShellDestination::supplierPurchase);
    // The second argument alone decides whether the purchase entry is visible.
    EXPECT_FALSE(Destinations::isVisible(purchase, false));
    EXPECT_TRUE(Destinations::isVisible(purchase, true));
    EXPECT_EQ(Destinations::title(ShellDestination::companyInfo),
              QStringLiteral("Infos entreprise"));
}

// A pushed page's top bar reads the screen's own title, not the shorter sidebar label.
TEST_F(HomeMenuScreenTest, PushedPagesCarryTheirScreensTitles) {
    backend->role = QStringLiteral("admin");
    auto phone = make({400, 800});
    // Pushed titles can differ from sidebar labels in wording and case, for example the client
    // debts title here against the sidebar label checked below.
    const std::pair<ShellDestination, const char*> cases[] = {
        {ShellDestination::clients, "Clients"},
        {ShellDestination::clientDebts, "Dettes Clients"},
        {ShellDestination::suppliers, "Fournisseurs"},
        {ShellDestination::supplierDebts, "Dettes Fournisseurs"},
        {ShellDestination::supplierPurchase, "Achat fournisseur"},
        {ShellDestination::salesReport, "Rapport"},
        {ShellDestination::productList, "Produits"},
        {ShellDestination::newSale, "Vente"},
    };
    for (const auto& [destination, title] : cases) {
        SCOPED_TRACE(title);
        phone->navigate(destination);
        ASSERT_EQ(phone->navigation()->depth(), 1);
        EXPECT_EQ(phone->navigation()->topFrame()->title(), QString::fromUtf8(title));
        // Pops each page so every case starts at depth 0.
        phone->navigation()->pop();
    }
    // The sidebar keeps its own labels.
    auto desktop = make({1280, 720});
    EXPECT_EQ(desktop->sidebar()->item(5)->label(), QStringLiteral("Dettes clients"));
    EXPECT_EQ(desktop->sidebar()->item(9)->label(), QStringLiteral("Rapports"));
}

// Navigation icons are outlines, filled for the chosen destination only.
TEST_F(HomeMenuScreenTest, ChosenDestinationsIconIsFilledTheOthersOutlined) {
    auto desktop = make({1280, 720});
    // Exactly one sidebar item, the one for area 3, must be filled.
    desktop->setAreaIndex(3);
    for (SidebarItem* item : desktop->sidebar()->items())
        EXPECT_EQ(item->iconStyle(), item->area() == 3 ? IconStyle::filled : IconStyle::outline)
            << item->label().toStdString();
    auto phone = make({400, 800});
    phone->setTabIndex(1);
    for (int i = 0; i < Destinations::kTabCount; ++i)
        EXPECT_EQ(phone->bottomBar()->destination(i)->iconStyle(),
                  i == 1 ? IconStyle::filled : IconStyle::outline);
    auto tablet = make({1000, 700});
    // A fresh tablet starts on tab 0, so only the first rail item is filled.
    EXPECT_EQ(tablet->rail()->destination(0)->iconStyle(), IconStyle::filled);
    EXPECT_EQ(tablet->rail()->destination(2)->iconStyle(), IconStyle::outline);
}

TEST_F(HomeMenuScreenTest, RailNewSalePushesTheSaleScreen) {
    auto shell = make({1000, 700});
    // The rail's new sale button pushes a page instead of changing the tab.
    QTest::mouseClick(shell->rail()->newSaleButton(), Qt::LeftButton);
    EXPECT_EQ(shell->navigation()->depth(), 1);
    EXPECT_EQ(shell->rail()->newSaleButton()->toolTip(), QStringLiteral("Nouvelle vente"));
}

}  // namespace
}  // namespace zivora
