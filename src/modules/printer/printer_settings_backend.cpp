/*
 * Implements the printer settings backend by forwarding each call to a Bluetooth thermal service
 * and a network print service built on the same preference store.
 */
#include "modules/printer/printer_settings_backend.h"

namespace zivora {

// The limits reach only the network service.
ServicePrinterSettingsBackend::ServicePrinterSettingsBackend(PreferenceStore& preferences,
                                                             NetworkPrintLimits limits)
    : m_thermal(preferences), m_network(preferences, limits) {}

// Reads each saved value in turn, one await after another; an exception from any of them ends the
// load, and no partial settings are returned. For Bluetooth, only whether a device is stored is
// kept.
QCoro::Task<SavedPrinterSettings> ServicePrinterSettingsBackend::load() {
    SavedPrinterSettings s;
    s.bluetoothSaved = (co_await m_thermal.getSavedDevice()).has_value();
    s.mode = co_await m_network.getPrintMode();
    s.host = co_await m_network.getHost();
    s.port = co_await m_network.getPort();
    s.drawer = co_await m_network.getCashDrawer();
    co_return s;
}

QCoro::Task<void> ServicePrinterSettingsBackend::savePrintMode(ThermalPrintMode mode) {
    co_await m_network.savePrintMode(mode);
}

QCoro::Task<void> ServicePrinterSettingsBackend::saveNetworkPrinter(QString host, int port) {
    co_await m_network.saveNetworkPrinter(std::move(host), port);
}

QCoro::Task<void> ServicePrinterSettingsBackend::clearNetworkPrinter() {
    co_await m_network.clearNetworkPrinter();
}

QCoro::Task<void> ServicePrinterSettingsBackend::testPrint(QString host, int port) {
    co_await m_network.testPrint(std::move(host), port);
}

QCoro::Task<void> ServicePrinterSettingsBackend::saveCashDrawer(CashDrawerSettings settings) {
    co_await m_network.saveCashDrawer(settings);
}

QCoro::Task<void> ServicePrinterSettingsBackend::testCashDrawer(QString host, int port, int pin) {
    co_await m_network.testCashDrawer(std::move(host), port, pin);
}

}  // namespace zivora
