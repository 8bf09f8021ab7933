/*
 * Lists the cash sessions for a date range and an optional till, and opens a chosen session's
 * closing report. The constructor builds the filters, fills the till box, wires each filter to
 * reload() and loads once. reload() stores the backend's sessions in m_sessions and adds list rows
 * in the same order, so a row index picks its session in _openReport. The report dialog's print
 * and PDF buttons call the backend directly.
 */
#include "modules/caisse/cash_sessions_screen.h"

#include "core/clock.h"
#include "core/errors.h"
#include "modules/caisse/cash_session_dialogs.h"
#include "modules/caisse/cash_session_rules.h"
#include "modules/ventes/sales_format.h"
#include "shared_ui/dialogs.h"
#include "shared_ui/fonts.h"
#include "shared_ui/message_bar.h"
#include "shared_ui/page_states.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

namespace zivora {

namespace {

QLabel* caption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setProperty("tone", QStringLiteral("caption"));
    l->setFont(Fonts::text(13, 600));
    return l;
}

// A calendar pop-up with the day/month/year format used across the till screens.
QDateEdit* dateField(const char* name, const QDate& value, QWidget* parent) {
    auto* f = new QDateEdit(value, parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setCalendarPopup(true);
    f->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    return f;
}

// "07/03/2025 22:30 → 08/03/2025 01:00 · Caisse A · Marie" over its state.
QString sessionLine(const CashSession& s) {
    // The closing time appears only once fermeeLe is set. The difference appears only for closed
    // sessions that carry ecart.
    QString line = salesformat::dateTimeText(s.ouverteLe);
    if (s.fermeeLe) line += QStringLiteral(" → ") + salesformat::dateTimeText(*s.fermeeLe);
    line += QStringLiteral(" · ") + s.appareilNom + QStringLiteral(" · ") + s.ouvertePar;
    QString state;
    if (s.isOpen())
        state = QStringLiteral("Ouverte");
    else if (s.ecart)
        state = QStringLiteral("Fermée · ") + cashrules::differenceText(*s.ecart);
    else
        state = QStringLiteral("Fermée");
    return line + QLatin1Char('\n') + state;
}

}  // namespace

CashSessionsScreen::CashSessionsScreen(std::shared_ptr<CashSessionBackend> backend, QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend)) {
    setObjectName(QStringLiteral("cashSessionsScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);
    auto* filters = new QHBoxLayout;
    filters->setSpacing(10);
    // The default range is the last 30 days up to today, taken from nowLocal.
    const QDate today = nowLocal().date();
    auto* fromBox = new QVBoxLayout;
    fromBox->addWidget(caption(QStringLiteral("Du"), this));
    m_from = dateField("sessionsFrom", today.addDays(-30), this);
    fromBox->addWidget(m_from);
    filters->addLayout(fromBox);
    auto* toBox = new QVBoxLayout;
    toBox->addWidget(caption(QStringLiteral("Au"), this));
    m_to = dateField("sessionsTo", today, this);
    toBox->addWidget(m_to);
    filters->addLayout(toBox);
    auto* tillBox = new QVBoxLayout;
    tillBox->addWidget(caption(QStringLiteral("Caisse"), this));
    m_till = new QComboBox(this);
    m_till->setObjectName(QStringLiteral("sessionsTill"));
    tillBox->addWidget(m_till);
    filters->addLayout(tillBox, 1);
    column->addLayout(filters);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("sessionsList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(4);
    m_list->setWordWrap(true);
    column->addWidget(m_list, 1);
    m_empty = makeEmptyText(QStringLiteral("Aucune session de caisse sur cette période."), this);
    column->addWidget(m_empty, 1);

    // The dates already hold their first values before the connections are made, so building the
    // screen triggers no reload. The single reload() at the end does the first load.
    _fillTills();
    connect(m_from, &QDateEdit::dateChanged, this, [this] { reload(); });
    connect(m_to, &QDateEdit::dateChanged, this, [this] { reload(); });
    // activated fires on a user choice only, not when _fillTills adds items.
    connect(m_till, &QComboBox::activated, this, [this] { reload(); });
    // Both activation and a click on a row open that row's report.
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { (void)_openReport(m_list->row(item)); });
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { (void)_openReport(m_list->row(item)); });
    reload();
}

void CashSessionsScreen::_fillTills() {
    m_till->clear();
    // The empty id on this first item is what reload() reads as "no till filter".
    m_till->addItem(QStringLiteral("Toutes les caisses"), QString());
    try {
        // Each till's id is stored as item data. If listing fails, only "Toutes les caisses"
        // remains.
        for (const auto& [id, name] : m_backend->listTills()) m_till->addItem(name, id);
    } catch (const std::exception& e) {
        MessageBar::show(this, QStringLiteral("Erreur: ") + errorText(e));
    }
}

void CashSessionsScreen::reload() {
    CashSessionFilter filter;
    filter.from = m_from->date();
    filter.to = m_to->date();
    const QString till = m_till->currentData().toString();
    // tillId stays unset for all tills.
    if (!till.isEmpty()) filter.tillId = till;
    try {
        m_sessions = m_backend->listSessions(filter);
    } catch (const std::exception& e) {
        // A failed load clears the sessions too, so the list, m_sessions and the empty text stay
        // in step.
        m_sessions.clear();
        MessageBar::show(this, QStringLiteral("Erreur: ") + errorText(e));
    }
    m_list->clear();
    for (const CashSession& s : m_sessions) {
        auto* item = new QListWidgetItem(sessionLine(s), m_list);
        // Open sessions are in bold.
        item->setFont(Fonts::text(13, s.isOpen() ? 700 : 500));
        // Height 52 fits the two lines of sessionLine. Width 0 leaves the width to the view.
        item->setSizeHint(QSize(0, 52));
    }
    m_list->setVisible(!m_sessions.empty());
    m_empty->setVisible(m_sessions.empty());
}

QCoro::Task<void> CashSessionsScreen::_openReport(int row) {
    // Turns away -1 from row() and any index beyond the current sessions.
    if (row < 0 || row >= sessionCount()) co_return;
    QPointer<CashSessionsScreen> self(this);
    const auto backend = m_backend;
    CashSessionReport report;
    try {
        report = backend->report(m_sessions[static_cast<size_t>(row)].id);
    } catch (const std::exception& e) {
        MessageBar::show(this, QStringLiteral("Erreur: ") + errorText(e));
        co_return;
    }
    auto* dialog = new CashReportDialog(report, this);
    // The print handler starts a coroutine that takes the screen pointer, backend and report as
    // parameters. They are copied into its frame and outlive the handler while the print is
    // awaited.
    connect(dialog, &CashReportDialog::printRequested, this, [this, backend, report] {
        (void)[](QPointer<CashSessionsScreen> screen, std::shared_ptr<CashSessionBackend> b,
                 CashSessionReport r)
            ->QCoro::Task<void> {
            try {
                co_await b->printReport(std::move(r));
            } catch (const std::exception& e) {
                if (screen)
                    MessageBar::show(screen,
                                     QStringLiteral("Erreur d'impression: ") + errorText(e));
            }
        }
        (this, backend, report);
    });
    connect(dialog, &CashReportDialog::pdfRequested, this, [this, backend, report] {
        try {
            MessageBar::show(
                this, QStringLiteral("Rapport enregistré : ") + backend->saveReportPdf(report));
        } catch (const std::exception& e) {
            MessageBar::show(this, QStringLiteral("Erreur: ") + errorText(e));
        }
    });
    // Waits until the dialog ends.
    co_await Dialogs::run(dialog);
}

}  // namespace zivora
