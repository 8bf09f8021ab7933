/*
 * The home shell is a navigation stack whose base body holds a frame (a sidebar, rail or bottom
 * bar, chosen from the window size) around a stale-sync banner and a stacked widget of destination
 * screens. Each screen is created the first time it is shown and kept in m_screens. Rebuilding the
 * frame for a new size therefore keeps every screen and its state. Desktop modes show the stored
 * area index and the other modes the stored tab index; both are kept, so switching layouts returns
 * to each mode's last choice. Two coroutines load the role, which can rebuild the sidebar, and the
 * pending-row count, which decides the banner.
 */
#include "app/home_menu_screen.h"

#include "app/app_backend.h"
#include "app/shell_navigation.h"
#include "app/stale_sync_rule.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/responsive.h"
#include "core/role_permissions.h"
#include "shared_ui/closable_banner.h"
#include "shared_ui/navigation_stack.h"
#include "shared_ui/theme.h"
#include "shared_ui/window_layout.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zivora {

namespace {

class ScreenBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        // Paints the theme background under the shell body.
        QPainter(this).fillRect(rect(), theme::rgb(theme::kBackground));
    }
};

}  // namespace

HomeMenuScreen::HomeMenuScreen(AppServices* services, std::shared_ptr<HomeShellBackend> backend,
                               std::function<void()> onLoggedOut, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_backend(std::move(backend)),
      m_onLoggedOut(std::move(onLoggedOut)) {
    setObjectName(QStringLiteral("homeMenuScreen"));
    m_windowLayout = new WindowLayout(this);
    // The m_built check lets the constructor's _rebuild(true) run first. Later size-class changes
    // rebuild only when the mode actually differs.
    connect(m_windowLayout, &WindowLayout::layoutClassChanged, this, [this] {
        if (m_built) _rebuild(false);
    });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_body = new ScreenBackground;
    m_body->setObjectName(QStringLiteral("shellBody"));
    auto* bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_stack = new NavigationStack(m_body, this);
    outer->addWidget(m_stack);

    // Created once and hidden. Each _rebuild moves it into the new frame's content column.
    m_banner = new ClosableBanner(QStringLiteral("cloud_off"), QString(),
                                  theme::rgb(theme::kInfoBackground),
                                  theme::rgb(theme::kInfoForeground), m_body);
    m_banner->hide();
    m_content = new QStackedWidget(m_body);
    m_content->setObjectName(QStringLiteral("shellContent"));
    // A dismissal lasts until a refresh that resets it, which only happens when the app becomes
    // active again.
    connect(m_banner, &ClosableBanner::closeRequested, this, [this] {
        m_bannerDismissed = true;
        _updateBanner();
        Q_EMIT stateChanged();
    });

    m_mode = modeFor(m_windowLayout->windowSize());
    _rebuild(true);
    m_built = true;

    // qGuiApp is null when no application object exists; application state is then never followed.
    if (qGuiApp) {
        m_appState = QGuiApplication::applicationState();
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                &HomeMenuScreen::onApplicationStateChanged);
    }
    (void)_loadPermission();
    (void)_refreshBannerState(false);
}

HomeMenuScreen::~HomeMenuScreen() {
    // Screens go first, while the services they were built on are still alive.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    // Disconnects from qGuiApp, which outlives this widget, so no state change reaches a screen
    // that is being destroyed.
    if (qGuiApp)
        disconnect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                   &HomeMenuScreen::onApplicationStateChanged);
}

HomeMenuScreen::Mode HomeMenuScreen::modeFor(QSize s) {
    const double w = s.width();
    // Responsive's width thresholds choose the two sidebar widths. Below them, useSideNavigation,
    // given the full size, picks the rail; otherwise the bottom bar is used.
    if (Responsive::isWideDesktop(w)) return Mode::wideSidebar;
    if (Responsive::isDesktop(w)) return Mode::narrowSidebar;
    if (Responsive::useSideNavigation(s)) return Mode::rail;
    return Mode::bottomBar;
}

ScreenContext HomeMenuScreen::_context(bool pushed) {
    ScreenContext c;
    c.services = m_services;
    c.navigator = this;
    c.shell = m_backend.get();
    c.pushed = pushed;
    c.onLoggedOut = m_onLoggedOut;
    return c;
}

bool HomeMenuScreen::_isDesktop() const {
    return m_mode == Mode::narrowSidebar || m_mode == Mode::wideSidebar;
}

QWidget* HomeMenuScreen::_screenFor(ShellDestination destination) {
    // Each destination is built once with pushed false and added to m_content; later calls return
    // the same widget.
    if (auto it = m_screens.find(destination); it != m_screens.end()) return it->second;
    QWidget* screen = Destinations::create(destination, _context(false));
    m_content->addWidget(screen);
    m_screens.emplace(destination, screen);
    return screen;
}

QWidget* HomeMenuScreen::screenIfCreated(ShellDestination destination) const {
    const auto it = m_screens.find(destination);
    return it == m_screens.end() ? nullptr : it->second;
}

void HomeMenuScreen::_showCurrent() {
    const DestinationInfo& d =
        _isDesktop() ? Destinations::ofArea(m_areaIndex) : Destinations::ofTab(m_tabIndex);
    m_content->setCurrentWidget(_screenFor(d.id));
}

void HomeMenuScreen::_rebuild(bool force) {
    const Mode mode = modeFor(m_windowLayout->windowSize());
    // Without force, the frame is rebuilt only when the mode changed or no frame exists yet.
    if (!force && mode == m_mode && m_chrome) return;
    m_mode = mode;
    const bool desktop = _isDesktop();

    // Keep the contents and the banner; only the frame around them is rebuilt.
    for (QWidget* w : {static_cast<QWidget*>(m_banner), static_cast<QWidget*>(m_content)}) {
        // Banner and content are moved back under m_body first; deleting the old frame would
        // otherwise delete them with it.
        w->hide();
        w->setParent(m_body);
    }
    delete m_chrome;
    // The navigation widget pointers are cleared because they die with the old frame; only the one
    // built for the new mode is set again.
    m_bottomBar = nullptr;
    m_rail = nullptr;
    m_sidebar = nullptr;
    m_chrome = new QWidget(m_body);
    m_chrome->setObjectName(QStringLiteral("shellChrome"));
    m_body->layout()->addWidget(m_chrome);

    auto* contentColumn = new QVBoxLayout;
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    contentColumn->addWidget(m_banner);
    contentColumn->addWidget(m_content, 1);
    // The current destination is chosen, and its screen created if needed, before the content is
    // shown again.
    _showCurrent();
    m_content->show();

    if (desktop) {
        auto* row = new QHBoxLayout(m_chrome);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // The sidebar takes m_mayManageProducts only when built, which is why _loadPermission
        // forces a rebuild when the value changes.
        m_sidebar = new DesktopSidebar(mode == Mode::wideSidebar, m_mayManageProducts, m_chrome);
        m_sidebar->setCurrentArea(m_areaIndex);
        connect(m_sidebar, &DesktopSidebar::areaSelected, this, &HomeMenuScreen::setAreaIndex);
        // On desktop, new sale selects its area (1); on the rail the same request pushes a page
        // instead.
        connect(m_sidebar, &DesktopSidebar::newSaleRequested, this,
                [this] { setAreaIndex(Destinations::info(ShellDestination::newSale).area); });
        row->addWidget(m_sidebar);
        row->addLayout(contentColumn, 1);
    } else if (mode == Mode::rail) {
        auto* row = new QHBoxLayout(m_chrome);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        m_rail = new NavigationRail(m_chrome);
        m_rail->setCurrentIndex(m_tabIndex);
        connect(m_rail, &NavigationRail::destinationSelected, this, &HomeMenuScreen::setTabIndex);
        connect(m_rail, &NavigationRail::newSaleRequested, this,
                [this] { (void)_open(ShellDestination::newSale); });
        row->addWidget(m_rail);
        auto* divider = new QFrame(m_chrome);
        divider->setFixedWidth(1);
        divider->setObjectName(QStringLiteral("railDivider"));
        row->addWidget(divider);
        row->addLayout(contentColumn, 1);
    } else {
        auto* column = new QVBoxLayout(m_chrome);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addLayout(contentColumn, 1);
        m_bottomBar = new BottomNavigationBar(m_chrome);
        m_bottomBar->setCurrentIndex(m_tabIndex);
        connect(m_bottomBar, &BottomNavigationBar::destinationSelected, this,
                &HomeMenuScreen::setTabIndex);
        column->addWidget(m_bottomBar);
    }
    // Applies the banner's visibility again, since the move into the new frame hid it.
    _updateBanner();
}

void HomeMenuScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // refresh may emit layoutClassChanged, which also calls _rebuild(false). Whichever call runs
    // second finds the mode unchanged and returns early.
    m_windowLayout->refresh();
    if (m_built) _rebuild(false);
}

QWidget* HomeMenuScreen::currentContent() const {
    return m_content->currentWidget();
}

void HomeMenuScreen::setTabIndex(int index) {
    // Out-of-range indices are ignored. A valid index is stored even on desktop, so it is used
    // when the layout switches to tabs.
    if (index < 0 || index >= kTabCount) return;
    m_tabIndex = index;
    if (!_isDesktop()) _showCurrent();
    if (m_bottomBar) m_bottomBar->setCurrentIndex(index);
    if (m_rail) m_rail->setCurrentIndex(index);
}

void HomeMenuScreen::setAreaIndex(int index) {
    if (index < 0 || index >= kAreaCount) return;
    m_areaIndex = index;
    if (_isDesktop()) _showCurrent();
    if (m_sidebar) m_sidebar->setCurrentArea(index);
}

void HomeMenuScreen::navigate(ShellDestination destination) {
    const int area = Destinations::info(destination).area;
    // Off desktop, every destination is pushed as a page, including ones that are also tabs.
    if (_isDesktop() && area >= 0) {
        setAreaIndex(area);
        return;
    }
    (void)_open(destination);
}

QCoro::Task<void> HomeMenuScreen::_open(ShellDestination destination) {
    QPointer<HomeMenuScreen> self(this);
    // Pushed pages are built fresh with pushed true and never stored in m_screens, so each open
    // gets a new page.
    QWidget* page = Destinations::create(destination, _context(true));
    co_await m_stack->pushAndWait(page, Destinations::title(destination));
    // The shell may have been deleted while the page was open; the QPointer catches that before
    // members are touched.
    if (!self) co_return;
    // Refreshes the pending count after the page, but keeps an earlier banner dismissal.
    co_await _refreshBannerState(false);
}

QCoro::Task<void> HomeMenuScreen::_loadPermission() {
    // The backend is copied into a local shared_ptr so it stays alive across the await even if the
    // shell is deleted.
    const auto backend = m_backend;
    QPointer<HomeMenuScreen> self(this);
    std::optional<QString> role;
    try {
        role = co_await backend->getRole();
    } catch (...) {
        // If the role cannot be read, role stays empty and is judged by canManageProductsRole like
        // any other value.
        qCWarning(lcApp).noquote() << "role unreadable:" << errorText(std::current_exception());
    }
    if (!self) co_return;
    const bool may = canManageProductsRole(role);
    // An unchanged permission causes no rebuild and no signals.
    if (may == m_mayManageProducts) co_return;
    m_mayManageProducts = may;
    // Only the sidebar shows visibility here, so the rail and bottom-bar modes skip the rebuild.
    if (m_sidebar) _rebuild(true);
    Q_EMIT mayManageProductsChanged(may);
    Q_EMIT stateChanged();
}

QCoro::Task<void> HomeMenuScreen::_refreshBannerState(bool resetDismissal) {
    const auto backend = m_backend;
    QPointer<HomeMenuScreen> self(this);
    qint64 pending = 0;
    try {
        pending = co_await backend->countPendingPushRows();
    } catch (...) {
        // An unreadable count shows no banner rather than a wrong one.
        qCWarning(lcApp).noquote()
            << "pending rows uncountable:" << errorText(std::current_exception());
        // A failed count is treated as zero pending rows.
        pending = 0;
    }
    if (!self) co_return;
    // StaleSyncRule decides from the pending count, the last sync time and the current time in
    // microseconds.
    const bool wanted =
        StaleSyncRule::bannerWanted(pending, backend->lastSyncAt(), Clock::instance().nowMicros());
    m_pendingChanges = pending;
    m_bannerWanted = wanted;
    // Only a return to the foreground clears a dismissal; refreshes after a pushed page closes
    // keep the banner hidden if it was dismissed.
    if (resetDismissal) m_bannerDismissed = false;
    _updateBanner();
    Q_EMIT stateChanged();
}

void HomeMenuScreen::_updateBanner() {
    m_banner->setMessage(StaleSyncRule::bannerText(m_pendingChanges));
    m_banner->setVisible(isBannerShown());
}

void HomeMenuScreen::onApplicationStateChanged(Qt::ApplicationState state) {
    // Only a change into the active state from another state counts; a repeated active notice does
    // nothing.
    const bool returned = state == Qt::ApplicationActive && m_appState != Qt::ApplicationActive;
    m_appState = state;
    if (returned) (void)_refreshBannerState(true);
}

}  // namespace zivora
