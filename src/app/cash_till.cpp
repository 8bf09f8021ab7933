/*
 * Reads and writes this till's identity in the preference store: a stored id, a name set by a
 * manager, and the logged-in user's name from the auth service. The name falls back to the
 * machine's host name, and the user name falls back to a fixed label. cashTillIdentity writes a
 * new id the first time it finds none, so later calls return that same id.
 */
#include "app/cash_till.h"

#include "core/errors.h"
#include "core/ids.h"
#include "data/preferences/preference_store.h"
#include "services/auth_service.h"

#include <QSysInfo>

namespace zivora {

namespace {
constexpr const char* kTillIdKey = "cash_till_id";
constexpr const char* kTillNameKey = "cash_till_name";
// The ticket's line and the lists have room for a short name only.
constexpr int kMaxTillNameLength = 40;

// The host name is trimmed; if nothing is left, the fixed label "Caisse" is used.
QString hostName() {
    const QString name = QSysInfo::machineHostName().trimmed();
    return name.isEmpty() ? QStringLiteral("Caisse") : name;
}
}  // namespace

QString cashTillName(const PreferenceStore& preferences) {
    // A missing key and a stored value made only of blanks both fall back to the host name.
    const QString set = preferences.getString(kTillNameKey).value_or(QString()).trimmed();
    return set.isEmpty() ? hostName() : set;
}

void setCashTillName(PreferenceStore& preferences, const QString& name) {
    // simplified() trims both ends and turns each inner run of whitespace into one space, so the
    // length checked is the length stored; for example "  Caisse   2 " becomes "Caisse 2", which
    // is 8 characters.
    const QString trimmed = name.simplified();
    if (trimmed.size() > kMaxTillNameLength)
        throw AppException(QStringLiteral("Le nom de la caisse ne doit pas dépasser %1 caractères.")
                               .arg(kMaxTillNameLength));
    // An all-blank name removes the key rather than storing an empty string, so cashTillName goes
    // back to the host name.
    if (trimmed.isEmpty())
        preferences.remove(kTillNameKey);
    else
        preferences.setString(kTillNameKey, trimmed);
}

CashTillIdentity cashTillIdentity(PreferenceStore& preferences, const AuthService& auth) {
    CashTillIdentity who;
    who.tillId = preferences.getString(kTillIdKey).value_or(QString()).trimmed();
    // A new id is made only when none is stored. It is saved before returning, so the next call
    // reads it back instead of making another.
    if (who.tillId.isEmpty()) {
        who.tillId = newId();
        preferences.setString(kTillIdKey, who.tillId);
    }
    who.tillName = cashTillName(preferences);
    who.userName = auth.getName().value_or(QString()).trimmed();
    // A missing or blank user name becomes "Utilisateur".
    if (who.userName.isEmpty()) who.userName = QStringLiteral("Utilisateur");
    return who;
}

}  // namespace zivora
