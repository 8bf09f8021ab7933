#include "data/repositories/role_provider.h"

#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"

namespace zivora {

std::optional<QString> PreferenceRoleProvider::getRole() {
    return PreferenceStore::instance().getString(prefkeys::authRole);
}

PreferenceRoleProvider& PreferenceRoleProvider::instance() {
    static PreferenceRoleProvider provider;
    return provider;
}

}  // namespace zivora
