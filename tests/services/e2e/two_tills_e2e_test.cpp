// Two tills of one shop against the reference web service (zivora-server), over
// real HTTP on 127.0.0.1: each creates the same product offline and sells from it.
// Skipped when the server was not built (Windows).
#include "data/database/sql.h"
#include "data/preferences/preference_keys.h"
#include "e2e_till.h"
#include "support/holding_proxy.h"
#include "support/reference_service.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

using namespace zivora;
using namespace zivora::testing;

namespace {

const QString kPassword = QStringLiteral("mot de passe caisse 2026");
const QString kProduct = QStringLiteral("Riz 25 kg");

// One device: its own database, preferences, session and synchronisation.
struct Till : E2eTill {
    using E2eTill::E2eTill;
    QString productId(const QString& name = kProduct) { return E2eTill::productId(name); }
};

class TwoTillsE2eTest : public EnvTest {
protected:
    void SetUp() override {
        if (!ReferenceService::isBuilt())
            GTEST_SKIP() << "zivora-server not built at "
                         << ReferenceService::binary().toStdString();
    }

    // Creates the company (before the service starts: init writes the store itself).
    void initCompany(const char* company, const char* admin) {
        ASSERT_NO_FATAL_FAILURE(m_service.admin({"init", "--company", company, "--admin", admin},
                                                {"ZIVORA_ADMIN_PASSWORD", kPassword}));
    }

    std::unique_ptr<Till> till(const QString& name, const QString& admin,
                               const QString& baseUrl = {}) {
        QDir().mkpath(env.path(name));
        auto device = std::make_unique<Till>(env.path(name),
                                             baseUrl.isEmpty() ? m_service.baseUrl() : baseUrl);
        waitTask(device->auth.login(admin, kPassword));
        return device;
    }

    ReferenceService m_service{env.path(QStringLiteral("server"))};
};

// Till A creates "Riz 25 kg" with 10 units and sells 2; till B, offline too,
// creates it with 5 units, sells 1 and enters 3 more. Whichever syncs first keeps
// its id. The other sells 1 more of its own product while its push is held, so
// that sale reaches the service only after the name was folded. Every line and
// movement of both ends on the surviving id, and the stock is 14 everywhere: on
// both tills and on the service (as a third, fresh device pulls it).
TEST_F(TwoTillsE2eTest, TheSameProductCreatedOnTwoTillsBecomesOneAndKeepsEverything) {
    struct Order {
        const char* company;
        const char* admin;
        bool aFirst;
    };
    const Order orders[] = {{"Boutique Soleil", "marie@soleil.ht", true},
                            {"Quincaillerie Lune", "jean@lune.ht", false}};
    for (const Order& order : orders)
        ASSERT_NO_FATAL_FAILURE(initCompany(order.company, order.admin));
    ASSERT_NO_FATAL_FAILURE(m_service.start());

    for (const Order& order : orders) {
        SCOPED_TRACE(order.aFirst ? "A syncs first" : "B syncs first");
        const QString admin = QString::fromUtf8(order.admin);
        const QString tag = order.aFirst ? QStringLiteral("ab-") : QStringLiteral("ba-");
        HoldingProxy proxy(m_service.port());
        const QString viaProxy = proxy.baseUrl();
        auto a = till(tag + QStringLiteral("a"), admin, order.aFirst ? QString() : viaProxy);
        auto b = till(tag + QStringLiteral("b"), admin, order.aFirst ? viaProxy : QString());

        a->inventory.addOrIncreaseProduct(kProduct, 900.0, 1100.0, 10);
        a->sales.sellCash({SaleInputItem{a->productId(), 2, {}}});
        b->inventory.addOrIncreaseProduct(kProduct, 900.0, 1150.0, 5);
        b->sales.sellCash({SaleInputItem{b->productId(), 1, {}}});
        b->inventory.adjustProductStock(b->productId(), 3, true);
        const QString survivor = order.aFirst ? a->productId() : b->productId();

        Till& first = order.aFirst ? *a : *b;
        Till& second = order.aFirst ? *b : *a;
        waitTask(first.sync.syncPendingData());
        // Sold as the till shows it then: a till without a cursor pulls first, so it may
        // already hold the surviving product.
        proxy.arm("POST /api/v1/sync/push ", [&second] {
            second.sales.sellCash({SaleInputItem{second.productId(), 1, {}}});
        });
        waitTask(second.sync.syncPendingData());
        EXPECT_EQ(second.count("SELECT COUNT(*) FROM produits"), 1);
        EXPECT_EQ(second.productId(), survivor);
        EXPECT_EQ(second.count("SELECT quantite_stock FROM produits"), 14);
        EXPECT_GT(second.sync.countPendingPushRows(), 0);  // the held sale goes up next
        waitTask(second.sync.syncPendingData());
        waitTask(first.sync.syncPendingData());

        auto viewer = till(tag + QStringLiteral("viewer"), admin);
        waitTask(viewer->sync.syncPendingData());
        for (Till* device : {a.get(), b.get(), viewer.get()}) {
            SCOPED_TRACE(device == a.get() ? "till A" : device == b.get() ? "till B" : "service");
            EXPECT_EQ(device->count("SELECT COUNT(*) FROM produits"), 1);
            EXPECT_EQ(device->productId(), survivor);
            EXPECT_EQ(device->count("SELECT quantite_stock FROM produits"), 14);
            EXPECT_EQ(device->count("SELECT COUNT(*) FROM ventes"), 3);
            EXPECT_EQ(device->count("SELECT COUNT(*) FROM vente_details WHERE produit_id = ?",
                                    {RowMap(survivor.toStdString())}),
                      3);
            EXPECT_EQ(device->count("SELECT COUNT(*) FROM mouvements_stock WHERE produit_id = ?",
                                    {RowMap(survivor.toStdString())}),
                      6);
            EXPECT_EQ(device->count("SELECT COUNT(*) FROM mouvements_stock"), 6);
            EXPECT_EQ(device->sync.countPendingPushRows(), 0);
        }
    }
}

// Till B renames its product onto the name of one till A made meanwhile, before
// hearing of it. The service refuses the rename with its reason; B keeps the two
// products apart (its own with its sale and stock, pending, the reason kept for
// the screens) until it picks another name; then both reach every till. Whether B
// pushes first or pulls first (a till without a cursor, a long history going up):
// A's product, received before the refusal, must not take B's over.
TEST_F(TwoTillsE2eTest, ARenameOntoAnotherProductsNameWaitsOnItsTillWithTheReason) {
    struct Order {
        const char* company;
        const char* admin;
        bool pullFirst;
    };
    const Order orders[] = {{"Boutique Soleil", "marie@soleil.ht", false},
                            {"Quincaillerie Lune", "jean@lune.ht", true}};
    for (const Order& order : orders)
        ASSERT_NO_FATAL_FAILURE(initCompany(order.company, order.admin));
    ASSERT_NO_FATAL_FAILURE(m_service.start());

    for (const Order& order : orders) {
        SCOPED_TRACE(order.pullFirst ? "B pulls first" : "B pushes first");
        const QString admin = QString::fromUtf8(order.admin);
        const QString tag = order.pullFirst ? QStringLiteral("pull-") : QStringLiteral("push-");
        const QString corn = QStringLiteral("Maïs moulu");
        const QString rice = QStringLiteral("Riz");
        auto a = till(tag + QStringLiteral("a"), admin);
        auto b = till(tag + QStringLiteral("b"), admin);
        const auto syncB = [&] {
            if (order.pullFirst) b->prefs.remove(prefkeys::lastSyncAt);
            return waitTask(b->sync.syncPendingData());
        };
        b->inventory.addOrIncreaseProduct(corn, 500.0, 600.0, 4);
        syncB();
        a->inventory.addOrIncreaseProduct(rice, 900.0, 1100.0, 10);
        waitTask(a->sync.syncPendingData());

        const QString cornId = b->productId(corn);
        b->inventory.updateProduct(cornId, rice, 500.0, 600.0, std::nullopt, std::nullopt,
                                   std::nullopt);
        b->sales.sellCash({SaleInputItem{cornId, 1, {}}});
        const QHash<QString, QString> refused{
            {cornId, QStringLiteral("Un produit porte déjà ce nom : Riz.")}};
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            const SyncResult result = syncB();
            EXPECT_EQ(result.rejected, 1);
            EXPECT_EQ(b->inventory.syncRefusals(), refused);
            EXPECT_EQ(b->count("SELECT COUNT(*) FROM produits"), 1) << "A's Riz waits its turn";
            EXPECT_EQ(b->count("SELECT is_synced FROM produits WHERE id = ?",
                               {RowMap(cornId.toStdString())}),
                      0);
            EXPECT_EQ(b->count("SELECT quantite_stock FROM produits WHERE id = ?",
                               {RowMap(cornId.toStdString())}),
                      3);
            EXPECT_EQ(b->count("SELECT COUNT(*) FROM vente_details WHERE produit_id = ?",
                               {RowMap(cornId.toStdString())}),
                      1);
            EXPECT_EQ(b->count("SELECT COUNT(*) FROM mouvements_stock WHERE produit_id = ?",
                               {RowMap(cornId.toStdString())}),
                      2);
        }

        const QString white = QStringLiteral("Riz blanc");
        b->inventory.updateProduct(cornId, white, 500.0, 600.0, std::nullopt, std::nullopt,
                                   std::nullopt);
        const SyncResult accepted = syncB();
        EXPECT_EQ(accepted.rejected, 0);
        EXPECT_TRUE(b->inventory.syncRefusals().isEmpty());
        // Whatever came first, one more run brings the other till's product.
        syncB();
        waitTask(a->sync.syncPendingData());
        auto viewer = till(tag + QStringLiteral("viewer"), admin);
        waitTask(viewer->sync.syncPendingData());
        for (Till* device : {a.get(), b.get(), viewer.get()}) {
            SCOPED_TRACE(device == a.get() ? "till A" : device == b.get() ? "till B" : "service");
            EXPECT_EQ(device->count("SELECT COUNT(*) FROM produits"), 2);
            EXPECT_EQ(device->productId(white), cornId);
            EXPECT_EQ(device->count("SELECT quantite_stock FROM produits WHERE nom = ?",
                                    {RowMap(white.toStdString())}),
                      3);
            EXPECT_EQ(device->count("SELECT quantite_stock FROM produits WHERE nom = ?",
                                    {RowMap(rice.toStdString())}),
                      10);
            EXPECT_EQ(device->count("SELECT COUNT(*) FROM vente_details WHERE produit_id = ?",
                                    {RowMap(cornId.toStdString())}),
                      1);
            EXPECT_EQ(device->count("SELECT COUNT(*) FROM mouvements_stock WHERE produit_id = ?",
                                    {RowMap(cornId.toStdString())}),
                      2);
            EXPECT_EQ(device->sync.countPendingPushRows(), 0);
        }
    }
}

}  // namespace
