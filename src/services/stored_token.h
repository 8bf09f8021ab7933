#pragma once

#include "services/token_source.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace zivora {

class PreferenceStore;
class SecretStore;

// The bearer token of the login, kept in the SecretStore (the system's credential
// store, or a file only the user can read). The preference "auth_token" keeps its
// meaning for everyone who reads it: present and non-empty means logged in; its
// value is a fixed marker, never the token.
//
// The credential store can be slow to answer (a D-Bus round trip, a prompt), so
// the token is read from it once and kept in memory until the login changes.
// Every change of the token goes through this object; one per application.
class StoredToken final : public TokenSource {
public:
    StoredToken(PreferenceStore& preferences, SecretStore& secrets);  // not owned
    StoredToken(const StoredToken&) = delete;
    StoredToken& operator=(const StoredToken&) = delete;

    // Nothing when logged out or when the credential store cannot give it.
    QCoro::Task<std::optional<QString>> bearerToken() override;

    // "auth_token" holds the marker: the preferences say someone is logged in.
    bool isPresent() const;

    // Keeps a new token; SecretStoreError when it cannot be kept.
    QCoro::Task<void> store(QString token);
    // Forgets the token and the marker; never fails.
    QCoro::Task<void> forget();

    // The value "auth_token" holds while the token itself is in the secret store.
    static constexpr const char* kMarker = "stored-in-secret-store";

private:
    PreferenceStore& m_preferences;
    SecretStore& m_secrets;
    std::optional<QString> m_cached;
};

}  // namespace zivora
