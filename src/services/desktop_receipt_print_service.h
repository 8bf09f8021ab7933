#pragma once

#include "services/receipt_print_dialog.h"
#include "services/receipt_records.h"
#include "services/thermal_print_service.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace zivora {

// The receipt as a one-page 80 mm PDF handed to the system print dialog, for a
// desktop without a network receipt printer.
class DesktopReceiptPrintService {
public:
    // The dialog comes from the UI layer; neither is owned.
    DesktopReceiptPrintService(ReceiptPrintDialog& dialog, PreferenceStore& preferences);

    // Completes when the print dialog closes; a cancelled dialog is no error.
    QCoro::Task<> printSaleReceipt(EscPosReceiptData receipt) const;

    QCoro::Task<QByteArray> _buildPdf(EscPosReceiptData receipt, ReceiptPrintSettings settings,
                                      QDateTime at) const;

    static std::optional<QDateTime> _parseSaleDate(const std::optional<QString>& raw);

    // "ticket_zivora_20240305_140700.pdf"
    static QString documentName(const QDateTime& at);

private:
    ReceiptPrintDialog& m_dialog;
    ThermalPrintService m_settings;
};

}  // namespace zivora
