/*
 * Tests the sales report screen against a real sales and dashboard repository seeded by the
 * inherited sales fixture, whose clock reads 7 March 2025 as the period labels show. Each screen
 * gets a CountingReportBackend that delegates to the repository backend while recording which
 * periods were listed and how many profit queries ran, and it can make the stats load throw. The
 * fixture's open() sets the viewing role before building the backend, so a test changes only what
 * the screen may show, not what the repository allows. The tests cover presets, type filters, the
 * range picker, profit visibility by role, error and title states, and calendar-day arithmetic
 * across clock changes.
 */
#include "modules/reports/sales_report_screen.h"

#include "data/repositories/dashboard_repository.h"
#include "data/repositories/sales_repository.h"
#include "modules/reports/sales_report_model.h"
#include "modules/ventes/sales_fixture.h"
#include "support/wait_task.h"
#include "zone_guard.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>

namespace zivora::testing {
namespace {

// Each override records its call and then defers to the repository backend, so figures stay real
// while the tests can check which queries the screen issued.
class CountingReportBackend : public RepositorySalesReportBackend {
public:
    CountingReportBackend(SalesRepository& sales, DashboardRepository& dashboard,
                          RoleProvider& roles)
        : RepositorySalesReportBackend(sales, dashboard, roles) {}

    // When failStats is set, the throw happens before the stats are read, which drives the
    // screen's error page.
    QCoro::Task<DashboardStats> loadStats() override {
        if (failStats) throw AppException(QStringLiteral("Base indisponible."));
        co_return co_await RepositorySalesReportBackend::loadStats();
    }
    // Every requested period is appended, duplicates included, in call order.
    QCoro::Task<std::vector<Sale>> listSalesForPeriod(QDate from, QDate to, QString type) override {
        periods.push_back({from, to});
        co_return co_await RepositorySalesReportBackend::listSalesForPeriod(from, to, type);
    }
    // Both profit entry points bump the same counter, so a zero count proves that neither a period
    // profit nor a per-sale profit was asked for.
    QCoro::Task<double> getProfitForPeriod(QDate from, QDate to, QString type) override {
        ++profitQueries;
        co_return co_await RepositorySalesReportBackend::getProfitForPeriod(from, to, type);
    }
    QCoro::Task<QHash<QString, double>> getProfitsBySaleIds(std::vector<QString> ids) override {
        ++profitQueries;
        co_return co_await RepositorySalesReportBackend::getProfitsBySaleIds(std::move(ids));
    }

    bool failStats = false;
    int profitQueries = 0;
    std::vector<ReportPeriod> periods;
};

class SalesReportScreenTest : public SalesScreenTest {
protected:
    // The repository checks permissions through the fixed-admin `roles`, while the screen's
    // backend gets `viewer`, so a role passed here changes only what the screen displays.
    // processEvents lets the first load run before the test reads any widget.
    std::unique_ptr<SalesReportScreen> open(const char* role = "admin") {
        viewer.set(QString::fromLatin1(role));
        backend = std::make_shared<CountingReportBackend>(repo, dashboard, viewer);
        auto screen = std::make_unique<SalesReportScreen>(backend);
        screen->resize(1100, 900);
        screen->show();
        QCoreApplication::processEvents();
        return screen;
    }
    // Reads the label text of a summary cell, for example "count" or "total".
    static QString summary(SalesReportScreen& s, const char* key) {
        return s.summaryValue(QString::fromLatin1(key))->text();
    }

    // Kept separate from viewer so that opening the screen as a cashier never restricts the data
    // the repository returns.
    FixedRoleProvider roles{QStringLiteral("admin")};
    FixedRoleProvider viewer{QStringLiteral("admin")};
    SalesRepository repo{env.database(), roles};
    DashboardRepository dashboard{env.database()};
    std::shared_ptr<CountingReportBackend> backend;
};

// With today as 7 March, "old" falls on the 6th and "bad" has a date the repository cannot parse,
// so only t1 and t2 count: 1500 cash + 500 credit = 2,000.
TEST_F(SalesReportScreenTest, OpensOnTodayWithFiguresSumsAndProfits) {
    const QString pain = seedProduct({.nom = "Pain", .prixVente = 50, .prixAchat = 30});
    seedClient("c1", "Marie");
    seed({.id = "t1", .total = 1500, .date = "2025-03-07T09:00:00.000"});
    seed({.id = "t2",
          .type = "CREDIT",
          .total = 500,
          .date = "2025-03-07T11:00:00.000",
          .clientId = "c1",
          .solde = 500});
    seed({.id = "old", .total = 99, .date = "2025-03-06T11:00:00.000"});
    seed({.id = "bad", .total = 77, .date = "07/03/2025"});  // unreadable: never listed
    // The third and fourth arguments act as quantity and unit price, since 30 × 50 = 1500 equals
    // t1's total; with a purchase price of 30 this gives a profit of 30 × (50 − 30) = 600.
    seedLine("t1", pain, 30, 50);
    auto screen = open("admin");
    ASSERT_EQ(screen->bodyPage(), SalesReportScreen::BodyPage::content);
    EXPECT_EQ(screen->preset(), ReportPreset::today);
    EXPECT_EQ(screen->filterPeriodLabel()->text(), QStringLiteral("Période : 07/03/2025"));
    EXPECT_TRUE(screen->presetChip(ReportPreset::today)->isChecked());
    EXPECT_TRUE(screen->typeButton(QStringLiteral("ALL"))->isChecked());
    EXPECT_EQ(screen->tileValue(QStringLiteral("todaySales"))->text(), QStringLiteral("HTG 2,000"));
    EXPECT_EQ(screen->tileValue(QStringLiteral("clientCredit"))->text(), QStringLiteral("HTG 500"));
    EXPECT_EQ(summary(*screen, "count"), QStringLiteral("2"));
    EXPECT_EQ(summary(*screen, "total"), QStringLiteral("HTG 2,000"));
    EXPECT_EQ(summary(*screen, "cash"), QStringLiteral("HTG 1,500"));
    EXPECT_EQ(summary(*screen, "credit"), QStringLiteral("HTG 500"));
    EXPECT_EQ(screen->countLabel()->text(), QStringLiteral("2 ligne(s)"));

    // Newest first; the cash sale has lines, so only it has a profit line.
    auto* m = screen->model();
    // t2 at 11:00 sorts before t1 at 09:00, and t2 has no lines, so its profit text is empty.
    ASSERT_EQ(m->rowCount(), 2);
    EXPECT_EQ(m->index(0).data(SalesReportModel::typeLabelRole).toString(),
              QStringLiteral("Vente crédit"));
    EXPECT_EQ(m->index(0).data(SalesReportModel::dateRole).toString(),
              QStringLiteral("07/03/2025 11:00"));
    EXPECT_EQ(m->index(0).data(SalesReportModel::profitRole).toString(), QString());
    EXPECT_EQ(m->index(1).data(SalesReportModel::profitRole).toString(),
              QStringLiteral("Bénéfice : HTG 600"));
    EXPECT_TRUE(screen->profitBox()->isVisibleTo(screen.get()));
    EXPECT_EQ(summary(*screen, "profit"), QStringLiteral("HTG 600"));
}

// t1 has the default type, and once CREDIT is chosen the summary follows the filter, so even the
// total drops to 0 while the cash sale exists.
TEST_F(SalesReportScreenTest, CreditFilterWithoutCreditSalesShowsZeroAndTheNotice) {
    seed({.id = "t1", .total = 1500});
    auto screen = open("admin");
    screen->typeButton(QStringLiteral("CREDIT"))->click();
    EXPECT_EQ(screen->typeFilter(), QStringLiteral("CREDIT"));
    EXPECT_TRUE(screen->typeButton(QStringLiteral("CREDIT"))->isChecked());
    EXPECT_FALSE(screen->typeButton(QStringLiteral("ALL"))->isChecked());
    EXPECT_EQ(screen->countLabel()->text(), QStringLiteral("0 ligne(s)"));
    EXPECT_TRUE(screen->emptyNotice()->isVisibleTo(screen.get()));
    EXPECT_FALSE(screen->listView()->isVisibleTo(screen.get()));
    EXPECT_EQ(summary(*screen, "credit"), QStringLiteral("HTG 0"));
    EXPECT_EQ(summary(*screen, "total"), QStringLiteral("HTG 0"));
}

// A cashier role turns off profit display, and the zero count after a preset change shows the
// screen also skips the profit queries instead of only hiding their results.
TEST_F(SalesReportScreenTest, ACashierSeesNoProfitAndNoProfitQueryRuns) {
    const QString pain = seedProduct({.nom = "Pain"});
    seed({.id = "t1", .total = 100});
    seedLine("t1", pain, 2, 50);
    auto screen = open("caissier");
    EXPECT_FALSE(screen->maySeeProfit());
    EXPECT_FALSE(screen->profitBox()->isVisibleTo(screen.get()));
    EXPECT_EQ(screen->model()->index(0).data(SalesReportModel::profitRole).toString(), QString());
    waitTask(screen->_setPreset(ReportPreset::last7Days));
    EXPECT_EQ(backend->profitQueries, 0);
}

// 5 units sold at 20 against a purchase price of 25 give 5 × (20 − 25) = −25, shown with a leading
// minus and a "profitNegative" tone.
TEST_F(SalesReportScreenTest, ANegativeProfitIsRed) {
    const QString savon = seedProduct({.nom = "Savon", .prixVente = 20, .prixAchat = 25});
    seed({.id = "t1", .total = 100});
    seedLine("t1", savon, 5, 20);
    auto screen = open("admin");
    QLabel* profit = screen->summaryValue(QStringLiteral("profit"));
    EXPECT_EQ(profit->text(), QStringLiteral("-HTG 25"));
    EXPECT_EQ(profit->property("tone").toString(), QStringLiteral("profitNegative"));
    EXPECT_TRUE(screen->model()->index(0).data(SalesReportModel::profitNegativeRole).toBool());
}

// The picker is handed the current period (today, 7 March) and answers with February. Only "feb"
// lies in that range, so the total is 10.
TEST_F(SalesReportScreenTest, ARangeFromThePickerThenAPresetReplacesIt) {
    seed({.id = "feb", .total = 10, .date = "2025-02-10T10:00:00.000"});
    seed({.id = "mar", .total = 20, .date = "2025-03-05T10:00:00.000"});
    auto screen = open();
    std::optional<ReportPeriod> answer = ReportPeriod{QDate(2025, 2, 1), QDate(2025, 2, 28)};
    ReportPeriod offered;
    screen->setRangePicker(
        [&](QWidget*, ReportPeriod current) -> QCoro::Task<std::optional<ReportPeriod>> {
            offered = current;
            co_return answer;
        });
    waitTask(screen->_pickRange());
    EXPECT_EQ(offered, (ReportPeriod{QDate(2025, 3, 7), QDate(2025, 3, 7)}));
    EXPECT_EQ(screen->preset(), ReportPreset::custom);
    EXPECT_TRUE(screen->presetChip(ReportPreset::custom)->isChecked());
    EXPECT_FALSE(screen->presetChip(ReportPreset::today)->isChecked());
    EXPECT_EQ(screen->filterPeriodLabel()->text(),
              QStringLiteral("Période : 01/02/2025 — 28/02/2025"));
    EXPECT_EQ(summary(*screen, "total"), QStringLiteral("HTG 10"));

    // An empty optional stands for a cancelled picker, and the period must stay on February.
    answer.reset();  // cancelled: nothing changes
    waitTask(screen->_pickRange());
    EXPECT_EQ(screen->period(), (ReportPeriod{QDate(2025, 2, 1), QDate(2025, 2, 28)}));

    // From 7 March, seven calendar days including today start on 1 March, so "feb" drops out and
    // only "mar" (20) remains.
    screen->presetChip(ReportPreset::last7Days)->click();
    EXPECT_EQ(screen->preset(), ReportPreset::last7Days);
    EXPECT_FALSE(screen->presetChip(ReportPreset::custom)->isChecked());
    EXPECT_EQ(screen->filterPeriodLabel()->text(),
              QStringLiteral("Période : 01/03/2025 — 07/03/2025"));
    EXPECT_EQ(summary(*screen, "total"), QStringLiteral("HTG 20"));
}

// The backend throws while stats load during construction, and the error page is already up before
// the screen is shown. The message gets the prefix "Erreur: Exception: ".
TEST_F(SalesReportScreenTest, AFailedLoadShowsOnlyTheError) {
    auto screen = std::make_unique<SalesReportScreen>([&] {
        auto b = std::make_shared<CountingReportBackend>(repo, dashboard, viewer);
        b->failStats = true;
        return b;
    }());
    EXPECT_EQ(screen->bodyPage(), SalesReportScreen::BodyPage::error);
    EXPECT_EQ(screen->errorLabel()->text(),
              QStringLiteral("Erreur: Exception: Base indisponible."));
}

// As an area of the desktop shell the screen names itself; pushed, its top bar does.
TEST_F(SalesReportScreenTest, TitledRapportUnlessPushed) {
    // An area screen shows "Rapport", and the failed one keeps its title visible on the error
    // page. A second constructor argument of true hides the title.
    auto area = open();
    EXPECT_EQ(area->titleLabel()->text(), QStringLiteral("Rapport"));
    EXPECT_TRUE(area->titleLabel()->isVisible());
    auto failing = std::make_shared<CountingReportBackend>(repo, dashboard, viewer);
    failing->failStats = true;
    SalesReportScreen failed(failing);
    failed.show();
    EXPECT_EQ(failed.bodyPage(), SalesReportScreen::BodyPage::error);
    EXPECT_TRUE(failed.titleLabel()->isVisible());
    SalesReportScreen pushed(std::make_shared<CountingReportBackend>(repo, dashboard, viewer),
                             true);
    pushed.show();
    EXPECT_FALSE(pushed.titleLabel()->isVisible());
}

// Presets count calendar days: around a clock change in Port-au-Prince a day
// is 23 or 25 hours long, and days counted in seconds land on the wrong date.
TEST_F(SalesReportScreenTest, PresetsCountCalendarDaysAcrossClockChanges) {
    // TZ is changed only for this test and restored when the guard leaves scope, so later tests
    // keep the zone they expect.
    ZoneGuard zone("America/Port-au-Prince");
    struct Case {
        const char* now;
        ReportPreset preset;
        const char* label;
    };
    // Each case pins the clock, opens a new screen and applies a preset. last30Days on 20 March
    // goes back 29 days to 19 February, for 30 days including today. thisMonth on 1 November spans
    // one day, so it prints a single date.
    const Case cases[] = {
        {"2025-03-07T14:05:09", ReportPreset::today, "07/03/2025"},
        {"2025-03-07T14:05:09", ReportPreset::thisMonth, "01/03/2025 — 07/03/2025"},
        // Clocks go forward on Sunday 9 March 2025 at 02:00.
        {"2025-03-10T00:30:00", ReportPreset::yesterday, "09/03/2025"},
        {"2025-03-10T00:30:00", ReportPreset::last7Days, "04/03/2025 — 10/03/2025"},
        {"2025-03-20T08:00:00", ReportPreset::last30Days, "19/02/2025 — 20/03/2025"},
        {"2025-03-09T23:59:00", ReportPreset::yesterday, "08/03/2025"},
        // Clocks go back on Sunday 2 November 2025 at 02:00.
        {"2025-11-03T00:10:00", ReportPreset::yesterday, "02/11/2025"},
        {"2025-11-05T09:00:00", ReportPreset::last7Days, "30/10/2025 — 05/11/2025"},
        {"2025-11-01T09:00:00", ReportPreset::thisMonth, "01/11/2025"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        env.pinClock(QString::fromLatin1(c.now));
        auto screen = open();
        waitTask(screen->_setPreset(c.preset));
        EXPECT_EQ(screen->filterPeriodLabel()->text(),
                  QStringLiteral("Période : ") + QString::fromUtf8(c.label));
        EXPECT_TRUE(screen->presetChip(c.preset)->isChecked());
    }
    // The cases above do cross a change: counted in seconds, "Hier" seen just
    // after midnight on 10 March would be the 8th.
    env.pinClock(QStringLiteral("2025-03-10T00:30:00"));
    // 9 March lasts only 23 hours in this zone, so 86400 seconds before midnight on the 10th is
    // 23:00 on the 8th. The presets must not land there.
    const QDateTime midnight(QDate(2025, 3, 10), QTime(0, 0));
    EXPECT_EQ(midnight.addSecs(-86400).date(), QDate(2025, 3, 8));
}

// A one-day period prints a single date, and the picker's last selectable day is one year after
// the given day.
TEST(SalesReportRulesTest, PeriodLabelsAndSums) {
    EXPECT_EQ(SalesReportRules::periodLabel({QDate(2025, 1, 2), QDate(2025, 1, 2)}),
              QStringLiteral("02/01/2025"));
    EXPECT_EQ(SalesReportRules::pickerLastDay(QDate(2025, 3, 7)), QDate(2026, 3, 7));
    Sale a;
    a.type = QStringLiteral("COMPTANT");
    a.total = 10;
    Sale b;
    b.type = QStringLiteral("CREDIT");
    b.total = 5;
    // Sale a counts twice: 3 sales, 10 + 5 + 10 = 25 in total, 20 cash and 5 credit.
    const auto s = SalesReportRules::summarize({a, b, a});
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(s.total, 25);
    EXPECT_EQ(s.cash, 20);
    EXPECT_EQ(s.credit, 5);
}

}  // namespace
}  // namespace zivora::testing
