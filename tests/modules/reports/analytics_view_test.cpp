/*
 * Tests the reports analytics view against seeded sales through a backend that records every
 * filter it is asked to load, can throw on demand, and can hold a load on a gate future. open()
 * sets the viewer's role, builds and shows the view, and processes events so the opening load has
 * run; helpers then read labels by object name. The tests cover an empty period, a manager's extra
 * profit figures and the chart's bar scale, filters that load only on apply, the client list and
 * error page, dropping a stale load, loading on a read worker, and calendar-day periods across a
 * clock change. A standalone test checks the bar-height and amount rules.
 */
#include "modules/reports/analytics_view.h"

#include "data/repositories/analytics_repository.h"
#include "data/repositories/sales_repository.h"
#include "modules/reports/daily_bar_chart.h"
#include "modules/ventes/sales_fixture.h"
#include "services/analytics_insights_service.h"
#include "services/read_worker.h"
#include "support/wait_task.h"
#include "zone_guard.h"

#include <QComboBox>
#include <QFuture>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>

#include <qcoro/qcorofuture.h>

namespace zivora::testing {
namespace {

// Records each filter in order, so tests can count loads and inspect the last one. Setting `fail`
// makes the load throw before anything is read. A set `gate` makes the load wait on that future
// before delegating to the repository backend.
class CountingAnalyticsBackend : public RepositoryAnalyticsBackend {
public:
    CountingAnalyticsBackend(AnalyticsRepository& repo, AnalyticsInsightsService& insights,
                             RoleProvider& roles, ReadWorker* reader = nullptr)
        : RepositoryAnalyticsBackend(repo, insights, roles, reader) {}
    QCoro::Task<AnalyticsLoad> load(AnalyticsFilter filter) override {
        filters.push_back(filter);
        if (fail) throw AppException(QStringLiteral("Base indisponible."));
        // A load started while a gate is set waits for it before reading.
        if (gate) {
            // The future is copied, so the pointer can be cleared while this load still waits on
            // its own copy.
            QFuture<void> held = *gate;
            co_await held;
        }
        co_return co_await RepositoryAnalyticsBackend::load(filter);
    }
    std::vector<AnalyticsFilter> filters;
    bool fail = false;
    QFuture<void>* gate = nullptr;
};

class AnalyticsViewTest : public SalesScreenTest {
protected:
    std::unique_ptr<AnalyticsView> open(const char* role = "admin", int width = 1100,
                                        ReadWorker* reader = nullptr) {
        viewer.set(QString::fromLatin1(role));
        backend = std::make_shared<CountingAnalyticsBackend>(repo, insights, viewer, reader);
        auto view = std::make_unique<AnalyticsView>(backend);
        view->resize(width, 900);
        view->show();
        // Lets the load started when the view opens finish before the test reads the view.
        QCoreApplication::processEvents();
        return view;
    }
    // Collects the text of every label under root that has the given object name, in findChildren
    // order.
    static QStringList texts(QWidget* root, const char* name) {
        QStringList out;
        for (auto* l : root->findChildren<QLabel*>(QString::fromLatin1(name))) out << l->text();
        return out;
    }
    static int figureCards(AnalyticsView& v) {
        int n = 0;
        for (auto* w : v.results()->findChildren<QWidget*>())
            if (w->objectName().startsWith(QLatin1String("figure_"))) ++n;
        return n;
    }

    FixedRoleProvider viewer{QStringLiteral("admin")};
    AnalyticsRepository repo{env.database()};
    AnalyticsInsightsService insights;
    std::shared_ptr<CountingAnalyticsBackend> backend;
};

// A cashier sees four figure cards. With no sales, each of the 30 bars keeps a sliver of 4% of the
// 180-pixel chart, 7.2 pixels, and the advice falls back to a stable situation.
TEST_F(AnalyticsViewTest, AnEmptyPeriodShowsZerosSliversEmptyPanelsAndStableAdvice) {
    auto view = open("caissier");
    ASSERT_EQ(view->bodyPage(), AnalyticsView::BodyPage::content);
    EXPECT_EQ(view->subtitle()->text(), QStringLiteral("Vue d’ensemble des ventes sur 30 jours."));
    EXPECT_TRUE(view->periodChip(30)->isChecked());
    EXPECT_EQ(figureCards(*view), 4);
    EXPECT_EQ(texts(view.get(), "figureValue_totalSales"), QStringList{QStringLiteral("HTG 0.00")});
    EXPECT_EQ(texts(view.get(), "figureValue_salesCount"), QStringList{QStringLiteral("0")});
    ASSERT_TRUE(view->chart());
    ASSERT_EQ(view->chart()->barCount(), 30);
    EXPECT_EQ(view->chart()->chartHeight(), 180);
    for (int i = 0; i < 30; ++i) EXPECT_DOUBLE_EQ(view->chart()->barRect(i).height(), 180 * 0.04);
    EXPECT_EQ(texts(view.get(), "analyticsNoProducts"),
              QStringList{QStringLiteral("Aucun produit pour cette période.")});
    EXPECT_EQ(texts(view.get(), "analyticsNoClients"),
              QStringList{QStringLiteral("Aucune vente à crédit pour cette période.")});
    EXPECT_EQ(texts(view.get(), "insightTitle"), QStringList{QStringLiteral("Situation stable")});
    EXPECT_EQ(texts(view.get(), "insightAction"),
              QStringList{QStringLiteral("À faire : Maintenir le suivi hebdomadaire des ventes et "
                                         "des encours crédit.")});
}

// Pain costs 30 and sells at 50. Selling 20 units on the 7th and 10 on the 6th gives quantity 30,
// sales of 1,500 and profit 30 × 20 = 600. The manager gets a fifth card for that profit. Bars
// scale to the largest day: 1000 fills all 180 pixels and 500 takes 90.
TEST_F(AnalyticsViewTest, AManagerSeesProfitCardAndProductProfitsAndTheChartHasRealBars) {
    const QString pain = seedProduct({.nom = "Pain", .prixVente = 50, .prixAchat = 30});
    seedClient("c1", "Marie");
    seed({.id = "a", .total = 1000, .date = "2025-03-07T09:00:00.000"});
    seed({.id = "b",
          .type = "CREDIT",
          .total = 500,
          .date = "2025-03-06T09:00:00.000",
          .clientId = "c1",
          .solde = 500});
    seedLine("a", pain, 20, 50);
    seedLine("b", pain, 10, 50);
    auto view = open("admin");
    EXPECT_EQ(figureCards(*view), 5);
    EXPECT_EQ(texts(view.get(), "figureValue_totalProfit"),
              QStringList{QStringLiteral("HTG 600.00")});
    EXPECT_EQ(texts(view.get(), "productDetail"),
              QStringList{QStringLiteral("Qté : 30 · Bénéfice : HTG 600.00")});
    EXPECT_EQ(texts(view.get(), "productTotal"), QStringList{QStringLiteral("1,500")});
    EXPECT_EQ(texts(view.get(), "clientDetail"),
              QStringList{QStringLiteral("1 vente(s) · Reste : HTG 500.00")});
    DailyBarChart* chart = view->chart();
    ASSERT_TRUE(chart);
    const int last = chart->barCount() - 1;
    EXPECT_DOUBLE_EQ(chart->barRect(last).height(), 180);
    EXPECT_DOUBLE_EQ(chart->barRect(last - 1).height(), 90);
    EXPECT_EQ(chart->dayLabel(last), QStringLiteral("07"));
    EXPECT_EQ(chart->tooltip(last), QStringLiteral("07/03 · HTG 1,000.00"));
    // A point inside a bar maps back to that bar's index.
    EXPECT_EQ(chart->barAt(chart->barRect(last - 1).center().toPoint()), last - 1);
}

// The 400-wide view uses a 110-pixel chart. Editing fields does not reload; only apply does.
// "cent" is not a number and sets no minimum, and the second sale-type entry sends COMPTANT, which
// both seeded sales match. " 100 " then keeps only the 150 sale.
TEST_F(AnalyticsViewTest, FiltersApplyOnlyWhenAskedAndResetBringsBackThirtyDays) {
    seed({.id = "small", .total = 50, .date = "2025-03-07T09:00:00.000"});
    seed({.id = "big", .total = 150, .date = "2025-03-07T10:00:00.000"});
    auto view = open("caissier", 400);
    EXPECT_EQ(view->chart()->chartHeight(), 110);
    view->filtersButton()->click();
    EXPECT_TRUE(view->filterPanel()->isVisibleTo(view.get()));
    EXPECT_EQ(view->filtersButton()->text(), QStringLiteral("Masquer filtres"));

    view->minField()->setText(QStringLiteral("cent"));
    view->saleTypeBox()->setCurrentIndex(1);
    EXPECT_EQ(backend->filters.size(), 1u) << "changing a field does not reload";
    view->applyButton()->click();
    ASSERT_EQ(backend->filters.size(), 2u);
    EXPECT_EQ(backend->filters.back().minTotal, std::nullopt);
    EXPECT_EQ(backend->filters.back().saleType, QStringLiteral("COMPTANT"));
    EXPECT_EQ(texts(view.get(), "figureValue_salesCount"), QStringList{QStringLiteral("2")});

    view->minField()->setText(QStringLiteral(" 100 "));
    view->applyButton()->click();
    EXPECT_EQ(backend->filters.back().minTotal, 100.0);
    EXPECT_EQ(texts(view.get(), "figureValue_salesCount"), QStringList{QStringLiteral("1")});
    // Read as 1.5, a grouped maximum would have hidden every sale.
    view->maxField()->setText(QStringLiteral("1,500"));
    view->applyButton()->click();
    EXPECT_EQ(backend->filters.back().maxTotal, std::nullopt);
    EXPECT_EQ(texts(view.get(), "figureValue_salesCount"), QStringList{QStringLiteral("1")});

    // Choosing a period chip reloads at once and shows that many bars.
    view->periodChip(7)->click();
    EXPECT_EQ(view->periodDays(), 7);
    EXPECT_EQ(view->chart()->barCount(), 7);
    view->productField()->setText(QStringLiteral("pain"));
    // Reset clears every field and returns to 30 days, and the filter it loads carries no bounds.
    view->resetButton()->click();
    EXPECT_EQ(view->periodDays(), 30);
    EXPECT_TRUE(view->periodChip(30)->isChecked());
    EXPECT_FALSE(view->periodChip(7)->isChecked());
    EXPECT_TRUE(view->minField()->text().isEmpty());
    EXPECT_TRUE(view->productField()->text().isEmpty());
    const AnalyticsFilter& f = backend->filters.back();
    EXPECT_EQ(f.saleType, QStringLiteral("ALL"));
    EXPECT_EQ(f.minTotal, std::nullopt);
    EXPECT_EQ(f.productQuery, std::nullopt);
    EXPECT_EQ(f.clientId, std::nullopt);
}

// The client box starts with "Tous les clients", followed by the clients in name order, so Anne
// comes before Yves even though Yves was seeded first. Picking index 2 therefore sends c2.
TEST_F(AnalyticsViewTest, TheClientListComesFromTheLoadAndAFailureShowsTheError) {
    seedClient("c2", "Yves");
    seedClient("c1", "Anne");
    auto view = open();
    ASSERT_EQ(view->clientBox()->count(), 3);
    EXPECT_EQ(view->clientBox()->itemText(0), QStringLiteral("Tous les clients"));
    EXPECT_EQ(view->clientBox()->itemText(1), QStringLiteral("Anne"));
    view->clientBox()->setCurrentIndex(2);
    waitTask(view->_reload());
    EXPECT_EQ(backend->filters.back().clientId, QStringLiteral("c2"));
    EXPECT_EQ(view->clientBox()->currentText(), QStringLiteral("Yves"));

    backend->fail = true;
    waitTask(view->_reload());
    // A throwing load switches the body to the error page, which shows the exception's text after
    // a fixed prefix.
    EXPECT_EQ(view->bodyPage(), AnalyticsView::BodyPage::error);
    EXPECT_EQ(view->errorLabel()->text(), QStringLiteral("Erreur: Exception: Base indisponible."));
}

// An older load that answers after a newer one is not shown.
TEST_F(AnalyticsViewTest, AnOlderLoadFinishingAfterANewerOneIsDropped) {
    auto view = open();
    QPromise<void> release;
    release.start();
    QFuture<void> gate = release.future();
    backend->gate = &gate;
    // The 90-day load reads the gate when it starts and waits on it. Clearing the pointer right
    // after leaves the 7-day load ungated, so that load finishes first.
    QCoro::Task<void> older = view->_setPeriod(90);
    backend->gate = nullptr;
    EXPECT_EQ(view->bodyPage(), AnalyticsView::BodyPage::loading);
    waitTask(view->_setPeriod(7));
    ASSERT_TRUE(view->result());
    EXPECT_EQ(view->result()->daily.size(), 7u);

    // Releasing the gate lets the 90-day load finish last; its result must not replace the 7-day
    // one.
    release.finish();
    waitTask(std::move(older));
    EXPECT_EQ(backend->filters.size(), 3u);  // opening, 90 days, 7 days
    EXPECT_EQ(view->result()->daily.size(), 7u);
    EXPECT_EQ(view->periodDays(), 7);
    EXPECT_EQ(view->bodyPage(), AnalyticsView::BodyPage::content);
}

// Read on the reports' worker, the view shows what the interface's connection reads.
TEST_F(AnalyticsViewTest, LoadedOnTheWorkerItShowsTheSameFigures) {
    seedClient("c1", "Anne");
    // Three units sold on credit and two for cash make two sales and five units of Riz, with Anne
    // as the only credit client.
    const QString p = seedProduct({"Riz", 100, 50, 30});
    SalesRepository sales(env.database(), viewer);
    sales.sellCredit({{p, 3, std::nullopt}}, QStringLiteral("c1"));
    sales.sellCash({{p, 2, std::nullopt}}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);

    // The first view reads on the interface's connection. Its result is copied before a second
    // view reads the same data on the worker.
    auto inline_ = open();
    ASSERT_TRUE(inline_->result());
    const AnalyticsLoad here = *inline_->result();
    ReadWorker reader(env.database());
    auto view = open("admin", 1100, &reader);
    waitTask(view->_reload());
    ASSERT_TRUE(view->result());
    const AnalyticsLoad& there = *view->result();
    EXPECT_EQ(there.summary.salesCount, 2);
    EXPECT_EQ(there.summary.salesCount, here.summary.salesCount);
    EXPECT_DOUBLE_EQ(there.summary.totalSales, here.summary.totalSales);
    EXPECT_DOUBLE_EQ(there.summary.totalProfit, here.summary.totalProfit);
    ASSERT_EQ(there.topProducts.size(), here.topProducts.size());
    EXPECT_EQ(there.topProducts[0].qtySold, 5);
    ASSERT_EQ(there.topClients.size(), 1u);
    EXPECT_EQ(there.topClients[0].clientName, QStringLiteral("Anne"));
    EXPECT_EQ(there.daily.size(), here.daily.size());
    EXPECT_EQ(view->bodyPage(), AnalyticsView::BodyPage::content);
}

// Thirty days ending on the 20th, today included, start at midnight on February 19th, because the
// period is counted in calendar days rather than a fixed number of seconds.
TEST_F(AnalyticsViewTest, ThePeriodStartsOnACalendarDayAcrossAClockChange) {
    ZoneGuard zone("America/Port-au-Prince");
    env.pinClock(QStringLiteral("2025-03-20T08:00:00"));
    AnalyticsViewRules::Inputs in;
    in.periodDays = 30;
    const AnalyticsFilter f = AnalyticsViewRules::buildFilter(in, QDate(2025, 3, 20));
    EXPECT_EQ(f.startDate.date(), QDate(2025, 2, 19));
    EXPECT_EQ(f.startDate.time(), QTime(0, 0));
    EXPECT_EQ(f.endDate.date(), QDate(2025, 3, 20));
    // Counted in hours, the start would fall on the evening of the 18th.
    EXPECT_EQ(QDateTime(QDate(2025, 3, 20), QTime(0, 0)).addSecs(-29 * 86400).date(),
              QDate(2025, 2, 18));
    // The view's own first load must use the same start, with the pinned clock supplying today.
    auto view = open();
    ASSERT_TRUE(view->lastFilter());
    EXPECT_EQ(view->lastFilter()->startDate, f.startDate);
}

// A bar is the day's share of the largest day times the chart height, but never less than 4% of
// that height. For example, 500 of 1000 at 180 gives 90, while 10 of 1000 at 100 gives 1 and is
// raised to 4. With no sales at all, the bar is still the 4% sliver: 4.4 at 110.
TEST(AnalyticsViewRulesTest, BarHeightsAndAmounts) {
    struct Case {
        double day, largest, height, expected;
    };
    for (const Case& c :
         {Case{1000, 1000, 180, 180}, Case{500, 1000, 180, 90}, Case{0, 1000, 180, 7.2},
          Case{0, 0, 110, 4.4}, Case{0.5, 0.5, 100, 50}, Case{10, 1000, 100, 4}}) {
        EXPECT_DOUBLE_EQ(AnalyticsViewRules::barHeight(c.day, c.largest, c.height), c.expected);
    }
    // Text that is not a number sets no bound; a grouped amount never becomes
    // another number (1,500 read as 1.5 kept nearly every sale).
    const std::pair<const char*, std::optional<double>> amounts[] = {
        {"  ", std::nullopt},    {"12a", std::nullopt},  {"nan", std::nullopt},
        {"1,500", std::nullopt}, {"12,5", std::nullopt}, {"1 500", std::nullopt},
        {" 1500 ", 1500.0},      {"12.5", 12.5},         {"100", 100.0}};
    // After trimming spaces, only plain decimals with a dot are read as amounts.
    for (const auto& [text, expected] : amounts)
        EXPECT_EQ(AnalyticsViewRules::readAmount(QString::fromLatin1(text)), expected) << text;
}

}  // namespace
}  // namespace zivora::testing
