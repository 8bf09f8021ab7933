/*
 * Checks the rules AnalyticsInsightsService::buildInsights applies to a daily sales series, a
 * period summary, and top client and product lists, down to the exact French severity, title,
 * message and advice of each insight. Small builders produce the expected trend insights, so each
 * case only states its percentage. series() puts a whole week's amount on a single day so the two
 * weekly sums are easy to set. When no rule fires, the output is the single stable insight. When
 * several fire, they appear in the order trend, product concentration, credit exposure, client to
 * watch. A last test checks the rounding used for every whole number shown.
 */
#include "services/analytics_insights_service.h"

#include <gtest/gtest.h>

#include <numeric>

namespace zivora {
namespace {

// A daily series whose first 7 of the last 14 points sum to previousWeek and the
// last 7 to lastWeek (each week's amount on its first day).
std::vector<DailySalesPoint> series(double previousWeek, double lastWeek, int days = 14) {
    std::vector<DailySalesPoint> points;
    // Only consecutive days matter here, since each point is its own day in order.
    const QDate first(2025, 3, 1);
    for (int i = 0; i < days; ++i) points.push_back({first.addDays(i).startOfDay(), 0});
    // Series shorter than 14 days stay all zero, because they have no room for two full weeks.
    if (days >= 14) {
        points[days - 14].totalSales = previousWeek;
        points[days - 7].totalSales = lastWeek;
    }
    return points;
}

// The single insight expected whenever no rule fires.
const AnalyticsInsight kStable{QStringLiteral("low"), QStringLiteral("Situation stable"),
                               QStringLiteral("Les indicateurs ne montrent pas de risque majeur "
                                              "sur la période sélectionnée."),
                               QStringLiteral("Maintenir le suivi hebdomadaire des ventes et des "
                                              "encours crédit.")};

// High-severity trend insight. pct is the fall as the service prints it, already rounded to a
// whole number.
AnalyticsInsight decline(const char* pct) {
    return {QStringLiteral("high"), QStringLiteral("Baisse notable des ventes"),
            QStringLiteral("Les 7 derniers jours baissent de ") + QString::fromLatin1(pct) +
                QStringLiteral("% comparé aux 7 jours précédents."),
            QStringLiteral("Renforcer la promo sur les produits les plus vendus cette semaine.")};
}

// Low-severity trend insight for a rise of pct percent.
AnalyticsInsight growth(const char* pct) {
    return {QStringLiteral("low"), QStringLiteral("Bonne dynamique hebdomadaire"),
            QStringLiteral("Les 7 derniers jours progressent de ") + QString::fromLatin1(pct) +
                QStringLiteral("%."),
            QStringLiteral("Consolider le stock des produits qui tirent la croissance.")};
}

// Each call uses a fresh service, so nothing carries over between cases. Omitted inputs are empty
// lists and a default-constructed summary.
std::vector<AnalyticsInsight> build(const std::vector<DailySalesPoint>& daily,
                                    const AnalyticsSummary& summary = {},
                                    const std::vector<TopClientMetric>& clients = {},
                                    const std::vector<TopProductMetric>& products = {}) {
    return AnalyticsInsightsService().buildInsights(daily, summary, clients, products);
}

TEST(AnalyticsInsights, WeeklyTrend) {
    // The cases mark the thresholds. A fall of 15% or more is a decline, a rise of 20% or more is
    // growth, and anything between is stable. 1600 to 1300 is an 18.75% fall, printed as 19. An
    // empty previous week gives no percentage and stays stable. Fewer than 14 days gives no trend
    // at all.
    const struct {
        const char* label;
        std::vector<DailySalesPoint> daily;
        std::vector<AnalyticsInsight> expected;
    } cases[] = {
        {"down 20 %", series(1000, 800), {decline("20")}},
        {"down exactly 15 %", series(1000, 850), {decline("15")}},
        {"down 18.75 % rounds up", series(1600, 1300), {decline("19")}},
        {"down 14 %", series(1000, 860), {kStable}},
        {"up 15 %", series(1000, 1150), {kStable}},
        {"up exactly 20 %", series(1000, 1200), {growth("20")}},
        {"up 150 %", series(400, 1000), {growth("150")}},
        {"previous week empty", series(0, 5000), {kStable}},
        {"everything lost", series(1000, 0), {decline("100")}},
        {"a 7-day period", series(0, 0, 7), {kStable}},
        {"13 days", series(0, 0, 13), {kStable}},
        {"no series", {}, {kStable}},
    };
    for (const auto& c : cases) EXPECT_EQ(build(c.daily), c.expected) << c.label;

    // A 7-day period with a sharp fall still gives no trend.
    std::vector<DailySalesPoint> week = series(0, 0, 7);
    week.front().totalSales = 5000;
    EXPECT_EQ(build(week), std::vector<AnalyticsInsight>{kStable});
}

TEST(AnalyticsInsights, TrendComparesTheLastFourteenDaysOfALongerSeries) {
    // With 30 days the two weekly amounts land at indices 16 and 23, inside the last fourteen. The
    // million at index 0 would change the percentage if it were counted.
    std::vector<DailySalesPoint> daily = series(1000, 800, 30);
    daily.front().totalSales = 1'000'000;  // outside the last 14 days
    EXPECT_EQ(build(daily), std::vector<AnalyticsInsight>{decline("20")});
}

TEST(AnalyticsInsights, ProductConcentrationBoundIsInclusive) {
    AnalyticsSummary summary;
    summary.totalSales = 1000;
    // Concentration is the first product's third field over totalSales. 400 of 1000 is 40% and
    // fires exactly at the bound. 399.9 gives 39.99% and stays stable, so the 40% bound is
    // inclusive.
    const std::vector<TopProductMetric> atBound = {{QStringLiteral("Riz"), 10, 400, 80},
                                                   {QStringLiteral("Huile"), 5, 300, 60}};
    const std::vector<AnalyticsInsight> out = build({}, summary, {}, atBound);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0],
              (AnalyticsInsight{
                  QStringLiteral("medium"), QStringLiteral("Forte concentration sur un produit"),
                  QStringLiteral("Riz représente 40% du chiffre d'affaires filtré."),
                  QStringLiteral("Diversifier les ventes avec 2-3 produits complémentaires.")}));

    const std::vector<TopProductMetric> below = {{QStringLiteral("Riz"), 10, 399.9, 80}};
    EXPECT_EQ(build({}, summary, {}, below), std::vector<AnalyticsInsight>{kStable});

    // Only the first product is looked at, even if a later one is larger.
    const std::vector<TopProductMetric> firstSmall = {{QStringLiteral("Sel"), 1, 100, 1},
                                                      {QStringLiteral("Riz"), 9, 900, 1}};
    // The second entry's 900 would be 90% of sales, well over the bound, yet it produces nothing.
    EXPECT_EQ(build({}, summary, {}, firstSmall), std::vector<AnalyticsInsight>{kStable});
}

TEST(AnalyticsInsights, CreditExposure) {
    AnalyticsSummary summary;
    summary.totalSales = 1000;
    // 350 of 1000 is 35%, which fires. 349 gives 34.9% and stays stable, so 35% is the inclusive
    // bound for credit exposure.
    summary.creditRemaining = 350;
    const std::vector<AnalyticsInsight> out = build({}, summary);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (AnalyticsInsight{
                          QStringLiteral("high"), QStringLiteral("Exposition crédit élevée"),
                          QStringLiteral("Le solde crédit restant représente 35% des ventes de la "
                                         "période."),
                          QStringLiteral("Prioriser la relance des clients avec les plus gros "
                                         "soldes.")}));

    summary.creditRemaining = 349;
    EXPECT_EQ(build({}, summary), std::vector<AnalyticsInsight>{kStable});
    // Without sales the ratio is not computed at all.
    summary.totalSales = 0;
    summary.creditRemaining = 500;
    EXPECT_EQ(build({}, summary), std::vector<AnalyticsInsight>{kStable});
}

TEST(AnalyticsInsights, ClientToWatchIsTheLargestOpenBalanceFirstOnTies) {
    // The fourth field is the open balance. The first client owes nothing. The next two tie at
    // 250.6, and the earlier of them is chosen. Its balance is printed as 251 HTG by the
    // half-away-from-zero rounding.
    const std::vector<TopClientMetric> clients = {{QStringLiteral("Paul"), 3, 900, 0},
                                                  {QStringLiteral("Marie"), 2, 800, 250.6},
                                                  {QStringLiteral("Jean"), 1, 700, 250.6},
                                                  {QStringLiteral("Luc"), 1, 100, 10}};
    const std::vector<AnalyticsInsight> out = build({}, {}, clients);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0],
              (AnalyticsInsight{QStringLiteral("medium"), QStringLiteral("Client à surveiller"),
                                QStringLiteral("Marie a un solde ouvert de 251 HTG."),
                                QStringLiteral("Planifier un suivi de paiement et limiter les "
                                               "nouveaux crédits élevés.")}));

    const std::vector<TopClientMetric> settled = {{QStringLiteral("Paul"), 3, 900, 0}};
    EXPECT_EQ(build({}, {}, settled), std::vector<AnalyticsInsight>{kStable});
}

TEST(AnalyticsInsights, AllRulesTogetherKeepRuleOrder) {
    AnalyticsSummary summary;
    // With 1800 in sales, 1000 of product revenue is 55.6%, shown as 56. 900 of credit is exactly
    // 50%, and the client's 900 balance fires as well. The output follows rule order, not
    // severity: the high credit insight comes after the medium concentration one.
    summary.totalSales = 1800;
    summary.creditRemaining = 900;
    const std::vector<TopProductMetric> products = {{QStringLiteral("Huile"), 8, 1000, 300}};
    const std::vector<TopClientMetric> clients = {{QStringLiteral("Marie"), 2, 1500, 900}};
    const std::vector<AnalyticsInsight> out = build(series(1000, 800), summary, clients, products);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], decline("20"));
    EXPECT_EQ(out[1].title, QStringLiteral("Forte concentration sur un produit"));
    EXPECT_EQ(out[1].message, QStringLiteral("Huile représente 56% du chiffre d'affaires filtré."));
    EXPECT_EQ(out[2].title, QStringLiteral("Exposition crédit élevée"));
    EXPECT_EQ(out[2].message,
              QStringLiteral("Le solde crédit restant représente 50% des ventes de la période."));
    EXPECT_EQ(out[3].title, QStringLiteral("Client à surveiller"));
    EXPECT_EQ(out[3].message, QStringLiteral("Marie a un solde ouvert de 900 HTG."));
}

TEST(AnalyticsInsights, WholeNumbersRoundHalvesAwayFromZero) {
    // Halves round away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3 rather than the
    // 2 of round-half-to-even. -0.4 must print 0, not -0.
    const struct {
        double value;
        const char* text;
    } cases[] = {{0, "0"},
                 {0.4, "0"},
                 {0.5, "1"},
                 {1.5, "2"},
                 {2.5, "3"},
                 {19.5, "20"},
                 {40.49, "40"},
                 {55.555, "56"},
                 {-0.4, "0"},
                 {-2.5, "-3"},
                 {1234567.5, "1234568"}};
    for (const auto& c : cases)
        EXPECT_EQ(AnalyticsInsightsService::wholeNumberText(c.value), QString::fromLatin1(c.text))
            << c.value;
}

}  // namespace
}  // namespace zivora
