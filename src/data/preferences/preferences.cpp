#include "data/preferences/preferences.h"

#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"

namespace zivora::prefs {

namespace {
PreferenceStore& store() {
    return PreferenceStore::instance();
}

QString trimmedOrEmpty(const char* key) {
    return store().getString(key).value_or(QString()).trimmed();
}

std::optional<QString> trimmedNonBlank(const char* key) {
    const QString v = trimmedOrEmpty(key);
    if (v.isEmpty()) return std::nullopt;
    return v;
}
}  // namespace

bool isLoggedIn() {
    const auto token = store().getString(prefkeys::authToken);
    return token && !token->isEmpty();
}

std::optional<QString> lastSyncAt() {
    return store().getString(prefkeys::lastSyncAt);
}

QString printModeName() {
    const QString mode = trimmedOrEmpty(prefkeys::thermalPrintMode).toLower();
    if (mode == QLatin1String("bluetooth") || mode == QLatin1String("network")) return mode;
    return QStringLiteral("auto");
}

std::optional<QString> networkPrinterHost() {
    return trimmedNonBlank(prefkeys::networkPrinterHost);
}

int networkPrinterPort() {
    const auto port = store().getInt(prefkeys::networkPrinterPort);
    if (!port || *port < 1 || *port > 65535) return 9100;
    return static_cast<int>(*port);
}

std::optional<QString> savedBluetoothAddress() {
    const auto v = store().getString(prefkeys::thermalPrinterAddress);
    if (!v || v->isEmpty()) return std::nullopt;
    return v;
}

QString savedBluetoothName() {
    return store().getString(prefkeys::thermalPrinterName).value_or(QStringLiteral("Imprimante"));
}

QString receiptHeaderText() {
    QString header = trimmedOrEmpty(prefkeys::receiptHeaderText);
    if (header.isEmpty()) header = trimmedOrEmpty(prefkeys::authCompanyName);
    if (header.isEmpty()) header = QStringLiteral("Mon entreprise");
    return header;
}

QString receiptPhoneText() {
    return trimmedOrEmpty(prefkeys::receiptPhoneText);
}

QString receiptAddressText() {
    return trimmedOrEmpty(prefkeys::receiptAddressText);
}

QString receiptFooterText() {
    const auto footer = store().getString(prefkeys::receiptFooterText);
    if (!footer) return QStringLiteral("Merci pour votre achat.");
    return *footer;
}

bool receiptPrintLogoImage() {
    return store().getBool(prefkeys::receiptPrintLogoImage).value_or(false);
}

bool receiptAutoCut() {
    return store().getBool(prefkeys::receiptAutoCut).value_or(false);
}

std::optional<QString> receiptLogoPath() {
    return trimmedNonBlank(prefkeys::receiptLogoPath);
}

qint64 announcementsLastSeenId() {
    return store().getInt(prefkeys::announcementsLastSeenId).value_or(0);
}

}  // namespace zivora::prefs
