#pragma once

#include <QString>

#include <optional>

namespace zivora::prefs {

// Readers that apply the defaults of each key at every read; none writes back.

bool isLoggedIn();                    // "auth_token" present and non-empty
std::optional<QString> lastSyncAt();  // absent: never synchronised

QString printModeName();                      // "auto" | "bluetooth" | "network"
std::optional<QString> networkPrinterHost();  // trimmed; blank counts as absent
int networkPrinterPort();                     // 9100 when absent or outside 1..65535

std::optional<QString> savedBluetoothAddress();  // absent also when empty
QString savedBluetoothName();                    // "Imprimante" when absent

QString receiptHeaderText();               // trimmed; else company name; else "Mon entreprise"
QString receiptPhoneText();                // trimmed; empty when absent
QString receiptAddressText();              // trimmed; empty when absent
QString receiptFooterText();               // "Merci pour votre achat." only when absent
bool receiptPrintLogoImage();              // false
bool receiptAutoCut();                     // false
std::optional<QString> receiptLogoPath();  // trimmed; blank counts as absent

qint64 announcementsLastSeenId();  // 0

}  // namespace zivora::prefs
