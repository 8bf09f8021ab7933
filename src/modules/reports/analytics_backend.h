#pragma once

#include "data/models/analytics_models.h"
#include "data/models/models.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace zivora {

class AnalyticsInsightsService;
class AnalyticsRepository;
class ReadWorker;
class RoleProvider;

// Everything one analytics load shows, read with one filter.
struct AnalyticsLoad {
    std::vector<Client> clients;
    AnalyticsSummary summary;
    std::vector<DailySalesPoint> daily;
    std::vector<TopProductMetric> topProducts;
    std::vector<TopClientMetric> topClients;
    std::vector<AnalyticsInsight> insights;
};

class AnalyticsBackend {
public:
    virtual ~AnalyticsBackend() = default;
    virtual QCoro::Task<std::optional<QString>> getRole() = 0;
    virtual QCoro::Task<AnalyticsLoad> load(AnalyticsFilter filter) = 0;
};

// The view on the analytics repository and the insight rules (neither owned).
// With a reader, the figures are read on its worker (repositories built on its
// connection), not through `analytics`.
class RepositoryAnalyticsBackend : public AnalyticsBackend {
public:
    RepositoryAnalyticsBackend(AnalyticsRepository& analytics, AnalyticsInsightsService& insights,
                               RoleProvider& roles, ReadWorker* reader = nullptr);

    QCoro::Task<std::optional<QString>> getRole() override;
    QCoro::Task<AnalyticsLoad> load(AnalyticsFilter filter) override;

private:
    AnalyticsRepository* m_analytics;
    AnalyticsInsightsService* m_insights;
    RoleProvider* m_roles;
    ReadWorker* m_reader;
};

}  // namespace zivora
