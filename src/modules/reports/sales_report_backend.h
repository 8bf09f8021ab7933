#pragma once

#include "data/models/models.h"
#include "data/repositories/dashboard_repository.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace zivora {

class ReadWorker;
class RoleProvider;
class SalesRepository;

// What the sales report asks of the application.
class SalesReportBackend {
public:
    virtual ~SalesReportBackend() = default;
    virtual QCoro::Task<std::optional<QString>> getRole() = 0;
    virtual QCoro::Task<DashboardStats> loadStats() = 0;
    // The period's sales of one type ("ALL": every type), newest first.
    virtual QCoro::Task<std::vector<Sale>> listSalesForPeriod(QDate from, QDate to,
                                                              QString typeFilter) = 0;
    virtual QCoro::Task<double> getProfitForPeriod(QDate from, QDate to, QString typeFilter) = 0;
    virtual QCoro::Task<QHash<QString, double>> getProfitsBySaleIds(
        std::vector<QString> saleIds) = 0;
};

// The report on the sales and dashboard repositories and the role (not owned).
// With a reader, the reads run on its worker instead, on its connection.
class RepositorySalesReportBackend : public SalesReportBackend {
public:
    RepositorySalesReportBackend(SalesRepository& sales, DashboardRepository& dashboard,
                                 RoleProvider& roles, ReadWorker* reader = nullptr);

    QCoro::Task<std::optional<QString>> getRole() override;
    QCoro::Task<DashboardStats> loadStats() override;
    QCoro::Task<std::vector<Sale>> listSalesForPeriod(QDate from, QDate to,
                                                      QString typeFilter) override;
    QCoro::Task<double> getProfitForPeriod(QDate from, QDate to, QString typeFilter) override;
    QCoro::Task<QHash<QString, double>> getProfitsBySaleIds(std::vector<QString> saleIds) override;

private:
    SalesRepository* m_sales;
    DashboardRepository* m_dashboard;
    RoleProvider* m_roles;
    ReadWorker* m_reader;
};

}  // namespace zivora
