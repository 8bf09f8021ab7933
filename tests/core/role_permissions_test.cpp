/*
 * Checks which role texts canManageProductsRole accepts: admin and super_admin in any case, with
 * surrounding whitespace or a newline. Other roles, near spellings, blank text and a missing role
 * are refused.
 */
#include "core/role_permissions.h"

#include <gtest/gtest.h>

namespace zivora {
namespace {

TEST(RolePermissions, OnlyManagersMayManageProducts) {
    const std::vector<std::pair<std::optional<QString>, bool>> cases = {
        {QStringLiteral("admin"), true},
        {QStringLiteral("  Admin "), true},
        {QStringLiteral("SUPER_ADMIN"), true},
        {QStringLiteral("super_admin\n"), true},
        {QStringLiteral("manager"), false},
        {QStringLiteral("cashier"), false},
        {QStringLiteral("superadmin"), false},
        {QStringLiteral("admin s"), false},
        {QStringLiteral(""), false},
        {QStringLiteral("   "), false},
        {std::nullopt, false},
    };
    for (const auto& [role, expected] : cases)
        EXPECT_EQ(canManageProductsRole(role), expected)
            << role.value_or(QStringLiteral("<none>")).toStdString();
}

}  // namespace
}  // namespace zivora
