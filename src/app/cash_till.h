#pragma once

#include "data/repositories/cash_session_repository.h"

namespace zivora {

class AuthService;
class PreferenceStore;

// This installation as a till: an id made once and kept in the preferences
// (it survives logouts and company changes), the computer's name, and the user
// logged in now.
CashTillIdentity cashTillIdentity(PreferenceStore& preferences, const AuthService& auth);

// "Nom de la caisse": the name a manager gave this till, the computer's name until then.
QString cashTillName(const PreferenceStore& preferences);
// Blank goes back to the computer's name. Managers only (the caller checks).
void setCashTillName(PreferenceStore& preferences, const QString& name);

}  // namespace zivora
