/*
 * Supplies the user's role by reading the authRole entry from the preference store on every call,
 * with no caching.
 */
#include "data/repositories/role_provider.h"

#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"

namespace zivora {

std::optional<QString> PreferenceRoleProvider::getRole() {
    return m_store.getString(prefkeys::authRole);
}

}  // namespace zivora
