#pragma once

#include "data/database/app_database.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "services/auth_service.h"
#include "services/service_client.h"
#include "services/stored_token.h"
#include "support/fake_connectivity.h"
#include "support/fake_secret_store.h"
#include "support/fake_service.h"
#include "support/test_env.h"
#include "support/wait_task.h"

namespace zivora::testing {

// A temp environment, a fake service on 127.0.0.1, an in-memory secret store, a
// scripted connectivity query, and the token and client wired as the application
// wires them.
class ServiceFixture : public EnvTest {
protected:
    ~ServiceFixture() override { ServiceClient::setInactivityLimit({}); }

    PreferenceStore& prefs() { return env.preferences(); }
    AppDatabase& database() { return env.database(); }

    // Another client on the same token; `api` is the one shared by default.
    ServiceClient client() { return ServiceClient(server.baseUrl(), token); }
    AuthService makeAuth() { return AuthService(prefs(), token, database(), api); }

    // What a successful login leaves behind, without the request.
    void storeLogin(const QString& value = QStringLiteral("tok-123"), qint64 companyId = 7) {
        auto& prefs = env.preferences();
        secrets.token = value;
        prefs.setString(prefkeys::authToken, QString::fromLatin1(AuthService::kTokenMarker));
        prefs.setString(prefkeys::authRole, QStringLiteral("admin"));
        prefs.setString(prefkeys::authName, QStringLiteral("Marie"));
        prefs.setInt(prefkeys::authCompanyId, companyId);
        prefs.setString(prefkeys::authCompanyName, QStringLiteral("Boutique Marie"));
        prefs.setInt(prefkeys::localSqliteCompanyId, companyId);
    }

    static RowMap obj(std::initializer_list<std::pair<const char*, RowMap>> items) {
        RowMap o = RowMap::object();
        for (const auto& [k, v] : items) o[k] = v;
        return o;
    }

    FakeService server;
    MemorySecretStore secrets;
    FakeConnectivity net;
    StoredToken token{env.preferences(), secrets};
    ServiceClient api{server.baseUrl(), token};
    AuthService authService{env.preferences(), token, env.database(), api};
};

}  // namespace zivora::testing
