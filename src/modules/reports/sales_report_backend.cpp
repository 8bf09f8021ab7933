#include "modules/reports/sales_report_backend.h"

#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"

namespace zivora {

// These run on the UI thread's connection: measured in bench/history_bench.cpp
// (a day's or a month's sales of a million-sale database) well under a frame or
// two. The database has no WAL yet, so a reader on another connection would make
// a sale recorded meanwhile fail with "database is locked".

RepositorySalesReportBackend::RepositorySalesReportBackend(SalesRepository& sales,
                                                           DashboardRepository& dashboard,
                                                           RoleProvider& roles)
    : m_sales(&sales), m_dashboard(&dashboard), m_roles(&roles) {}

QCoro::Task<std::optional<QString>> RepositorySalesReportBackend::getRole() {
    co_return m_roles->getRole();
}

QCoro::Task<DashboardStats> RepositorySalesReportBackend::loadStats() {
    co_return m_dashboard->loadStats();
}

QCoro::Task<std::vector<Sale>> RepositorySalesReportBackend::listSalesForPeriod(
    QDate from, QDate to, QString typeFilter) {
    co_return m_sales->listSalesForPeriod(from, to, typeFilter);
}

QCoro::Task<double> RepositorySalesReportBackend::getProfitForPeriod(QDate from, QDate to,
                                                                     QString typeFilter) {
    co_return m_sales->getProfitForPeriod(from, to, typeFilter);
}

QCoro::Task<QHash<QString, double>> RepositorySalesReportBackend::getProfitsBySaleIds(
    std::vector<QString> saleIds) {
    co_return m_sales->getProfitsBySaleIds(saleIds);
}

}  // namespace zivora
