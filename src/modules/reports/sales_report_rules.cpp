/*
 * Turns presets into calendar periods that end today, names the presets, formats a period for
 * display, and sums a list of sales by type. Periods are counted in whole days with both ends
 * included.
 */
#include "modules/reports/sales_report_rules.h"

#include "modules/ventes/sales_format.h"

namespace zivora {

ReportPeriod SalesReportRules::periodFor(ReportPreset preset, const QDate& today) {
    switch (preset) {
        case ReportPreset::yesterday:
            // Yesterday alone: both ends one day back.
            return {today.addDays(-1), today.addDays(-1)};
        case ReportPreset::last7Days:
            // Seven days including today; on the 10th of a month this gives the 4th to the 10th.
            return {today.addDays(-6), today};
        case ReportPreset::last30Days:
            // 29 days back plus today makes 30 days.
            return {today.addDays(-29), today};
        case ReportPreset::thisMonth:
            // From the 1st of the current month; on the 1st itself this is today alone.
            return {QDate(today.year(), today.month(), 1), today};
        case ReportPreset::today:
        case ReportPreset::custom:
            // Today and custom fall through to the single-day period below.
            break;
    }
    return {today, today};
}

QString SalesReportRules::presetLabel(ReportPreset preset) {
    switch (preset) {
        case ReportPreset::today:
            return QStringLiteral("Aujourd'hui");
        case ReportPreset::yesterday:
            return QStringLiteral("Hier");
        case ReportPreset::last7Days:
            return QStringLiteral("7 jours");
        case ReportPreset::last30Days:
            return QStringLiteral("30 jours");
        case ReportPreset::thisMonth:
            return QStringLiteral("Ce mois");
        case ReportPreset::custom:
            return QStringLiteral("Dates…");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

QString SalesReportRules::periodLabel(const ReportPeriod& period) {
    // A single day is shown once, not as a range.
    if (period.start == period.end) return salesformat::dayText(period.start);
    return salesformat::dayText(period.start) + QStringLiteral(" — ") +
           salesformat::dayText(period.end);
}

SalesReportRules::Summary SalesReportRules::summarize(const std::vector<Sale>& sales) {
    Summary s;
    for (const Sale& sale : sales) {
        ++s.count;
        s.total += sale.total;
        // Types other than COMPTANT and CREDIT count only in the number and the total, so cash +
        // credit can be less than total.
        if (sale.type == QLatin1String("COMPTANT")) s.cash += sale.total;
        if (sale.type == QLatin1String("CREDIT")) s.credit += sale.total;
    }
    return s;
}

}  // namespace zivora
