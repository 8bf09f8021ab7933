#pragma once

#include <QString>

#include <optional>

namespace zivora {

class PreferenceStore;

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
    explicit PreferenceRoleProvider(const PreferenceStore& store) : m_store(store) {}
    std::optional<QString> getRole() override;

private:
    const PreferenceStore& m_store;
};

}  // namespace zivora
