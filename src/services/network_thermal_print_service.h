#pragma once

#include "services/cash_drawer.h"
#include "services/esc_pos_receipt_builder.h"
#include "services/receipt_records.h"
#include "services/thermal_print_service.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace zivora {

// The user's preferred channel, stored by its name ("auto", "bluetooth", "network").
// `auto` is a C++ keyword, hence `automatic`.
enum class ThermalPrintMode { automatic, bluetooth, network };

QString thermalPrintModeName(ThermalPrintMode mode);

// Time limits of one network print. The product keeps the defaults; tests pass
// shorter ones so a stalled printer does not hold them for seconds.
struct NetworkPrintLimits {
    std::chrono::milliseconds connect{5000};  // a shop network answers well within this
    std::chrono::milliseconds flush{8000};
    std::chrono::milliseconds settle{200};  // lets the printer take the last bytes
    std::chrono::milliseconds close{2000};
};

// ESC/POS over raw TCP to a network thermal printer, plus the saved printer
// address and print mode. Holds no state: each call reads the preference store,
// each print opens and closes its own connection.
class NetworkThermalPrintService {
public:
    explicit NetworkThermalPrintService(PreferenceStore& preferences,  // not owned
                                        NetworkPrintLimits limits = {});

    static constexpr int defaultPort = 9100;

    QCoro::Task<std::optional<QString>> getHost() const;
    QCoro::Task<int> getPort() const;
    QCoro::Task<bool> hasConfiguredPrinter() const;
    QCoro::Task<> saveNetworkPrinter(QString host, int port) const;
    QCoro::Task<> clearNetworkPrinter() const;

    QCoro::Task<ThermalPrintMode> getPrintMode() const;
    QCoro::Task<> savePrintMode(ThermalPrintMode mode) const;

    QCoro::Task<CashDrawerSettings> getCashDrawer() const;
    QCoro::Task<> saveCashDrawer(CashDrawerSettings settings) const;

    // Builds the receipt with the saved settings and sends it to the saved printer;
    // the drawer's pulse goes first when the receipt asks for it and the drawer is on.
    QCoro::Task<> printSaleReceipt(EscPosReceiptData receipt) const;

    // The drawer's pulse alone to the saved printer, when the drawer is switched on
    // (nothing is sent otherwise). Throws AppException with the printer's French
    // message, or when no network printer is saved.
    QCoro::Task<> openCashDrawer() const;

    // Prints a fixed test ticket to the given address without saving it.
    QCoro::Task<> testPrint(QString host, int port) const;
    // Sends the pulse for `pin` to the given address, whatever the saved switch says.
    QCoro::Task<> testCashDrawer(QString host, int port, int pin) const;

    // The transport: one connection, one write, bounded flush, always closed.
    // Every failure becomes an AppException with a French message.
    QCoro::Task<> sendRawBytes(QByteArray bytes, QString host, int port) const;

private:
    PreferenceStore& m_preferences;
    NetworkPrintLimits m_limits;
    ThermalPrintService m_settings;
    EscPosReceiptBuilder m_builder;
};

}  // namespace zivora
