/*
 * A demo shop with cash sessions, kept in its own database file under the app support directory. A
 * single lazily built Till holds that database, a fixed admin role, the current till identity and
 * the repositories over them. SaleOnTill and TillOnRepository adapt the screens' backend
 * interfaces to those repositories, and seedTillDemo fills them with products and two sessions.
 * The identity is shared state: the session repository reads it on each call, so every function
 * calls as() before opening sessions or building widgets for a given till. openClosedReport uses
 * the session id that seedTillDemo stores.
 */
#include "till_tour.h"

#include "core/app_paths.h"
#include "data/database/app_database.h"
#include "data/repositories/cash_session_repository.h"
#include "data/repositories/inventory_repository.h"
#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"
#include "modules/caisse/cash_session_dialogs.h"
#include "modules/caisse/cash_session_frame.h"
#include "modules/caisse/cash_sessions_screen.h"
#include "modules/ventes/sale_screen.h"

#include <QDir>
#include <QLineEdit>

namespace zivora::tour {

namespace {

// Always answers "admin", whatever the repositories check.
class Manager final : public RoleProvider {
public:
    std::optional<QString> getRole() override { return QStringLiteral("admin"); }
};

struct Till {
    // Members are initialised in declaration order, so the database, role and identity exist
    // before the repositories below take references to them.
    AppDatabase database{QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("till.db"))};
    Manager role;
    CashTillIdentity who{QStringLiteral("till-1"), QStringLiteral("Caisse 1"),
                         QStringLiteral("Marie Joseph")};
    // The lambda returns `who` by value on each call, so after as() changes it, later session
    // calls act on the new till; Till lives in a static and is never copied, so `this` stays
    // valid.
    CashSessionRepository sessions{database, role, [this] { return who; }};
    SalesRepository sales{database, role};
    InventoryRepository inventory{database};
    // Id of the session closed by seedTillDemo; empty until seeding has run.
    QString closedSession;

    // The id is read as Latin-1 and the names as UTF-8, since names may carry accented letters.
    void as(const char* id, const char* name, const char* user) {
        who = {QString::fromLatin1(id), QString::fromUtf8(name), QString::fromUtf8(user)};
    }
};

Till& till() {
    static Till t;
    return t;
}

class SaleOnTill final : public SaleBackend {
public:
    // Products come from the till's inventory; no clients are offered.
    std::vector<Product> listProducts() override { return till().inventory.listProducts(); }
    std::vector<Client> listClients() override { return {}; }
    QString sellCash(const std::vector<SaleInputItem>& items, const std::optional<double>& cash,
                     const std::optional<QString>& method, const std::optional<QString>& ref,
                     const std::optional<std::vector<SalePaymentSplit>>& splits) override {
        // The repository sale is wrapped in recordSale, the same route seedTillDemo takes, so
        // screen sales and seeded sales go through one path.
        return till().sessions.recordSale(
            [&] { return till().sales.sellCash(items, cash, method, ref, splits); });
    }
    QString sellCredit(const std::vector<SaleInputItem>& items,
                       const std::optional<QString>& clientId) override {
        return till().sessions.recordSale([&] { return till().sales.sellCredit(items, clientId); });
    }
    // No sync, no printer, no cash drawer: every print or drawer call finishes without doing
    // anything.
    QCoro::Task<bool> syncIfOnline() override { co_return false; }
    QCoro::Task<bool> hasAnyPrinterConfigured() override { co_return false; }
    QCoro::Task<QString> describePreferredChannel() override { co_return QString(); }
    QCoro::Task<bool> hasNetworkPrinter() override { co_return false; }
    QCoro::Task<void> printSaleReceipt(EscPosReceiptData) override { co_return; }
    QCoro::Task<void> cancelOngoingPrint() override { co_return; }
    QCoro::Task<bool> cashDrawerEnabled() override { co_return false; }
    QCoro::Task<void> openCashDrawer() override { co_return; }
};

// Forwards each call to the shared session repository, which acts for whichever till `who` names
// at that moment.
class TillOnRepository final : public CashSessionBackend {
public:
    bool sessionsEnabled() override { return till().sessions.sessionsEnabled(); }
    std::optional<CashSession> currentSession() override {
        return till().sessions.currentSession();
    }
    CashSession openSession(double f) override { return till().sessions.openSession(f); }
    CashMovement addCashMovement(const QString& t, double a, const QString& r) override {
        return till().sessions.addCashMovement(t, a, r);
    }
    CashSessionReport closeSession(double c, const std::map<QString, double>& o) override {
        return till().sessions.closeSession(c, o);
    }
    CashSessionReport report(const QString& id) override { return till().sessions.report(id); }
    std::vector<CashSession> listSessions(const CashSessionFilter& f) override {
        return till().sessions.listSessions(f);
    }
    std::vector<std::pair<QString, QString>> listTills() override {
        return till().sessions.listTills();
    }
    QCoro::Task<void> printReport(CashSessionReport) override { co_return; }
    // Returns an empty path; no PDF is written.
    QString saveReportPdf(const CashSessionReport&) override { return {}; }
};

// Turns (index, quantity) pairs into sale lines for products[index], with std::nullopt as the
// third field. An index at or past the end is skipped: with 5 products, {{0, 2}, {7, 1}} gives one
// line of 2 of product 0.
std::vector<SaleInputItem> items(const std::vector<Product>& products,
                                 std::initializer_list<std::pair<int, qint64>> lines) {
    std::vector<SaleInputItem> out;
    for (const auto& [index, quantity] : lines)
        if (index < static_cast<int>(products.size()))
            out.push_back({products[static_cast<size_t>(index)].id, quantity, std::nullopt});
    return out;
}

}  // namespace

void seedTillDemo() {
    Till& t = till();
    InventoryRepository& inv = t.inventory;
    inv.addOrIncreaseProduct(QStringLiteral("Riz 5 lb"), 300, 375, 200, QStringLiteral("sac"));
    inv.addOrIncreaseProduct(QStringLiteral("Huile Mazola 1 L"), 380, 450, 120,
                             QStringLiteral("bouteille"));
    inv.addOrIncreaseProduct(QStringLiteral("Savon Lave-tout"), 40, 60, 300,
                             QStringLiteral("barre"));
    inv.addOrIncreaseProduct(QStringLiteral("Sucre 2 lb"), 120, 150, 150, QStringLiteral("sac"));
    inv.addOrIncreaseProduct(QStringLiteral("Lait Carnation"), 60, 75, 200,
                             QStringLiteral("boîte"));
    // Sessions are enabled before any session is opened.
    t.sessions.setSessionsEnabled(true);
    // The indexes passed to cash and mixed are positions in this list, in the order listProducts
    // returns it.
    const std::vector<Product> products = inv.listProducts();
    const auto cash = [&](std::initializer_list<std::pair<int, qint64>> lines) {
        t.sessions.recordSale([&] {
            return t.sales.sellCash(items(products, lines), std::nullopt, QStringLiteral("cash"),
                                    std::nullopt, std::nullopt);
        });
    };
    // Prices each line as prixVente × quantity, then pays the given amount by the other method and
    // the rest in cash: lines totalling 1050 with 600 give a 600 split and a 450 cash split.
    const auto mixed = [&](std::initializer_list<std::pair<int, qint64>> lines, double moncash) {
        t.sessions.recordSale([&] {
            const auto sale = items(products, lines);
            double total = 0;
            for (const SaleInputItem& i : sale)
                for (const Product& p : products)
                    if (p.id == i.productId) total += p.prixVente * i.quantity;
            return t.sales.sellCash(sale, std::nullopt, std::nullopt, std::nullopt,
                                    std::vector<SalePaymentSplit>{
                                        {QStringLiteral("moncash"), moncash, std::nullopt},
                                        {QStringLiteral("cash"), total - moncash, std::nullopt}});
        });
    };

    // Yesterday's till, closed short.
    t.as("till-3", "Caisse 3", "Jean-Baptiste");
    // Opening float of 1500 for till-3.
    t.sessions.openSession(1500);
    cash({{0, 2}, {2, 3}});
    mixed({{1, 2}, {3, 1}}, 600);
    cash({{4, 6}});
    t.sessions.addCashMovement(QStringLiteral("SORTIE"), 750, QStringLiteral("Dépôt banque"));
    // The report is read while the session is still current, because its id comes from
    // currentSession(). The counted cash is the expected cash minus 250, and the declared 600 for
    // the other method matches that method's 600 split in the mixed sale above.
    const CashSessionReport closed = t.sessions.closeSession(
        t.sessions.report(t.sessions.currentSession()->id).figures.expectedCash - 250,
        {{QStringLiteral("moncash"), 600}});
    // Kept for openClosedReport.
    t.closedSession = closed.session.id;

    // This morning's till, open.
    t.as("till-1", "Caisse 1", "Marie Joseph");
    // Opened after switching to till-1, so this session belongs to it and is left open.
    t.sessions.openSession(1000);
    cash({{0, 1}, {4, 2}});
    mixed({{1, 1}, {2, 4}}, 300);
    cash({{3, 3}});
    t.sessions.addCashMovement(QStringLiteral("ENTREE"), 500, QStringLiteral("Monnaie"));
    t.sessions.addCashMovement(QStringLiteral("SORTIE"), 200,
                               QStringLiteral("Achat petit matériel"));
}

// till-1 has the session opened in seedTillDemo; till-2 has none, so the frame asks for an opening
// float. The identity is set before the frame is built because its backend reads the current
// session through `who`.
QWidget* makeTillSaleScreen(bool open) {
    if (open)
        till().as("till-1", "Caisse 1", "Marie Joseph");
    else
        till().as("till-2", "Caisse 2", "Roseline");
    auto* screen = new SaleScreen(std::make_shared<SaleOnTill>(), true, [] {});
    // The frame is parented to the screen, which therefore owns it, and gets two callbacks: one
    // adds a strip at the top of the screen, the other hands a widget to setStandIn.
    new CashSessionFrame(std::make_shared<TillOnRepository>(), screen,
                         {[screen](QWidget* w) { screen->addTopStrip(w); },
                          [screen](QWidget* w) { screen->setStandIn(w); }});
    if (!open) {
        // Looked up by object name; if no such field exists, nothing is pre-filled.
        if (auto* field = screen->findChild<QLineEdit*>(QStringLiteral("openingFloatField")))
            field->setText(QStringLiteral("1000"));
    }
    return screen;
}

void openCashOutDialog(QWidget* tillScreen) {
    // Only fills in the form; nothing is recorded unless it is submitted. The dialog deletes
    // itself when closed, and open() returns at once.
    auto* d = new CashMovementDialog(QStringLiteral("SORTIE"), tillScreen);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->amountField()->setText(QStringLiteral("2500"));
    d->reasonField()->setText(QStringLiteral("Dépôt banque"));
    d->open();
}

void openClosingDialog(QWidget* tillScreen) {
    // Resets the identity to till-1, since makeTillSaleScreen(false) may have left it on till-2;
    // with no open session, no dialog is shown.
    till().as("till-1", "Caisse 1", "Marie Joseph");
    const auto session = till().sessions.currentSession();
    if (!session) return;
    const CashSessionReport sofar = till().sessions.report(session->id);
    auto* d = new CloseCashDialog(sofar, tillScreen);
    d->setAttribute(Qt::WA_DeleteOnClose);
    // Expected cash minus 250 with no decimals: an expected 4275 is shown as "4025". The 300 for
    // the other method matches its split in the morning's mixed sale.
    d->countedField()->setText(QString::number(sofar.figures.expectedCash - 250, 'f', 0));
    if (QLineEdit* other = d->otherField(QStringLiteral("moncash")))
        other->setText(QStringLiteral("300"));
    d->open();
}

void openClosedReport(QWidget* tillScreen) {
    // Shows the report of the session whose id seedTillDemo stored.
    auto* d = new CashReportDialog(till().sessions.report(till().closedSession), tillScreen);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->open();
}

QWidget* makeCashSessionsScreen() {
    // Built on the same Till, so it lists the sessions of every till in the one database.
    return new CashSessionsScreen(std::make_shared<TillOnRepository>());
}

}  // namespace zivora::tour
