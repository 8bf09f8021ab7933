/*
 * Seeds a demo shop's database with about four months of varied but repeatable sales, and builds
 * the history, report and analytics screens over that data for the screenshot tour. A single
 * function-local static bundle holds one database connection with its repositories, services and
 * stubs. The seeding and every screen factory share it, so the screens read exactly the rows
 * seeding wrote. The stubs make every caller an admin, finish the print dialog at once and report
 * that no sync happened. The two open helpers cast their widget to the history screen and act on
 * its loaded model rows.
 */
#include "history_tour.h"

#include "core/clock.h"
#include "core/ids.h"
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/preferences/preference_store.h"
#include "data/repositories/analytics_repository.h"
#include "data/repositories/dashboard_repository.h"
#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"
#include "modules/reports/analytics_backend.h"
#include "modules/reports/analytics_view.h"
#include "modules/reports/sales_report_backend.h"
#include "modules/reports/sales_report_screen.h"
#include "modules/ventes/sales_history_backend.h"
#include "modules/ventes/sales_history_model.h"
#include "modules/ventes/sales_history_screen.h"
#include "services/analytics_insights_service.h"
#include "services/receipt_print_dialog.h"
#include "services/receipt_print_router.h"

#include <SQLiteCpp/Transaction.h>

#include <QRandomGenerator>

namespace zivora::tour {

namespace {

// Passed to the history backend as its sync step. It finishes at once with false, so the tour
// never reaches a server.
QCoro::Task<bool> noSync() {
    co_return false;
}

// Answers "admin" to every role query, so the backends built here allow manager-only actions.
class AdminRole : public RoleProvider {
public:
    std::optional<QString> getRole() override { return QStringLiteral("admin"); }
};

// show completes immediately and displays nothing, so a receipt routed to the system dialog never
// waits on a user.
class NoPrintDialog : public ReceiptPrintDialog {
public:
    QCoro::Task<> show(ReceiptPrintJob) override { co_return; }
};

// The demo shop's file, opened by the tour's own connection.
struct Repositories {
    PreferenceStore preferences;
    AppDatabase database;
    AdminRole role;
    NoPrintDialog dialog;
    // Members are built in declaration order, so database, role, preferences and dialog exist
    // before the repositories and router that take them as constructor arguments. Moving these
    // lines above them would pass objects that are not yet built.
    SalesRepository sales{database, role};
    DashboardRepository dashboard{database};
    AnalyticsRepository analytics{database};
    AnalyticsInsightsService insights;
    ReceiptPrintRouter printer{preferences, dialog};
};

// Built on the first call and kept until the program exits, so the shared_ptr backends made below
// can hold on to these members for as long as any screen lives.
Repositories& repositories() {
    static Repositories r;
    return r;
}

}  // namespace

void seedSalesHistoryDemo() {
    auto& db = repositories().database.database();
    struct Product {
        std::string id;
        double buy, sell;
    };
    std::vector<Product> products;
    // Sales are made from the products already in the file, so another seeding must have filled
    // the produits table first. With no products the function returns before writing anything, not
    // even the clients.
    for (const RowMap& row : sql::query(db, "SELECT id, prix_achat, prix_vente FROM produits"))
        products.push_back({row["id"].get<std::string>(), row["prix_achat"].get<double>(),
                            row["prix_vente"].get<double>()});
    if (products.empty()) return;
    const char* clients[][2] = {{"Jean-Baptiste Pierre", "509 3412 7788"},
                                {"Nadège Louis", "509 4455 1020"},
                                {"Wilner Dorsainvil", "509 3701 6644"},
                                {"Roseline Alexis", "509 4890 2211"}};
    std::vector<std::string> clientIds;
    // The four clients are inserted one statement at a time, outside the transaction below, and
    // their ids are kept for the credit debts.
    for (const auto& c : clients) {
        const std::string id = newId().toStdString();
        sql::insertRow(db, "clients", {{"id", id}, {"nom", c[0]}, {"telephone", c[1]}});
        clientIds.push_back(id);
    }

    // A fixed seed gives the same sequence of draws on every run, so counts, quantities, payment
    // kinds and refunds repeat. Ids and dates still come from newId and the clock.
    QRandomGenerator rng(20250307);
    // Every sale row below is committed at once at the end. If an insert throws, the Transaction's
    // destructor rolls back the uncommitted rows.
    SQLite::Transaction seeding(db);
    const QDateTime now = Clock::instance().now();
    int n = 0;
    // Covers 121 days, from 120 days ago up to and including today.
    for (int daysAgo = 120; daysAgo >= 0; --daysAgo) {
        const QDate day = now.date().addDays(-daysAgo);
        // Busier towards today and on Saturdays, so the chart has a shape.
        int count = 2 + static_cast<int>(rng.bounded(4)) + (120 - daysAgo) / 30;
        // bounded(4) gives 0 to 3 and the ramp adds (120 - daysAgo) / 30, which is 0 at the start
        // and 4 today. That makes 2 to 5 sales on the first day and 6 to 9 today. dayOfWeek 6 is
        // Saturday in Qt and adds 3 more.
        if (day.dayOfWeek() == 6) count += 3;
        for (int k = 0; k < count; ++k) {
            // bounded(600) gives 0 to 599 minutes after 8:00, so sales fall between 08:00 and
            // 17:59.
            const int minutes = 8 * 60 + static_cast<int>(rng.bounded(10 * 60));
            QDateTime at(day, QTime(minutes / 60, minutes % 60, static_cast<int>(rng.bounded(60))));
            // A time later than now can only happen today. Such a sale is moved k + 1 minutes
            // before now, so no sale lies in the future and moved sales keep distinct times.
            if (at > now) at = now.addSecs(-60 * (k + 1));
            const std::string saleId = newId().toStdString();
            double total = 0;
            const int lines = 1 + static_cast<int>(rng.bounded(3));
            for (int l = 0; l < lines; ++l) {
                // Each line draws any product with equal chance, so the same product can appear on
                // several lines of one sale.
                const Product& p = products[rng.bounded(static_cast<quint32>(products.size()))];
                const int qty = 1 + static_cast<int>(rng.bounded(4));
                // The sale total is the sum of quantity times sale price over its lines, and each
                // line stores that sale price as its unit price.
                total += qty * p.sell;
                sql::insertRow(db, "vente_details",
                               {{"id", newId().toStdString()},
                                {"vente_id", saleId},
                                {"produit_id", p.id},
                                {"quantite", qty},
                                {"prix_unitaire", p.sell}});
            }
            // About one sale in six is on credit.
            const bool credit = rng.bounded(6) == 0;
            // is_synced is 0 for sales from today and the two days before, so the history shows
            // recent sales still waiting to sync.
            RowMap row = {{"id", saleId},
                          {"type", credit ? "CREDIT" : "COMPTANT"},
                          {"total", total},
                          {"date", dateTimeText(at).toStdString()},
                          {"is_synced", daysAgo > 2 ? 1 : 0}};
            double solde = 0;
            if (credit) {
                // A credit sale either owes its whole total or half of it, rounded half away from
                // zero. For example, a total of 1245 gives a balance of 623, with 622 paid.
                solde = rng.bounded(2) == 0 ? total : std::round(total / 2);
                row["montant_paye"] = total - solde;
                row["solde_restant"] = solde;
                // Credit sales store a null payment method. Their paid part is carried by
                // montant_paye alone.
                row["payment_method"] = nullptr;
            } else {
                row["montant_paye"] = total;
                row["solde_restant"] = 0.0;
                // kind 0, about one cash sale in five, pays by the second method with a reference
                // built from n. kind 1 becomes a split payment only when n is a multiple of 3.
                // Every other case is plain cash.
                const int kind = static_cast<int>(rng.bounded(5));
                if (kind == 0) {
                    row["payment_method"] = "moncash";
                    row["payment_reference"] = "MC-" + std::to_string(480000 + n);
                } else if (kind == 1 && n % 3 == 0) {
                    // A split payment: cash and MonCash (the sale keeps the first method).
                    row["payment_method"] = "cash";
                    // 60 percent of the total, rounded, goes to cash and the exact rest to the
                    // second line. For example, 1500 splits into 900 and 600, so the two payment
                    // rows always add up to the total.
                    const double cash = std::round(total * 0.6);
                    sql::insertRow(db, "vente_paiements",
                                   {{"id", newId().toStdString()},
                                    {"vente_id", saleId},
                                    {"payment_method", "cash"},
                                    {"montant", cash},
                                    {"sort_order", 0},
                                    {"is_synced", 1}});
                    sql::insertRow(db, "vente_paiements",
                                   {{"id", newId().toStdString()},
                                    {"vente_id", saleId},
                                    {"payment_method", "moncash"},
                                    {"montant", total - cash},
                                    {"payment_reference", "MC-77812"},
                                    {"sort_order", 1},
                                    {"is_synced", 1}});
                } else {
                    row["payment_method"] = "cash";
                    // The amount received is rounded up to the next multiple of 500, so change is
                    // due. For example, a total of 1230 gives 1500, and a total of exactly 1500
                    // stays 1500.
                    row["montant_recu"] = std::ceil(total / 500.0) * 500.0;
                }
                // Refunds are chosen from the running sale counter and apply only to non-credit
                // sales. n % 37 == 5 is a full refund, stamped an hour after the sale. Otherwise n
                // % 41 == 7 is a partial refund of a third of the total, rounded, with no refund
                // date. For example, n = 5 is full and n = 7 is partial.
                if (n % 37 == 5) {
                    row["refund_status"] = "refunded";
                    row["refunded_at"] = dateTimeText(at.addSecs(3600)).toStdString();
                    row["montant_rembourse"] = total;
                } else if (n % 41 == 7) {
                    row["refund_status"] = "partial";
                    row["montant_rembourse"] = std::round(total / 3);
                }
            }
            // The sale row is written only after its lines and payments, once its total and
            // payment fields are known.
            sql::insertRow(db, "ventes", row);
            if (credit) {
                // A credit sale also gets a client debt for one of the four clients at random,
                // carrying the same paid and remaining amounts as the sale.
                sql::insertRow(db, "dettes_clients",
                               {{"id", newId().toStdString()},
                                {"client_id", clientIds[rng.bounded(4)]},
                                {"vente_id", saleId},
                                {"description", "Vente à crédit"},
                                {"montant_total", total},
                                {"montant_paye", total - solde},
                                {"solde_restant", solde},
                                {"date", dateTimeText(at).toStdString()},
                                {"is_synced", 1}});
            }
            // n counts every sale across all days and drives the payment references, split choice
            // and refund choice.
            ++n;
        }
    }
    seeding.commit();
}

// The backend takes references into the static bundle, which outlives every screen built here.
QWidget* makeSalesHistoryScreen() {
    auto& r = repositories();
    return new SalesHistoryScreen(
        std::make_shared<RepositorySalesHistoryBackend>(r.sales, r.printer, r.role, &noSync));
}

QWidget* makeSalesReportScreen() {
    auto& r = repositories();
    return new SalesReportScreen(
        std::make_shared<RepositorySalesReportBackend>(r.sales, r.dashboard, r.role));
}

QWidget* makeAnalyticsView() {
    auto& r = repositories();
    return new AnalyticsView(
        std::make_shared<RepositoryAnalyticsBackend>(r.analytics, r.insights, r.role));
}

// Walks the loaded model rows and asks the repository for each sale's payment lines, one query per
// row. The first sale that has any opens; with the seeding above that is a split payment.
// Otherwise row 0 opens. The returned task is dropped, and the screen keeps the dialog open for
// the picture.
void openHistoryDetails(QWidget* w) {
    auto* screen = static_cast<SalesHistoryScreen*>(w);
    auto& sales = repositories().sales;
    for (int i = 0; i < screen->model()->size(); ++i) {
        if (!sales.getSalePayments(screen->model()->at(i).sale.id).empty()) {
            (void)screen->_showDetails(i);
            return;
        }
    }
    (void)screen->_showDetails(0);
}

// Prefers the first partially refunded sale, so the confirmation shows an amount already refunded.
// Otherwise it falls back to the first row of the model.
void openRefundConfirmation(QWidget* w) {
    auto* screen = static_cast<SalesHistoryScreen*>(w);
    for (int i = 0; i < screen->model()->size(); ++i) {
        if (screen->model()->at(i).sale.isPartiallyRefunded()) {
            (void)screen->_confirmRefund(screen->model()->at(i));
            return;
        }
    }
    (void)screen->_confirmRefund(screen->model()->at(0));
}

}  // namespace zivora::tour
