#pragma once

#include <QtGlobal>

namespace zivora {

class AppDatabase;

// The figures of the home overview and the sales report, read fresh at every load.
struct DashboardStats {
    double stockValue = 0;
    double todaySales = 0;
    double monthSales = 0;
    double clientCredit = 0;
    double supplierDebt = 0;
    qint64 productCount = 0;
    qint64 supplierCount = 0;
};

class DashboardRepository {
public:
    explicit DashboardRepository(AppDatabase& database);  // not owned

    // Seven aggregate statements, no transaction; database errors pass through.
    DashboardStats loadStats() const;

private:
    AppDatabase* m_database;
};

}  // namespace zivora
