#include "app/cash_till.h"

#include "core/ids.h"
#include "data/preferences/preference_store.h"
#include "services/auth_service.h"

#include <QSysInfo>

namespace zivora {

namespace {
constexpr const char* kTillIdKey = "cash_till_id";
}  // namespace

CashTillIdentity cashTillIdentity(PreferenceStore& preferences, const AuthService& auth) {
    CashTillIdentity who;
    who.tillId = preferences.getString(kTillIdKey).value_or(QString()).trimmed();
    if (who.tillId.isEmpty()) {
        who.tillId = newId();
        preferences.setString(kTillIdKey, who.tillId);
    }
    who.tillName = QSysInfo::machineHostName().trimmed();
    if (who.tillName.isEmpty()) who.tillName = QStringLiteral("Caisse");
    who.userName = auth.getName().value_or(QString()).trimmed();
    if (who.userName.isEmpty()) who.userName = QStringLiteral("Utilisateur");
    return who;
}

}  // namespace zivora
