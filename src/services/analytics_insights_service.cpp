/*
 * Applies fixed threshold rules to one analytics load and turns each rule that fires into a French
 * insight with a severity, a title, a message and a suggested action. The rules run in this order:
 * weekly trend, share of the first-listed product, credit exposure, then the client with the
 * largest open balance. When no rule fires, a single "stable" insight is returned. The list is
 * then cut to kMaxInsights.
 */
#include "services/analytics_insights_service.h"

#include <cmath>

namespace zivora {

namespace {

// Builds the insight in field order severity, title, message, action, and turns the severity
// literal into a QString.
AnalyticsInsight insight(const char* severity, const QString& title, const QString& message,
                         const QString& action) {
    return {QString::fromLatin1(severity), title, message, action};
}

}  // namespace

QString AnalyticsInsightsService::wholeNumberText(double value) {
    // std::round rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    const double rounded = std::round(value);
    // -0.4 rounds to -0; the text should not carry a sign for it.
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 0);
}

std::vector<AnalyticsInsight> AnalyticsInsightsService::buildInsights(
    const std::vector<DailySalesPoint>& daily, const AnalyticsSummary& summary,
    const std::vector<TopClientMetric>& topClients,
    const std::vector<TopProductMetric>& topProducts) const {
    std::vector<AnalyticsInsight> out;
    const double sales = summary.totalSales;

    // Weekly trend: last 7 days against the 7 before them.
    if (daily.size() >= 14) {
        // The size check above guarantees n is at least 14, so n - 14 cannot wrap around as an
        // unsigned value.
        const size_t n = daily.size();
        double previous = 0;
        double last = 0;
        // With 20 days, previous sums indices 6 to 12 and last sums indices 13 to 19, so the final
        // 14 entries are treated as the newest ones.
        for (size_t i = n - 14; i < n - 7; ++i) previous += daily[i].totalSales;
        for (size_t i = n - 7; i < n; ++i) last += daily[i].totalSales;
        // Guards the division: when the earlier week had no sales, no trend insight is produced.
        if (previous > 0) {
            // Worked example: previous 1000 and last 800 give -20, which is at or below -15 and
            // yields the "high" insight showing "20%".
            const double change = (last - previous) / previous * 100.0;
            // A change strictly between -15 and 20 adds nothing.
            if (change <= -15) {
                out.push_back(insight(
                    "high", QStringLiteral("Baisse notable des ventes"),
                    QStringLiteral("Les 7 derniers jours baissent de ") +
                        wholeNumberText(std::fabs(change)) +
                        QStringLiteral("% comparé aux 7 jours précédents."),
                    QStringLiteral(
                        "Renforcer la promo sur les produits les plus vendus cette semaine.")));
            } else if (change >= 20) {
                // Worked example: previous 500 and last 650 give 30, which is at least 20 and
                // yields the "low" insight.
                out.push_back(insight(
                    "low", QStringLiteral("Bonne dynamique hebdomadaire"),
                    QStringLiteral("Les 7 derniers jours progressent de ") +
                        wholeNumberText(change) + QStringLiteral("%."),
                    QStringLiteral("Consolider le stock des produits qui tirent la croissance.")));
            }
        }
    }

    // Only the first product in the list is tested, and sales > 0 guards the division.
    if (sales > 0 && !topProducts.empty()) {
        const TopProductMetric& top = topProducts.front();
        // Worked example: 450 out of 1000 gives 45, which is at least 40, so a "medium" insight is
        // added.
        const double share = top.totalSales / sales * 100.0;
        if (share >= 40) {
            out.push_back(insight(
                "medium", QStringLiteral("Forte concentration sur un produit"),
                top.productName + QStringLiteral(" représente ") + wholeNumberText(share) +
                    QStringLiteral("% du chiffre d'affaires filtré."),
                QStringLiteral("Diversifier les ventes avec 2-3 produits complémentaires.")));
        }
    }

    if (sales > 0) {
        // Worked example: 400 of remaining credit out of 1000 in sales gives 40, which is at least
        // 35, so a "high" insight is added.
        const double ratio = summary.creditRemaining / sales * 100.0;
        if (ratio >= 35) {
            out.push_back(insight(
                "high", QStringLiteral("Exposition crédit élevée"),
                QStringLiteral("Le solde crédit restant représente ") + wholeNumberText(ratio) +
                    QStringLiteral("% des ventes de la période."),
                QStringLiteral("Prioriser la relance des clients avec les plus gros soldes.")));
        }
    }

    // Points into topClients, which stays valid for the rest of this call.
    const TopClientMetric* watched = nullptr;
    for (const TopClientMetric& client : topClients) {
        // Clients with a zero or negative balance are skipped, so when no client owes anything,
        // this insight is not added.
        if (client.remainingCredit <= 0) continue;
        // Strictly greater: on equal balances the client listed first stays.
        if (!watched || client.remainingCredit > watched->remainingCredit) watched = &client;
    }
    if (watched) {
        out.push_back(
            insight("medium", QStringLiteral("Client à surveiller"),
                    watched->clientName + QStringLiteral(" a un solde ouvert de ") +
                        wholeNumberText(watched->remainingCredit) + QStringLiteral(" HTG."),
                    QStringLiteral(
                        "Planifier un suivi de paiement et limiter les nouveaux crédits élevés.")));
    }

    // The fallback appears only when no rule has fired, so it never shares the list with other
    // insights.
    if (out.empty()) {
        out.push_back(insight(
            "low", QStringLiteral("Situation stable"),
            QStringLiteral(
                "Les indicateurs ne montrent pas de risque majeur sur la période sélectionnée."),
            QStringLiteral("Maintenir le suivi hebdomadaire des ventes et des encours crédit.")));
    }

    // Keeps the earliest entries, so truncation preserves rule order.
    if (out.size() > kMaxInsights) out.resize(kMaxInsights);
    return out;
}

}  // namespace zivora
