/*
 * Reads individual preferences from a PreferenceStore and applies each key's default at read time,
 * without writing anything back. Two helpers read a text key with absent or non-text values
 * treated as empty; one returns the trimmed text, the other turns a blank result into nothing.
 */
#include "data/preferences/preferences.h"

#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"

namespace zivora::prefs {

namespace {
QString trimmedOrEmpty(const PreferenceStore& store, const char* key) {
    return store.getString(key).value_or(QString()).trimmed();
}

std::optional<QString> trimmedNonBlank(const PreferenceStore& store, const char* key) {
    const QString v = trimmedOrEmpty(store, key);
    if (v.isEmpty()) return std::nullopt;
    return v;
}
}  // namespace

bool isLoggedIn(const PreferenceStore& store) {
    const auto token = store.getString(prefkeys::authToken);
    // The token is not trimmed, so a token made only of spaces still counts as logged in.
    return token && !token->isEmpty();
}

std::optional<QString> lastSyncAt(const PreferenceStore& store) {
    return store.getString(prefkeys::lastSyncAt);
}

QString printModeName(const PreferenceStore& store) {
    // Example: " Network " gives "network"; an absent key or any other value gives "auto".
    const QString mode = trimmedOrEmpty(store, prefkeys::thermalPrintMode).toLower();
    if (mode == QLatin1String("bluetooth") || mode == QLatin1String("network")) return mode;
    return QStringLiteral("auto");
}

std::optional<QString> networkPrinterHost(const PreferenceStore& store) {
    return trimmedNonBlank(store, prefkeys::networkPrinterHost);
}

int networkPrinterPort(const PreferenceStore& store) {
    const auto port = store.getInt(prefkeys::networkPrinterPort);
    // Ports 0 and 70000 fall back to 9100, as does a port stored as text, because getInt rejects
    // it.
    if (!port || *port < 1 || *port > 65535) return 9100;
    return static_cast<int>(*port);
}

std::optional<QString> savedBluetoothAddress(const PreferenceStore& store) {
    const auto v = store.getString(prefkeys::thermalPrinterAddress);
    // The address is not trimmed; only an exactly empty text counts as absent.
    if (!v || v->isEmpty()) return std::nullopt;
    return v;
}

QString savedBluetoothName(const PreferenceStore& store) {
    // A stored empty name comes back empty; the default applies only when the key is absent.
    return store.getString(prefkeys::thermalPrinterName).value_or(QStringLiteral("Imprimante"));
}

QString receiptHeaderText(const PreferenceStore& store) {
    QString header = trimmedOrEmpty(store, prefkeys::receiptHeaderText);
    // The company name is used only when the receipt header is blank after trimming.
    if (header.isEmpty()) header = trimmedOrEmpty(store, prefkeys::authCompanyName);
    if (header.isEmpty()) header = QStringLiteral("Mon entreprise");
    return header;
}

QString receiptPhoneText(const PreferenceStore& store) {
    return trimmedOrEmpty(store, prefkeys::receiptPhoneText);
}

QString receiptAddressText(const PreferenceStore& store) {
    return trimmedOrEmpty(store, prefkeys::receiptAddressText);
}

QString receiptFooterText(const PreferenceStore& store) {
    const auto footer = store.getString(prefkeys::receiptFooterText);
    // A stored empty footer stays empty, so only an absent key gives the default thank-you line.
    if (!footer) return QStringLiteral("Merci pour votre achat.");
    return *footer;
}

bool receiptPrintLogoImage(const PreferenceStore& store) {
    return store.getBool(prefkeys::receiptPrintLogoImage).value_or(false);
}

bool receiptAutoCut(const PreferenceStore& store) {
    return store.getBool(prefkeys::receiptAutoCut).value_or(false);
}

std::optional<QString> receiptLogoPath(const PreferenceStore& store) {
    return trimmedNonBlank(store, prefkeys::receiptLogoPath);
}

qint64 announcementsLastSeenId(const PreferenceStore& store) {
    return store.getInt(prefkeys::announcementsLastSeenId).value_or(0);
}

}  // namespace zivora::prefs
