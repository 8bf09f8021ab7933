/*
 * Converts aggregate rows into the analytics metric records. The two readers return 0 for a
 * missing, null or non-numeric value, so a sum over no rows reads as zero.
 */
#include "data/models/analytics_models.h"

#include "data/models/map_read.h"

#include <cmath>

namespace zivora {

namespace analytics {

double realValue(const RowMap& row, const char* key) {
    if (!row.is_object()) return 0;
    const auto it = row.find(key);
    if (it == row.end() || !it->is_number()) return 0;
    return it->get<double>();
}

qint64 integerValue(const RowMap& row, const char* key) {
    if (!row.is_object()) return 0;
    const auto it = row.find(key);
    if (it == row.end() || !it->is_number()) return 0;
    if (it->is_number_integer()) return it->get<qint64>();
    // Reals are truncated toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<qint64>(std::trunc(it->get<double>()));
}

}  // namespace analytics

TopProductMetric TopProductMetric::fromMap(const RowMap& m) {
    TopProductMetric metric;
    // A missing or null name becomes an empty string.
    metric.productName = mapread::optionalText(m, "product_name").value_or(QString());
    metric.qtySold = analytics::integerValue(m, "qty_sold");
    metric.totalSales = analytics::realValue(m, "total_sales");
    metric.totalProfit = analytics::realValue(m, "total_profit");
    return metric;
}

TopClientMetric TopClientMetric::fromMap(const RowMap& m) {
    TopClientMetric metric;
    metric.clientName = mapread::optionalText(m, "client_name").value_or(QString());
    metric.salesCount = analytics::integerValue(m, "sales_count");
    metric.totalSales = analytics::realValue(m, "total_sales");
    metric.remainingCredit = analytics::realValue(m, "remaining_credit");
    return metric;
}

}  // namespace zivora
