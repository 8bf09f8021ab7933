#pragma once

#include "app/destinations.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>

class QStackedWidget;

namespace zivora {

class BottomNavigationBar;
class ClosableBanner;
class DesktopSidebar;
class HomeShellBackend;
class NavigationRail;
class NavigationStack;
class WindowLayout;

// What a logged-in user sees: every area of the application with a bottom bar
// (phones), a rail (tablets, landscape phones) or a dark sidebar (desktop), the
// stale-synchronisation banner above the content, and pages pushed over it all.
//
// Screens are created from the destination table the first time they are shown,
// once, and kept: a resize across layouts moves them, it never builds them again.
// The shell holds the window's layout class (`windowLayout`); its screens read it
// and are told when it changes, since their own width is the window minus the
// navigation.
class HomeMenuScreen : public QWidget, public ShellNavigator {
    Q_OBJECT
public:
    enum class Mode { bottomBar, rail, narrowSidebar, wideSidebar };
    static constexpr int kTabCount = Destinations::kTabCount;
    static constexpr int kAreaCount = Destinations::kAreaCount;

    // `services` may be null in tests whose screens are all placeholders.
    HomeMenuScreen(AppServices* services, std::shared_ptr<HomeShellBackend> backend,
                   std::function<void()> onLoggedOut, QWidget* parent = nullptr);
    ~HomeMenuScreen() override;

    Mode mode() const { return m_mode; }
    int tabIndex() const { return m_tabIndex; }
    int areaIndex() const { return m_areaIndex; }
    bool mayManageProducts() const override { return m_mayManageProducts; }
    qint64 pendingChanges() const { return m_pendingChanges; }
    bool bannerWanted() const { return m_bannerWanted; }
    bool bannerDismissed() const { return m_bannerDismissed; }
    bool isBannerShown() const { return m_bannerWanted && !m_bannerDismissed; }

    ClosableBanner* banner() const { return m_banner; }
    NavigationStack* navigation() const { return m_stack; }
    BottomNavigationBar* bottomBar() const { return m_bottomBar; }
    NavigationRail* rail() const { return m_rail; }
    DesktopSidebar* sidebar() const { return m_sidebar; }
    WindowLayout* windowLayout() const { return m_windowLayout; }
    // The tab (phones, tablets) or area (desktop) shown now.
    QWidget* currentContent() const;
    // The screen of a destination shown in the shell, or nullptr when it has not
    // been shown yet.
    QWidget* screenIfCreated(ShellDestination destination) const;
    // How many screens the shell has built so far.
    int createdScreenCount() const { return static_cast<int>(m_screens.size()); }

    void setTabIndex(int index);
    void setAreaIndex(int index);

    // The home overview's actions: an area on desktop, a pushed page elsewhere.
    void navigate(ShellDestination destination) override;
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
    static Mode modeFor(QSize windowSize);
    void _rebuild(bool force);
    bool _isDesktop() const;
    void _showCurrent();
    QWidget* _screenFor(ShellDestination destination);
    void _updateBanner();
    ScreenContext _context(bool pushed);

    AppServices* m_services;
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

    WindowLayout* m_windowLayout = nullptr;
    NavigationStack* m_stack = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_chrome = nullptr;
    ClosableBanner* m_banner = nullptr;
    QStackedWidget* m_content = nullptr;  // every screen built so far, one shown
    std::map<ShellDestination, QWidget*> m_screens;
    BottomNavigationBar* m_bottomBar = nullptr;
    NavigationRail* m_rail = nullptr;
    DesktopSidebar* m_sidebar = nullptr;
};

}  // namespace zivora
