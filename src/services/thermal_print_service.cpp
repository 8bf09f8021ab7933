/*
 * Desktop side of the Bluetooth receipt printer. The receipt settings and the saved printer are
 * read from and written to the PreferenceStore given at construction. Printing raises
 * UnsupportedOperation with a message that points the user to PDF printing instead. Cancelling and
 * disconnecting have no connection to close and end at once.
 */
#include "services/thermal_print_service.h"

#include "core/errors.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "data/preferences/preferences.h"

namespace zivora {

ThermalPrintService::ThermalPrintService(PreferenceStore& preferences)
    : m_preferences(preferences) {}

QString ThermalPrintService::bluetoothUnsupportedMessage() {
    return QStringLiteral(
        "Impression thermique Bluetooth disponible sur Android uniquement. Sur ordinateur, "
        "utilisez l’impression PDF (dialogue système) après une vente.");
}

QCoro::Task<ReceiptPrintSettings> ThermalPrintService::getReceiptSettings() const {
    co_return ReceiptPrintSettings{
        .logoPath = prefs::receiptLogoPath(m_preferences),
        .printLogoImage = prefs::receiptPrintLogoImage(m_preferences),
        .autoCut = prefs::receiptAutoCut(m_preferences),
        .headerText = prefs::receiptHeaderText(m_preferences),
        .phoneText = prefs::receiptPhoneText(m_preferences),
        .addressText = prefs::receiptAddressText(m_preferences),
        .footerText = prefs::receiptFooterText(m_preferences),
    };
}

QCoro::Task<> ThermalPrintService::saveReceiptSettings(ReceiptPrintSettings values) const {
    PreferenceStore& store = m_preferences;
    // A text of spaces only is stored as an empty string.
    store.setString(prefkeys::receiptHeaderText, values.headerText.trimmed());
    store.setString(prefkeys::receiptPhoneText, values.phoneText.trimmed());
    store.setString(prefkeys::receiptAddressText, values.addressText.trimmed());
    store.setString(prefkeys::receiptFooterText, values.footerText.trimmed());
    store.setBool(prefkeys::receiptPrintLogoImage, values.printLogoImage);
    store.setBool(prefkeys::receiptAutoCut, values.autoCut);
    // A missing path and a blank one both become empty, and in both cases the key is removed
    // rather than stored blank.
    const QString logo = values.logoPath.value_or(QString()).trimmed();
    if (logo.isEmpty()) {
        store.remove(prefkeys::receiptLogoPath);
    } else {
        store.setString(prefkeys::receiptLogoPath, logo);
    }
    co_return;
}

QCoro::Task<> ThermalPrintService::printSaleReceipt(EscPosReceiptData receipt) const {
    Q_UNUSED(receipt);
    throw UnsupportedOperation(bluetoothUnsupportedMessage());
    co_return;
}

QCoro::Task<std::optional<ThermalPrinterDevice>> ThermalPrintService::getSavedDevice() const {
    // A saved printer is known by its address: without one, nothing is returned, whatever name is
    // stored.
    const auto address = prefs::savedBluetoothAddress(m_preferences);
    if (!address) co_return std::nullopt;
    co_return ThermalPrinterDevice{.name = prefs::savedBluetoothName(m_preferences),
                                   .address = *address};
}

QCoro::Task<> ThermalPrintService::cancelOngoingPrint() const {
    // Cancelling comes down to dropping the printer connection, so it cannot fail where
    // disconnecting cannot.
    co_await disconnectSilently();
}

QCoro::Task<> ThermalPrintService::disconnectSilently() const {
    // Desktop has no Bluetooth printer access to release; nothing can fail here.
    co_return;
}

}  // namespace zivora
