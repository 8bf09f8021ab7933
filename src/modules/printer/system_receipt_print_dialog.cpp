/*
 * Shows the operating system's print dialog for one receipt job and, if the user accepts it,
 * paints the job onto the printer they chose. show prepares a high-resolution printer with
 * preparePrinter, waits without blocking for the dialog's finished signal, then passes that same
 * printer to printOnto. A cancelled dialog ends quietly; a printer that cannot be opened raises an
 * AppException.
 */
#include "modules/printer/system_receipt_print_dialog.h"

#include "core/errors.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace zivora {

void SystemReceiptPrintDialog::preparePrinter(QPrinter& printer, const ReceiptPrintJob& job) {
    printer.setDocName(job.documentName);
    printer.setFullPage(true);
    // The size is taken exactly in points, so it is not swapped for a standard paper size; full
    // page with zero margins puts the painter's origin at the paper's corner.
    printer.setPageLayout(QPageLayout(
        QPageSize(job.pageSizePoints, QPageSize::Point, QString(), QPageSize::ExactMatch),
        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
}

bool SystemReceiptPrintDialog::printOnto(QPrinter& printer, const ReceiptPrintJob& job) {
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    if (job.paint) job.paint(painter);
    return painter.end();
}

QCoro::Task<> SystemReceiptPrintDialog::show(ReceiptPrintJob job) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    preparePrinter(*printer, job);

    // Owned here, not by the parent: the coroutine may outlive the parent window.
    auto dialog = std::make_unique<QPrintDialog>(printer.get(), m_parent.data());
    dialog->setWindowTitle(QStringLiteral("Imprimer le ticket"));
    dialog->open();
    const int result = co_await qCoro(dialog.get(), &QDialog::finished);
    // The dialog is released before painting starts; the printer it configured lives on in
    // printer.
    dialog.reset();

    if (result != QDialog::Accepted) co_return;
    if (!printOnto(*printer, job))
        throw AppException(QStringLiteral("Impossible d’ouvrir l’imprimante choisie."));
}

}  // namespace zivora
