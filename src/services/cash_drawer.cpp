/*
 * Decides whether a recorded sale put cash in the drawer, builds the drawer's pulse bytes, and
 * reads and stores the drawer settings in the preference store. read and save both reduce the pin
 * to one of kPins and fall back to 2, so a bad stored or passed value still yields a usable
 * setting.
 */
#include "services/cash_drawer.h"

#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"

#include <algorithm>
#include <iterator>

namespace zivora::cash_drawer {

namespace {

// True only for a value listed in kPins (2 or 5).
bool knownPin(qint64 pin) {
    return std::find(std::begin(kPins), std::end(kPins), pin) != std::end(kPins);
}

// An absent method is never cash; surrounding spaces and letter case in the stored code are
// ignored when comparing with the cash code.
bool isCash(const std::optional<QString>& method) {
    return method && method->trimmed().compare(QLatin1String(SalePaymentMethods::cash),
                                               Qt::CaseInsensitive) == 0;
}

}  // namespace

QByteArray pulse(int pin) {
    QByteArray bytes;
    bytes.append('\x1B');
    bytes.append('p');
    // Any pin other than 5 gives m = 0, so a value that slipped past the checks still pulses pin
    // 2.
    bytes.append(pin == 5 ? '\x01' : '\x00');
    bytes.append(static_cast<char>(25));   // 50 ms on
    bytes.append(static_cast<char>(250));  // 500 ms off
    return bytes;
}

bool saleHasCashPart(bool credit, const std::optional<QString>& paymentMethod,
                     const std::vector<SalePaymentSplit>& payments) {
    // A credit sale put no money in, whatever its payment lines say.
    if (credit) return false;
    // Fewer than two lines is a single-method payment, as the recording takes it.
    if (payments.size() >= 2)
        return std::any_of(payments.begin(), payments.end(), [](const SalePaymentSplit& p) {
            // A cash line of zero or less does not count: cash 0 plus another method at 500 gives
            // false.
            return p.amount > 0 && isCash(p.method);
        });
    // With one line or none, a missing or blank method is taken as cash, so the drawer opens.
    if (!paymentMethod || paymentMethod->trimmed().isEmpty()) return true;
    return isCash(paymentMethod);
}

CashDrawerSettings read(const PreferenceStore& preferences) {
    CashDrawerSettings settings;
    settings.enabled = preferences.getBool(prefkeys::cashDrawerEnabled).value_or(false);
    // A missing preference gives 2; a stored 7 fails knownPin below and also becomes 2.
    const qint64 pin = preferences.getInt(prefkeys::cashDrawerPin).value_or(2);
    settings.pin = knownPin(pin) ? static_cast<int>(pin) : 2;
    return settings;
}

void save(PreferenceStore& preferences, const CashDrawerSettings& settings) {
    preferences.setBool(prefkeys::cashDrawerEnabled, settings.enabled);
    preferences.setInt(prefkeys::cashDrawerPin, knownPin(settings.pin) ? settings.pin : 2);
}

QString notOpenedMessage(const QString& reason) {
    return QStringLiteral("Le tiroir-caisse n’a pas pu être ouvert : ") + reason;
}

}  // namespace zivora::cash_drawer
