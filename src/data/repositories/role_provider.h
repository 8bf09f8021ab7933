#pragma once

#include <QString>

#include <optional>

namespace zivora {

// Where the data layer learns the connected user's role. The authentication
// service implements it; repositories only need this much of it.
class RoleProvider {
public:
    virtual ~RoleProvider() = default;
    // The stored role, or nothing when nobody is logged in.
    virtual std::optional<QString> getRole() = 0;
};

// Reads the role saved at login ("auth_role") straight from the preference store.
class PreferenceRoleProvider final : public RoleProvider {
public:
    std::optional<QString> getRole() override;

    // A shared instance for repositories created without a provider.
    static PreferenceRoleProvider& instance();
};

}  // namespace zivora
