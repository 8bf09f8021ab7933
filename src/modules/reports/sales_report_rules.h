#pragma once

#include "data/models/models.h"

#include <QDate>
#include <QString>

#include <vector>

namespace zivora {

enum class ReportPreset { today, yesterday, last7Days, last30Days, thisMonth, custom };

// A period of whole days, both included.
struct ReportPeriod {
    QDate start;
    QDate end;
    bool operator==(const ReportPeriod&) const = default;
};

// The report's periods, labels and sums, without pixels.
class SalesReportRules {
public:
    // Calendar days before `today`, so that a clock change never moves a period
    // onto the wrong day. `custom` gives today alone (the picker chooses).
    static ReportPeriod periodFor(ReportPreset preset, const QDate& today);
    static QString presetLabel(ReportPreset preset);
    // "dd/MM/yyyy", or "dd/MM/yyyy — dd/MM/yyyy" when the days differ.
    static QString periodLabel(const ReportPeriod& period);

    // The date-range picker allows 1 January 2020 to one year after today.
    static QDate pickerFirstDay() { return QDate(2020, 1, 1); }
    static QDate pickerLastDay(const QDate& today) { return today.addDays(365); }

    struct Summary {
        int count = 0;
        double total = 0;
        double cash = 0;
        double credit = 0;
    };
    static Summary summarize(const std::vector<Sale>& sales);
};

}  // namespace zivora
