#pragma once

#include "data/models/analytics_models.h"

#include <vector>

namespace zivora {

// Turns one analytics load into short advice. Pure: no database, no state.
class AnalyticsInsightsService {
public:
    // The four arguments come from the same filter. At most five insights, in
    // rule order; "Situation stable" when no rule applies.
    std::vector<AnalyticsInsight> buildInsights(
        const std::vector<DailySalesPoint>& daily, const AnalyticsSummary& summary,
        const std::vector<TopClientMetric>& topClients,
        const std::vector<TopProductMetric>& topProducts) const;

    static constexpr size_t kMaxInsights = 5;

    // Nearest integer, halves away from zero, no decimals: 19.5 -> "20".
    static QString wholeNumberText(double value);
};

}  // namespace zivora
