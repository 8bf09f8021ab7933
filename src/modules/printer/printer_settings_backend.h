#pragma once

#include "services/network_thermal_print_service.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace zivora {

// What the printer screen shows, as saved.
struct SavedPrinterSettings {
    bool bluetoothSaved = false;
    ThermalPrintMode mode = ThermalPrintMode::automatic;
    std::optional<QString> host;
    int port = NetworkThermalPrintService::defaultPort;
    CashDrawerSettings drawer;
};

// What the printer settings screen asks of the print services.
class PrinterSettingsBackend {
public:
    virtual ~PrinterSettingsBackend() = default;
    virtual QCoro::Task<SavedPrinterSettings> load() = 0;
    virtual QCoro::Task<void> savePrintMode(ThermalPrintMode mode) = 0;
    virtual QCoro::Task<void> saveNetworkPrinter(QString host, int port) = 0;
    virtual QCoro::Task<void> clearNetworkPrinter() = 0;
    // Prints the test ticket to that address; throws with the transport's message.
    virtual QCoro::Task<void> testPrint(QString host, int port) = 0;
    virtual QCoro::Task<void> saveCashDrawer(CashDrawerSettings settings) = 0;
    // Sends the drawer's pulse on `pin` to that address; throws with the transport's message.
    virtual QCoro::Task<void> testCashDrawer(QString host, int port, int pin) = 0;
};

// The screen on the real services (preference store and raw TCP).
class ServicePrinterSettingsBackend : public PrinterSettingsBackend {
public:
    explicit ServicePrinterSettingsBackend(PreferenceStore& preferences,  // not owned
                                           NetworkPrintLimits limits = {});

    QCoro::Task<SavedPrinterSettings> load() override;
    QCoro::Task<void> savePrintMode(ThermalPrintMode mode) override;
    QCoro::Task<void> saveNetworkPrinter(QString host, int port) override;
    QCoro::Task<void> clearNetworkPrinter() override;
    QCoro::Task<void> testPrint(QString host, int port) override;
    QCoro::Task<void> saveCashDrawer(CashDrawerSettings settings) override;
    QCoro::Task<void> testCashDrawer(QString host, int port, int pin) override;

private:
    ThermalPrintService m_thermal;
    NetworkThermalPrintService m_network;
};

}  // namespace zivora
