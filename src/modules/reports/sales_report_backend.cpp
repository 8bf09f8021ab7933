/*
 * Implements the sales report backend over repositories held by pointer. Without a ReadWorker,
 * each call runs synchronously on the given repositories, and its task completes at once. With a
 * worker, each read is wrapped in a lambda that builds a fresh repository on the worker's
 * database, and the call awaits that task.
 */
#include "modules/reports/sales_report_backend.h"

#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"
#include "services/read_worker.h"

namespace zivora {

namespace {

// Reads on the worker need no role: only refunds ask for one.
class NoRole final : public RoleProvider {
public:
    std::optional<QString> getRole() override { return std::nullopt; }
};

}  // namespace

// Only addresses are stored, so the repositories and the role provider must outlive this backend.
RepositorySalesReportBackend::RepositorySalesReportBackend(SalesRepository& sales,
                                                           DashboardRepository& dashboard,
                                                           RoleProvider& roles, ReadWorker* reader)
    : m_sales(&sales), m_dashboard(&dashboard), m_roles(&roles), m_reader(reader) {}

QCoro::Task<std::optional<QString>> RepositorySalesReportBackend::getRole() {
    // The role is always read from the provider on the calling side, never on the worker.
    co_return m_roles->getRole();
}

QCoro::Task<DashboardStats> RepositorySalesReportBackend::loadStats() {
    // No reader: a direct synchronous call.
    if (!m_reader) co_return m_dashboard->loadStats();
    // A fresh DashboardRepository on the worker's database, so m_dashboard is not touched from the
    // worker.
    auto read = [](AppDatabase& db) { return DashboardRepository(db).loadStats(); };
    auto task = m_reader->run(std::move(read));
    co_return co_await std::move(task);
}

QCoro::Task<std::vector<Sale>> RepositorySalesReportBackend::listSalesForPeriod(
    QDate from, QDate to, QString typeFilter) {
    if (!m_reader) co_return m_sales->listSalesForPeriod(from, to, typeFilter);
    // Dates and type are captured by value, so the lambda owns its arguments wherever it runs.
    auto read = [from, to, typeFilter](AppDatabase& db) {
        // The local NoRole lives as long as the repository built on it inside the lambda.
        NoRole role;
        return SalesRepository(db, role).listSalesForPeriod(from, to, typeFilter);
    };
    auto task = m_reader->run(std::move(read));
    co_return co_await std::move(task);
}

QCoro::Task<double> RepositorySalesReportBackend::getProfitForPeriod(QDate from, QDate to,
                                                                     QString typeFilter) {
    if (!m_reader) co_return m_sales->getProfitForPeriod(from, to, typeFilter);
    auto read = [from, to, typeFilter](AppDatabase& db) {
        NoRole role;
        return SalesRepository(db, role).getProfitForPeriod(from, to, typeFilter);
    };
    auto task = m_reader->run(std::move(read));
    co_return co_await std::move(task);
}

QCoro::Task<QHash<QString, double>> RepositorySalesReportBackend::getProfitsBySaleIds(
    std::vector<QString> saleIds) {
    if (!m_reader) co_return m_sales->getProfitsBySaleIds(saleIds);
    // The ids are moved into the lambda instead of copied.
    auto read = [ids = std::move(saleIds)](AppDatabase& db) {
        NoRole role;
        return SalesRepository(db, role).getProfitsBySaleIds(ids);
    };
    auto task = m_reader->run(std::move(read));
    co_return co_await std::move(task);
}

}  // namespace zivora
