#pragma once

#include "data/repositories/role_provider.h"
#include "services/service_client.h"
#include "services/service_records.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace zivora {

class SecretStore;

// The user's login with the web service and the company access state. Holds no
// state of its own: every operation reads or writes the preference store, the
// secret store or the database, so any number of instances may exist.
//
// The bearer token is kept in the SecretStore (the system's credential store, or a
// file only the user can read). The preference "auth_token" keeps its meaning for
// everyone who reads it: present and non-empty means logged in; its value is a
// fixed marker, never the token.
//
// An instance must outlive the tasks it starts.
class AuthService : public RoleProvider {
public:
    // secrets: nullptr uses SecretStore::instance() at each call.
    explicit AuthService(SecretStore* secrets = nullptr);
    AuthService(ServiceClient client, SecretStore* secrets);

    // Logs in with an e-mail address or user name. Throws AppException with the
    // service's message (or a fixed French text), TransportError or
    // ResponseFormatError. A login to another company than the one the local
    // database belongs to wipes the database and forgets "last_sync_at".
    QCoro::Task<AuthUser> login(QString identifier, QString password);

    // Tells the service (any failure ignored) and forgets the login values. The
    // local database, its company marker and "last_sync_at" stay.
    QCoro::Task<void> logout();

    // The bearer token, read anew at each call; nothing when logged out.
    QCoro::Task<std::optional<QString>> getToken() const;

    bool isLoggedIn() const;                    // "auth_token" present and non-empty
    std::optional<QString> getRole() override;  // "auth_role"
    std::optional<QString> getName() const;
    std::optional<QString> getCompanyName() const;

    // Gives a login stored before the marker existed its marker.
    void ensureLocalDbCompanyMarker();

    // Asks the service whether the company or the user is blocked and stores the
    // answer locally. Nothing (and no local change) on 401, on any refusal and on
    // any failure. limit bounds the whole request (the access gate uses 12 s).
    QCoro::Task<std::optional<CompanyAccessState>> refreshCompanyAccessStateFromServer(
        ServiceClient::Limit limit = std::nullopt);

    CompanyAccessState getLocalCompanyAccessState() const;
    void setLocalCompanyBlocked(bool blocked, std::optional<QString> reason = std::nullopt,
                                std::optional<QString> code = std::nullopt);

    // The value "auth_token" holds while the token itself is in the secret store.
    static constexpr const char* kTokenMarker = "stored-in-secret-store";

private:
    SecretStore& _secrets() const;

    ServiceClient m_client;
    SecretStore* m_secrets;
};

}  // namespace zivora
