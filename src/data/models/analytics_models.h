#pragma once

#include "data/database/row_map.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace zivora {

// What the analytics screen asks for: a period of whole local days plus optional
// narrowing of the sales taken into account.
struct AnalyticsFilter {
    QDateTime startDate;                       // local midnight of the first day, inclusive
    QDateTime endDate;                         // local midnight of the last day, inclusive
    QString saleType = QStringLiteral("ALL");  // "COMPTANT", "CREDIT", anything else = all
    std::optional<QString> clientId;
    std::optional<QString> productQuery;
    std::optional<double> minTotal;
    std::optional<double> maxTotal;
};

struct AnalyticsSummary {
    double totalSales = 0;
    qint64 salesCount = 0;
    double avgTicket = 0;
    double creditRemaining = 0;
    double totalProfit = 0;
};

struct DailySalesPoint {
    QDateTime day;  // local midnight
    double totalSales = 0;
};

struct TopProductMetric {
    QString productName;
    qint64 qtySold = 0;
    double totalSales = 0;
    double totalProfit = 0;

    // From a row with product_name, qty_sold, total_sales, total_profit.
    static TopProductMetric fromMap(const RowMap& m);
};

struct TopClientMetric {
    QString clientName;
    qint64 salesCount = 0;
    double totalSales = 0;
    double remainingCredit = 0;

    // From a row with client_name, sales_count, total_sales, remaining_credit.
    static TopClientMetric fromMap(const RowMap& m);
};

// One piece of advice shown as a card.
struct AnalyticsInsight {
    QString severity;  // "low", "medium" or "high"
    QString title;
    QString message;
    QString action;

    bool operator==(const AnalyticsInsight&) const = default;
};

namespace analytics {
// Aggregates come back as integers or reals depending on the rows; null counts as 0.
double realValue(const RowMap& row, const char* key);
qint64 integerValue(const RowMap& row, const char* key);
}  // namespace analytics

}  // namespace zivora
