#pragma once

#include "data/repositories/cash_session_repository.h"
#include "services/network_thermal_print_service.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace zivora {

class PreferenceStore;
class ReceiptPrintDialog;

// Prints the closing report where the sale tickets go: the network thermal
// printer when one is saved, else the 80 mm page through the system print dialog.
class ClosingReportPrinter {
public:
    // Neither is owned.
    ClosingReportPrinter(ReceiptPrintDialog& dialog, PreferenceStore& preferences,
                         NetworkPrintLimits limits = {});

    QCoro::Task<> print(CashSessionReport report) const;
    // Writes the 80 mm PDF into the documents folder; gives its full path.
    QString savePdf(const CashSessionReport& report) const;

private:
    ReceiptPrintDialog& m_dialog;
    PreferenceStore& m_preferences;
    NetworkPrintLimits m_limits;
};

}  // namespace zivora
