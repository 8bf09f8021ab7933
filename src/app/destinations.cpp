/*
 * Holds the single table of shell destinations and the factories that build each destination's
 * screen from a ScreenContext. Each factory wires its screen to the services. It builds a backend
 * on the repositories and a shopSession that carries the role, a quiet sync and a drawer-payment
 * hook. It also connects the change notices, so the screen reloads when the data it shows changes.
 * The static lookups in Destinations all scan that one table by id, area or tab, and fall back to
 * its first row, the home overview, when nothing matches. create uses the row's factory, and
 * builds a placeholder page when there is no factory or the factory returns null.
 */
#include "app/destinations.h"

#include "app/app_backend.h"
#include "app/app_services.h"
#include "app/home_overview.h"
#include "app/import_destinations.h"
#include "app/placeholder_page.h"
#include "app/screen_backends.h"
#include "app/settings_destinations.h"
#include "core/errors.h"
#include "core/logging.h"
#include "data/database/change_notices.h"
#include "modules/caisse/cash_session_frame.h"
#include "modules/caisse/repository_cash_session_backend.h"
#include "modules/clients/client_debts_screen.h"
#include "modules/clients/clients_screen.h"
#include "modules/clients/repository_clients_backend.h"
#include "modules/fournisseurs/repository_suppliers_backend.h"
#include "modules/fournisseurs/supplier_debts_screen.h"
#include "modules/fournisseurs/supplier_purchase_screen.h"
#include "modules/fournisseurs/suppliers_screen.h"
#include "modules/stock/add_product_screen.h"
#include "modules/stock/product_list_screen.h"
#include "modules/stock/repository_stock_backend.h"
#include "modules/ventes/sale_screen.h"
#include "services/sync_service.h"
#include "shared_ui/navigation_stack.h"

#include <QPointer>
#include "app/notice_reloader.h"
#include "data/repositories/cash_session_repository.h"
#include "data/repositories/sales_repository.h"
#include "modules/reports/analytics_backend.h"
#include "modules/reports/analytics_view.h"
#include "modules/reports/sales_report_backend.h"
#include "modules/reports/sales_report_screen.h"
#include "modules/ventes/sales_history_backend.h"
#include "modules/ventes/sales_history_screen.h"
#include "services/auth_service.h"
#include "services/read_worker.h"

#include <algorithm>
#include <array>

namespace zivora {

namespace {

using D = ShellDestination;
using S = SidebarSection;

// Returns null without services, so Destinations::create puts a placeholder in its place.
QWidget* homeOverview(const ScreenContext& c) {
    if (!c.services) return nullptr;
    auto* view =
        new HomeOverview(std::make_shared<ServicesOverviewBackend>(*c.services), c.navigator);
    // Hidden, it reloads when shown again.
    QObject::connect(&c.services->notices(), &ChangeNotices::changed, view, [view] {
        if (view->isVisible()) view->reload();
    });
    return view;
}

QWidget* saleScreen(const ScreenContext& c) {
    if (!c.services) return nullptr;
    ShellNavigator* navigator = c.navigator;
    auto* screen =
        new SaleScreen(std::make_shared<ServicesSaleBackend>(*c.services), !c.pushed, [navigator] {
            if (navigator) navigator->navigate(ShellDestination::printerSettings);
        });
    // The till: nothing shows until the shop turns sessions on.
    auto* till = new CashSessionFrame(std::make_shared<RepositoryCashSessionBackend>(
                                          c.services->cashSessions(), c.services->closingReports()),
                                      screen,
                                      {[screen](QWidget* strip) { screen->addTopStrip(strip); },
                                       [screen](QWidget* page) { screen->setStandIn(page); }});
    // Each flag is tested separately, so one notice can trigger several updates; for example
    // products|sales reloads the product list and also refreshes the till.
    QObject::connect(&c.services->notices(), &ChangeNotices::changed, screen,
                     [screen, till](DataChanges what) {
                         if (what.testFlag(DataChange::products)) screen->reloadProducts();
                         if (what.testFlag(DataChange::clients)) screen->reloadClients();
                         if (what.testFlag(DataChange::sales)) till->refresh();
                     });
    return screen;
}

QWidget* shortcuts(const ScreenContext& c) {
    return new ShortcutsView(c.navigator);
}

QWidget* settingsPage(const ScreenContext& c) {
    return createSettingsScreen(c);
}

// Started after a change and not waited for; a failure only waits for the next one.
QCoro::Task<void> quietSync(SyncService* sync) {
    try {
        co_await sync->syncIfOnline();
    } catch (const std::exception& e) {
        qCWarning(lcApp) << "quiet sync failed:" << errorText(e);
    }
}

// The shop screens read the role through the shell and start the quiet sync.
ShopSession shopSession(const ScreenContext& c) {
    // Without a shell the role getter stays empty. Without services, neither the sync hook nor the
    // drawer-payment hook is set.
    ShopSession s;
    if (HomeShellBackend* shell = c.shell) s.role = [shell] { return shell->getRole(); };
    if (c.services) {
        SyncService* sync = &c.services->sync();
        // The task is discarded, so a screen that asks for a sync never waits for it.
        s.requestSync = [sync] { (void)quietSync(sync); };
        CashSessionRepository* till = &c.services->cashSessions();
        // A debt payment goes through the cash session repository together with the action that
        // makes the payment. How it is recorded against the till is left to that repository.
        s.drawerPayment = [till](const QString& kind, const QString& id, double amount,
                                 const QString& reason, const std::function<void()>& pay) {
            till->recordDebtPayment(kind, id, amount, reason, pay);
        };
    }
    return s;
}

// A list reloads when a change notice says its data changed (a pull, a sale).
template <typename Screen>
Screen* reloadsOn(Screen* screen, const ScreenContext& c, DataChanges what) {
    // Dereferences c.services, so every caller checks for null first.
    QObject::connect(&c.services->notices(), &ChangeNotices::changed, screen,
                     [screen, what](DataChanges changed) {
                         // Reloads when any watched flag is present. For example, a list watching
                         // clients|debts reloads on a debts|products notice but not on a
                         // products-only notice.
                         if ((changed & what).toInt() != 0) screen->reload();
                     });
    return screen;
}

// A report reloads, once per burst, when sales or debts change (a sale, a refund,
// a payment, a pull); hidden, when it is shown again.
template <typename Screen>
Screen* reloadsOnSales(Screen* screen, AppServices& s, std::function<void()> reload) {
    // The reloader is parented to screen, so it is deleted with the screen; burst grouping and the
    // hidden case are handled inside it.
    new NoticeReloader(screen, s.notices(), DataChange::sales | DataChange::debts,
                       std::move(reload));
    return screen;
}

// The shell's own tests build it without services; they get the placeholder.
QWidget* placeholderFor(ShellDestination d) {
    // Uses the row's title and icon, just as the fallback at the end of create does.
    const DestinationInfo& row = Destinations::info(d);
    return new PlaceholderPage(QString::fromUtf8(row.title), QString::fromLatin1(row.icon));
}

// Closes the pushed page that holds `w` (a form done with its work).
std::function<void()> closerOf(const std::shared_ptr<QPointer<QWidget>>& holder) {
    // QPointer becomes null once the widget is deleted, so calling the closer after the page is
    // gone does nothing. A page not inside a NavigationStack is left open.
    return [holder] {
        if (QWidget* w = *holder)
            if (NavigationStack* stack = NavigationStack::of(w)) stack->close(w);
    };
}

QWidget* productListPage(const ScreenContext& c) {
    if (!c.services) return placeholderFor(ShellDestination::productList);
    ShellNavigator* nav = c.navigator;
    // The second argument opens the add-product destination through the navigator; it does nothing
    // when the navigator is null.
    auto* screen = new ProductListScreen(
        std::make_shared<RepositoryStockBackend>(c.services->inventory(), shopSession(c)),
        [nav] {
            if (nav) nav->navigate(ShellDestination::addProduct);
        },
        c.pushed);
    // The screen offers it to managers only, by the role it reads itself.
    if (nav) screen->setOpenImport([nav] { nav->navigate(ShellDestination::importProducts); });
    return reloadsOn(screen, c, DataChange::products);
}

QWidget* addProductPage(const ScreenContext& c) {
    if (!c.services) return placeholderFor(ShellDestination::addProduct);
    // The holder is created empty and filled after construction, because the closer must be passed
    // into the screen's constructor before the screen pointer exists.
    auto holder = std::make_shared<QPointer<QWidget>>();
    auto* screen = new AddProductScreen(
        std::make_shared<RepositoryStockBackend>(c.services->inventory(), shopSession(c)),
        closerOf(holder));
    *holder = screen;
    return screen;
}

QWidget* clientsPage(const ScreenContext& c) {
    if (!c.services) return placeholderFor(ShellDestination::clients);
    auto* screen = new ClientsScreen(
        std::make_shared<RepositoryClientsBackend>(c.services->clients(), shopSession(c)),
        c.pushed);
    // The screen offers it to managers only, by the role it reads itself.
    if (ShellNavigator* nav = c.navigator)
        screen->setOpenImport([nav] { nav->navigate(ShellDestination::importClients); });
    return reloadsOn(screen, c, DataChange::clients);
}

QWidget* clientDebtsPage(const ScreenContext& c) {
    if (!c.services) return placeholderFor(ShellDestination::clientDebts);
    // Client, debt and sale notices all reload this list.
    return reloadsOn(new ClientDebtsScreen(std::make_shared<RepositoryClientsBackend>(
                                               c.services->clients(), shopSession(c)),
                                           c.pushed),
                     c, DataChange::clients | DataChange::debts | DataChange::sales);
}

std::shared_ptr<SuppliersBackend> suppliersBackend(const ScreenContext& c) {
    // Each call builds a new backend, so the supplier list, debts and purchase pages do not share
    // one. Needs non-null services, which every caller checks first.
    return std::make_shared<RepositorySuppliersBackend>(c.services->suppliers(),
                                                        c.services->inventory(), shopSession(c));
}

QWidget* suppliersPage(const ScreenContext& c) {
    if (!c.services) return placeholderFor(ShellDestination::suppliers);
    return reloadsOn(new SuppliersScreen(suppliersBackend(c), c.pushed), c, DataChange::suppliers);
}

QWidget* supplierDebtsPage(const ScreenContext& c) {
    if (!c.services) return placeholderFor(ShellDestination::supplierDebts);
    return reloadsOn(new SupplierDebtsScreen(suppliersBackend(c), c.pushed), c,
                     DataChange::suppliers | DataChange::debts);
}

// A pushed purchase page closes once recorded; the desktop area stays for the next one.
QWidget* supplierPurchasePage(const ScreenContext& c) {
    if (!c.services) return placeholderFor(ShellDestination::supplierPurchase);
    // Same holder pattern as addProductPage. When the page is not pushed, the closer is an empty
    // function, so the holder is filled but never read.
    auto holder = std::make_shared<QPointer<QWidget>>();
    auto* screen = new SupplierPurchaseScreen(
        suppliersBackend(c), c.pushed ? closerOf(holder) : std::function<void()>(), c.pushed);
    *holder = screen;
    return screen;
}

// Areas keep their fixed indices whoever is logged in: a hidden "Achats" leaves
// "Dettes fournisseurs" at 8.
const std::array<DestinationInfo, 19>& table() {
    // Fields follow DestinationInfo in order: id, title, icon, area, section, indented, tab,
    // bottom-bar label, rail label, visibility, factory and an optional page title. The 19 rows
    // cover each ShellDestination once. Areas 0 to 11 each appear once, matching kAreaCount 12.
    // Tabs 0 to 2 appear once each (home, analytics, shortcuts), matching kTabCount 3. Rows with
    // area -1 are pushed as pages on desktop. The static array is built on the first call and
    // reused afterwards.
    static const std::array<DestinationInfo, 19> rows = {{
        {D::homeOverview, "Accueil", "home", 0, S::principal, false, 0, "Accueil", "Accueil",
         Visibility::everyone, homeOverview},
        {D::newSale, "Vente", "point_of_sale", 1, S::principal, false, -1, nullptr, nullptr,
         Visibility::everyone, saleScreen},
        {D::salesHistory, "Historique", "receipt_long", 2, S::principal, false, -1, nullptr,
         nullptr, Visibility::everyone,
         [](const ScreenContext& c) -> QWidget* {
             if (!c.services) return nullptr;
             AppServices& s = *c.services;
             SyncService& sync = s.sync();
             // The history backend gets a callable that starts and returns a sync task, the shared
             // reader, and a refund hook that routes each refund through the cash session
             // repository with the action that performs it.
             auto* screen = new SalesHistoryScreen(std::make_shared<RepositorySalesHistoryBackend>(
                 s.sales(), s.printRouter(), s.auth(), [&sync] { return sync.syncIfOnline(); },
                 &s.reader(),
                 [till = &s.cashSessions()](const QString& saleId,
                                            const std::function<void()>& refund) {
                     till->recordRefund(saleId, refund);
                 }));
             // The reload discards the task returned by _loadInitial, so a burst of notices never
             // waits on a load still in progress.
             return reloadsOnSales(screen, s, [screen] { (void)screen->_loadInitial(); });
         }},
        {D::productList, "Produits", "inventory_2", 3, S::principal, false, -1, nullptr, nullptr,
         Visibility::everyone, productListPage},
        {D::clients, "Liste clients", "people", 4, S::clients, true, -1, nullptr, nullptr,
         Visibility::everyone, clientsPage, "Clients"},
        {D::clientDebts, "Dettes clients", "payments", 5, S::clients, true, -1, nullptr, nullptr,
         Visibility::everyone, clientDebtsPage, "Dettes Clients"},
        {D::suppliers, "Liste fournisseurs", "local_shipping", 6, S::suppliers, true, -1, nullptr,
         nullptr, Visibility::everyone, suppliersPage, "Fournisseurs"},
        {D::supplierPurchase, "Achats", "shopping_bag", 7, S::suppliers, true, -1, nullptr, nullptr,
         Visibility::productManagers, supplierPurchasePage, "Achat fournisseur"},
        {D::supplierDebts, "Dettes fournisseurs", "receipt", 8, S::suppliers, true, -1, nullptr,
         nullptr, Visibility::everyone, supplierDebtsPage, "Dettes Fournisseurs"},
        {D::salesReport, "Rapports", "summarize", 9, S::analysis, false, -1, nullptr, nullptr,
         Visibility::everyone,
         [](const ScreenContext& c) -> QWidget* {
             if (!c.services) return nullptr;
             AppServices& s = *c.services;
             // The report backend reads both sales and the dashboard repository, and uses the same
             // reader as the history screen.
             auto* screen =
                 new SalesReportScreen(std::make_shared<RepositorySalesReportBackend>(
                                           s.sales(), s.dashboard(), s.auth(), &s.reader()),
                                       c.pushed);
             // Reloads by calling _loadAll and discarding its task.
             return reloadsOnSales(screen, s, [screen] { (void)screen->_loadAll(); });
         },
         "Rapport"},
        {D::analytics, "Statistiques", "bar_chart", 10, S::analysis, false, 1, "Statistiques",
         "Statistiques", Visibility::everyone,
         [](const ScreenContext& c) -> QWidget* {
             if (!c.services) return nullptr;
             AppServices& s = *c.services;
             // The analytics view has no pushed flag; it is built the same way whether it is an
             // area or a pushed page.
             auto* view = new AnalyticsView(std::make_shared<RepositoryAnalyticsBackend>(
                 s.analytics(), s.insights(), s.auth(), &s.reader()));
             return reloadsOnSales(view, s, [view] { (void)view->_reload(); });
         }},
        {D::settings, "Paramètres", "settings", 11, S::system, false, -1, nullptr, nullptr,
         Visibility::everyone, settingsPage},
        {D::shortcuts, "Raccourcis", "grid_view", -1, S::none, false, 2, "Raccourcis", "Menu",
         Visibility::everyone, shortcuts},
        {D::addProduct, "Ajouter Produit", "add_box", -1, S::none, false, -1, nullptr, nullptr,
         Visibility::productManagers, addProductPage},
        {D::companyInfo, "Infos entreprise", "storefront", -1, S::none, false, -1, nullptr, nullptr,
         Visibility::everyone, createCompanyInfoScreen},
        {D::printerSettings, "Imprimante", "print", -1, S::none, false, -1, nullptr, nullptr,
         Visibility::everyone, createPrinterSettingsScreen},
        {D::backups, "Sauvegardes", "backup", -1, S::none, false, -1, nullptr, nullptr,
         Visibility::productManagers, createBackupsScreen},
        {D::importProducts, "Importer des produits", "upload_file", -1, S::none, false, -1, nullptr,
         nullptr, Visibility::productManagers, createImportProductsScreen},
        {D::importClients, "Importer des clients", "upload_file", -1, S::none, false, -1, nullptr,
         nullptr, Visibility::productManagers, createImportClientsScreen},
    }};
    return rows;
}

}  // namespace

std::span<const DestinationInfo> Destinations::all() {
    return table();
}

const DestinationInfo& Destinations::info(ShellDestination d) {
    // A linear scan over 19 rows. An id that matches no row returns the first row, the home
    // overview.
    for (const DestinationInfo& row : table())
        if (row.id == d) return row;
    return table().front();
}

const DestinationInfo& Destinations::ofArea(int area) {
    // Out-of-range indices are clamped before the search; for example -1 gives area 0 (home) and
    // 20 gives area 11 (settings).
    const int a = std::clamp(area, 0, kAreaCount - 1);
    for (const DestinationInfo& row : table())
        if (row.area == a) return row;
    return table().front();
}

const DestinationInfo& Destinations::ofTab(int tab) {
    // For example, tab 5 clamps to 2, which is the shortcuts row.
    const int t = std::clamp(tab, 0, kTabCount - 1);
    for (const DestinationInfo& row : table())
        if (row.tab == t) return row;
    return table().front();
}

QString Destinations::pageTitle(ShellDestination d) {
    const DestinationInfo& row = info(d);
    // Uses title when pageTitle is null. For example, clientDebts gives "Dettes Clients" while
    // salesHistory gives "Historique".
    return QString::fromUtf8(row.pageTitle ? row.pageTitle : row.title);
}

QString Destinations::sectionTitle(SidebarSection s) {
    switch (s) {
        case S::principal:
            return QStringLiteral("Principal");
        case S::clients:
            return QStringLiteral("Clients");
        case S::suppliers:
            return QStringLiteral("Fournisseurs");
        case S::analysis:
            return QStringLiteral("Analyse");
        case S::system:
            return QStringLiteral("Système");
        case S::none:
            // none has no heading, so it falls through to the empty string.
            break;
    }
    return QString();
}

bool Destinations::isVisible(const DestinationInfo& d, bool mayManageProducts) {
    // Rows visible to everyone always show; productManagers rows show only when the flag is true.
    return d.visibility == Visibility::everyone || mayManageProducts;
}

QWidget* Destinations::create(ShellDestination d, const ScreenContext& context) {
    const DestinationInfo& row = info(d);
    // A factory may decline (no services in a test of the shell): a placeholder then.
    if (row.create)
        if (QWidget* screen = row.create(context)) return screen;
    return new PlaceholderPage(QString::fromUtf8(row.title), QString::fromLatin1(row.icon));
}

}  // namespace zivora
