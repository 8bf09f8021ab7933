#include "modules/reports/analytics_view_rules.h"

#include "modules/stock/shop_format.h"

#include <QTime>

#include <algorithm>

namespace zivora {

AnalyticsFilter AnalyticsViewRules::buildFilter(const Inputs& inputs, const QDate& today) {
    AnalyticsFilter f;
    f.startDate = QDateTime(today.addDays(-(inputs.periodDays - 1)), QTime(0, 0));
    f.endDate = QDateTime(today, QTime(0, 0));
    f.saleType = inputs.saleType;
    f.clientId = inputs.clientId;
    const QString product = inputs.productText.trimmed();
    if (!product.isEmpty()) f.productQuery = product;
    f.minTotal = readAmount(inputs.minText);
    f.maxTotal = readAmount(inputs.maxText);
    return f;
}

std::optional<double> AnalyticsViewRules::readAmount(const QString& text) {
    // As every amount field of the shop: a dot, nothing else. "1,500" could be
    // 1500 or 1.5, so it is no number at all rather than the wrong one.
    return shop::readDecimal(text);
}

double AnalyticsViewRules::barHeight(double dayTotal, double largestTotal, double chartHeight) {
    const double largest = std::max(largestTotal, 1.0);
    const double ratio = std::clamp(dayTotal / largest, 0.04, 1.0);
    return chartHeight * ratio;
}

}  // namespace zivora
