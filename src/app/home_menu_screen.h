#pragma once

#include "app/shell_pages.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QStackedWidget;

namespace zivora {

class BottomNavigationBar;
class ClosableBanner;
class DesktopSidebar;
class HomeShellBackend;
class NavigationRail;
class NavigationStack;

// What a logged-in user sees: every area of the application with a bottom bar
// (phones), a rail (tablets, landscape phones) or a dark sidebar (desktop), the
// stale-synchronisation banner above the content, and pages pushed over it all.
class HomeMenuScreen : public QWidget {
    Q_OBJECT
public:
    enum class Mode { bottomBar, rail, narrowSidebar, wideSidebar };
    static constexpr int kTabCount = 3;
    static constexpr int kAreaCount = 12;
    static constexpr int kPurchaseArea = 7;

    HomeMenuScreen(std::shared_ptr<HomeShellBackend> backend, std::function<void()> onLoggedOut,
                   QWidget* parent = nullptr);
    ~HomeMenuScreen() override;

    Mode mode() const { return m_mode; }
    int tabIndex() const { return m_tabIndex; }
    int areaIndex() const { return m_areaIndex; }
    bool mayManageProducts() const { return m_mayManageProducts; }
    qint64 pendingChanges() const { return m_pendingChanges; }
    bool bannerWanted() const { return m_bannerWanted; }
    bool bannerDismissed() const { return m_bannerDismissed; }
    bool isBannerShown() const { return m_bannerWanted && !m_bannerDismissed; }

    ClosableBanner* banner() const { return m_banner; }
    NavigationStack* navigation() const { return m_stack; }
    BottomNavigationBar* bottomBar() const { return m_bottomBar; }
    NavigationRail* rail() const { return m_rail; }
    DesktopSidebar* sidebar() const { return m_sidebar; }
    // The tab (phones, tablets) or area (desktop) shown now.
    QWidget* currentContent() const;
    QWidget* areaWidget(int area) const;
    QWidget* tabWidget(int tab) const;

    void setTabIndex(int index);
    void setAreaIndex(int index);

    // The home overview's actions: an area on desktop, a pushed page elsewhere.
    void navigate(ShellDestination destination);
    // Pushes a page over the shell; refreshes the banner when it closes.
    QCoro::Task<void> _open(ShellDestination destination);

    QCoro::Task<void> _refreshBannerState(bool resetDismissal);
    QCoro::Task<void> _loadPermission();
    void onApplicationStateChanged(Qt::ApplicationState state);

Q_SIGNALS:
    void mayManageProductsChanged(bool mayManage);
    // Pending count, banner or permission changed.
    void stateChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Mode modeFor(QSize size) const;
    void _rebuild(bool force);
    void _ensureTabs();
    void _ensureAreas();
    void _updateBanner();
    ShellPageContext _context(bool pushed) const;

    std::shared_ptr<HomeShellBackend> m_backend;
    std::function<void()> m_onLoggedOut;
    Mode m_mode = Mode::bottomBar;
    bool m_built = false;
    int m_tabIndex = 0;
    int m_areaIndex = 0;
    bool m_mayManageProducts = false;
    qint64 m_pendingChanges = 0;
    bool m_bannerWanted = false;
    bool m_bannerDismissed = false;
    Qt::ApplicationState m_appState = Qt::ApplicationActive;

    NavigationStack* m_stack = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_chrome = nullptr;
    ClosableBanner* m_banner = nullptr;
    QStackedWidget* m_tabs = nullptr;
    QStackedWidget* m_areas = nullptr;
    BottomNavigationBar* m_bottomBar = nullptr;
    NavigationRail* m_rail = nullptr;
    DesktopSidebar* m_sidebar = nullptr;
};

}  // namespace zivora
