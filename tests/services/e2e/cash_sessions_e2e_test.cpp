// The tills' cash sessions against the reference web service (zivora-server), over real
// HTTP on 127.0.0.1: two tills each open, sell, take cash out and close their own session;
// the manager's till then reads both with their own figures. A till on a service that does
// not take sessions keeps them unsent and synchronises the rest.
// Skipped when the server was not built (Windows).
#include "data/database/sql.h"
#include "data/repositories/cash_session_repository.h"
#include "e2e_till.h"
#include "support/reference_service.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace zivora;
using namespace zivora::testing;

namespace {

const QString kPassword = QStringLiteral("mot de passe caisse 2026");
const QString kManager = QStringLiteral("marie@soleil.ht");
const QString kCashier = QStringLiteral("jo@soleil.ht");
const QString kRice = QStringLiteral("Riz 5 lb");

struct Till : E2eTill {
    Till(const QString& dir, const QString& baseUrl, QString tillId)
        : E2eTill(dir, baseUrl), cash(database, roles, [this, tillId] {
              return CashTillIdentity{tillId, QStringLiteral("Caisse ") + tillId,
                                      auth.getName().value_or(QString())};
          }) {}

    QString rice() { return productId(kRice); }
    // A day at the till: opened with a float, `units` of rice sold in cash, cash taken out,
    // closed with what was counted.
    CashSessionReport day(double openingFloat, qint64 units, double cashOut, double counted) {
        cash.openSession(openingFloat);
        const QString riceId = rice();
        cash.recordSale([&] {
            return sales.sellCash({SaleInputItem{riceId, units, std::nullopt}});
        });
        cash.addCashMovement(QStringLiteral("SORTIE"), cashOut, QStringLiteral("Dépôt banque"));
        return cash.closeSession(counted);
    }

    CashSessionRepository cash;
};

class CashSessionsE2eTest : public EnvTest {
protected:
    void SetUp() override {
        if (!ReferenceService::isBuilt())
            GTEST_SKIP() << "zivora-server not built at "
                         << ReferenceService::binary().toStdString();
        ASSERT_NO_FATAL_FAILURE(m_service.admin({"init", "--company", "Boutique Soleil", "--admin",
                                                 "marie@soleil.ht", "--name", "Marie"},
                                                {"ZIVORA_ADMIN_PASSWORD", kPassword}));
        ASSERT_NO_FATAL_FAILURE(
            m_service.admin({"add-user", "--company", "Boutique Soleil", "--login", "jo@soleil.ht",
                             "--name", "Jo", "--role", "cashier"},
                            {"ZIVORA_USER_PASSWORD", kPassword}));
    }

    std::unique_ptr<Till> till(const QString& name, const QString& login) {
        QDir().mkpath(env.path(name));
        auto device = std::make_unique<Till>(env.path(name), m_service.baseUrl(), name);
        waitTask(device->auth.login(login, kPassword));
        return device;
    }

    ReferenceService m_service{env.path(QStringLiteral("server"))};
};

TEST_F(CashSessionsE2eTest, TwoTillsCloseTheirOwnSessionsAndTheManagerReadsBothUnmixed) {
    ASSERT_NO_FATAL_FAILURE(m_service.start());
    auto manager = till(QStringLiteral("a"), kManager);
    manager->inventory.addOrIncreaseProduct(kRice, 250, 325, 50);
    manager->cash.setSessionsEnabled(true);
    waitTask(manager->sync.syncPendingData());
    EXPECT_TRUE(manager->sync.extensions().takes(u"sessions_caisse"));

    // The cashier's till learns the shop's choice from its pull.
    auto cashier = till(QStringLiteral("b"), kCashier);
    waitTask(cashier->sync.syncPendingData());
    ASSERT_TRUE(cashier->cash.sessionsEnabled());

    const auto managersDay = manager->day(1000, 2, 200, 1400);  // expects 1,450: 50 short
    const auto cashiersDay = cashier->day(500, 1, 100, 725);    // expects 725
    EXPECT_EQ(managersDay.figures.expectedCash, 1450.0);
    EXPECT_EQ(cashiersDay.figures.expectedCash, 725.0);
    const SyncResult up = waitTask(cashier->sync.syncPendingData());
    EXPECT_EQ(up.rejected, 0);
    EXPECT_EQ(cashier->sync.countPendingPushRows(), 0);
    waitTask(manager->sync.syncPendingData());
    EXPECT_EQ(manager->sync.countPendingPushRows(), 0);

    // "Toutes les caisses" on the manager's till: both sessions, each with its own figures
    // computed from the rows the service brought.
    const auto sessions = manager->cash.listSessions();
    ASSERT_EQ(sessions.size(), 2U);
    for (const CashSession& s : sessions) {
        SCOPED_TRACE(s.appareilNom.toStdString());
        const CashSessionReport r = manager->cash.report(s.id);
        const bool mine = s.appareilId == QStringLiteral("a");
        EXPECT_FALSE(s.isOpen());
        EXPECT_EQ(s.ouvertePar, mine ? QStringLiteral("Marie") : QStringLiteral("Jo"));
        EXPECT_EQ(r.figures.salesCount, 1);
        EXPECT_EQ(r.figures.cashSales, mine ? 650.0 : 325.0);
        EXPECT_EQ(r.figures.cashOut, mine ? 200.0 : 100.0);
        EXPECT_EQ(r.figures.expectedCash, mine ? 1450.0 : 725.0);
        EXPECT_EQ(s.ecart, mine ? -50.0 : 0.0);
    }
    // The cashier's till holds its own session only.
    waitTask(cashier->sync.syncPendingData());
    const auto own = cashier->cash.listSessions();
    ASSERT_EQ(own.size(), 1U);
    EXPECT_EQ(own.front().appareilId, QStringLiteral("b"));
}

TEST_F(CashSessionsE2eTest, AServiceWithoutSessionsSyncsTheRestAndTheTillKeepsThemUnsent) {
    ASSERT_NO_FATAL_FAILURE(m_service.start({QStringLiteral("--without-extensions")}));
    auto a = till(QStringLiteral("a"), kManager);
    a->inventory.addOrIncreaseProduct(kRice, 250, 325, 50);
    a->cash.setSessionsEnabled(true);
    a->day(1000, 2, 200, 1450);
    const SyncResult first = waitTask(a->sync.syncPendingData());
    EXPECT_EQ(first.rejected, 0);
    EXPECT_FALSE(a->sync.extensions().takes(u"sessions_caisse"));
    // The setting, the session and its movement wait; the sale and the rest went up.
    EXPECT_EQ(a->sync.countPendingPushRows(), 3);
    EXPECT_EQ(a->one("SELECT COUNT(*) FROM ventes WHERE is_synced = 0"), 0);
    EXPECT_FALSE(a->one("SELECT session_id FROM ventes").is_null());
    waitTask(a->sync.syncPendingData(true));
    EXPECT_EQ(a->sync.countPendingPushRows(), 3);
    EXPECT_EQ(a->one("SELECT COUNT(*) FROM sessions_caisse"), 1);
    EXPECT_FALSE(a->one("SELECT session_id FROM ventes").is_null());

    auto b = till(QStringLiteral("b"), kManager);
    waitTask(b->sync.syncPendingData());
    EXPECT_EQ(b->one("SELECT COUNT(*) FROM ventes"), 1);
    EXPECT_FALSE(b->cash.sessionsEnabled());

    // The service learns them: the till's rows go up, the sale's session with them. It
    // comes back on another port, so each till opens its file again and logs in there.
    m_service.stop();
    ASSERT_NO_FATAL_FAILURE(m_service.start());
    a.reset();
    b.reset();
    a = till(QStringLiteral("a"), kManager);
    b = till(QStringLiteral("b"), kManager);
    EXPECT_EQ(a->sync.countPendingPushRows(), 3);
    waitTask(a->sync.syncPendingData());
    EXPECT_TRUE(a->sync.extensions().takes(u"sessions_caisse"));
    EXPECT_EQ(a->sync.countPendingPushRows(), 0);
    waitTask(b->sync.syncPendingData());
    EXPECT_TRUE(b->cash.sessionsEnabled());
    const auto sessions = b->cash.listSessions();
    ASSERT_EQ(sessions.size(), 1U);
    EXPECT_EQ(b->cash.report(sessions.front().id).figures.expectedCash, 1450.0);
}

}  // namespace
