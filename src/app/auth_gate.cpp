#include "app/auth_gate.h"

#include "app/app_services.h"
#include "app/auth_bootstrapping_screen.h"
#include "app/company_blocked_screen.h"
#include "app/home_menu_screen.h"
#include "app/initial_data_sync_screen.h"
#include "data/database/app_database.h"
#include "modules/auth/login_screen.h"
#include "shared_ui/fonts.h"

#include <QEvent>
#include <QFile>
#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace zivora {

namespace {
// After this long, the opening screen says why it takes time.
constexpr int kLongOpeningMs = 1500;

// A plain function: its frame keeps its own copy of the pointer.
QCoro::Task<void> refreshVia(QPointer<AuthGateController> controller) {
    if (controller) co_await controller->_refreshAccessGuardFromServer();
}
}  // namespace

AuthGate::AuthGate(std::shared_ptr<AppBackend> backend, AppServices* services, QWidget* parent)
    : QWidget(parent),
      m_controller(new AuthGateController(std::move(backend), this)),
      m_services(services) {
    setObjectName(QStringLiteral("authGate"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_current = _createScreen(GateScreen::opening);
    m_current->installEventFilter(this);
    layout->addWidget(m_current);
    connect(m_controller, &AuthGateController::changed, this, &AuthGate::_render);
}

AuthGate::~AuthGate() {
    m_controller->stop();
}

void AuthGate::start() {
    if (m_started) return;
    m_started = true;
    // Every screen after this one may use any face or icon.
    Fonts::ensureLoaded();
    // A file left by an older build gets its indexes and bookkeeping once, which
    // takes minutes for years of sales: done on a worker while the opening screen
    // keeps turning, before anything here reads the file.
    if (m_services && !m_services->database().isOpen()) {
        const QString path = m_services->database().getDatabaseFilePath();
        if (QFile::exists(path)) {
            auto* watcher = new QFutureWatcher<void>(this);
            connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
                watcher->deleteLater();
                m_controller->start();
            });
            watcher->setFuture(QtConcurrent::run([path] { AppDatabase::prepareFile(path); }));
            QPointer<QFutureWatcher<void>> running(watcher);
            QTimer::singleShot(kLongOpeningMs, this, [this, running] {
                if (!running || running->isFinished()) return;
                if (auto* opening = qobject_cast<AuthBootstrappingScreen*>(m_current))
                    opening->showLongPreparation();
            });
            return;
        }
    }
    m_controller->start();
}

void AuthGate::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Should the opening screen never be painted (a minimised window), the gate
    // starts anyway a moment later.
    if (!m_started) QTimer::singleShot(250, this, &AuthGate::start);
}

bool AuthGate::eventFilter(QObject* watched, QEvent* event) {
    // Its first paint on screen (a grab of a hidden window does not count): start on
    // the next turn, once that frame has gone out.
    if (event->type() == QEvent::Paint && watched == m_current && !m_started && !m_startQueued &&
        isVisible()) {
        m_startQueued = true;
        QTimer::singleShot(0, this, &AuthGate::start);
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* AuthGate::_createScreen(GateScreen screen) {
    const auto& state = m_controller->state();
    QPointer<AuthGateController> controller(m_controller);
    switch (screen) {
        case GateScreen::opening:
            return new AuthBootstrappingScreen;
        case GateScreen::login:
            return new LoginScreen(m_controller->backend(), [controller] {
                if (controller) (void)controller->_onLoggedIn();
            });
        case GateScreen::firstSync:
            return new InitialDataSyncScreen;
        case GateScreen::blocked:
            return new CompanyBlockedScreen(state.blockReason,
                                            [controller] { return refreshVia(controller); });
        case GateScreen::home:
            return new HomeMenuScreen(m_services, m_controller->backend(), [controller] {
                if (controller) controller->_onLoggedOut();
            });
    }
    return new QWidget;
}

void AuthGate::_render() {
    const GateScreen screen = m_controller->screen();
    if (screen == m_shown && m_current) {
        if (auto* blocked = qobject_cast<CompanyBlockedScreen*>(m_current))
            blocked->setReason(m_controller->state().blockReason);
        return;
    }
    m_shown = screen;
    QWidget* next = _createScreen(screen);
    if (QWidget* old = m_current) {
        // Later: the old screen may be the one whose action brought us here.
        old->hide();
        layout()->removeWidget(old);
        old->deleteLater();
    }
    m_current = next;
    layout()->addWidget(next);
    next->show();
}

}  // namespace zivora
