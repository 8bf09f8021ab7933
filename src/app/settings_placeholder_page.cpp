/*
 * Builds a centred settings page with an icon, a title and a logout button, and runs the logout as
 * a coroutine. A click starts logout(), which refuses to overlap itself through m_busy and holds a
 * busy scope on the button while runScreenAction awaits the backend. Then, if the page still
 * exists, it empties the surrounding navigation stack and calls the stored callback.
 */
#include "app/settings_placeholder_page.h"

#include "app/app_backend.h"
#include "shared_ui/async_action.h"
#include "shared_ui/fonts.h"
#include "shared_ui/icons.h"
#include "shared_ui/navigation_stack.h"
#include "shared_ui/theme.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zivora {

SettingsPlaceholderPage::SettingsPlaceholderPage(HomeShellBackend* backend,
                                                 std::function<void()> onLoggedOut, QWidget* parent)
    : QWidget(parent), m_backend(backend), m_onLoggedOut(std::move(onLoggedOut)) {
    setObjectName(QStringLiteral("settingsPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    // Stretch factors 2 above and 3 below put the block a little above the vertical centre: of 100
    // spare pixels, 40 go above and 60 below.
    column->addStretch(2);
    column->addWidget(Icons::label(QStringLiteral("settings"), 56,
                                   theme::withAlpha(theme::kNavBackground, 0.35), this),
                      0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto* title = new QLabel(QStringLiteral("Paramètres"), this);
    title->setObjectName(QStringLiteral("placeholderTitle"));
    title->setFont(Fonts::text(22, 700));
    title->setAlignment(Qt::AlignCenter);
    title->setProperty("tone", QStringLiteral("title"));
    column->addWidget(title);
    column->addSpacing(20);
    m_logout = new QPushButton(QStringLiteral("Se deconnecter"), this);
    m_logout->setObjectName(QStringLiteral("logoutButton"));
    m_logout->setIcon(Icons::icon(QStringLiteral("logout"), Qt::white, 20));
    m_logout->setIconSize(QSize(20, 20));
    m_logout->setToolTip(QStringLiteral("Se deconnecter"));
    m_logout->setCursor(Qt::PointingHandCursor);
    // The task is not awaited here, and m_busy is what stops a second click from starting a second
    // logout.
    connect(m_logout, &QPushButton::clicked, this, [this] { (void)logout(); });
    column->addWidget(m_logout, 0, Qt::AlignHCenter);
    column->addStretch(3);
}

QCoro::Task<void> SettingsPlaceholderPage::logout() {
    // A call made while another logout is running returns at once and does nothing.
    if (m_busy) co_return;
    // The page can be deleted while the backend call is suspended, and this pointer then becomes
    // null.
    QPointer<SettingsPlaceholderPage> self(this);
    {
        // The scope ends at the closing brace, before the navigation steps below.
        BusyScope busy(this, m_busy, m_logout);
        // Copied into a local so the lambda captures the pointer itself rather than this.
        HomeShellBackend* backend = m_backend;
        // The service forgets the login whatever the network says; a failure here
        // is only reported, the user is logged out all the same.
        co_await runScreenAction(this, QStringLiteral("Erreur: "),
                                 [backend]() -> QCoro::Task<void> { co_await backend->logout(); });
    }
    // Stop here if the page was destroyed during the await, since every step below reads the page.
    if (!self) co_return;
    // Copied before the stack is emptied, so the call below does not read a member of a page that
    // popAll may have removed.
    const auto onLoggedOut = m_onLoggedOut;
    // Without a navigation stack above the page, only the callback runs.
    if (NavigationStack* stack = NavigationStack::of(this)) stack->popAll();
    if (onLoggedOut) onLoggedOut();
}

void SettingsPlaceholderPage::paintEvent(QPaintEvent*) {
    // Fills the whole page with the theme background on each paint.
    QPainter(this).fillRect(rect(), theme::rgb(theme::kBackground));
}

}  // namespace zivora
