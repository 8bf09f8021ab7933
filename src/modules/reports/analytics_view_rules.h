#pragma once

#include "data/models/analytics_models.h"

#include <QDate>
#include <QString>

#include <optional>

namespace zivora {

// What the analytics view's filter fields become, and the chart's bar geometry.
class AnalyticsViewRules {
public:
    static constexpr int kDefaultPeriod = 30;

    struct Inputs {
        int periodDays = kDefaultPeriod;  // 7, 30 or 90
        QString saleType = QStringLiteral("ALL");
        std::optional<QString> clientId;
        QString productText;
        QString minText;
        QString maxText;
    };
    // The period ends today and starts (period − 1) calendar days before, both
    // at local midnight: counting in hours would cross a clock change wrongly.
    static AnalyticsFilter buildFilter(const Inputs& inputs, const QDate& today);
    // A decimal number with a dot, blanks around allowed; nothing when blank or
    // not a number (a comma, grouped or decimal, included).
    static std::optional<double> readAmount(const QString& text);

    // Height of a day's bar: the chart height times the day's share of the
    // largest day (at least 1.0), the share kept between 0.04 and 1.
    static double barHeight(double dayTotal, double largestTotal, double chartHeight);
    static int chartHeight(bool desktop) { return desktop ? 180 : 110; }
};

}  // namespace zivora
