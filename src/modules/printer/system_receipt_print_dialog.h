#pragma once

#include "services/receipt_print_dialog.h"

#include <QPointer>
#include <QWidget>

class QPrinter;

namespace zivora {

// The operating system's print dialog for desktop receipts: the user picks a
// printer (or "print to PDF"), then the receipt is painted onto it with the same
// layout as the PDF.
class SystemReceiptPrintDialog final : public ReceiptPrintDialog {
public:
    explicit SystemReceiptPrintDialog(QWidget* parent = nullptr) : m_parent(parent) {}

    QCoro::Task<> show(ReceiptPrintJob job) override;

    // Sets the printer to the job's page (80 mm wide, as tall as the receipt, no
    // margins) and document name.
    static void preparePrinter(QPrinter& printer, const ReceiptPrintJob& job);
    // Paints the job onto a prepared printer; false when the printer cannot be opened.
    static bool printOnto(QPrinter& printer, const ReceiptPrintJob& job);

private:
    QPointer<QWidget> m_parent;
};

}  // namespace zivora
