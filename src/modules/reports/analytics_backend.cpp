/*
 * Reads every analytics figure for one filter, either directly through the given repository or,
 * when a read worker was given, on that worker through a repository built on the worker's own
 * database connection. Both paths go through readFigures, so they return the same set of figures.
 * Insights are then built on the calling side from the daily, summary and top lists just read.
 * getRole forwards whatever the role provider answers.
 */
#include "modules/reports/analytics_backend.h"

#include "data/repositories/analytics_repository.h"
#include "data/repositories/role_provider.h"
#include "services/analytics_insights_service.h"
#include "services/read_worker.h"

namespace zivora {

RepositoryAnalyticsBackend::RepositoryAnalyticsBackend(AnalyticsRepository& analytics,
                                                       AnalyticsInsightsService& insights,
                                                       RoleProvider& roles, ReadWorker* reader)
    : m_analytics(&analytics), m_insights(&insights), m_roles(&roles), m_reader(reader) {}

QCoro::Task<std::optional<QString>> RepositoryAnalyticsBackend::getRole() {
    co_return m_roles->getRole();
}

namespace {

// Every figure of one load; on the worker, all in one snapshot of the data.
AnalyticsLoad readFigures(const AnalyticsRepository& analytics, const AnalyticsFilter& filter) {
    AnalyticsLoad out;
    out.clients = analytics.listClients();
    out.summary = analytics.loadSummary(filter);
    out.daily = analytics.loadDailySales(filter);
    out.topProducts = analytics.loadTopProducts(filter);
    out.topClients = analytics.loadTopClients(filter);
    return out;
}

}  // namespace

// Timings in bench/busy_shop_data_bench.cpp.
QCoro::Task<AnalyticsLoad> RepositoryAnalyticsBackend::load(AnalyticsFilter filter) {
    AnalyticsLoad out;
    if (m_reader) {
        // The filter is captured by value, so the worker keeps its own copy while load awaits.
        auto read = [filter](AppDatabase& db) {
            return readFigures(AnalyticsRepository(db), filter);
        };
        QCoro::Task<AnalyticsLoad> task = m_reader->run(std::move(read));
        out = co_await std::move(task);
    } else {
        out = readFigures(*m_analytics, filter);
    }
    // Runs after either branch, outside the worker, on figures that have already been loaded.
    out.insights =
        m_insights->buildInsights(out.daily, out.summary, out.topClients, out.topProducts);
    co_return out;
}

}  // namespace zivora
