// The till on the sale screen over a real file: open with a float, sell, take
// cash out, close with a difference; and nothing at all while sessions are off.
#include "data/database/app_database.h"
#include "data/database/cash_session_schema.h"
#include "data/database/sql.h"
#include "data/repositories/cash_session_repository.h"
#include "data/repositories/inventory_repository.h"
#include "data/repositories/repository_fixture.h"
#include "data/repositories/sales_repository.h"
#include "modules/caisse/cash_session_dialogs.h"
#include "modules/caisse/cash_session_frame.h"
#include "modules/caisse/cash_sessions_screen.h"
#include "modules/ventes/product_catalog_model.h"
#include "modules/ventes/sale_screen.h"
#include "shared_ui/dialogs.h"
#include "shared_ui/message_bar.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace zivora::testing {
namespace {

// Polls the top-level widgets until one with the given object name is visible and casts it to T.
// Dialogs are top-level, so the screen's findChild cannot reach them. If several match, the last
// one wins; if none appears before waitUntil returns, the result is null.
template <typename T>
T* openDialog(const char* name) {
    T* found = nullptr;
    waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(name) && w->isVisible())
                found = qobject_cast<T*>(w);
        return found != nullptr;
    });
    return found;
}

// The sale screen's backend over the real repositories, sales going through the till.
class TillSaleBackend final : public SaleBackend {
public:
    // The backend builds its own InventoryRepository over db but only borrows till and sales, so
    // those two must outlive it.
    TillSaleBackend(AppDatabase& db, CashSessionRepository& till, SalesRepository& sales)
        : m_inventory(db), m_till(till), m_sales(sales) {}
    std::vector<Product> listProducts() override { return m_inventory.listProducts(); }
    std::vector<Client> listClients() override { return {}; }
    QString sellCash(const std::vector<SaleInputItem>& items, const std::optional<double>& cash,
                     const std::optional<QString>& method, const std::optional<QString>& reference,
                     const std::optional<std::vector<SalePaymentSplit>>& splits) override {
        // Each sale runs inside the till's recordSale, which is the path by which
        // ventes.session_id gets the open session's id, as checked below.
        return m_till.recordSale(
            [&] { return m_sales.sellCash(items, cash, method, reference, splits); });
    }
    QString sellCredit(const std::vector<SaleInputItem>& items,
                       const std::optional<QString>& clientId) override {
        return m_till.recordSale([&] { return m_sales.sellCredit(items, clientId); });
    }
    // The async hooks report offline, no printer, no network printer and no drawer, and each
    // finishes at once.
    QCoro::Task<bool> syncIfOnline() override { co_return false; }
    QCoro::Task<bool> hasAnyPrinterConfigured() override { co_return false; }
    QCoro::Task<QString> describePreferredChannel() override { co_return QString(); }
    QCoro::Task<bool> hasNetworkPrinter() override { co_return false; }
    QCoro::Task<void> printSaleReceipt(EscPosReceiptData) override { co_return; }
    QCoro::Task<void> cancelOngoingPrint() override { co_return; }
    QCoro::Task<bool> cashDrawerEnabled() override { co_return false; }
    QCoro::Task<void> openCashDrawer() override { co_return; }

private:
    InventoryRepository m_inventory;
    CashSessionRepository& m_till;
    SalesRepository& m_sales;
};

// Forwards every call to the repository except two. Printing appends the report to `printed`, and
// saving a PDF returns a fixed path without writing any file.
class TillBackend final : public CashSessionBackend {
public:
    explicit TillBackend(CashSessionRepository& till) : m_till(till) {}
    bool sessionsEnabled() override { return m_till.sessionsEnabled(); }
    std::optional<CashSession> currentSession() override { return m_till.currentSession(); }
    CashSession openSession(double f) override { return m_till.openSession(f); }
    CashMovement addCashMovement(const QString& t, double a, const QString& r) override {
        return m_till.addCashMovement(t, a, r);
    }
    CashSessionReport closeSession(double c, const std::map<QString, double>& o) override {
        return m_till.closeSession(c, o);
    }
    CashSessionReport report(const QString& id) override { return m_till.report(id); }
    std::vector<CashSession> listSessions(const CashSessionFilter& f) override {
        return m_till.listSessions(f);
    }
    std::vector<std::pair<QString, QString>> listTills() override { return m_till.listTills(); }
    QCoro::Task<void> printReport(CashSessionReport r) override {
        // Tests count and inspect the reports stored here to check what a print button sent.
        printed.push_back(std::move(r));
        co_return;
    }
    QString saveReportPdf(const CashSessionReport&) override {
        return QStringLiteral("/tmp/r.pdf");
    }
    std::vector<CashSessionReport> printed;

private:
    CashSessionRepository& m_till;
};

class CashSessionScreensTest : public RepositoryTest {
protected:
    // The base SetUp runs first because it provides the database that the seeding writes into.
    void SetUp() override {
        RepositoryTest::SetUp();
        Dialogs::clearAnswers();
        // The rice sells for 250, the sale amount that the closing expects later (1000 + 250 -
        // 300).
        seedProduct({"Riz", 100, 250});
    }
    void TearDown() override { Dialogs::clearAnswers(); }

    // The role is admin only while sessions are switched on, then set back so the screens run as a
    // cashier.
    void turnOn() {
        roles.set(QStringLiteral("admin"));
        till.setSessionsEnabled(true);
        roles.set(QStringLiteral("caisse"));
    }

    // The sale screen with the till attached, as the shell builds it.
    std::unique_ptr<SaleScreen> make() {
        auto screen = std::make_unique<SaleScreen>(
            std::make_shared<TillSaleBackend>(env.database(), till, sales), true, [] {});
        SaleScreen* s = screen.get();
        frame = new CashSessionFrame(
            tillBackend, s,
            {[s](QWidget* w) { s->addTopStrip(w); }, [s](QWidget* w) { s->setStandIn(w); }});
        screen->resize(1280, 800);
        screen->show();
        // Gives the event loop a short pass so the work started by show() can run.
        QTest::qWait(10);
        return screen;
    }

    // Clicks the centre of the first catalogue tile to add it, then submits. The catalogue must
    // already be loaded, which the first assertion checks.
    void sellOneRice(SaleScreen& s) {
        ASSERT_GT(s.catalog()->rowCount(), 0);
        QTest::mouseClick(s.tileView()->viewport(), Qt::LeftButton, {},
                          s.tileView()->visualRect(s.catalog()->index(0)).center());
        // The answer is queued before the submit click because the ticket question comes during
        // submission.
        Dialogs::setNextAnswer(QDialog::Rejected);  // no ticket
        QTest::mouseClick(s.submitButton(), Qt::LeftButton);
        // Waits until the submission has fully ended, so callers can read the database straight
        // away.
        ASSERT_EVENTUALLY(!s.isSubmitting());
    }

    // `who` is captured by reference in till's identity lambda, so reassigning it later changes
    // the till and the person for sessions opened after that.
    FixedRoleProvider roles{QStringLiteral("caisse")};
    CashTillIdentity who{QStringLiteral("till-a"), QStringLiteral("Caisse A"),
                         QStringLiteral("Marie")};
    CashSessionRepository till{env.database(), roles, [this] { return who; }};
    SalesRepository sales{env.database(), roles};
    // Declared after till so that the reference it takes is to a constructed repository.
    std::shared_ptr<TillBackend> tillBackend = std::make_shared<TillBackend>(till);
    // Set by make(); tests read the frame's pages and buttons through it.
    CashSessionFrame* frame = nullptr;
};

// With sessions off, no opening page and no banner appear, the sale still records, and the cash
// tables are never installed.
TEST_F(CashSessionScreensTest, SessionsOffTheSaleScreenIsUnchanged) {
    auto s = make();
    EXPECT_FALSE(frame->isAskingToOpen());
    EXPECT_EQ(s->standIn(), nullptr);
    EXPECT_FALSE(frame->banner()->isVisible());
    EXPECT_TRUE(s->tileView()->isVisible());
    sellOneRice(*s);
    EXPECT_EQ(count("ventes"), 1);
    EXPECT_FALSE(cash_schema::isInstalled(db()));
}

TEST_F(CashSessionScreensTest, OpenSellCashOutAndCloseWithADifference) {
    turnOn();
    auto s = make();
    // No session: "Ouvrir la caisse" in place of the sale.
    ASSERT_TRUE(frame->isAskingToOpen());
    EXPECT_EQ(s->standIn(), frame->openingPage());
    EXPECT_TRUE(frame->openingPage()->isVisible());
    EXPECT_FALSE(s->tileView()->isVisible());
    EXPECT_FALSE(frame->banner()->isVisible());

    // A non-numeric float is refused with a message, and no session row is written.
    frame->floatField()->setText(QStringLiteral("mille"));
    QTest::mouseClick(frame->openButton(), Qt::LeftButton);
    EXPECT_TRUE(frame->openingError()->isVisible());
    EXPECT_EQ(frame->openingError()->text(), QStringLiteral("Saisissez un montant valide."));
    EXPECT_EQ(count("sessions_caisse"), 0);

    frame->floatField()->setText(QStringLiteral("1000"));
    QTest::mouseClick(frame->openButton(), Qt::LeftButton);
    // Opening completes asynchronously, so the page switch is polled.
    ASSERT_EVENTUALLY(!frame->isAskingToOpen());
    EXPECT_TRUE(frame->banner()->isVisible());
    EXPECT_TRUE(frame->bannerLabel()->text().contains(QStringLiteral("Marie")));
    // The float is shown with a thousands separator, for example 1000 as "HTG 1,000".
    EXPECT_TRUE(frame->bannerLabel()->text().contains(QStringLiteral("HTG 1,000")));
    EXPECT_TRUE(s->tileView()->isVisible());

    sellOneRice(*s);
    // Only one session exists, so the single row gives its id for the sale check.
    const std::string session = row("SELECT id FROM sessions_caisse")["id"].get<std::string>();
    EXPECT_EQ(row("SELECT session_id FROM ventes")["session_id"], session);

    QTest::mouseClick(frame->cashOutButton(), Qt::LeftButton);
    // The cash-out dialog is top-level and is found by its object name.
    auto* out = openDialog<CashMovementDialog>("cashMovementDialog");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->titleLabel()->text(), QStringLiteral("Sortie de caisse"));
    out->amountField()->setText(QStringLiteral("300"));
    QTest::mouseClick(out->confirmButton(), Qt::LeftButton);
    // An amount without a reason is refused with a message, and the dialog stays usable for the
    // retry.
    EXPECT_EQ(out->errorLabel()->text(), QStringLiteral("Indiquez le motif."));
    out->reasonField()->setText(QStringLiteral("Dépôt banque"));
    QTest::mouseClick(out->confirmButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(count("mouvements_caisse") == 1);
    // The movement is stored as SORTIE with the amount, the reason and the name from `who`.
    EXPECT_EQ(row("SELECT type, montant, motif, utilisateur FROM mouvements_caisse"),
              (RowMap{{"type", "SORTIE"},
                      {"montant", 300.0},
                      {"motif", "Dépôt banque"},
                      {"utilisateur", "Marie"}}));

    QTest::mouseClick(frame->closeButton(), Qt::LeftButton);
    auto* closing = openDialog<CloseCashDialog>("closeCashDialog");
    ASSERT_NE(closing, nullptr);
    // 1000 + 250 - 300
    EXPECT_EQ(closing->expectedLabel()->text(), QStringLiteral("Espèces attendues : HTG 950"));
    closing->countedField()->setText(QStringLiteral("700"));
    // The label updates from the typed count alone: 700 - 950 = -250, shown with a minus sign
    // before the currency.
    EXPECT_EQ(closing->differenceLabel()->text(), QStringLiteral("Écart : −HTG 250"));
    QTest::mouseClick(closing->confirmButton(), Qt::LeftButton);

    auto* report = openDialog<CashReportDialog>("cashReportDialog");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->differenceLabel()->text(), QStringLiteral("Écart : −HTG 250"));
    // The print button goes through TillBackend::printReport, so the report lands in `printed`
    // carrying the -250 difference.
    QTest::mouseClick(report->printButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(tillBackend->printed.size() == 1u);
    EXPECT_DOUBLE_EQ(*tillBackend->printed[0].session.ecart, -250);
    // Accepting the report lets the frame return to asking for a new opening.
    report->accept();

    // Closed: the next sale waits for a new opening, and the closed session stays as it was.
    ASSERT_EVENTUALLY(frame->isAskingToOpen());
    EXPECT_FALSE(frame->banner()->isVisible());
    // The closed session keeps its status and the expected, counted and difference amounts
    // computed at closing.
    EXPECT_EQ(row("SELECT statut, especes_attendues, especes_comptees, ecart FROM sessions_caisse"),
              (RowMap{{"statut", "FERMEE"},
                      {"especes_attendues", 950.0},
                      {"especes_comptees", 700.0},
                      {"ecart", -250.0}}));
}

TEST_F(CashSessionScreensTest, AnOpenSessionIsFoundOpenByTheNextStart) {
    turnOn();
    till.openSession(500);
    // The connection is closed with the session still open, and make() then builds the screen
    // after that.
    env.database().close();  // as a program gone without closing anything
    // The new screen must find the session opened with 500 and show it in the banner instead of
    // the opening page.
    auto s = make();
    EXPECT_FALSE(frame->isAskingToOpen());
    EXPECT_TRUE(frame->banner()->isVisible());
    EXPECT_TRUE(frame->bannerLabel()->text().contains(QStringLiteral("HTG 500")));
}

TEST_F(CashSessionScreensTest, TheSessionsListFiltersByTillAndReprints) {
    turnOn();
    till.openSession(100);
    // Counted 100 against an expected 100, so this session's difference is 0.
    till.closeSession(100);
    // Changing `who` makes the next session belong to the second till.
    who = {QStringLiteral("till-b"), QStringLiteral("Caisse B"), QStringLiteral("Paul")};
    till.openSession(0);
    CashSessionsScreen list(tillBackend);
    list.show();
    EXPECT_EQ(list.sessionCount(), 2);
    EXPECT_EQ(list.tillBox()->itemText(0), QStringLiteral("Toutes les caisses"));
    // The first entry means all tills, followed by one entry per till: 3 in all.
    ASSERT_EQ(list.tillBox()->count(), 3);
    list.tillBox()->setCurrentIndex(list.tillBox()->findText(QStringLiteral("Caisse A")));
    // A reload() follows the till choice here, while the date changes below are expected to
    // refresh the list without one.
    list.reload();
    ASSERT_EQ(list.sessionCount(), 1);
    EXPECT_TRUE(list.list()->item(0)->text().contains(QStringLiteral("Écart : HTG 0")));
    // Another day: nothing.
    list.fromField()->setDate(QDate(2025, 3, 8));
    list.toField()->setDate(QDate(2025, 3, 9));
    EXPECT_EQ(list.sessionCount(), 0);
    EXPECT_TRUE(list.emptyText()->isVisible());
    // Back to a range that contains the till A session, so one row again.
    list.fromField()->setDate(QDate(2025, 3, 1));
    list.toField()->setDate(QDate(2025, 3, 7));
    ASSERT_EQ(list.sessionCount(), 1);

    (void)list._openReport(0);
    // _openReport(0) opened the report of the first listed row, which is the till A session left
    // by the filter.
    auto* report = openDialog<CashReportDialog>("cashReportDialog");
    ASSERT_NE(report, nullptr);
    QTest::mouseClick(report->printButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(tillBackend->printed.size() == 1u);
    // The printed report must carry the till A name, the same till the filter selected.
    EXPECT_EQ(tillBackend->printed[0].session.appareilNom, QStringLiteral("Caisse A"));
    report->accept();
}

}  // namespace
}  // namespace zivora::testing
