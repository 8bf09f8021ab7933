#pragma once

#include <QString>

#include <optional>

namespace zivora {
class PreferenceStore;
}

namespace zivora::prefs {

// Readers that apply the defaults of each key at every read; none writes back.

bool isLoggedIn(const PreferenceStore& store);  // "auth_token" present and non-empty
std::optional<QString> lastSyncAt(const PreferenceStore& store);  // absent: never synchronised

QString printModeName(const PreferenceStore& store);  // "auto" | "bluetooth" | "network"
std::optional<QString> networkPrinterHost(
    const PreferenceStore& store);                     // trimmed; blank counts as absent
int networkPrinterPort(const PreferenceStore& store);  // 9100 when absent or outside 1..65535

std::optional<QString> savedBluetoothAddress(
    const PreferenceStore& store);                         // absent also when empty
QString savedBluetoothName(const PreferenceStore& store);  // "Imprimante" when absent

QString receiptHeaderText(
    const PreferenceStore& store);  // trimmed; else company name; else "Mon entreprise"
QString receiptPhoneText(const PreferenceStore& store);    // trimmed; empty when absent
QString receiptAddressText(const PreferenceStore& store);  // trimmed; empty when absent
QString receiptFooterText(
    const PreferenceStore& store);  // "Merci pour votre achat." only when absent
bool receiptPrintLogoImage(const PreferenceStore& store);  // false
bool receiptAutoCut(const PreferenceStore& store);         // false
std::optional<QString> receiptLogoPath(
    const PreferenceStore& store);  // trimmed; blank counts as absent

qint64 announcementsLastSeenId(const PreferenceStore& store);  // 0

}  // namespace zivora::prefs
