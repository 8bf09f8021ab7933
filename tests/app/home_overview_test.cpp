/*
 * Tests the home overview and its shortcuts grid against a scripted stats backend and a navigator
 * fake that records requested destinations. The backend fake can fail or be held at its stats
 * gate, and it trims recent sales to the count asked for. The navigator fake says whether the user
 * may manage products. The tests cover money and date formatting, tiles and recent rows after a
 * load, failed and in-progress reloads, the centring of the shortcuts column, and that
 * manager-only entries appear and that clicks reach the navigator.
 */
#include "app/home_overview.h"
#include "app/fake_app_backend.h"
#include "support/wait_until.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zivora {
namespace {

class FakeOverviewBackend : public HomeOverviewBackend {
public:
    std::optional<QString> company;
    DashboardStats stats;
    bool statsFail = false;
    std::vector<Sale> sales;
    int askedFor = 0;
    testing::Latch statsGate;
    std::optional<QString> companyName() override { return company; }
    // Waits at the gate before answering, so a test can inspect the view in the middle of a
    // reload.
    QCoro::Task<DashboardStats> loadStats() override {
        co_await statsGate.pass();
        if (statsFail) throw std::runtime_error("disk I/O error");
        co_return stats;
    }
    // Records the count and returns at most that many sales from the front; asking for more than
    // exist returns them all.
    QCoro::Task<std::vector<Sale>> recentSales(int count) override {
        askedFor = count;
        co_return std::vector<Sale>(sales.begin(),
                                    sales.begin() + std::min<size_t>(sales.size(), size_t(count)));
    }
};

class FakeNavigator : public ShellNavigator {
public:
    bool manager = false;
    QList<ShellDestination> opened;
    void navigate(ShellDestination d) override { opened << d; }
    bool mayManageProducts() const override { return manager; }
};

// The id is the date text, so sales built with the same date share an id.
Sale sale(const char* type, double total, const char* date) {
    Sale s;
    s.id = QString::fromLatin1(date);
    s.type = QString::fromLatin1(type);
    s.total = total;
    s.date = QString::fromLatin1(date);
    return s;
}

TEST(HomeOverviewFormatTest, MoneyAndDates) {
    // Comma thousands separators and two decimals, with the minus sign placed before the currency
    // code.
    EXPECT_EQ(homeMoney(1234.5), QStringLiteral("HTG 1,234.50"));
    EXPECT_EQ(homeMoney(0), QStringLiteral("HTG 0.00"));
    EXPECT_EQ(homeMoney(-1500), QStringLiteral("-HTG 1,500.00"));
    // Day, short month and hours:minutes; seconds and milliseconds are dropped.
    EXPECT_EQ(homeDate(QStringLiteral("2025-03-07T14:05:09.120")), QStringLiteral("07 Mar, 14:05"));
}

TEST(HomeOverviewTest, FiguresRecentSalesAndCompanyName) {
    auto backend = std::make_shared<FakeOverviewBackend>();
    // A name that is only blanks falls back to the default title.
    backend->company = QStringLiteral("   ");
    backend->stats.productCount = 12;
    backend->stats.monthSales = 1234.5;
    backend->stats.supplierCount = 3;
    backend->stats.stockValue = 10000;
    backend->stats.todaySales = 760;
    backend->stats.clientCredit = 0;
    // Ten sales alternating cash and credit, even indices cash, with totals from 100 to 109.
    for (int i = 0; i < 10; ++i)
        backend->sales.push_back(
            sale(i % 2 ? "CREDIT" : "COMPTANT", 100 + i, "2025-03-07T14:05:09.000"));
    FakeNavigator nav;
    HomeOverview view(backend, &nav);
    view.resize(400, 800);
    view.show();
    EXPECT_EQ(view.companyTitle(), QStringLiteral("Gestion Zivora"));
    EXPECT_EQ(view.tileValues(),
              QStringList({QStringLiteral("12"), QStringLiteral("HTG 1,234.50"),
                           QStringLiteral("3"), QStringLiteral("HTG 10,000.00"),
                           QStringLiteral("HTG 760.00"), QStringLiteral("HTG 0.00")}));
    EXPECT_EQ(backend->askedFor, 4);  // four rows asked for, never the whole history
    ASSERT_EQ(view.recentRows().size(), 4);
    // Type label, formatted date and total joined by |, with the total written without decimals.
    EXPECT_EQ(view.recentRows()[0], QStringLiteral("Vente comptant|07 Mar, 14:05|100"));
    EXPECT_EQ(view.recentRows()[1], QStringLiteral("Vente crédit|07 Mar, 14:05|101"));

    // Failing stats turn all six tiles to dashes, while recent sales still load separately: two
    // rows from two sales.
    backend->statsFail = true;
    backend->sales.resize(2);
    view.reload();
    EXPECT_EQ(view.tileValues(), QStringList(6, QStringLiteral("--")));
    EXPECT_EQ(view.recentRows().size(), 2);
    backend->sales.clear();
    view.reload();
    // An empty history shows the label named noRecentActivity.
    EXPECT_NE(view.findChild<QLabel*>(QStringLiteral("noRecentActivity")), nullptr);
}

// A reload in progress shows no figure and no row of the previous answer.
TEST(HomeOverviewTest, WhileLoadingTilesReadDashesAndNoActivityIsListed) {
    auto backend = std::make_shared<FakeOverviewBackend>();
    backend->stats.productCount = 12;
    backend->sales = {sale("COMPTANT", 100, "2025-03-07T14:05:09.000")};
    FakeNavigator nav;
    HomeOverview view(backend, &nav);
    view.resize(400, 800);
    view.show();
    ASSERT_EQ(view.tileValues().value(0), QStringLiteral("12"));
    ASSERT_EQ(view.recentRows().size(), 1);

    // Holding the gate freezes the reload after the view has cleared the previous figures and
    // rows.
    backend->statsGate.holding = true;
    view.reload();
    EXPECT_EQ(view.tileValues(), QStringList(6, QStringLiteral("--")));
    EXPECT_TRUE(view.recentRows().isEmpty());
    auto* none = view.findChild<QLabel*>(QStringLiteral("noRecentActivity"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text(), QStringLiteral("Aucune activité récente."));
    backend->statsGate.release();
    // Released, the held reload finishes and restores both the figures and the single row.
    EXPECT_EVENTUALLY(view.tileValues().value(0) == QStringLiteral("12"));
    EXPECT_EQ(view.recentRows().size(), 1);
}

// On a wide window the shortcuts stay in a column of the content width, centred.
TEST(HomeOverviewTest, ShortcutsAreCentredWithinTheContentWidth) {
    FakeNavigator nav;
    ShortcutsView shortcuts(&nav);
    shortcuts.resize(1800, 900);
    shortcuts.show();
    QCoreApplication::processEvents();
    QWidget* column = shortcuts.column();
    // The column is capped at 1480 inside an 1800-wide view.
    EXPECT_EQ(column->width(), 1480);
    const QPoint left = column->mapTo(&shortcuts, QPoint(0, 0));
    const int right = shortcuts.width() - (left.x() + column->width());
    EXPECT_LE(std::abs(left.x() - right), 20) << left.x() << " " << right;  // a scroll bar at most
}

TEST(HomeOverviewTest, ManagersSeeTheirActionsAndDestinationsAreNavigated) {
    auto backend = std::make_shared<FakeOverviewBackend>();
    backend->company = QStringLiteral("Boutique Marie");
    for (const bool manager : {false, true}) {
        FakeNavigator nav;
        nav.manager = manager;
        HomeOverview view(backend, &nav);
        view.resize(1280, 800);
        view.show();
        EXPECT_EQ(view.companyTitle(), QStringLiteral("Boutique Marie"));
        EXPECT_EQ(view.quickActionLabels().contains(QStringLiteral("Achats fourn.")), manager);
        ShortcutsView shortcuts(&nav);
        shortcuts.show();
        EXPECT_EQ(shortcuts.labels().contains(QStringLiteral("Ajouter produit")), manager);
        EXPECT_EQ(shortcuts.labels().contains(QStringLiteral("Achat fournisseurs")), manager);
        // A manager gets the two extra shortcuts, 13 against 11.
        EXPECT_EQ(shortcuts.labels().size(), manager ? 13 : 11);
        for (QToolButton* b : shortcuts.findChildren<QToolButton*>(QStringLiteral("shortcutCard")))
            if (b->text() == QStringLiteral("Rapport")) QTest::mouseClick(b, Qt::LeftButton);
        auto* settings = view.findChild<QToolButton*>(QStringLiteral("overviewSettings"));
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->toolTip(), QStringLiteral("Paramètres"));
        QTest::mouseClick(settings, Qt::LeftButton);
        // The shortcut click and the settings button each call navigate once, recorded in click
        // order.
        EXPECT_EQ(nav.opened, QList<ShellDestination>(
                                  {ShellDestination::salesReport, ShellDestination::settings}));
    }
}

}  // namespace
}  // namespace zivora
