/*
 * Checks CashSessionRepository against a real database through the shared repository fixture. It
 * covers the setting that turns till sessions on, and opening and closing sessions. It also covers
 * recording sales, refunds, debt payments and movements into the open session, the reports and
 * lists, and the schema added to an older file. Sales run through SalesRepository inside the
 * till's recordSale, and refunds inside recordRefund, so the till ties each one to the current
 * till's open session. The fixture swaps roles and till identity between calls to act as different
 * users and tills.
 */
#include "data/repositories/cash_session_repository.h"
#include "data/database/cash_session_schema.h"
#include "data/repositories/client_repository.h"
#include "data/repositories/repository_fixture.h"
#include "data/repositories/sales_repository.h"

#include <SQLiteCpp/Database.h>

namespace zivora::testing {
namespace {

// Each test starts with 500 units of each product. The sales traced below price rice at 250 and
// oil at 100 a unit.
class CashSessionRepositoryTest : public RepositoryTest {
protected:
    void SetUp() override {
        RepositoryTest::SetUp();
        rice = seedProduct({"Riz", 500, 250});
        oil = seedProduct({"Huile", 500, 100});
    }

    // The repository is built on first use. Its identity lambda reads the fixture's who at each
    // call, so reassigning who later switches till and user for the same repository.
    CashSessionRepository& till() {
        if (!m_till)
            m_till = std::make_unique<CashSessionRepository>(env.database(), roles,
                                                             [this] { return who; });
        return *m_till;
    }
    SalesRepository& sales() {
        if (!m_sales) m_sales = std::make_unique<SalesRepository>(env.database(), roles);
        return *m_sales;
    }

    // Only an administrator may switch sessions on. The role is raised for that one call, then
    // dropped back to the cashier role the tests sell under.
    void turnOn() {
        roles.set(QStringLiteral("admin"));
        till().setSessionsEnabled(true);
        roles.set(QStringLiteral("caisse"));
    }

    // Sells riceUnits of rice for cash, optionally split over payment lines. The sale runs inside
    // recordSale, which returns the new sale's id.
    QString sellCash(qint64 riceUnits, std::optional<std::vector<SalePaymentSplit>> splits = {}) {
        return till().recordSale([&] {
            return sales().sellCash({{rice, riceUnits, std::nullopt}}, std::nullopt,
                                    QStringLiteral("cash"), std::nullopt, splits);
        });
    }

    FixedRoleProvider roles{QStringLiteral("caisse")};
    // The current till id, till name and user name, in that order, as the field assignments below
    // show.
    CashTillIdentity who{QStringLiteral("till-a"), QStringLiteral("Caisse A"),
                         QStringLiteral("Marie")};
    QString rice;
    QString oil;

private:
    std::unique_ptr<CashSessionRepository> m_till;
    std::unique_ptr<SalesRepository> m_sales;
};

// dump captures the whole file, so the comparison proves that switching off an unset setting
// writes nothing. The sale then shows that with sessions off, neither the till tables nor the
// session_id column on ventes are added.
TEST_F(CashSessionRepositoryTest, OffByDefaultTheFileAndTheSalesStayAsBefore) {
    const std::string before = dump();
    EXPECT_FALSE(till().sessionsEnabled());
    EXPECT_FALSE(till().currentSession());
    EXPECT_TRUE(till().listSessions().empty());
    roles.set(QStringLiteral("admin"));
    till().setSessionsEnabled(false);  // nothing to switch off, nothing written
    EXPECT_EQ(dump(), before);
    sellCash(2);
    EXPECT_FALSE(cash_schema::isInstalled(db()));
    const auto cols = sql::tableColumns(db(), "ventes");
    EXPECT_EQ(std::find(cols.begin(), cols.end(), "session_id"), cols.end());
}

TEST_F(CashSessionRepositoryTest, OnlyAManagerChangesTheSetting) {
    expectRefusal(
        [&] { till().setSessionsEnabled(true); },
        QStringLiteral("Seul un administrateur peut changer la gestion des sessions de caisse."));
    EXPECT_FALSE(till().sessionsEnabled());
    turnOn();
    EXPECT_TRUE(till().sessionsEnabled());
    // After the switch the setting has a row of its own, still marked unsynced.
    EXPECT_EQ(row("SELECT is_synced FROM parametres_caisse")["is_synced"], 0);
}

TEST_F(CashSessionRepositoryTest, SellingNeedsAnOpenSessionAndLeavesNothingWhenRefused) {
    turnOn();
    expectRefusal([&] { sellCash(1); },
                  QStringLiteral("Ouvrez la caisse avant d’enregistrer une vente."));
    // No sale row and unchanged stock show that the refusal comes before, or undoes, everything
    // the sale would write.
    EXPECT_EQ(count("ventes"), 0);
    EXPECT_EQ(stockOf(rice), 500);
}

TEST_F(CashSessionRepositoryTest, OpenSellMoveAndCloseWithADifference) {
    turnOn();
    // The opener's name comes from the fixture's identity, not from an argument.
    const CashSession opened = till().openSession(1000);
    EXPECT_EQ(opened.ouvertePar, QStringLiteral("Marie"));
    EXPECT_EQ(till().currentSession()->id, opened.id);
    // Two rice at 250 is 500 in cash. The mixed sale of four rice is 1000, of which only the 400
    // cash line reaches the drawer. The credit sale of three oil brings nothing.
    const QString sale = sellCash(2);  // 500 in cash
    sellCash(4, std::vector<SalePaymentSplit>{{QStringLiteral("moncash"), 600, std::nullopt},
                                              {QStringLiteral("cash"), 400, std::nullopt}});
    till().recordSale([&] { return sales().sellCredit({{oil, 3, std::nullopt}}, std::nullopt); });
    till().addCashMovement(QStringLiteral("SORTIE"), 350, QStringLiteral("Dépôt banque"));
    till().addCashMovement(QStringLiteral("ENTREE"), 100, QStringLiteral("Monnaie"));
    EXPECT_EQ(row("SELECT session_id FROM ventes WHERE id = ?", {str(sale)})["session_id"],
              str(opened.id));

    // 1400 counted against 1650 expected gives a difference of -250. The other-method count is
    // stored with the session.
    const CashSessionReport closed = till().closeSession(1400, {{QStringLiteral("moncash"), 600}});
    // 1000 + 500 + 400 - 350 + 100
    EXPECT_DOUBLE_EQ(closed.figures.expectedCash, 1650);
    EXPECT_EQ(closed.session.statut, QStringLiteral("FERMEE"));
    EXPECT_DOUBLE_EQ(*closed.session.ecart, -250);
    EXPECT_DOUBLE_EQ(*closed.session.especesComptees, 1400);
    EXPECT_DOUBLE_EQ(closed.session.autresComptes.at(QStringLiteral("moncash")), 600);
    EXPECT_EQ(closed.figures.salesCount, 3);
    EXPECT_EQ(closed.figures.creditSalesCount, 1);
    // Rice leads the top products with 2 + 4 = 6 units, and oil is the other entry.
    ASSERT_EQ(closed.topProducts.size(), 2u);
    EXPECT_EQ(closed.topProducts[0].name, QStringLiteral("Riz"));
    EXPECT_EQ(closed.topProducts[0].quantity, 6);
    EXPECT_EQ(closed.movements.size(), 2u);
    EXPECT_FALSE(till().currentSession());

    // A closed session cannot change: no sale, no movement, no second closing.
    expectRefusal([&] { sellCash(1); },
                  QStringLiteral("Ouvrez la caisse avant d’enregistrer une vente."));
    expectRefusal([&] { till().addCashMovement(QStringLiteral("ENTREE"), 5, QStringLiteral("x")); },
                  QStringLiteral("Aucune session de caisse ouverte."));
    expectRefusal([&] { till().closeSession(0); },
                  QStringLiteral("Aucune session de caisse ouverte."));
    EXPECT_DOUBLE_EQ(*till().report(opened.id).session.ecart, -250);
}

TEST_F(CashSessionRepositoryTest, OneOpenSessionPerTillButEachTillItsOwn) {
    turnOn();
    till().openSession(0);
    // A second open on the same till is refused by the repository before it reaches the table.
    expectRefusal([&] { till().openSession(10); },
                  QStringLiteral("Une session de caisse est déjà ouverte sur ce poste."));
    // The store refuses a second open row whatever writes it.
    EXPECT_THROW(db().exec("INSERT INTO sessions_caisse (id, appareil_id, appareil_nom, "
                           "ouverte_par, ouverte_le, fond_caisse, statut, updated_at) VALUES "
                           "('dup', 'till-a', 'A', 'M', 'd', 0, 'OUVERTE', 'd')"),
                 SQLite::Exception);
    // Switching the identity to a second till, which has no open session yet, lets it open its own
    // alongside the first.
    who = {QStringLiteral("till-b"), QStringLiteral("Caisse B"), QStringLiteral("Paul")};
    EXPECT_FALSE(till().currentSession());
    const CashSession b = till().openSession(200);
    sellCash(1);
    who.tillId = QStringLiteral("till-a");
    who.userName = QStringLiteral("Marie");
    sellCash(3);
    // Each till's figures hold only its own sales.
    EXPECT_DOUBLE_EQ(till().report(b.id).figures.cashSales, 250);
    EXPECT_DOUBLE_EQ(till().report(till().currentSession()->id).figures.cashSales, 750);
}

TEST_F(CashSessionRepositoryTest, OnlyTheOpenerOrAManagerCloses) {
    turnOn();
    till().openSession(0);
    who.userName = QStringLiteral("Paul");
    // Changing only the user name makes the caller someone other than the opener.
    expectRefusal([&] { till().closeSession(0); },
                  QStringLiteral("Seul l’utilisateur qui a ouvert la caisse ou un administrateur "
                                 "peut la fermer."));
    roles.set(QStringLiteral("admin"));
    // Under the admin role the close goes through and records the closing user rather than the
    // opener.
    EXPECT_EQ(till().closeSession(0).session.fermeePar, QStringLiteral("Paul"));
}

// The service takes a cashier's movements into their own session only: the till says so
// at once rather than keep a movement the service would never take.
TEST_F(CashSessionRepositoryTest, OnlyTheOpenerOrAManagerAddsMovements) {
    turnOn();
    till().openSession(500);
    who.userName = QStringLiteral("Paul");
    expectRefusal(
        [&] { till().addCashMovement(QStringLiteral("SORTIE"), 50, QStringLiteral("Taxi")); },
        QStringLiteral("Seul l’utilisateur qui a ouvert la caisse ou un administrateur peut y "
                       "ajouter un mouvement."));
    EXPECT_EQ(count("mouvements_caisse"), 0);
    roles.set(QStringLiteral("admin"));
    // The movement is recorded under the current user, not the session's opener.
    EXPECT_EQ(
        till().addCashMovement(QStringLiteral("SORTIE"), 50, QStringLiteral("Taxi")).utilisateur,
        QStringLiteral("Paul"));
}

TEST_F(CashSessionRepositoryTest, RefundOfAnEarlierSessionsSaleCountsInTheLaterOne) {
    turnOn();
    const CashSession first = till().openSession(0);
    // Four rice make a 1000 sale: 700 in another method and 300 in cash. Closing with 300 counted
    // leaves the first session with no difference.
    const QString mixed =
        sellCash(4, std::vector<SalePaymentSplit>{{QStringLiteral("moncash"), 700, std::nullopt},
                                                  {QStringLiteral("cash"), 300, std::nullopt}});
    till().closeSession(300);
    const CashSession second = till().openSession(1000);
    roles.set(QStringLiteral("admin"));
    // An admin makes the refund while the second session is open, so it counts there and not in
    // the session of the sale.
    till().recordRefund(mixed, [&] { sales().refundSale(mixed); });

    const CashSessionReport later = till().report(second.id);
    EXPECT_EQ(later.figures.refundsCount, 1);
    EXPECT_DOUBLE_EQ(later.figures.cashRefunds, 300);
    // This is the 1000 float less the 300 cash line refunded. The 700 other-method part is
    // reported by method and leaves the drawer alone.
    EXPECT_DOUBLE_EQ(later.figures.expectedCash, 700);
    EXPECT_DOUBLE_EQ(later.figures.refundsByMethod.at(QStringLiteral("moncash")), 700);
    // The earlier, closed session keeps its figures.
    const CashSessionReport earlier = till().report(first.id);
    EXPECT_DOUBLE_EQ(earlier.figures.expectedCash, 300);
    EXPECT_DOUBLE_EQ(*earlier.session.ecart, 0);
}

TEST_F(CashSessionRepositoryTest, ACreditSaleRefundedInTheSessionCountsAndMovesNoCash) {
    turnOn();
    seedClient("c1", "Jean");
    const CashSession s = till().openSession(100);
    // Five oil at 100 make a 500 credit sale tied to the seeded client.
    const QString credit = till().recordSale([&] {
        return sales().sellCredit({{oil, 5, std::nullopt}}, QStringLiteral("c1"));
    });
    sellCash(1);
    roles.set(QStringLiteral("admin"));
    till().recordRefund(credit, [&] { sales().refundSale(credit); });

    const CashSessionReport r = till().report(s.id);
    EXPECT_EQ(r.figures.refundsCount, 1);
    EXPECT_DOUBLE_EQ(r.figures.refundsByMethod.at(QStringLiteral("credit")), 500);
    EXPECT_DOUBLE_EQ(r.figures.cashRefunds, 0);
    // This is the 100 float plus the 250 cash sale. Refunding the credit sale adds a movement in
    // the credit method that takes nothing from the drawer.
    EXPECT_DOUBLE_EQ(r.figures.expectedCash, 350);
    ASSERT_EQ(r.movements.size(), 1u);
    EXPECT_EQ(r.movements.front().moyen, QStringLiteral("credit"));
    EXPECT_EQ(r.movements.front().referenceId, credit);
}

TEST_F(CashSessionRepositoryTest, ARefusedRefundLeavesNoMovement) {
    turnOn();
    till().openSession(0);
    const QString sale = sellCash(1);
    // A cashier may not refund: the refusal takes the movement with it.
    EXPECT_THROW(till().recordRefund(sale, [&] { sales().refundSale(sale); }), AppException);
    EXPECT_EQ(count("mouvements_caisse"), 0);
}

TEST_F(CashSessionRepositoryTest, ClientDebtPaymentInCashCounts) {
    turnOn();
    seedClient("c1", "Jean");
    ClientRepository clients(env.database());
    // Sold on credit in an earlier day, paid back in cash during this session.
    sales().sellCredit({{oil, 5, std::nullopt}}, QStringLiteral("c1"));
    const QString debt = qstr(row("SELECT id FROM dettes_clients")["id"].get<std::string>());
    const CashSession s = till().openSession(100);
    roles.set(QStringLiteral("admin"));
    // recordDebtPayment gets the type, the debt id, the amount and a label, and runs the client
    // repository's payment as its callback. The report then counts the 200 as received in cash:
    // 100 + 200.
    till().recordDebtPayment(QStringLiteral("DETTE_CLIENT"), debt, 200,
                             QStringLiteral("Paiement dette"), [&] { clients.payDebt(debt, 200); });
    EXPECT_DOUBLE_EQ(till().report(s.id).figures.expectedCash, 300);
}

TEST_F(CashSessionRepositoryTest, ASessionAcrossMidnightClosesWithEverySale) {
    turnOn();
    // pinClock fixes the time the repositories read, so this session spans the change of day.
    env.pinClock(QStringLiteral("2025-03-07T22:30:00"));
    const CashSession s = till().openSession(500);
    sellCash(1);
    env.pinClock(QStringLiteral("2025-03-07T23:59:30"));
    sellCash(2);
    env.pinClock(QStringLiteral("2025-03-08T00:20:00"));
    sellCash(4);
    till().addCashMovement(QStringLiteral("SORTIE"), 100, QStringLiteral("Taxi"));
    env.pinClock(QStringLiteral("2025-03-08T01:00:00"));
    const CashSessionReport closed = till().closeSession(2150);
    EXPECT_EQ(closed.figures.salesCount, 3);
    // Seven rice at 250 on a 500 float, less the 100 taken out, equals the 2150 counted.
    EXPECT_DOUBLE_EQ(closed.figures.expectedCash, 500 + 7 * 250 - 100);
    EXPECT_DOUBLE_EQ(*closed.session.ecart, 0);
    // Listed on the day it opened.
    CashSessionFilter day;
    day.from = QDate(2025, 3, 7);
    day.to = QDate(2025, 3, 7);
    // Sessions are listed by their opening time, so one closed the next day does not appear on
    // that day.
    EXPECT_EQ(till().listSessions(day).size(), 1u);
    day.from = day.to = QDate(2025, 3, 8);
    EXPECT_TRUE(till().listSessions(day).empty());
}

TEST_F(CashSessionRepositoryTest, ListsFilterByTill) {
    turnOn();
    till().openSession(0);
    who = {QStringLiteral("till-b"), QStringLiteral("Caisse B"), QStringLiteral("Paul")};
    till().openSession(0);
    CashSessionFilter onlyB;
    onlyB.tillId = QStringLiteral("till-b");
    // Two tills each opened a session, and the filter keeps only the one whose till id matches.
    ASSERT_EQ(till().listSessions(onlyB).size(), 1u);
    EXPECT_EQ(till().listSessions(onlyB)[0].appareilNom, QStringLiteral("Caisse B"));
    EXPECT_EQ(till().listSessions().size(), 2u);
    // listTills yields one pair per till, with the till's name second. Here till A's pair comes
    // first.
    const auto tills = till().listTills();
    ASSERT_EQ(tills.size(), 2u);
    EXPECT_EQ(tills[0].second, QStringLiteral("Caisse A"));
}

TEST_F(CashSessionRepositoryTest, ReadsASessionsSalesThroughItsIndex) {
    turnOn();
    // The plan of the session's sales, never a scan of the history.
    std::string plan;
    // EXPLAIN QUERY PLAN returns one row per step, with the step's description in column 3. The
    // test only needs one step to name idx_ventes_session, which exists once turnOn has installed
    // the till schema.
    SQLite::Statement stmt(db(),
                           "EXPLAIN QUERY PLAN SELECT id, type, total, payment_method FROM ventes "
                           "WHERE session_id = ? ORDER BY date");
    stmt.bind(1, "s");
    while (stmt.executeStep()) plan += std::string(stmt.getColumn(3).getText()) + "\n";
    EXPECT_NE(plan.find("idx_ventes_session"), std::string::npos) << plan;
}

TEST_F(CashSessionRepositoryTest, AnOlderFileGainsTheTablesAndKeepsItsVersion) {
    // Builds by hand a file at schema version 1, with only the tables listed below and one old
    // sale.
    const QString path = env.path(QStringLiteral("older.db"));
    {
        SQLite::Database old(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        old.exec(
            "CREATE TABLE ventes (id TEXT PRIMARY KEY, type TEXT NOT NULL, total REAL NOT NULL, "
            "montant_paye REAL NOT NULL, solde_restant REAL NOT NULL, date TEXT NOT NULL, "
            "is_synced INTEGER NOT NULL DEFAULT 0)");
        old.exec(
            "INSERT INTO ventes VALUES ('old', 'COMPTANT', 100, 100, 0, '2020-01-01T10:00:00', 1)");
        old.exec(
            "CREATE TABLE produits (id TEXT PRIMARY KEY, nom TEXT NOT NULL UNIQUE, prix_achat "
            "REAL NOT NULL, prix_vente REAL NOT NULL, quantite_stock INTEGER NOT NULL, created_at "
            "TEXT NOT NULL, updated_at TEXT NOT NULL, is_synced INTEGER NOT NULL DEFAULT 0)");
        old.exec(
            "CREATE TABLE mouvements_stock (id TEXT PRIMARY KEY, produit_id TEXT NOT NULL, type "
            "TEXT NOT NULL, quantite INTEGER NOT NULL, date TEXT NOT NULL, is_synced INTEGER NOT "
            "NULL DEFAULT 0)");
        old.exec(
            "CREATE TABLE vente_details (id TEXT PRIMARY KEY, vente_id TEXT NOT NULL, produit_id "
            "TEXT NOT NULL, quantite INTEGER NOT NULL, prix_unitaire REAL NOT NULL)");
        old.exec(
            "CREATE TABLE fournisseurs (id TEXT PRIMARY KEY, nom TEXT NOT NULL, telephone TEXT "
            "NOT NULL)");
        old.exec(
            "CREATE TABLE dettes_fournisseurs (id TEXT PRIMARY KEY, fournisseur_id TEXT NOT "
            "NULL, description TEXT NOT NULL, montant_total REAL NOT NULL, montant_paye REAL NOT "
            "NULL, solde_restant REAL NOT NULL, date TEXT NOT NULL, is_synced INTEGER NOT NULL "
            "DEFAULT 0)");
        old.exec("PRAGMA user_version = 1");
    }
    AppDatabase upgraded(path);
    SQLite::Database& db = upgraded.database();
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 10);
    // Upgraded as always, without the till's tables until sessions are turned on.
    EXPECT_FALSE(cash_schema::isInstalled(db));
    CashSessionRepository onOld(upgraded, roles, [this] { return who; });
    roles.set(QStringLiteral("admin"));
    // Enabling sessions on the upgraded file installs every table in cash_schema::tables and adds
    // session_id to ventes, left NULL on the old sale. user_version stays 10.
    onOld.setSessionsEnabled(true);
    for (const std::string& table : cash_schema::tables())
        EXPECT_TRUE(sql::tableExists(db, table)) << table;
    const auto cols = sql::tableColumns(db, "ventes");
    EXPECT_NE(std::find(cols.begin(), cols.end(), "session_id"), cols.end());
    EXPECT_TRUE(sql::queryOne(db, "SELECT session_id FROM ventes WHERE id = 'old'")["session_id"]
                    .is_null());
    // The file is closed before reopening, so the second AppDatabase sees everything the first
    // wrote.
    upgraded.close();
    // A second opening finds everything there, the setting on and the version kept.
    AppDatabase again(path);
    EXPECT_EQ(again.database().execAndGet("PRAGMA user_version").getInt(), 10);
    EXPECT_TRUE(CashSessionRepository(again, roles, [this] { return who; }).sessionsEnabled());
}

}  // namespace
}  // namespace zivora::testing
