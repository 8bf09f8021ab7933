#include "app/destinations.h"

#include "app/app_services.h"
#include "app/home_overview.h"
#include "app/placeholder_page.h"
#include "app/screen_backends.h"
#include "app/settings_placeholder_page.h"
#include "data/database/change_notices.h"
#include "modules/ventes/sale_screen.h"

#include <algorithm>
#include <array>

namespace zivora {

namespace {

using D = ShellDestination;
using S = SidebarSection;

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
    QObject::connect(&c.services->notices(), &ChangeNotices::changed, screen,
                     [screen](DataChanges what) {
                         if (what.testFlag(DataChange::products)) screen->reloadProducts();
                         if (what.testFlag(DataChange::clients)) screen->reloadClients();
                     });
    return screen;
}

QWidget* shortcuts(const ScreenContext& c) {
    return new ShortcutsView(c.navigator);
}

QWidget* settingsPage(const ScreenContext& c) {
    return new SettingsPlaceholderPage(c.shell, c.onLoggedOut);
}

// Areas keep their fixed indices whoever is logged in: a hidden "Achats" leaves
// "Dettes fournisseurs" at 8.
const std::array<DestinationInfo, 16>& table() {
    static const std::array<DestinationInfo, 16> rows = {{
        {D::homeOverview, "Accueil", "home", 0, S::principal, false, 0, "Accueil", "Accueil",
         Visibility::everyone, homeOverview},
        {D::newSale, "Vente", "point_of_sale", 1, S::principal, false, -1, nullptr, nullptr,
         Visibility::everyone, saleScreen},
        {D::salesHistory, "Historique", "receipt_long", 2, S::principal, false, -1, nullptr,
         nullptr, Visibility::everyone, nullptr},
        {D::productList, "Produits", "inventory_2", 3, S::principal, false, -1, nullptr, nullptr,
         Visibility::everyone, nullptr},
        {D::clients, "Liste clients", "people", 4, S::clients, true, -1, nullptr, nullptr,
         Visibility::everyone, nullptr},
        {D::clientDebts, "Dettes clients", "payments", 5, S::clients, true, -1, nullptr, nullptr,
         Visibility::everyone, nullptr},
        {D::suppliers, "Liste fournisseurs", "local_shipping", 6, S::suppliers, true, -1, nullptr,
         nullptr, Visibility::everyone, nullptr},
        {D::supplierPurchase, "Achats", "shopping_bag", 7, S::suppliers, true, -1, nullptr, nullptr,
         Visibility::productManagers, nullptr},
        {D::supplierDebts, "Dettes fournisseurs", "receipt", 8, S::suppliers, true, -1, nullptr,
         nullptr, Visibility::everyone, nullptr},
        {D::salesReport, "Rapports", "summarize", 9, S::analysis, false, -1, nullptr, nullptr,
         Visibility::everyone, nullptr},
        {D::analytics, "Statistiques", "bar_chart", 10, S::analysis, false, 1, "Statistiques",
         "Statistiques", Visibility::everyone, nullptr},
        {D::settings, "Paramètres", "settings", 11, S::system, false, -1, nullptr, nullptr,
         Visibility::everyone, settingsPage},
        {D::shortcuts, "Raccourcis", "grid_view", -1, S::none, false, 2, "Raccourcis", "Menu",
         Visibility::everyone, shortcuts},
        {D::addProduct, "Ajouter Produit", "add_box", -1, S::none, false, -1, nullptr, nullptr,
         Visibility::productManagers, nullptr},
        {D::companyInfo, "Infos entreprise", "storefront", -1, S::none, false, -1, nullptr, nullptr,
         Visibility::everyone, nullptr},
        {D::printerSettings, "Imprimante", "print", -1, S::none, false, -1, nullptr, nullptr,
         Visibility::everyone, nullptr},
    }};
    return rows;
}

}  // namespace

std::span<const DestinationInfo> Destinations::all() {
    return table();
}

const DestinationInfo& Destinations::info(ShellDestination d) {
    for (const DestinationInfo& row : table())
        if (row.id == d) return row;
    return table().front();
}

const DestinationInfo& Destinations::ofArea(int area) {
    const int a = std::clamp(area, 0, kAreaCount - 1);
    for (const DestinationInfo& row : table())
        if (row.area == a) return row;
    return table().front();
}

const DestinationInfo& Destinations::ofTab(int tab) {
    const int t = std::clamp(tab, 0, kTabCount - 1);
    for (const DestinationInfo& row : table())
        if (row.tab == t) return row;
    return table().front();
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
            break;
    }
    return QString();
}

bool Destinations::isVisible(const DestinationInfo& d, bool mayManageProducts) {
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
