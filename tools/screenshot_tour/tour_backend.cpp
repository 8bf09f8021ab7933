/*
 * Builds an offline demo shop for the screenshot tour: one process-wide AppServices created on the
 * first call to services(), with an in-memory token store and a connectivity source that reports
 * no connections. TourBackend answers the app's backend calls from that shop's preferences and
 * database, or with fixed results, and never touches the network. seedDemoData writes preferences
 * and products directly, then records clients and sales through the repositories, which find
 * products by name, so the product inserts must come first.
 */
#include "tour_backend.h"

#include "app/app_services.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/ids.h"
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "data/preferences/preferences.h"
#include "data/repositories/client_repository.h"
#include "data/repositories/inventory_repository.h"
#include "data/repositories/sales_repository.h"
#include "services/connectivity.h"
#include "services/secret_store.h"

namespace zivora::tour {

namespace {

// No credential store and no network in the tour.
class MemorySecrets final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> readToken() override { co_return m_token; }
    QCoro::Task<void> writeToken(QString token) override {
        m_token = std::move(token);
        co_return;
    }
    QCoro::Task<void> removeToken() override {
        m_token.reset();
        co_return;
    }

private:
    // The token starts out present, so readToken returns a value before any write. Because the
    // instance is static, a removeToken clears it for the rest of the process.
    std::optional<QString> m_token = QStringLiteral("demo-token");
};

class Offline final : public Connectivity {
public:
    // An empty list means no connection of any kind is reported.
    std::vector<ConnectionKind> currentConnections() const override { return {}; }
};

PreferenceStore& preferences() {
    return services().preferences();
}
AppDatabase& database() {
    return services().database();
}
}  // namespace

// The tour runs one demo shop for the whole process: its services live as long
// as it does (created after the tour has pointed the folders at its temp folder).
AppServices& services() {
    static MemorySecrets secrets;
    static Offline offline;
    // The options lambda runs once. The secrets and offline pointers stay valid because both
    // statics are constructed before the shop, so they are destroyed after it.
    static AppServices shop([] {
        AppServices::Options o;
        o.baseUrl = QStringLiteral("http://127.0.0.1:9");
        o.secrets = &secrets;
        o.connectivity = &offline;
        return o;
    }());
    return shop;
}

QCoro::Task<GateAccessState> TourBackend::getLocalCompanyAccessState() {
    // Returns whatever the tour stored in the public access field, or a default-constructed state
    // if it set nothing.
    co_return access;
}

QCoro::Task<bool> TourBackend::isLoggedIn() {
    co_return prefs::isLoggedIn(preferences());
}

QCoro::Task<void> TourBackend::ensureLocalDbCompanyMarker() {
    co_return;
}

QCoro::Task<std::optional<GateAccessState>> TourBackend::refreshCompanyAccessStateFromServer() {
    co_return std::nullopt;
}

QCoro::Task<void> TourBackend::syncPendingData() {
    // The co_return below makes this a coroutine, so the exception is delivered when the task is
    // awaited, not when the function is called.
    throw AppException(QStringLiteral("Pas de réseau dans la visite."));
    co_return;
}

std::optional<QString> TourBackend::lastSyncAt() {
    return prefs::lastSyncAt(preferences());
}

QCoro::Task<std::optional<QString>> TourBackend::getRole() {
    co_return preferences().getString(prefkeys::authRole);
}

QCoro::Task<qint64> TourBackend::countPendingPushRows() {
    auto& db = database().database();
    qint64 total = 0;
    // Sums the unsynchronised rows of six fixed tables. After seedDemoData, the produits table
    // alone adds 3, from the three items seeded with synced 0.
    for (const char* table : {"produits", "mouvements_stock", "ventes", "vente_paiements",
                              "dettes_fournisseurs", "dettes_clients"}) {
        const RowMap row = sql::queryOne(
            db, std::string("SELECT COUNT(*) AS n FROM ") + table + " WHERE is_synced = 0");
        // A missing n column counts as 0.
        total += row.value("n", 0LL);
    }
    co_return total;
}

QCoro::Task<void> TourBackend::logout() {
    co_return;
}

QCoro::Task<void> TourBackend::login(QString, QString) {
    // The identifier and password are ignored; only loginSucceeds decides, and it defaults to
    // false.
    if (!loginSucceeds) throw AppException(QStringLiteral("Identifiants invalides."));
    co_return;
}

void seedDemoData() {
    auto& p = preferences();
    p.setString(prefkeys::authToken, QStringLiteral("demo-token"));
    p.setString(prefkeys::authRole, QStringLiteral("admin"));
    p.setString(prefkeys::authName, QStringLiteral("Marie Joseph"));
    p.setInt(prefkeys::authCompanyId, 7);
    p.setString(prefkeys::authCompanyName, QStringLiteral("Boutique Bon Prix"));
    // Uses the same company id as authCompanyId above, so the logged-in company and the local
    // database marker agree.
    p.setInt(prefkeys::localSqliteCompanyId, 7);
    // Last synchronised two days ago: the stale banner shows.
    p.setString(prefkeys::lastSyncAt,
                dateTimeText(Clock::instance().nowMicros() - 48LL * 3600 * 1000 * 1000));

    auto& db = database().database();
    const QString now = nowText();
    struct Item {
        const char* name;
        double buy, sell;
        int stock;
        int synced;
    };
    // Only the last three items are marked unsynchronised.
    const Item items[] = {
        {"Riz 5 lb", 350, 450, 40, 1},  {"Huile 1 L", 280, 350, 24, 1},
        {"Savon Lave", 45, 65, 100, 0}, {"Sucre 2 lb", 120, 160, 30, 0},
        {"Spaghetti", 55, 75, 60, 0},
    };
    for (const Item& it : items) {
        RowMap row = RowMap::object();
        row["id"] = newId().toStdString();
        row["nom"] = it.name;
        row["prix_achat"] = it.buy;
        row["prix_vente"] = it.sell;
        row["quantite_stock"] = it.stock;
        row["created_at"] = now.toStdString();
        row["updated_at"] = now.toStdString();
        row["is_synced"] = it.synced;
        // Only this product gets a barcode.
        if (std::string(it.name) == "Riz 5 lb") row["code_barre"] = "4006381333931";
        sql::insertRow(db, "produits", row);
    }
    // A few sales and a client, through the real repositories.
    auto& shop = services();
    shop.clients().addClient(QStringLiteral("Jean Baptiste"), QStringLiteral("3411 2233"), 1000.0);
    shop.clients().addClient(QStringLiteral("Rose Michel"), QStringLiteral("3788 9900"));
    const auto products = shop.inventory().listProducts();
    // Matches the exact name against products listed after the inserts. An unknown name yields an
    // empty id.
    auto id = [&](const char* name) {
        for (const Product& p : products)
            if (p.nom == QString::fromUtf8(name)) return p.id;
        return QString();
    };
    // At the seeded sale prices this basket comes to 2 × 450 + 3 × 65 = 1095.
    shop.sales().sellCash({{id("Riz 5 lb"), 2, std::nullopt}, {id("Savon Lave"), 3, std::nullopt}},
                          1200.0, QStringLiteral("cash"));
    shop.sales().sellCash({{id("Huile 1 L"), 1, std::nullopt}}, std::nullopt,
                          QStringLiteral("moncash"), QStringLiteral("MC-4471"));
    const auto clients = shop.clients().listClients();
    // The client list is read after the two addClient calls, so front() has an element.
    shop.sales().sellCredit({{id("Sucre 2 lb"), 4, std::nullopt}}, clients.front().id);
    // At the seeded sale price this is 6 × 75 = 450.
    shop.sales().sellCash({{id("Spaghetti"), 6, std::nullopt}}, 500.0, QStringLiteral("cash"));
}

}  // namespace zivora::tour
