#include "app/analytics_backend.h"

#include "data/repositories/analytics_repository.h"
#include "services/analytics_insights_service.h"

namespace zivora {

RepositoryAnalyticsBackend::RepositoryAnalyticsBackend(AnalyticsRepository& analytics,
                                                       AnalyticsInsightsService& insights,
                                                       RoleReader role)
    : m_analytics(&analytics), m_insights(&insights), m_role(std::move(role)) {}

QCoro::Task<std::optional<QString>> RepositoryAnalyticsBackend::getRole() {
    if (!m_role) co_return std::nullopt;
    co_return co_await m_role();
}

// One after the other on the UI connection; timings in bench/history_bench.cpp.
QCoro::Task<AnalyticsLoad> RepositoryAnalyticsBackend::load(AnalyticsFilter filter) {
    AnalyticsLoad out;
    out.clients = m_analytics->listClients();
    out.summary = m_analytics->loadSummary(filter);
    out.daily = m_analytics->loadDailySales(filter);
    out.topProducts = m_analytics->loadTopProducts(filter);
    out.topClients = m_analytics->loadTopClients(filter);
    out.insights =
        m_insights->buildInsights(out.daily, out.summary, out.topClients, out.topProducts);
    co_return out;
}

}  // namespace zivora
