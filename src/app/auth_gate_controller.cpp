/*
 * Decides which gate screen applies by keeping one AuthGateState and replacing it through
 * setState, which emits changed on every write. start runs the start-up decision in _load, starts
 * the periodic timer and watches for the application coming back to the foreground. Both the timer
 * and the foreground return launch _refreshAccessGuardFromServer, which does nothing unless login
 * is known to be yes. Each coroutine holds its own copy of the backend pointer and checks a
 * QPointer after its awaits, so it writes no state once the controller is gone.
 */
#include "app/auth_gate_controller.h"

#include "core/errors.h"
#include "core/logging.h"

#include "app/time_limit.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace zivora {

AuthGateController::AuthGateController(std::shared_ptr<AppBackend> backend, QObject* parent)
    : QObject(parent), m_backend(std::move(backend)), m_timer(new QTimer(this)) {
    m_timer->setInterval(kRefreshInterval);
    // The timer is only set up here and starts in start(). Each timeout launches a refresh that is
    // not awaited.
    connect(m_timer, &QTimer::timeout, this, [this] { (void)_refreshAccessGuardFromServer(); });
}

AuthGateController::~AuthGateController() {
    stop();
}

void AuthGateController::setRefreshInterval(std::chrono::milliseconds interval) {
    m_timer->setInterval(interval);
}

bool AuthGateController::isRefreshTimerActive() const {
    return m_timer->isActive();
}

void AuthGateController::start() {
    // The flag keeps repeated starts from connecting twice. qGuiApp is null when the application
    // is not a QGuiApplication. The current state is stored first so that the first notice is
    // compared against it.
    if (!m_listening && qGuiApp) {
        m_appState = QGuiApplication::applicationState();
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                &AuthGateController::onApplicationStateChanged);
        m_listening = true;
    }
    (void)_load();
    m_timer->start();
}

void AuthGateController::stop() {
    m_timer->stop();
    // Disconnects only what start connected. The flag is cleared whether or not anything was
    // connected.
    if (m_listening && qGuiApp)
        disconnect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                   &AuthGateController::onApplicationStateChanged);
    m_listening = false;
}

void AuthGateController::setState(const AuthGateState& s) {
    m_state = s;
    // Emits even when the new state equals the old, so every caller's write reaches the gate.
    Q_EMIT changed();
}

void AuthGateController::onApplicationStateChanged(Qt::ApplicationState state) {
    // Only a move into the active state triggers a refresh: inactive to active does, active to
    // active or active to hidden do not.
    const bool returned = state == Qt::ApplicationActive && m_appState != Qt::ApplicationActive;
    m_appState = state;
    if (returned) (void)_refreshAccessGuardFromServer();
}

QCoro::Task<void> AuthGateController::_load() {
    // The backend stays alive with this frame even if the gate goes away meanwhile.
    const std::shared_ptr<AppBackend> backend = m_backend;
    QPointer<AuthGateController> self(this);
    try {
        // The local state is read first. It is used when the user is logged out or the server
        // gives no answer.
        const GateAccessState local = co_await backend->getLocalCompanyAccessState();
        const bool loggedIn = co_await backend->isLoggedIn();
        std::optional<GateAccessState> fromServer;
        if (loggedIn) {
            co_await backend->ensureLocalDbCompanyMarker();
            // The server is asked under m_timeLimit (12000 ms unless changed). When no value comes
            // back, fromServer stays empty and the local state stands.
            auto answer = co_await withTimeLimit(backend->refreshCompanyAccessStateFromServer(),
                                                 m_timeLimit, backend);
            if (answer.has_value()) fromServer = std::move(*answer);
        }
        if (!self) co_return;
        AuthGateState s = m_state;
        s.loggedIn = loggedIn ? LoginKnown::yes : LoginKnown::no;
        // Logged in with an answer takes the server state. Logged in without one, or logged out,
        // takes the local state.
        s.copyAccess(loggedIn && fromServer ? *fromServer : local);
        setState(s);
        if (!loggedIn || m_state.companyBlocked) {
            Q_EMIT loadFinished();
            co_return;
        }
        const auto lastSync = backend->lastSyncAt();
        // A non-empty lastSyncAt means an earlier synchronisation happened. A missing or empty
        // value sends the gate to the first synchronisation.
        if (lastSync.has_value() && !lastSync->isEmpty()) {
            Q_EMIT loadFinished();
            co_return;
        }
        s = m_state;
        s.firstSync = true;
        setState(s);
    } catch (...) {
        qCWarning(lcApp).noquote() << "start-up check failed, back to login:" << errorText(std::current_exception());
        if (self) {
            AuthGateState s = m_state;
            s.resetToLogin();
            setState(s);
            Q_EMIT loadFinished();
        }
        co_return;
    }
    try {
        co_await backend->syncPendingData();
    } catch (...) {
        // The first synchronisation is tried again at the next start or login.
        qCWarning(lcApp).noquote() << "first synchronisation failed:" << errorText(std::current_exception());
    }
    // A failed synchronisation still clears firstSync, so the gate leaves that screen either way.
    if (!self) co_return;
    AuthGateState s = m_state;
    s.firstSync = false;
    setState(s);
    Q_EMIT loadFinished();
}

QCoro::Task<void> AuthGateController::_onLoggedIn() {
    const std::shared_ptr<AppBackend> backend = m_backend;
    QPointer<AuthGateController> self(this);
    AuthGateState s = m_state;
    s.loggedIn = LoginKnown::yes;
    // Login is marked yes before the refresh below, which returns at once unless login is yes.
    setState(s);
    try {
        co_await backend->ensureLocalDbCompanyMarker();
    } catch (...) {
        // The marker is written again at the next access check.
        qCWarning(lcApp).noquote() << "company marker not written:" << errorText(std::current_exception());
    }
    if (!self) co_return;
    // Unlike _load, this refresh runs without a time limit.
    co_await _refreshAccessGuardFromServer();
    if (!self || m_state.companyBlocked) co_return;
    const auto lastSync = backend->lastSyncAt();
    if (lastSync.has_value() && !lastSync->isEmpty()) co_return;
    s = m_state;
    s.firstSync = true;
    setState(s);
    try {
        co_await backend->syncPendingData();
    } catch (...) {
        qCWarning(lcApp).noquote() << "first synchronisation after login failed:" << errorText(std::current_exception());
    }
    if (!self) co_return;
    s = m_state;
    s.firstSync = false;
    setState(s);
}

// Only the login flag changes: the access fields and firstSync keep their values.
void AuthGateController::_onLoggedOut() {
    AuthGateState s = m_state;
    s.loggedIn = LoginKnown::no;
    setState(s);
}

QCoro::Task<void> AuthGateController::_refreshAccessGuardFromServer() {
    // Covers both no and not yet known: without a confirmed login, nothing is asked.
    if (m_state.loggedIn != LoginKnown::yes) co_return;
    const std::shared_ptr<AppBackend> backend = m_backend;
    QPointer<AuthGateController> self(this);
    std::optional<GateAccessState> answer;
    try {
        answer = co_await backend->refreshCompanyAccessStateFromServer();
    } catch (...) {
        // Counts as no answer: nothing changes.
        qCWarning(lcApp).noquote() << "access state not refreshed:" << errorText(std::current_exception());
    }
    // A thrown error and an empty answer both leave the state as it was, with no changed signal.
    if (!self || !answer) co_return;
    AuthGateState s = m_state;
    s.copyAccess(*answer);
    setState(s);
}

}  // namespace zivora
