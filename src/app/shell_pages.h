#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace zivora {

class HomeMenuScreen;
class HomeShellBackend;

// Every screen the home shell can show as an area or tab, or push as a page.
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
};

// What a screen created by the shell receives.
struct ShellPageContext {
    HomeMenuScreen* shell = nullptr;
    std::shared_ptr<HomeShellBackend> backend;
    bool pushed = false;             // pushed as a full page (with back arrow) rather than an area
    bool mayManageProducts = false;  // may change later: see HomeMenuScreen's signal
    std::function<void()> onLoggedOut;
};

class ShellPages {
public:
    // Title of the page (the area's label where it is an area).
    static QString title(ShellDestination d);
    // Creates the screen; areas whose screens are not in the application yet get a
    // plain page titled with their label.
    static QWidget* create(ShellDestination d, const ShellPageContext& context);
};

}  // namespace zivora
