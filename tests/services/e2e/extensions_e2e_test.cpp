// A product's barcode and a client's credit limit against the reference web service
// (zivora-server), over real HTTP on 127.0.0.1: set on one till they reach another; a till
// talking to a service that does not take them keeps them and synchronises the rest.
// Skipped when the server was not built (Windows).
#include "core/errors.h"
#include "data/database/sql.h"
#include "data/repositories/client_repository.h"
#include "e2e_till.h"
#include "support/reference_service.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace zivora;
using namespace zivora::testing;

namespace {

const QString kPassword = QStringLiteral("mot de passe caisse 2026");
const QString kAdmin = QStringLiteral("marie@soleil.ht");
const QString kCode = QStringLiteral("3017620422003");

struct Till : E2eTill {
    using E2eTill::E2eTill;
    std::optional<Product> nutella() { return inventory.findProductByBarcode(kCode); }
    QString productId(const char* name) { return E2eTill::productId(QString::fromUtf8(name)); }

    ClientRepository clients{database};
};

class ExtensionsE2eTest : public EnvTest {
protected:
    void SetUp() override {
        if (!ReferenceService::isBuilt())
            GTEST_SKIP() << "zivora-server not built at "
                         << ReferenceService::binary().toStdString();
        ASSERT_NO_FATAL_FAILURE(
            m_service.admin({"init", "--company", "Boutique Soleil", "--admin", "marie@soleil.ht"},
                            {"ZIVORA_ADMIN_PASSWORD", kPassword}));
    }

    std::unique_ptr<Till> till(const QString& name) {
        QDir().mkpath(env.path(name));
        auto device = std::make_unique<Till>(env.path(name), m_service.baseUrl());
        waitTask(device->auth.login(kAdmin, kPassword));
        return device;
    }

    // On the first till: a product with its barcode, one without, a client with a limit.
    static void setUpShop(Till& a) {
        a.inventory.addOrIncreaseProduct(QStringLiteral("Nutella 400 g"), 300, 450, 12,
                                         std::nullopt, std::nullopt, std::nullopt, kCode);
        a.inventory.addOrIncreaseProduct(QStringLiteral("Riz 5 lb"), 250, 325, 20);
        a.clients.addClient(QStringLiteral("Jean"), QStringLiteral("3700 0000"), 5000.0);
    }

    ReferenceService m_service{env.path(QStringLiteral("server"))};
};

TEST_F(ExtensionsE2eTest, ABarcodeAndALimitSetOnOneTillReachAnother) {
    ASSERT_NO_FATAL_FAILURE(m_service.start());
    auto a = till(QStringLiteral("a"));
    setUpShop(*a);
    waitTask(a->sync.syncPendingData());
    EXPECT_TRUE(a->sync.extensions().takes(u"code_barre"));
    EXPECT_TRUE(a->sync.extensions().takes(u"plafond_credit"));
    EXPECT_EQ(a->sync.countPendingPushRows(), 0);

    auto b = till(QStringLiteral("b"));
    waitTask(b->sync.syncPendingData());
    const auto found = b->nutella();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->nom, QStringLiteral("Nutella 400 g"));
    EXPECT_EQ(b->one("SELECT plafond_credit FROM clients WHERE nom = 'Jean'"), 5000.0);

    // B's credit sale is held at the limit A set: Jean owes 4,000 after the first.
    const QString jean = QString::fromStdString(
        b->one("SELECT id FROM clients WHERE nom = 'Jean'").get<std::string>());
    b->sales.sellCredit({SaleInputItem{found->id, 8, std::nullopt}}, jean);  // 3,600
    EXPECT_THROW(b->sales.sellCredit({SaleInputItem{found->id, 4, std::nullopt}}, jean),
                 AppException);

    // A change of code on B reaches A.
    b->inventory.updateProduct(found->id, found->nom, 300, 450, std::nullopt, std::nullopt,
                               std::nullopt, QStringLiteral("96385074"));
    waitTask(b->sync.syncPendingData());
    waitTask(a->sync.syncPendingData());
    EXPECT_FALSE(a->nutella());
    EXPECT_TRUE(a->inventory.findProductByBarcode(QStringLiteral("96385074")));
}

TEST_F(ExtensionsE2eTest, AServiceWithoutThemSyncsTheRestAndTheTillKeepsThem) {
    ASSERT_NO_FATAL_FAILURE(m_service.start({QStringLiteral("--without-extensions")}));
    auto a = till(QStringLiteral("a"));
    setUpShop(*a);
    a->sales.sellCash({SaleInputItem{a->productId("Riz 5 lb"), 2, std::nullopt}});
    const SyncResult first = waitTask(a->sync.syncPendingData());
    EXPECT_EQ(first.rejected, 0);
    EXPECT_FALSE(a->sync.extensions().takes(u"code_barre"));
    // Everything went up and is acknowledged; the code and the limit stay on the till.
    EXPECT_EQ(a->sync.countPendingPushRows(), 0);
    ASSERT_TRUE(a->nutella());
    EXPECT_EQ(a->one("SELECT plafond_credit FROM clients WHERE nom = 'Jean'"), 5000.0);

    // A price change later goes up too, and the pull that follows keeps them.
    const auto nutella = *a->nutella();
    a->inventory.updateProduct(nutella.id, nutella.nom, 300, 475);
    waitTask(a->sync.syncPendingData(true));
    EXPECT_EQ(a->sync.countPendingPushRows(), 0);
    ASSERT_TRUE(a->nutella());
    EXPECT_EQ(a->nutella()->prixVente, 475.0);
    EXPECT_EQ(a->one("SELECT plafond_credit FROM clients WHERE nom = 'Jean'"), 5000.0);

    // Another till has the rest: the products, the sale and the client, without them.
    auto b = till(QStringLiteral("b"));
    waitTask(b->sync.syncPendingData());
    EXPECT_EQ(b->one("SELECT COUNT(*) FROM produits"), 2);
    EXPECT_EQ(b->one("SELECT COUNT(*) FROM ventes"), 1);
    EXPECT_EQ(b->one("SELECT prix_vente FROM produits WHERE nom = 'Nutella 400 g'"), 475.0);
    EXPECT_TRUE(b->one("SELECT code_barre FROM produits WHERE nom = 'Nutella 400 g'").is_null());
    EXPECT_TRUE(b->one("SELECT plafond_credit FROM clients WHERE nom = 'Jean'").is_null());
}

}  // namespace
