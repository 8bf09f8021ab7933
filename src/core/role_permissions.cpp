/*
 * Decides whether an optional role names a manager role; an absent role never does.
 */
#include "core/role_permissions.h"

namespace zivora {

bool canManageProductsRole(const std::optional<QString>& role) {
    if (!role) return false;
    const QString r = role->trimmed().toLower();
    return r == QLatin1String("admin") || r == QLatin1String("super_admin");
}

}  // namespace zivora
