#include "app/settings_placeholder_page.h"

#include "app/app_backend.h"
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

SettingsPlaceholderPage::SettingsPlaceholderPage(std::shared_ptr<HomeShellBackend> backend,
                                                 std::function<void()> onLoggedOut, QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend)), m_onLoggedOut(std::move(onLoggedOut)) {
    setObjectName(QStringLiteral("settingsPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch(2);
    column->addWidget(Icons::label(QStringLiteral("settings"), 56,
                                   theme::withAlpha(theme::kNavBackground, 0.35), this),
                      0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto* title = new QLabel(QStringLiteral("Paramètres"), this);
    title->setObjectName(QStringLiteral("placeholderTitle"));
    title->setFont(Fonts::text(22, 700));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: #111827; background: transparent;"));
    column->addWidget(title);
    column->addSpacing(20);
    m_logout = new QPushButton(QStringLiteral("Se deconnecter"), this);
    m_logout->setObjectName(QStringLiteral("logoutButton"));
    m_logout->setIcon(Icons::icon(QStringLiteral("logout"), Qt::white, 20));
    m_logout->setIconSize(QSize(20, 20));
    m_logout->setToolTip(QStringLiteral("Se deconnecter"));
    m_logout->setCursor(Qt::PointingHandCursor);
    connect(m_logout, &QPushButton::clicked, this, [this] { (void)logout(); });
    column->addWidget(m_logout, 0, Qt::AlignHCenter);
    column->addStretch(3);
}

QCoro::Task<void> SettingsPlaceholderPage::logout() {
    if (m_busy) co_return;
    m_busy = true;
    m_logout->setEnabled(false);
    const auto backend = m_backend;
    QPointer<SettingsPlaceholderPage> self(this);
    try {
        co_await backend->logout();
    } catch (...) {
        // The logout clears the local login whatever the network says.
    }
    if (!self) co_return;
    m_busy = false;
    m_logout->setEnabled(true);
    const auto onLoggedOut = m_onLoggedOut;
    if (NavigationStack* stack = NavigationStack::of(this)) stack->popAll();
    if (onLoggedOut) onLoggedOut();
}

void SettingsPlaceholderPage::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), theme::rgb(theme::kBackground));
}

}  // namespace zivora
