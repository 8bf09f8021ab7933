/*
 * Adapts the analytics repository and insights service to the backend that the analytics screen
 * awaits. load runs the repository's reads one after another and feeds their results to the
 * insights builder, and getRole wraps the role lookup in a task.
 */
#include "app/analytics_backend.h"

#include "data/repositories/analytics_repository.h"
#include "data/repositories/role_provider.h"
#include "services/analytics_insights_service.h"

namespace zivora {

// Only the addresses are kept, so the three objects must outlive this backend.
RepositoryAnalyticsBackend::RepositoryAnalyticsBackend(AnalyticsRepository& analytics,
                                                       AnalyticsInsightsService& insights,
                                                       RoleProvider& roles)
    : m_analytics(&analytics), m_insights(&insights), m_roles(&roles) {}

QCoro::Task<std::optional<QString>> RepositoryAnalyticsBackend::getRole() {
    co_return m_roles->getRole();
}

// One after the other on the UI connection; timings in bench/history_bench.cpp.
QCoro::Task<AnalyticsLoad> RepositoryAnalyticsBackend::load(AnalyticsFilter filter) {
    AnalyticsLoad out;
    out.clients = m_analytics->listClients();
    out.summary = m_analytics->loadSummary(filter);
    out.daily = m_analytics->loadDailySales(filter);
    out.topProducts = m_analytics->loadTopProducts(filter);
    out.topClients = m_analytics->loadTopClients(filter);
    // Insights come last because they read the daily, summary and top lists filled above.
    out.insights =
        m_insights->buildInsights(out.daily, out.summary, out.topClients, out.topProducts);
    co_return out;
}

}  // namespace zivora
