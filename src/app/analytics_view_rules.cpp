/*
 * Turns the analytics screen's inputs into a query filter and sizes its chart bars; nothing here
 * keeps state between calls.
 */
#include "app/analytics_view_rules.h"

#include <QTime>

#include <cmath>

#include <algorithm>

namespace zivora {

AnalyticsFilter AnalyticsViewRules::buildFilter(const Inputs& inputs, const QDate& today) {
    AnalyticsFilter f;
    // A period of N days ends today and starts N-1 days back at midnight: 7 days on the 14th start
    // on the 8th at 00:00.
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
    // A comma counts as the decimal point, so "12,5" reads 12.5, while "1,234.5" becomes "1.234.5"
    // and gives no bound.
    const QString trimmed = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    if (trimmed.isEmpty()) return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    // NaN and infinities also mean no bound.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

double AnalyticsViewRules::barHeight(double dayTotal, double largestTotal, double chartHeight) {
    const double largest = std::max(largestTotal, 1.0);
    // The floor of 1 above avoids dividing by zero, and the lower clamp keeps a sliver for empty
    // days: on a chart 200 high, a total of 0 draws 8 and 250 out of 500 draws 100.
    const double ratio = std::clamp(dayTotal / largest, 0.04, 1.0);
    return chartHeight * ratio;
}

}  // namespace zivora
