/*
 * Builds a window-modal two-date picker bounded by SalesReportRules' first and last picker days.
 * Its two edits keep start and end in order whenever either changes. pick() is a coroutine that
 * shows the dialog, waits for it to finish and yields the chosen period, or nothing.
 */
#include "modules/reports/date_range_dialog.h"

#include "core/clock.h"
#include "shared_ui/dialogs.h"
#include "shared_ui/fonts.h"

#include <qcoro/qcorosignal.h>

#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zivora {

namespace {

// Shared by both edits, so start and end take the same bounds, format and width.
QDateEdit* dayEdit(const QDate& value, const QDate& first, const QDate& last, QWidget* parent) {
    auto* edit = new QDateEdit(parent);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    edit->setDateRange(first, last);
    edit->setDate(value);
    edit->setMinimumWidth(160);
    return edit;
}

}  // namespace

DateRangeDialog::DateRangeDialog(ReportPeriod current, const QDate& today, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("dateRangeDialog"));
    setWindowTitle(QStringLiteral("Période"));
    const QDate first = SalesReportRules::pickerFirstDay();
    const QDate last = SalesReportRules::pickerLastDay(today);
    m_start = dayEdit(current.start, first, last, this);
    m_end = dayEdit(current.end, first, last, this);
    // The end never comes before the start.
    connect(m_start, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        // Moving the start past the end drags the end along. The end's handler then sees start ≤
        // end and does nothing, so the two handlers cannot loop.
        if (m_end->date() < d) m_end->setDate(d);
    });
    connect(m_end, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        // Likewise, an end set before the start pulls the start back to it.
        if (m_start->date() > d) m_start->setDate(d);
    });

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(14);
    auto* title = new QLabel(QStringLiteral("Choisir la période"), this);
    title->setFont(Fonts::text(18, 700));
    title->setProperty("tone", QStringLiteral("title"));
    col->addWidget(title);
    auto* form = new QFormLayout;
    form->setSpacing(10);
    form->addRow(QStringLiteral("Du"), m_start);
    form->addRow(QStringLiteral("Au"), m_end);
    col->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
    cancel->setProperty("flat", true);
    auto* ok = new QPushButton(QStringLiteral("Valider"), this);
    ok->setObjectName(QStringLiteral("dateRangeConfirm"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    col->addLayout(buttons);
}

ReportPeriod DateRangeDialog::range() const {
    return {m_start->date(), m_end->date()};
}

QCoro::Task<std::optional<ReportPeriod>> DateRangeDialog::pick(QWidget* parent,
                                                               ReportPeriod current) {
    // Today comes from the application clock, which sets the last allowed day at 365 days after
    // it.
    auto* dialog = new DateRangeDialog(current, Clock::instance().now().date(), parent);
    // The QPointer turns null if the dialog is destroyed while the coroutine waits, for example
    // together with its parent.
    QPointer<DateRangeDialog> guard(dialog);
    // The dialog is not deleted on close, because range() must still be read after finished fires;
    // deleteLater frees it afterwards.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
    // Suspends until finished, whose int is the accept or reject code.
    const int result = co_await qCoro(dialog, &QDialog::finished);
    if (!guard) co_return std::nullopt;
    // The dates are read before deleteLater, which only schedules the deletion.
    const ReportPeriod chosen = dialog->range();
    dialog->deleteLater();
    // A rejected or closed dialog yields nothing, even though its dates were read.
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return chosen;
}

}  // namespace zivora
