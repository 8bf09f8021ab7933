/*
 * Sends printing and PDF saving of a closing report to the ClosingReportPrinter, whose full type
 * is needed only here.
 */
#include "modules/caisse/repository_cash_session_backend.h"

#include "services/closing_report_printer.h"

namespace zivora {

QCoro::Task<void> RepositoryCashSessionBackend::printReport(CashSessionReport report) {
    co_await m_printer.print(std::move(report));
}

QString RepositoryCashSessionBackend::saveReportPdf(const CashSessionReport& report) {
    return m_printer.savePdf(report);
}

}  // namespace zivora
