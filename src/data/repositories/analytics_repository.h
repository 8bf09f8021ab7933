#pragma once

#include "data/database/sql.h"
#include "data/models/analytics_models.h"
#include "data/models/models.h"

#include <string>
#include <vector>

namespace zivora {

class AppDatabase;

// The clause built from a filter and the values bound to its markers, in order.
struct WhereBuild {
    std::string clause;
    sql::Params args;
};

// Figures of the analytics screen. Every statement of one load uses the same
// clause, so the summary, the series and the top lists see the same sales.
class AnalyticsRepository {
public:
    explicit AnalyticsRepository(AppDatabase& database);  // not owned

    AnalyticsSummary loadSummary(const AnalyticsFilter& filter) const;
    // One point per calendar day from start to end, days without sales at 0.
    std::vector<DailySalesPoint> loadDailySales(const AnalyticsFilter& filter) const;
    std::vector<TopProductMetric> loadTopProducts(const AnalyticsFilter& filter) const;
    std::vector<TopClientMetric> loadTopClients(const AnalyticsFilter& filter) const;
    std::vector<Client> listClients() const;

    // Sales table aliased v; with includeClientJoin the statement joins the
    // clients as c, otherwise the client is matched through its debt rows.
    static WhereBuild _buildWhereClause(const AnalyticsFilter& filter,
                                        bool includeClientJoin = false);

    static constexpr int kTopLimit = 10;

private:
    AppDatabase* m_database;
};

}  // namespace zivora
