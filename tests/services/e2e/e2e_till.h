#pragma once

// One device of an end-to-end test against the reference service: its own file,
// preferences, stored token, connection and synchronisation, with the repositories
// the tests drive.
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/preferences/preference_store.h"
#include "data/repositories/inventory_repository.h"
#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"
#include "services/auth_service.h"
#include "services/service_client.h"
#include "services/stored_token.h"
#include "services/sync_service.h"
#include "support/fake_connectivity.h"
#include "support/fake_secret_store.h"

#include <QString>

#include <string>

namespace zivora::testing {

struct E2eTill {
    E2eTill(const QString& dir, const QString& baseUrl)
        : prefs(dir + QStringLiteral("/preferences.ini")),
          database(dir + QStringLiteral("/zivora_pos.db")),
          client(baseUrl, token),
          auth(prefs, token, database, client),
          sync(database, prefs, client, auth, net) {}

    // The first column of the first row; null when there is no row.
    RowMap one(const std::string& sqlText, const sql::Params& params = {}) {
        const RowMap row = sql::queryOne(database.database(), sqlText, params);
        return row.is_object() ? row.begin().value() : RowMap();
    }
    std::int64_t count(const std::string& sqlText, const sql::Params& params = {}) {
        return one(sqlText, params).get<std::int64_t>();
    }
    QString productId(const QString& name) {
        return QString::fromStdString(
            one("SELECT id FROM produits WHERE nom = ?", {RowMap(name.toStdString())})
                .get<std::string>());
    }

    PreferenceStore prefs;
    AppDatabase database;
    MemorySecretStore secrets;
    StoredToken token{prefs, secrets};
    ServiceClient client;
    AuthService auth;
    FakeConnectivity net;
    SyncService sync;
    PreferenceRoleProvider roles{prefs};
    InventoryRepository inventory{database};
    SalesRepository sales{database, roles};
};

}  // namespace zivora::testing
