/*
 * Tests SalesHistoryScreen over the real repository backend and the seeded temporary database.
 * CountingBackend wraps RepositorySalesHistoryBackend so that it records every list request,
 * counts refunds and sync callbacks, and can fail listing or slow a refund on demand. Each screen
 * test seeds sales, opens the screen under a chosen role, then drives it through its underscored
 * coroutines or its widgets, and checks model roles, named labels, the recorded Dialogs and
 * MessageBar's last text. The last two tests call SalesHistoryRules directly, without a screen.
 */
#include "modules/ventes/sales_history_screen.h"

#include "data/repositories/sales_repository.h"
#include "modules/ventes/sale_details_sheet.h"
#include "modules/ventes/sales_history_model.h"
#include "modules/ventes/sales_history_rules.h"
#include "sales_fixture.h"
#include "services/network_thermal_print_service.h"
#include "services/receipt_print_dialog.h"
#include "services/receipt_print_router.h"
#include "shared_ui/dialogs.h"
#include "shared_ui/message_bar.h"
#include "support/fake_printer.h"
#include "support/wait_task.h"
#include "support/wait_until.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <qcoro/qcorotimer.h>

#include <SQLiteCpp/Transaction.h>

using namespace std::chrono_literals;

namespace zivora::testing {
namespace {

// The real backend over the temporary database, counting what the screen asks
// and able to fail its list on demand.
class CountingBackend : public RepositorySalesHistoryBackend {
public:
    // The sync callback given to the base counts each call and reports success, so tests can check
    // that a sync follows a successful refund and never a refused one.
    CountingBackend(SalesRepository& sales, ReceiptPrintRouter& printer, RoleProvider& roles)
        : RepositorySalesHistoryBackend(sales, printer, roles, [this]() -> QCoro::Task<bool> {
              ++syncs;
              co_return true;
          }) {}

    // The request is recorded before the failure check, so failed calls still show up in asked.
    QCoro::Task<std::vector<SaleWithClient>> listSales(int limit, int offset, QString search,
                                                       QString typeFilter) override {
        asked.push_back({limit, offset, search, typeFilter});
        // The screen shows this message prefixed with "Exception: ", as the error-page test
        // expects.
        if (failList) throw AppException(QStringLiteral("Base indisponible."));
        co_return co_await RepositorySalesHistoryBackend::listSales(limit, offset, search,
                                                                    typeFilter);
    }
    // Counted before the delay, so a second call made while the first sleeps would still show up
    // in refunds.
    QCoro::Task<void> refundSale(QString saleId) override {
        ++refunds;
        // Keeps the first refund in flight for 50 ms, so a second confirmation can arrive while it
        // runs.
        if (slowRefund) co_await QCoro::sleepFor(50ms);
        co_await RepositorySalesHistoryBackend::refundSale(saleId);
    }

    struct Ask {
        int limit;
        int offset;
        QString search;
        QString type;
    };
    std::vector<Ask> asked;
    bool failList = false;
    bool slowRefund = false;
    int syncs = 0;
    int refunds = 0;
};

// Reprints go to the network printer; the PDF path is never taken here.
class NoPrintDialog : public ReceiptPrintDialog {
public:
    // Completes at once without printing anything.
    QCoro::Task<> show(ReceiptPrintJob) override { co_return; }
};

class SalesHistoryScreenTest : public SalesScreenTest {
protected:
    // Dialogs keeps queued answers and shown dialogs across tests; clearing them stops a leftover
    // answer from confirming a dialog in the next test.
    void TearDown() override {
        Dialogs::clearAnswers();
        Dialogs::clearShown();
    }

    // The role is set before the backend is built, and each call replaces the backend, so asked
    // starts empty for every screen. processEvents lets the first page request run, and tests
    // expect exactly one Ask right after open returns.
    std::unique_ptr<SalesHistoryScreen> open(const char* role = "admin") {
        roles.set(QString::fromLatin1(role));
        backend = std::make_shared<CountingBackend>(repo, router, roles);
        auto screen = std::make_unique<SalesHistoryScreen>(backend);
        screen->resize(800, 700);
        screen->show();
        QCoreApplication::processEvents();
        return screen;
    }
    // Total texts in model row order, used to see which sales a filter kept.
    QStringList totals(const SalesHistoryScreen& s) {
        QStringList out;
        for (int i = 0; i < s.model()->size(); ++i)
            out << s.model()->index(i).data(SalesHistoryModel::totalRole).toString();
        return out;
    }
    // EXPECT rather than ASSERT because the helper returns a value; callers assert on the pointer
    // themselves.
    SaleDetailsSheet* openDetails(SalesHistoryScreen& s, int row) {
        waitTask(s._showDetails(row));
        EXPECT_TRUE(s.detailsSheet());
        return s.detailsSheet();
    }
    static QString textOf(QWidget* root, const char* name) {
        auto* l = root->findChild<QLabel*>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("<none>");
    }

    // Members are built in declaration order: roles before repo, and repo and router before open
    // builds the backend from them.
    FixedRoleProvider roles{QStringLiteral("admin")};
    SalesRepository repo{env.database(), roles};
    NoPrintDialog noDialog;
    // Short network limits keep the refused reprint from waiting long.
    ReceiptPrintRouter router{
        env.preferences(), noDialog,
        NetworkPrintLimits{.connect = 2000ms, .flush = 400ms, .settle = 20ms, .close = 500ms}};
    std::shared_ptr<CountingBackend> backend;
};

// Each case seeds a number of sales and lists how many rows should be shown after the first load
// and after each further load.
TEST_F(SalesHistoryScreenTest, PagesOfFiftyUntilTheLastOne) {
    struct Case {
        int sales;
        std::vector<int> shownAfterEachLoad;
    };
    // 120 sales take three loads (50, 100, 120); exactly 50 fit one page with no more; 0 show the
    // empty page.
    for (const Case& c : {Case{120, {50, 100, 120}}, Case{50, {50}}, Case{0, {0}}}) {
        SCOPED_TRACE(c.sales);
        // The database persists across loop iterations, and seedMany reuses ids "s0" onward, so
        // earlier sales are wiped first.
        SQLite::Transaction wipe(db());
        db().exec("DELETE FROM ventes");
        wipe.commit();
        seedMany(c.sales);
        auto screen = open();
        for (size_t i = 0; i < c.shownAfterEachLoad.size(); ++i) {
            if (i > 0) waitTask(screen->_loadMore());
            EXPECT_EQ(screen->model()->size(), c.shownAfterEachLoad[i]);
            const bool last = i + 1 == c.shownAfterEachLoad.size();
            EXPECT_EQ(screen->hasMorePages(), !last);
            EXPECT_EQ(screen->loadMoreButton()->isVisibleTo(screen.get()), !last);
        }
        // Every request asks for 51 rows, one past the page of 50; with exactly 50 sales the
        // screen still reports no further page.
        for (const auto& ask : backend->asked) EXPECT_EQ(ask.limit, 51);
        if (c.sales == 120) {
            EXPECT_EQ(backend->asked[1].offset, 50);
            EXPECT_EQ(backend->asked[2].offset, 100);
        }
        // The empty page appears only when nothing was seeded.
        EXPECT_EQ(screen->bodyPage(), c.sales == 0 ? SalesHistoryScreen::BodyPage::empty
                                                   : SalesHistoryScreen::BodyPage::list);
    }
}

// Only Enter, the refresh button, the clear action and the type filter send requests; typing alone
// does not.
TEST_F(SalesHistoryScreenTest, SearchReloadsOnEnterRefreshAndClearOnlyAndFilterReloads) {
    seedClient("c1", "Marie Joseph");
    seed({.id = "cash-1", .total = 100, .date = "2025-03-07T09:00:00.000"});
    seed({.id = "credit-1",
          .type = "CREDIT",
          .total = 300,
          .date = "2025-03-07T10:00:00.000",
          .clientId = "c1",
          .solde = 120});
    auto screen = open();
    ASSERT_EQ(backend->asked.size(), 1u);

    // Typing shows the clear action without reloading.
    QTest::keyClicks(screen->searchField(), "marie");
    EXPECT_EQ(backend->asked.size(), 1u) << "typing must not reload";
    EXPECT_TRUE(screen->clearAction()->isVisible());
    QTest::keyClick(screen->searchField(), Qt::Key_Return);
    ASSERT_EQ(backend->asked.size(), 2u);
    EXPECT_EQ(backend->asked.back().search, QStringLiteral("marie"));
    // A cash sale has no client, so only the credit sale matches the name.
    EXPECT_EQ(totals(*screen), QStringList{QStringLiteral("HTG 300")});
    EXPECT_EQ(screen->model()->index(0).data(SalesHistoryModel::balanceRole).toString(),
              QStringLiteral("Solde restant: HTG 120"));
    EXPECT_EQ(screen->model()->index(0).data(SalesHistoryModel::clientRole).toString(),
              QStringLiteral("Marie Joseph"));

    // Refresh reloads with the current search still applied.
    screen->refreshButton()->click();
    EXPECT_EQ(backend->asked.size(), 3u);
    // Clearing reloads with an empty search, and both sales come back.
    screen->clearAction()->trigger();
    ASSERT_EQ(backend->asked.size(), 4u);
    EXPECT_EQ(backend->asked.back().search, QString());
    EXPECT_FALSE(screen->clearAction()->isVisible());
    EXPECT_EQ(screen->model()->size(), 2);

    // setCurrentIndex does not emit activated, which Qt emits only for user interaction, so the
    // signal is sent by hand; index 1 filters on "COMPTANT".
    screen->typeFilter()->setCurrentIndex(1);
    Q_EMIT screen->typeFilter()->activated(1);
    ASSERT_EQ(backend->asked.size(), 5u);
    EXPECT_EQ(backend->asked.back().type, QStringLiteral("COMPTANT"));
    EXPECT_EQ(totals(*screen), QStringList{QStringLiteral("HTG 100")});
}

// A failed further page keeps the 50 rows shown and restores the button, while a failed first page
// switches to the error page.
TEST_F(SalesHistoryScreenTest, FailedFirstPageShowsTheErrorAndFailedMoreShowsNothing) {
    seedMany(60);
    auto screen = open();
    backend->failList = true;
    waitTask(screen->_loadMore());
    EXPECT_EQ(screen->model()->size(), 50);
    EXPECT_TRUE(screen->loadMoreButton()->isEnabled());
    EXPECT_EQ(screen->loadMoreButton()->text(), QStringLiteral("Charger plus"));
    waitTask(screen->_loadInitial());
    EXPECT_EQ(screen->bodyPage(), SalesHistoryScreen::BodyPage::error);
    EXPECT_EQ(screen->errorLabel()->text(),
              QStringLiteral("Erreur: Exception: Base indisponible."));
}

// Rows come latest first: a at 09:00, b at 08:00, c at 07:00. A sale with no refund shows its
// payment method; a refunded one shows its refund state instead.
TEST_F(SalesHistoryScreenTest, CardsTellRefundsAndPaymentMethods) {
    seed({.id = "a", .date = "2025-03-07T09:00:00.000", .method = "moncash"});
    seed({.id = "b",
          .date = "2025-03-07T08:00:00.000",
          .method = "moncash",
          .refund = "refunded",
          .refunded = 100});
    seed({.id = "c",
          .total = 200,
          .date = "2025-03-07T07:00:00.000",
          .refund = "partial",
          .refunded = 50});
    auto screen = open();
    auto status = [&](int row) {
        return screen->model()->index(row).data(SalesHistoryModel::statusRole).toString();
    };
    EXPECT_EQ(status(0), QStringLiteral("Payé par : MonCash"));
    EXPECT_EQ(status(1), QStringLiteral("Remboursée"));
    EXPECT_EQ(status(2), QStringLiteral("Remboursement partiel"));
    EXPECT_EQ(screen->model()->index(0).data(SalesHistoryModel::dateRole).toString(),
              QStringLiteral("07/03/2025"));
}

// Change due is received minus total: 1500 − 1100 = 400. Payment lines are listed in sort_order,
// with a reference only where one was given.
TEST_F(SalesHistoryScreenTest, DetailsWithPaymentLinesCashAndProfitsForAManager) {
    const QString pain = seedProduct({.nom = "Pain", .prixVente = 50, .prixAchat = 30});
    const QString savon = seedProduct({.nom = "Savon", .prixVente = 20, .prixAchat = 25});
    seed({.id = "split", .total = 1100, .date = "2025-03-07T14:05:00.000", .recu = 1500});
    seedLine("split", pain, 20, 50);
    seedLine("split", savon, 5, 20);
    seedPayment("split", "cash", 600, std::nullopt, 0);
    seedPayment("split", "moncash", 500, "MC-778", 1);
    auto screen = open("admin");
    SaleDetailsSheet* sheet = openDetails(*screen, 0);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(textOf(sheet, "detailsDate"), QStringLiteral("07/03/2025 · 14:05"));
    EXPECT_EQ(
        textOf(sheet, "detailsPayments"),
        QStringLiteral("Paiements :\n· Espèces : HTG 600\n· MonCash : HTG 500 · Réf. MC-778"));
    EXPECT_EQ(textOf(sheet, "detailsCash"),
              QStringLiteral("Reçu : HTG 1,500 · À rendre : HTG 400"));
    EXPECT_EQ(textOf(sheet, "detailsTotal"), QStringLiteral("HTG 1,100"));
    // 20 × (50 − 30) + 5 × (20 − 25) = 375
    EXPECT_EQ(textOf(sheet, "detailsProfit"), QStringLiteral("HTG 375"));
    const auto lineProfits = sheet->findChildren<QLabel*>(QStringLiteral("lineProfit"));
    ASSERT_EQ(lineProfits.size(), 2);
    // Index 1 is the second seeded line, Savon: 5 × (20 − 25) = −25, shown with the negative tone.
    EXPECT_EQ(lineProfits[1]->text(), QStringLiteral("-HTG 25"));
    EXPECT_EQ(lineProfits[1]->property("tone").toString(), QStringLiteral("profitNegative"));
    // Admins get a refund button; for a sale with no refund yet it reads "Rembourser".
    ASSERT_TRUE(sheet->refundButton());
    EXPECT_EQ(sheet->refundButton()->text(), QStringLiteral("Rembourser"));
}

// "bare" is a day older, so "single" is row 0. With no payment lines, the sale's own method and
// reference are shown.
TEST_F(SalesHistoryScreenTest, DetailsWithoutPaymentLinesAndANonManagersView) {
    seed({.id = "single", .total = 80, .method = "natcash", .reference = "NC-1"});
    seed({.id = "bare", .total = 40, .date = "2025-03-06T10:00:00.000"});
    auto screen = open("caissier");
    SaleDetailsSheet* sheet = openDetails(*screen, 0);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(textOf(sheet, "detailsPayments"), QStringLiteral("Payé par : NatCash · Réf. NC-1"));
    EXPECT_EQ(textOf(sheet, "detailsNoLines"), QStringLiteral("Aucun détail enregistré."));
    // A cashier sees neither profit nor cash lines, and has no refund button.
    EXPECT_EQ(textOf(sheet, "detailsProfit"), QStringLiteral("<none>"));
    EXPECT_EQ(textOf(sheet, "detailsCash"), QStringLiteral("<none>"));
    EXPECT_FALSE(sheet->refundButton());
    EXPECT_FALSE(screen->showsProfits());

    // The role check stops the refund before any confirmation dialog is shown.
    waitTask(screen->_confirmRefund(screen->model()->at(0)));
    EXPECT_EQ(MessageBar::lastText(),
              QStringLiteral("Seul un administrateur peut rembourser une vente."));
    EXPECT_TRUE(Dialogs::shown().isEmpty());
}

// 200 total with 50 already refunded leaves 150, which the dialog names, and the button offers to
// finish the refund.
TEST_F(SalesHistoryScreenTest, RefundConfirmationNamesTheRemainderThenRefundsOnce) {
    const QString pain = seedProduct({.nom = "Pain", .stock = 10});
    seed({.id = "p", .total = 200, .refund = "partial", .refunded = 50});
    seedLine("p", pain, 4, 50);
    auto screen = open("admin");
    SaleDetailsSheet* sheet = openDetails(*screen, 0);
    ASSERT_TRUE(sheet && sheet->refundButton());
    EXPECT_EQ(sheet->refundButton()->text(), QStringLiteral("Terminer le remboursement"));

    // Cancelled first: nothing happens.
    Dialogs::setNextAnswer(0);
    sheet->refundButton()->click();
    // click gives no task handle, so the test polls until the refund flow ends.
    ASSERT_TRUE(waitUntil([&] { return !screen->isRefunding(); }));
    ASSERT_EQ(Dialogs::shown().size(), 1);
    EXPECT_EQ(Dialogs::shown()[0].title, QStringLiteral("Rembourser la vente ?"));
    EXPECT_EQ(Dialogs::shown()[0].text,
              QStringLiteral("Remboursement total de HTG 150.\nLe stock des produits sera "
                             "restauré.\n\nCette action ne peut pas être annulée."));
    EXPECT_EQ(backend->refunds, 0);

    // A second request while the first is still refunding: one refund.
    Dialogs::setNextAnswer(1);
    // While the first refund sleeps, the second request finds one already running and does
    // nothing: one refund and one sync.
    backend->slowRefund = true;
    const SaleWithClient sale = screen->model()->at(0);
    auto first = screen->_confirmRefund(sale);
    auto second = screen->_confirmRefund(sale);
    waitTask(std::move(first));
    waitTask(std::move(second));
    EXPECT_EQ(backend->refunds, 1);
    EXPECT_EQ(backend->syncs, 1);
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Vente remboursée. Stock restauré."));
    // Stock goes from 10 to 14 as the 4 sold units come back.
    EXPECT_EQ(stockOf(pain), 14);
    EXPECT_EQ(screen->model()->index(0).data(SalesHistoryModel::statusRole).toString(),
              QStringLiteral("Remboursée"));

    // Now fully refunded.
    waitTask(screen->_confirmRefund(screen->model()->at(0)));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Cette vente est déjà remboursée."));
}

TEST_F(SalesHistoryScreenTest, RefundRefusedByTheRepositoryShowsItsMessage) {
    seed({.id = "x", .total = 100});
    auto screen = open("admin");
    // The screen still believes the user is an admin and shows the dialog, but the repository
    // checks the current role, refuses, and no sync follows.
    roles.set(QStringLiteral("caissier"));  // the role changed since the screen opened
    Dialogs::setNextAnswer(1);
    waitTask(screen->_confirmRefund(screen->model()->at(0)));
    EXPECT_EQ(MessageBar::lastText(),
              QStringLiteral("Remboursement impossible : Exception: Seul un administrateur peut "
                             "rembourser une vente."));
    EXPECT_EQ(backend->syncs, 0);
}

// The printer's host and port are saved in the preferences that the router was built with, so the
// reprint goes to the fake printer.
TEST_F(SalesHistoryScreenTest, ReprintThroughTheRouterSucceedsThenFails) {
    const QString pain = seedProduct({.nom = "Pain"});
    seed({.id = "r", .total = 150, .method = "cash", .recu = 200});
    seedLine("r", pain, 3, 50);
    FakePrinter printer;
    ASSERT_TRUE(printer.listen());
    waitTask(NetworkThermalPrintService(env.preferences())
                 .saveNetworkPrinter(printer.host(), printer.port()));
    auto screen = open("admin");
    SaleDetailsSheet* sheet = openDetails(*screen, 0);
    ASSERT_TRUE(sheet);

    // The reprint task is held, not awaited, so the busy state can be checked while it runs.
    auto reprint = sheet->_reprint();
    EXPECT_TRUE(sheet->isReprinting());
    EXPECT_EQ(sheet->reprintButton()->text(), QStringLiteral("Réimpression..."));
    EXPECT_FALSE(sheet->reprintButton()->isEnabled());
    // The refund button is disabled too while a reprint runs.
    EXPECT_FALSE(sheet->refundButton()->isEnabled());
    waitTask(std::move(reprint));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Ticket reimprimé avec succès."));
    ASSERT_TRUE(printer.waitForClosed(1));
    EXPECT_TRUE(printer.allBytes().contains("Pain"));
    EXPECT_EQ(sheet->reprintButton()->text(), QStringLiteral("Réimprimer ticket"));
    EXPECT_TRUE(sheet->reprintButton()->isEnabled());

    // With the printer refusing, the error message carries the failure text, and the reprinting
    // flag is cleared again.
    printer.setMode(FakePrinter::Mode::refuse);
    waitTask(sheet->_reprint());
    EXPECT_TRUE(MessageBar::lastText().startsWith(QStringLiteral("Impossible de réimprimer: ")))
        << MessageBar::lastText().toStdString();
    EXPECT_FALSE(sheet->isReprinting());
}

// "CREDIT" sales get the credit label, and each line total is quantity × price: 3 × 50 = 150.
TEST(SalesHistoryRulesTest, ReceiptCarriesLinesPaymentsAndChange) {
    SaleWithClient row;
    row.sale.type = QStringLiteral("CREDIT");
    row.sale.total = 150;
    row.sale.date = QStringLiteral("2025-03-07T10:00:00.000");
    // No change is due when the amount received is below the total.
    row.sale.montantRecu = 100;  // less than the total: no change
    row.clientName = QStringLiteral("Marie");
    const std::vector<SaleDetailView> lines{{QStringLiteral("Pain"), 3, 50, 30}};
    SalePaymentRecord pay;
    pay.paymentMethod = QStringLiteral("moncash");
    pay.montant = 150;
    const EscPosReceiptData r = SalesHistoryRules::receiptFor(row, lines, {pay});
    EXPECT_EQ(r.saleLabel, QStringLiteral("Vente à crédit"));
    EXPECT_EQ(r.clientName, QStringLiteral("Marie"));
    ASSERT_EQ(r.lines.size(), 1);
    EXPECT_EQ(r.lines[0].lineTotal, 150);
    EXPECT_EQ(r.saleDateRaw, row.sale.date);
    EXPECT_EQ(r.changeDue, std::nullopt);
    ASSERT_EQ(r.payments.size(), 1);
    EXPECT_EQ(r.payments[0].method, QStringLiteral("moncash"));
}

// The cases fit a remainder of total minus the refunded amount, with a missing amount counted as 0
// and floored at zero (200 − 1500 gives 0). A "refunded" status without an amount names the full
// total.
TEST(SalesHistoryRulesTest, RefundStateAndRemainder) {
    struct Case {
        std::optional<QString> status;
        std::optional<double> refunded;
        QString line;
        double remaining;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, QString(), 200},
        {QStringLiteral("partial"), std::nullopt, QStringLiteral("Remboursement partiel : HTG 0"),
         200},
        {QStringLiteral("partial"), 1500, QStringLiteral("Remboursement partiel : HTG 1,500"), 0},
        {QStringLiteral("refunded"), std::nullopt, QStringLiteral("Remboursée (HTG 200)"), 200},
    };
    for (const Case& c : cases) {
        Sale s;
        s.total = 200;
        s.refundStatus = c.status;
        s.montantRembourse = c.refunded;
        EXPECT_EQ(SalesHistoryRules::refundStateLine(s), c.line);
        EXPECT_EQ(SalesHistoryRules::remainingToRefund(s), c.remaining);
    }
}

}  // namespace
}  // namespace zivora::testing
