#pragma once

#include "modules/reports/sales_report_rules.h"

#include <QDialog>

#include <qcoro/qcorotask.h>

#include <optional>

class QDateEdit;

namespace zivora {

// Two days with calendar pop-ups, from 1 January 2020 to a year after today.
class DateRangeDialog : public QDialog {
    Q_OBJECT
public:
    DateRangeDialog(ReportPeriod current, const QDate& today, QWidget* parent = nullptr);

    ReportPeriod range() const;
    QDateEdit* startEdit() const { return m_start; }
    QDateEdit* endEdit() const { return m_end; }

    // Shows the dialog over `parent`; the chosen days, or nothing when cancelled.
    static QCoro::Task<std::optional<ReportPeriod>> pick(QWidget* parent, ReportPeriod current);

private:
    QDateEdit* m_start;
    QDateEdit* m_end;
};

}  // namespace zivora
