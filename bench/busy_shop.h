#pragma once

// A generated database shaped like a busy shop after two years: 1,000 products,
// 300 clients, about 10.5 lines and as many stock movements per sale, a third of
// the sales on credit with their client debt. Same seed, same file.

#include "data/repositories/role_provider.h"

#include <QDate>
#include <QString>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>
#include <vector>

namespace zivora::bench {

// The benchmarks run as a manager: every right, no role read from a service.
class AnyRole final : public RoleProvider {
public:
    std::optional<QString> getRole() override { return QStringLiteral("admin"); }
};

struct BusyShopShape {
    int sales = 10000;
    int products = 1000;
    int clients = 300;
    QDate lastDay{2025, 12, 31};
    int days = 730;
};

// Writes the tables at schema version 10 without the secondary indexes (the
// program makes those when it opens the file) and fills them in one transaction.
void generateBusyShop(const QString& path, const BusyShopShape& shape);

// The file for `sales` sales in `folder`, generated only when missing, so the
// large sizes are paid once. ZIVORA_BENCH_SALES picks the size (10000 by default),
// ZIVORA_BENCH_DIR the folder (a temporary one by default).
QString busyShopFile(const BusyShopShape& shape);
BusyShopShape busyShopShapeFromEnvironment();

// The reference for the program's cash sale: the same rows, with the same kind of ids
// and dates and every trigger on, written through statements prepared once and bound
// by hand (what SQLite itself costs for that sale). One unit each, one line per id.
class BareCashSale {
public:
    explicit BareCashSale(SQLite::Database& db);
    // Inside a savepoint: the caller owns the transaction.
    void write(const std::vector<std::string>& productIds);

private:
    SQLite::Database& m_db;
    SQLite::Statement m_product;
    SQLite::Statement m_sale;
    SQLite::Statement m_stock;
    SQLite::Statement m_movement;
    SQLite::Statement m_line;
};

}  // namespace zivora::bench
