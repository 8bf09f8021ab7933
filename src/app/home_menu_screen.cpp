#include "app/home_menu_screen.h"

#include "app/app_backend.h"
#include "app/shell_navigation.h"
#include "app/stale_sync_rule.h"
#include "core/clock.h"
#include "core/responsive.h"
#include "shared_ui/closable_banner.h"
#include "shared_ui/navigation_stack.h"
#include "shared_ui/theme.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zivora {

namespace {

// Area index -> what it shows (desktop).
ShellDestination areaDestination(int area) {
    static const ShellDestination areas[HomeMenuScreen::kAreaCount] = {
        ShellDestination::homeOverview,  ShellDestination::newSale,
        ShellDestination::salesHistory,  ShellDestination::productList,
        ShellDestination::clients,       ShellDestination::clientDebts,
        ShellDestination::suppliers,     ShellDestination::supplierPurchase,
        ShellDestination::supplierDebts, ShellDestination::salesReport,
        ShellDestination::analytics,     ShellDestination::settings,
    };
    return areas[std::clamp(area, 0, HomeMenuScreen::kAreaCount - 1)];
}

ShellDestination tabDestination(int tab) {
    switch (tab) {
        case 1:
            return ShellDestination::analytics;
        case 2:
            return ShellDestination::shortcuts;
        default:
            return ShellDestination::homeOverview;
    }
}

// The area showing a destination on desktop, or -1 when it is pushed as a page.
int areaOf(ShellDestination d) {
    for (int i = 0; i < HomeMenuScreen::kAreaCount; ++i)
        if (areaDestination(i) == d) return i;
    return -1;
}

class ScreenBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), theme::rgb(theme::kBackground));
    }
};

}  // namespace

HomeMenuScreen::HomeMenuScreen(std::shared_ptr<HomeShellBackend> backend,
                               std::function<void()> onLoggedOut, QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend)), m_onLoggedOut(std::move(onLoggedOut)) {
    setObjectName(QStringLiteral("homeMenuScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_body = new ScreenBackground;
    m_body->setObjectName(QStringLiteral("shellBody"));
    auto* bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_stack = new NavigationStack(m_body, this);
    outer->addWidget(m_stack);

    m_banner = new ClosableBanner(QStringLiteral("cloud_off"), QString(),
                                  theme::rgb(theme::kInfoBackground),
                                  theme::rgb(theme::kInfoForeground), m_body);
    m_banner->hide();
    connect(m_banner, &ClosableBanner::closeRequested, this, [this] {
        m_bannerDismissed = true;
        _updateBanner();
        Q_EMIT stateChanged();
    });

    m_mode = modeFor(size());
    _rebuild(true);
    m_built = true;

    if (qGuiApp) {
        m_appState = QGuiApplication::applicationState();
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                &HomeMenuScreen::onApplicationStateChanged);
    }
    (void)_loadPermission();
    (void)_refreshBannerState(false);
}

HomeMenuScreen::~HomeMenuScreen() {
    if (qGuiApp)
        disconnect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                   &HomeMenuScreen::onApplicationStateChanged);
}

HomeMenuScreen::Mode HomeMenuScreen::modeFor(QSize s) const {
    const double w = s.width();
    if (Responsive::isWideDesktop(w)) return Mode::wideSidebar;
    if (Responsive::isDesktop(w)) return Mode::narrowSidebar;
    if (Responsive::useSideNavigation(s)) return Mode::rail;
    return Mode::bottomBar;
}

ShellPageContext HomeMenuScreen::_context(bool pushed) const {
    ShellPageContext c;
    c.shell = const_cast<HomeMenuScreen*>(this);
    c.backend = m_backend;
    c.pushed = pushed;
    c.mayManageProducts = m_mayManageProducts;
    c.onLoggedOut = m_onLoggedOut;
    return c;
}

void HomeMenuScreen::_ensureTabs() {
    if (m_tabs) return;
    m_tabs = new QStackedWidget(m_body);
    m_tabs->setObjectName(QStringLiteral("shellTabs"));
    for (int i = 0; i < kTabCount; ++i)
        m_tabs->addWidget(ShellPages::create(tabDestination(i), _context(false)));
    m_tabs->setCurrentIndex(m_tabIndex);
}

void HomeMenuScreen::_ensureAreas() {
    if (m_areas) return;
    m_areas = new QStackedWidget(m_body);
    m_areas->setObjectName(QStringLiteral("shellAreas"));
    for (int i = 0; i < kAreaCount; ++i)
        m_areas->addWidget(ShellPages::create(areaDestination(i), _context(false)));
    m_areas->setCurrentIndex(m_areaIndex);
}

void HomeMenuScreen::_rebuild(bool force) {
    const Mode mode = modeFor(size());
    if (!force && mode == m_mode && m_chrome) return;
    m_mode = mode;
    const bool desktop = mode == Mode::narrowSidebar || mode == Mode::wideSidebar;
    if (desktop)
        _ensureAreas();
    else
        _ensureTabs();

    // Keep the contents and the banner; only the frame around them is rebuilt.
    for (QWidget* w : {static_cast<QWidget*>(m_banner), static_cast<QWidget*>(m_tabs),
                       static_cast<QWidget*>(m_areas)}) {
        if (!w) continue;
        w->hide();
        w->setParent(m_body);
    }
    delete m_chrome;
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
    QStackedWidget* content = desktop ? m_areas : m_tabs;
    contentColumn->addWidget(content, 1);
    content->show();

    if (desktop) {
        auto* row = new QHBoxLayout(m_chrome);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        m_sidebar = new DesktopSidebar(mode == Mode::wideSidebar, m_mayManageProducts, m_chrome);
        m_sidebar->setCurrentArea(m_areaIndex);
        connect(m_sidebar, &DesktopSidebar::areaSelected, this, &HomeMenuScreen::setAreaIndex);
        connect(m_sidebar, &DesktopSidebar::newSaleRequested, this, [this] { setAreaIndex(1); });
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
        divider->setStyleSheet(QStringLiteral("background: #E5E7EB; border: none;"));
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
    _updateBanner();
}

void HomeMenuScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_built) _rebuild(false);
}

QWidget* HomeMenuScreen::currentContent() const {
    const bool desktop = m_mode == Mode::narrowSidebar || m_mode == Mode::wideSidebar;
    QStackedWidget* s = desktop ? m_areas : m_tabs;
    return s ? s->currentWidget() : nullptr;
}

QWidget* HomeMenuScreen::areaWidget(int area) const {
    return m_areas ? m_areas->widget(area) : nullptr;
}

QWidget* HomeMenuScreen::tabWidget(int tab) const {
    return m_tabs ? m_tabs->widget(tab) : nullptr;
}

void HomeMenuScreen::setTabIndex(int index) {
    if (index < 0 || index >= kTabCount) return;
    m_tabIndex = index;
    if (m_tabs) m_tabs->setCurrentIndex(index);
    if (m_bottomBar) m_bottomBar->setCurrentIndex(index);
    if (m_rail) m_rail->setCurrentIndex(index);
}

void HomeMenuScreen::setAreaIndex(int index) {
    if (index < 0 || index >= kAreaCount) return;
    m_areaIndex = index;
    if (m_areas) m_areas->setCurrentIndex(index);
    if (m_sidebar) m_sidebar->setCurrentArea(index);
}

void HomeMenuScreen::navigate(ShellDestination destination) {
    const bool desktop = m_mode == Mode::narrowSidebar || m_mode == Mode::wideSidebar;
    const int area = areaOf(destination);
    if (desktop && area >= 0) {
        setAreaIndex(area);
        return;
    }
    (void)_open(destination);
}

QCoro::Task<void> HomeMenuScreen::_open(ShellDestination destination) {
    QPointer<HomeMenuScreen> self(this);
    QWidget* page = ShellPages::create(destination, _context(true));
    co_await m_stack->pushAndWait(page, ShellPages::title(destination));
    if (!self) co_return;
    co_await _refreshBannerState(false);
}

QCoro::Task<void> HomeMenuScreen::_loadPermission() {
    const auto backend = m_backend;
    QPointer<HomeMenuScreen> self(this);
    std::optional<QString> role;
    try {
        role = co_await backend->getRole();
    } catch (...) {
    }
    if (!self) co_return;
    const QString r = role.value_or(QString()).trimmed().toLower();
    const bool may = r == QLatin1String("admin") || r == QLatin1String("super_admin");
    if (may == m_mayManageProducts) co_return;
    m_mayManageProducts = may;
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
        pending = 0;
    }
    if (!self) co_return;
    const bool wanted =
        StaleSyncRule::bannerWanted(pending, backend->lastSyncAt(), Clock::instance().nowMicros());
    m_pendingChanges = pending;
    m_bannerWanted = wanted;
    if (resetDismissal) m_bannerDismissed = false;
    _updateBanner();
    Q_EMIT stateChanged();
}

void HomeMenuScreen::_updateBanner() {
    m_banner->setMessage(StaleSyncRule::bannerText(m_pendingChanges));
    m_banner->setVisible(isBannerShown());
}

void HomeMenuScreen::onApplicationStateChanged(Qt::ApplicationState state) {
    const bool returned = state == Qt::ApplicationActive && m_appState != Qt::ApplicationActive;
    m_appState = state;
    if (returned) (void)_refreshBannerState(true);
}

}  // namespace zivora
