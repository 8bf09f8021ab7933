// A product received from the service under a name a local product of another id
// holds: two tills created it offline. Nothing the local product carried may be lost.
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/repositories/inventory_repository.h"
#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"
#include "services/sync_service.h"
#include "support/notice_log.h"
#include "support/service_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace zivora;
using namespace zivora::testing;

namespace {

constexpr const char* kPush = "/api/v1/sync/push";
constexpr const char* kThere = "p-there";  // the id the service kept for the name

class NameCollisionTest : public ServiceFixture {
protected:
    NameCollisionTest() {
        storeLogin(QStringLiteral("tok-names"));
        server.setHandler([this](const RecordedRequest& request) {
            if (request.path == kPush) {
                pushes.push_back(request.json());
                if (duringPush) std::exchange(duringPush, nullptr)();
                return FakeReply::json(200, pushAnswer(pushes.back()));
            }
            return FakeReply::json(200, pullAnswer);
        });
    }

    SQLite::Database& db() { return env.database().database(); }
    std::int64_t count(const std::string& sqlText) {
        return sql::queryOne(db(), sqlText).begin().value().get<std::int64_t>();
    }

    // "Riz 25 kg" created here with 5 units and one of them sold: all pending.
    QString createAndSellHere() {
        inventory.addOrIncreaseProduct(QStringLiteral("Riz 25 kg"), 900.0, 1100.0, 5);
        const QString id = QString::fromStdString(
            sql::queryOne(db(), "SELECT id FROM produits").at("id").get<std::string>());
        sellOne(id);
        return id;
    }
    void sellOne(const QString& productId) { sales.sellCash({SaleInputItem{productId, 1, {}}}); }

    static RowMap serviceProduct(std::int64_t stock) {
        return RowMap{{"id", kThere},
                      {"nom", "Riz 25 kg"},
                      {"prix_achat", 900.0},
                      {"prix_vente", 1150.0},
                      {"quantite_stock", stock},
                      {"created_at", "2026-12-14T08:00:00.000"},
                      {"updated_at", "2026-12-14T08:00:00.000"},
                      {"is_synced", 1}};
    }

    PreferenceRoleProvider roles{env.preferences()};
    InventoryRepository inventory{env.database()};
    SalesRepository sales{env.database(), roles};
    std::vector<RowMap> pushes;
    std::function<RowMap(const RowMap& pushed)> pushAnswer = [](const RowMap&) {
        return RowMap{{"ok", true}};
    };
    RowMap pullAnswer = RowMap{{"ok", true}, {"server_time", "2026-12-14T10:00:00.000Z"}};
    std::function<void()> duringPush;
};

// The service folds this till's product into the one it kept: it acknowledges
// what was pushed and answers the kept product (its stock counting both tills) with
// this till's movements and lines moved onto it.
RowMap foldingAnswer(const RowMap& pushed, std::int64_t keptStock) {
    RowMap synced = RowMap::object();
    RowMap stale = RowMap::object();
    stale["produits"] = RowMap::array();
    for (const auto& [table, rows] : pushed.at("data").items()) {
        for (RowMap row : rows) {
            if (row.contains("is_synced")) synced[table].push_back(row.at("id"));
            if (table != "mouvements_stock" && table != "vente_details") continue;
            row["produit_id"] = kThere;
            if (row.contains("is_synced")) row["is_synced"] = 1;
            stale[table].push_back(row);
        }
    }
    RowMap kept = RowMap{{"id", kThere},
                         {"nom", "Riz 25 kg"},
                         {"prix_achat", 900.0},
                         {"prix_vente", 1150.0},
                         {"quantite_stock", keptStock},
                         {"created_at", "2026-12-14T08:00:00.000"},
                         {"updated_at", "2026-12-14T08:00:00.000"},
                         {"is_synced", 1}};
    stale["produits"].push_back(kept);
    return RowMap{{"ok", true}, {"synced_ids", synced}, {"stale_data", stale}};
}

TEST_F(NameCollisionTest, LinesMovementsAndUnitsMoveOntoTheReceivedProduct) {
    struct Case {
        const char* label;
        bool byPull;                 // else in the push's stale_data
        bool saleDuringPush;         // a sale of the local product while the push is held
        std::int64_t expectedStock;  // on the device after the first synchronisation
        std::int64_t pendingMovements;
    };
    // The other till's product holds 10. By pull, this till's push was not taken:
    // its entry of 5 and its sale of 1 are still to go up, so the device shows 14
    // until the service counts them. In stale_data the service counted them (14);
    // a sale recorded meanwhile is still to go up.
    const Case cases[] = {
        {"pulled, nothing of it pushed", true, false, 14, 2},
        {"stale after the push", false, false, 14, 0},
        {"stale after the push, a sale during it", false, true, 13, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        env.database().resetDatabase();
        // An incremental pull: a full one would drop the acknowledged sales it lacks.
        prefs().setString(prefkeys::lastSyncAt, QStringLiteral("2026-12-14T07:00:00.000Z"));
        pushes.clear();
        const QString here = createAndSellHere();
        if (k.byPull) {
            pushAnswer = [](const RowMap&) { return RowMap{{"ok", true}}; };
            pullAnswer["data"] = RowMap{{"produits", RowMap::array({serviceProduct(10)})}};
        } else {
            pushAnswer = [](const RowMap& pushed) { return foldingAnswer(pushed, 14); };
            pullAnswer["data"] = RowMap::object();
        }
        if (k.saleDuringPush) duringPush = [this, here] { sellOne(here); };
        const std::int64_t extra = k.saleDuringPush ? 1 : 0;
        const std::int64_t lines = count("SELECT COUNT(*) FROM vente_details") + extra;
        const std::int64_t movements = count("SELECT COUNT(*) FROM mouvements_stock") + extra;

        NoticeLog notices(env.notices());
        SyncService sync(env.database(), prefs(), api, authService, net);
        waitTask(sync.syncPendingData());

        EXPECT_EQ(count("SELECT COUNT(*) FROM produits"), 1);
        EXPECT_EQ(count("SELECT quantite_stock FROM produits WHERE id = 'p-there'"),
                  k.expectedStock);
        EXPECT_EQ(count("SELECT COUNT(*) FROM vente_details WHERE produit_id = 'p-there'"), lines);
        EXPECT_EQ(count("SELECT COUNT(*) FROM mouvements_stock WHERE produit_id = 'p-there'"),
                  movements);
        EXPECT_EQ(count("SELECT COUNT(*) FROM mouvements_stock WHERE is_synced = 0"),
                  k.pendingMovements);
        // Stock the service has not counted yet keeps the product pending.
        EXPECT_EQ(count("SELECT is_synced FROM produits"), k.pendingMovements == 0 ? 1 : 0);
        ASSERT_FALSE(notices.seen.empty());
        EXPECT_TRUE(notices.seen.back().testFlag(DataChange::sales));
        EXPECT_TRUE(notices.seen.back().testFlag(DataChange::products));

        // The next push carries only the surviving id, with the uncounted units.
        pushAnswer = [](const RowMap&) { return RowMap{{"ok", true}}; };
        pullAnswer["data"] = RowMap::object();
        waitTask(sync.syncPendingData());
        const RowMap& next = pushes.back().at("data");
        for (const char* table : {"mouvements_stock", "vente_details"})
            for (const RowMap& row : next.at(table)) EXPECT_EQ(row.at("produit_id"), kThere);
        EXPECT_EQ(next.at("mouvements_stock").size(), static_cast<std::size_t>(k.pendingMovements));
        if (k.pendingMovements > 0) {
            ASSERT_EQ(next.at("produits").size(), 1u);
            EXPECT_EQ(next.at("produits")[0].at("id"), kThere);
            EXPECT_EQ(next.at("produits")[0].at("quantite_stock"), k.expectedStock);
        } else {
            EXPECT_TRUE(next.at("produits").empty());
        }
    }
}

// Before its push is answered, a local product may be one the service knows under
// another name, renamed here onto the received one's: the received product waits (the
// cursor stays) rather than take it over, whether the till pulls first (no cursor yet)
// or its push failed. Once the service has answered (here it folds a new product), the
// take-over happens and nothing is lost.
TEST_F(NameCollisionTest, AReceivedNamesakeWaitsUntilTheLocalProductsPushIsAnswered) {
    struct Case {
        const char* label;
        std::optional<QString> cursor;  // none: the till pulls first
    };
    const Case cases[] = {{"pulled first", std::nullopt},
                          {"after a failed push", QStringLiteral("2026-12-14T07:00:00.000Z")}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        env.database().resetDatabase();
        if (k.cursor)
            prefs().setString(prefkeys::lastSyncAt, *k.cursor);
        else
            prefs().remove(prefkeys::lastSyncAt);
        const std::string here = createAndSellHere().toStdString();
        pullAnswer["data"] = RowMap{{"produits", RowMap::array({serviceProduct(10)})}};
        pushAnswer = [](const RowMap&) {
            return RowMap{{"ok", false}, {"message", "Service indisponible"}};
        };

        SyncService sync(env.database(), prefs(), api, authService, net);
        EXPECT_ANY_THROW(waitTask(sync.syncPendingData()));
        EXPECT_EQ(count("SELECT COUNT(*) FROM produits"), 1);
        EXPECT_EQ(count("SELECT quantite_stock FROM produits WHERE id = '" + here + "'"), 4);
        EXPECT_EQ(count("SELECT COUNT(*) FROM vente_details WHERE produit_id = '" + here + "'"), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM mouvements_stock WHERE produit_id = '" + here + "'"),
                  2);
        EXPECT_EQ(prefs().getString(prefkeys::lastSyncAt), k.cursor);

        // The service took the push: its product counts this till's units too.
        pushAnswer = [](const RowMap& pushed) { return foldingAnswer(pushed, 14); };
        pullAnswer["data"] = RowMap{{"produits", RowMap::array({serviceProduct(14)})}};
        waitTask(sync.syncPendingData());
        EXPECT_EQ(count("SELECT COUNT(*) FROM produits"), 1);
        EXPECT_EQ(count("SELECT quantite_stock FROM produits WHERE id = 'p-there'"), 14);
        EXPECT_EQ(count("SELECT COUNT(*) FROM vente_details WHERE produit_id = 'p-there'"), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM mouvements_stock WHERE produit_id = 'p-there'"), 2);
    }
}

// A failure while storing the received row leaves the local product, its lines
// and its movements exactly as they were.
TEST_F(NameCollisionTest, AReceivedRowThatCannotBeStoredMovesNothing) {
    // Pushed first and answered: the received row is tried, not left for later.
    prefs().setString(prefkeys::lastSyncAt, QStringLiteral("2026-12-14T07:00:00.000Z"));
    const QString here = createAndSellHere();
    RowMap broken = serviceProduct(10);
    broken["prix_achat"] = "beaucoup";  // a text where a number goes: refused after the write
    pullAnswer["data"] = RowMap{{"produits", RowMap::array({broken})}};
    SyncService sync(env.database(), prefs(), api, authService, net);
    const SyncResult result = waitTask(sync.syncPendingData());
    EXPECT_EQ(result.notStored, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM produits WHERE id = '" + here.toStdString() + "'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM produits"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM mouvements_stock WHERE produit_id = 'p-there'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vente_details WHERE produit_id = 'p-there'"), 0);
    EXPECT_EQ(count("SELECT quantite_stock FROM produits"), 4);
}

}  // namespace
