/*
 * Forwards each sale receipt to one of three print services built on the same preference store.
 * _resolvePrimaryChannel picks the network service when a network printer is saved and the desktop
 * PDF path otherwise. printSaleReceipt and describePreferredChannel go through that choice, while
 * the drawer calls always use the network service's saved settings. Each call awaits the settings
 * afresh before acting.
 */
#include "services/receipt_print_router.h"

#include "core/errors.h"

namespace zivora {

// The three services are members built here; only the desktop one is given the dialog, and only
// the network one is given the limits.
ReceiptPrintRouter::ReceiptPrintRouter(PreferenceStore& preferences, ReceiptPrintDialog& dialog,
                                       NetworkPrintLimits limits)
    : m_bluetooth(preferences), m_network(preferences, limits), m_desktop(dialog, preferences) {}

QCoro::Task<ReceiptPrintRouter::PrintChannel> ReceiptPrintRouter::_resolvePrimaryChannel() const {
    // The mode is read as on every platform, but on desktop it does not change the choice.
    const ThermalPrintMode mode = co_await m_network.getPrintMode();
    Q_UNUSED(mode);
    // Only a saved network printer decides: with one, the network channel is used; without one,
    // the PDF path.
    const bool hasNetwork = co_await m_network.hasConfiguredPrinter();
    co_return hasNetwork ? PrintChannel::network : PrintChannel::desktopPdf;
}

QCoro::Task<QString> ReceiptPrintRouter::describePreferredChannel() const {
    // Awaited apart from the switch: GCC 12 miscompiles co_await in a switch condition.
    const PrintChannel channel = co_await _resolvePrimaryChannel();
    switch (channel) {
        case PrintChannel::network: {
            // With no saved host and port 9100, the text is Réseau (?:9100).
            const auto host = co_await m_network.getHost();
            const int port = co_await m_network.getPort();
            co_return QStringLiteral("Réseau (") + host.value_or(QStringLiteral("?")) +
                QLatin1Char(':') + QString::number(port) + QLatin1Char(')');
        }
        case PrintChannel::bluetooth:
            co_return QStringLiteral("Bluetooth");
        case PrintChannel::desktopPdf:
            co_return QStringLiteral("PDF (système)");
        case PrintChannel::none:
            break;
    }
    co_return QStringLiteral("Aucune imprimante");
}

QCoro::Task<bool> ReceiptPrintRouter::hasAnyPrinterConfigured() const {
    // The network check is still awaited, but its answer is dropped, so the result is true
    // whatever it says.
    co_await m_network.hasConfiguredPrinter();
    co_return true;
}

QCoro::Task<> ReceiptPrintRouter::printSaleReceipt(EscPosReceiptData receipt) const {
    // Awaited apart from the switch: GCC 12 miscompiles co_await in a switch condition.
    const PrintChannel channel = co_await _resolvePrimaryChannel();
    switch (channel) {
        case PrintChannel::network:
            co_await m_network.printSaleReceipt(std::move(receipt));
            co_return;
        case PrintChannel::bluetooth:
            co_await m_bluetooth.printSaleReceipt(std::move(receipt));
            co_return;
        case PrintChannel::desktopPdf:
            co_await m_desktop.printSaleReceipt(std::move(receipt));
            co_return;
        case PrintChannel::none:
            break;
    }
    // Reached only from the none case, after no service has taken the receipt.
    throw AppException(QStringLiteral(
        "Aucune imprimante configurée. Configurez le Bluetooth (Android) ou une imprimante "
        "réseau (IP), ou utilisez l’impression PDF sur ordinateur."));
}

QCoro::Task<bool> ReceiptPrintRouter::cashDrawerEnabled() const {
    // Reads the drawer switch from the network service's settings, the only channel that drives a
    // drawer.
    co_return (co_await m_network.getCashDrawer()).enabled;
}

QCoro::Task<> ReceiptPrintRouter::openCashDrawer() const {
    co_await m_network.openCashDrawer();
}

QCoro::Task<> ReceiptPrintRouter::cancelOngoingPrint() const {
    co_await m_bluetooth.disconnectSilently();
}

}  // namespace zivora
