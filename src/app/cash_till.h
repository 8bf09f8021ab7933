#pragma once

#include "data/repositories/cash_session_repository.h"

namespace zivora {

class AuthService;
class PreferenceStore;

// This installation as a till: an id made once and kept in the preferences
// (it survives logouts and company changes), the computer's name, and the user
// logged in now.
CashTillIdentity cashTillIdentity(PreferenceStore& preferences, const AuthService& auth);

}  // namespace zivora
