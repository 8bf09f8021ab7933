#pragma once

#include <QString>

#include <functional>
#include <span>

class QWidget;

namespace zivora {

class AppServices;
class HomeShellBackend;

// Every screen the home shell can show as an area or a tab, or push as a page.
enum class ShellDestination {
    homeOverview,
    newSale,
    salesHistory,
    productList,
    addProduct,
    clients,
    clientDebts,
    suppliers,
    supplierPurchase,
    supplierDebts,
    salesReport,
    analytics,
    shortcuts,
    settings,
    companyInfo,
    printerSettings,
    backups,
    importProducts,
    importClients,
};

// How a screen asks the shell to show another destination or a page of its own.
class ShellNavigator {
public:
    virtual ~ShellNavigator() = default;
    // An area on desktop when the destination is one, a pushed page otherwise.
    virtual void navigate(ShellDestination destination) = 0;
    virtual bool mayManageProducts() const = 0;
};

// What a screen factory receives. `services` is null only in tests of the shell
// itself, whose placeholder pages need nothing.
struct ScreenContext {
    AppServices* services = nullptr;
    ShellNavigator* navigator = nullptr;
    HomeShellBackend* shell = nullptr;  // role, pending rows, logout
    bool pushed = false;                // a full page with a back arrow, not an area
    std::function<void()> onLoggedOut;
};

enum class SidebarSection { none, principal, clients, suppliers, analysis, system };

// Who may see a destination in the navigation.
enum class Visibility { everyone, productManagers };

// One row per destination: everything the navigation knows about it.
struct DestinationInfo {
    ShellDestination id;
    const char* title;  // sidebar label, and page title unless `pageTitle` says otherwise
    const char* icon;   // Material icon name
    int area;           // desktop area index, -1 when pushed as a page on desktop
    SidebarSection section;
    bool indented;  // sidebar item under its section title
    int tab;        // phone and tablet tab index, -1 when not a tab
    const char* bottomBarLabel;
    const char* railLabel;
    Visibility visibility;
    std::function<QWidget*(const ScreenContext&)> create;  // null: a placeholder page
    // The screen's own title on a pushed page's top bar, where it is not the
    // sidebar label ("Dettes Clients" for "Dettes clients").
    const char* pageTitle = nullptr;
};

class Destinations {
public:
    static constexpr int kAreaCount = 12;
    static constexpr int kTabCount = 3;

    static std::span<const DestinationInfo> all();
    static const DestinationInfo& info(ShellDestination d);
    // The destination shown by a desktop area / a phone tab (clamped).
    static const DestinationInfo& ofArea(int area);
    static const DestinationInfo& ofTab(int tab);
    static QString title(ShellDestination d) { return QString::fromUtf8(info(d).title); }
    static QString pageTitle(ShellDestination d);
    static QString sectionTitle(SidebarSection s);
    static bool isVisible(const DestinationInfo& d, bool mayManageProducts);

    // Builds the destination's screen (a placeholder until its screen exists).
    static QWidget* create(ShellDestination d, const ScreenContext& context);
};

}  // namespace zivora
