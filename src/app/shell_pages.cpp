/*
 * Maps each shell destination to a French page title and an icon name, and builds the widget the
 * shell shows for it. Only the settings destination gets its own screen, built from the context's
 * backend and logout callback. Every other destination gets a PlaceholderPage built from its title
 * and icon.
 */
#include "app/shell_pages.h"

#include "app/placeholder_page.h"
#include "app/settings_placeholder_page.h"

namespace zivora {

QString ShellPages::title(ShellDestination d) {
    // The switch covers every enumerator and has no default, so compilers that warn on unhandled
    // enum values will flag a new destination that lacks a title. The empty string after the
    // switch is reached only for a value outside the enum.
    switch (d) {
        case ShellDestination::homeOverview:
            return QStringLiteral("Accueil");
        case ShellDestination::newSale:
            return QStringLiteral("Vente");
        case ShellDestination::salesHistory:
            return QStringLiteral("Historique");
        case ShellDestination::productList:
            return QStringLiteral("Produits");
        case ShellDestination::addProduct:
            return QStringLiteral("Ajouter Produit");
        case ShellDestination::clients:
            return QStringLiteral("Liste clients");
        case ShellDestination::clientDebts:
            return QStringLiteral("Dettes clients");
        case ShellDestination::suppliers:
            return QStringLiteral("Liste fournisseurs");
        case ShellDestination::supplierPurchase:
            return QStringLiteral("Achats");
        case ShellDestination::supplierDebts:
            return QStringLiteral("Dettes fournisseurs");
        case ShellDestination::salesReport:
            return QStringLiteral("Rapports");
        case ShellDestination::analytics:
            return QStringLiteral("Statistiques");
        case ShellDestination::shortcuts:
            return QStringLiteral("Raccourcis");
        case ShellDestination::settings:
            return QStringLiteral("Paramètres");
        case ShellDestination::companyInfo:
            return QStringLiteral("Infos entreprise");
        case ShellDestination::printerSettings:
            return QStringLiteral("Imprimante");
    }
    return QString();
}

namespace {
// Icon names passed to PlaceholderPage, one per destination as in title; help_outline is used only
// for a value outside the enum.
QString iconOf(ShellDestination d) {
    switch (d) {
        case ShellDestination::homeOverview:
            return QStringLiteral("home");
        case ShellDestination::newSale:
            return QStringLiteral("point_of_sale");
        case ShellDestination::salesHistory:
            return QStringLiteral("receipt_long");
        case ShellDestination::productList:
            return QStringLiteral("inventory_2");
        case ShellDestination::addProduct:
            return QStringLiteral("add_box");
        case ShellDestination::clients:
            return QStringLiteral("people");
        case ShellDestination::clientDebts:
            return QStringLiteral("payments");
        case ShellDestination::suppliers:
            return QStringLiteral("local_shipping");
        case ShellDestination::supplierPurchase:
            return QStringLiteral("shopping_bag");
        case ShellDestination::supplierDebts:
            return QStringLiteral("receipt");
        case ShellDestination::salesReport:
            return QStringLiteral("summarize");
        case ShellDestination::analytics:
            return QStringLiteral("bar_chart");
        case ShellDestination::shortcuts:
            return QStringLiteral("grid_view");
        case ShellDestination::settings:
            return QStringLiteral("settings");
        case ShellDestination::companyInfo:
            return QStringLiteral("storefront");
        case ShellDestination::printerSettings:
            return QStringLiteral("print");
    }
    return QStringLiteral("help_outline");
}
}  // namespace

// The widget is created without a parent, so the caller must give it one or delete it.
QWidget* ShellPages::create(ShellDestination d, const ShellPageContext& context) {
    switch (d) {
        case ShellDestination::settings:
            // The callback is copied into the page, so later changes to the context's onLoggedOut
            // do not reach it.
            return new SettingsPlaceholderPage(context.backend, context.onLoggedOut);
        default:
            break;
    }
    // All other destinations, companyInfo and printerSettings among them, get a placeholder made
    // from the same title and icon tables.
    return new PlaceholderPage(title(d), iconOf(d));
}

}  // namespace zivora
