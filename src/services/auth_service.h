#pragma once

#include "data/repositories/role_provider.h"
#include "services/service_client.h"
#include "services/service_records.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

#include <chrono>
#include <optional>

namespace zivora {

class AppDatabase;
class PreferenceStore;
class StoredToken;

// The user's login with the web service and the company access state. Keeps no
// login state of its own: it reads and writes the preference store, the stored
// token and the database. Also answers the repositories' question of the role.
//
// An instance must outlive the tasks it starts.
class AuthService : public RoleProvider {
public:
    // None is owned; all must outlive the service.
    AuthService(PreferenceStore& preferences, StoredToken& token, AppDatabase& database,
                ServiceClient& client);

    // Logs in with an e-mail address or user name. Throws AppException with the
    // service's message (or a fixed French text), TransportError or
    // ResponseFormatError. A login to another company than the one the local
    // database belongs to wipes the database and forgets "last_sync_at".
    QCoro::Task<AuthUser> login(QString identifier, QString password);

    // Tells the service (any failure ignored) and forgets the login values. The
    // local database, its company marker and "last_sync_at" stay.
    QCoro::Task<void> logout();

    // The bearer token; nothing when logged out.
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

    // Closes the read workers' connections before the file of another company's
    // login is set aside or emptied: Windows neither renames nor deletes an open file.
    void setReleaseReaders(std::function<QCoro::Task<void>()> release) {
        m_releaseReaders = std::move(release);
    }

    // The value "auth_token" holds while the token itself is in the secret store.
    static constexpr const char* kTokenMarker = "stored-in-secret-store";

private:
    // Empties the local database for another company; rows of `companyId` not yet
    // sent are kept in a copy beside it rather than deleted.
    void _clearLocalDataOf(qint64 companyId);

    PreferenceStore& m_preferences;
    StoredToken& m_token;
    AppDatabase& m_database;
    ServiceClient& m_client;
    std::function<QCoro::Task<void>()> m_releaseReaders;
};

}  // namespace zivora
