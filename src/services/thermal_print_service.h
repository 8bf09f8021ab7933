#pragma once

#include "services/receipt_records.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace zivora {

class PreferenceStore;

// A paired Bluetooth thermal printer as saved on the device.
struct ThermalPrinterDevice {
    QString name;
    QString address;
};

// The Bluetooth channel and the receipt settings. On desktop the Bluetooth
// channel refuses to print; the settings part is what every channel reads.
class ThermalPrintService {
public:
    explicit ThermalPrintService(PreferenceStore& preferences);  // not owned

    // Reads the receipt keys afresh at every call.
    QCoro::Task<ReceiptPrintSettings> getReceiptSettings() const;

    // Stores header, phone, address and footer trimmed, both flags, and the logo
    // path trimmed (a missing or blank path removes the key).
    QCoro::Task<> saveReceiptSettings(ReceiptPrintSettings values) const;

    // Always refuses on desktop with an UnsupportedOperation.
    QCoro::Task<> printSaleReceipt(EscPosReceiptData receipt) const;

    QCoro::Task<std::optional<ThermalPrinterDevice>> getSavedDevice() const;

    // Never fail: a print that cannot be stopped simply runs to its end.
    QCoro::Task<> cancelOngoingPrint() const;
    QCoro::Task<> disconnectSilently() const;

    static QString bluetoothUnsupportedMessage();

private:
    PreferenceStore& m_preferences;
};

}  // namespace zivora
