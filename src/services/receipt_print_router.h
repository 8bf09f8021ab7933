#pragma once

#include "services/desktop_receipt_print_service.h"
#include "services/network_thermal_print_service.h"
#include "services/receipt_records.h"
#include "services/thermal_print_service.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace zivora {

// Chooses the channel of each receipt print and forwards the receipt to it. On
// desktop: the network printer when one is saved, otherwise the PDF path. Reads
// the preference store at every call, so a newly saved printer applies at once.
class ReceiptPrintRouter {
public:
    // The channel one print will use.
    enum class PrintChannel { network, bluetooth, desktopPdf, none };

    // Neither is owned; both must outlive the router.
    ReceiptPrintRouter(PreferenceStore& preferences, ReceiptPrintDialog& dialog,
                       NetworkPrintLimits limits = {});

    // Fails with the channel's own error; a failed network print does not fall
    // back to another channel.
    QCoro::Task<> printSaleReceipt(EscPosReceiptData receipt) const;

    QCoro::Task<QString> describePreferredChannel() const;

    // Always true on desktop: the PDF path is always there.
    QCoro::Task<bool> hasAnyPrinterConfigured() const;

    // Whether a sale with a cash part opens the drawer (the printer settings' switch).
    QCoro::Task<bool> cashDrawerEnabled() const;
    // The drawer's pulse alone through the network printer (a PDF cannot open a
    // drawer); fails with the printer's French message.
    QCoro::Task<> openCashDrawer() const;

    // Only the Bluetooth link can be dropped; a network send or a PDF print
    // already under way runs to its end.
    QCoro::Task<> cancelOngoingPrint() const;

    QCoro::Task<PrintChannel> _resolvePrimaryChannel() const;

private:
    ThermalPrintService m_bluetooth;
    NetworkThermalPrintService m_network;
    DesktopReceiptPrintService m_desktop;
};

}  // namespace zivora
