#pragma once

#include <QString>

#include <optional>

namespace zivora {

// The one permission rule: managers ("admin", "super_admin", any case, blanks
// ignored) may manage products, purchases, debt payments, profits and refunds.
bool canManageProductsRole(const std::optional<QString>& role);

}  // namespace zivora
