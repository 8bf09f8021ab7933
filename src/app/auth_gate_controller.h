#pragma once

#include "app/app_backend.h"
#include "app/auth_gate_state.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class QTimer;

namespace zivora {

// The access gate's decisions, without widgets: start-up, login, logout, refresh
// of the access state (timer, foreground, retry). Each change emits changed().
// Work that outlives the controller checks that it still exists before it writes.
class AuthGateController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRefreshTimeLimit{12000};
    static constexpr std::chrono::milliseconds kRefreshInterval{45000};

    explicit AuthGateController(std::shared_ptr<AppBackend> backend, QObject* parent = nullptr);
    ~AuthGateController() override;

    // Seams for tests: shorter limit and period.
    void setRefreshTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }
    void setRefreshInterval(std::chrono::milliseconds interval);

    // Listens to foreground notices, starts the start-up decision (not awaited)
    // and the periodic refresh.
    void start();
    // Stops the timer and the foreground notices.
    void stop();

    const AuthGateState& state() const { return m_state; }
    GateScreen screen() const { return m_state.screen(); }
    const std::shared_ptr<AppBackend>& backend() const { return m_backend; }
    bool isRefreshTimerActive() const;

    QCoro::Task<void> _load();
    QCoro::Task<void> _onLoggedIn();
    void _onLoggedOut();
    QCoro::Task<void> _refreshAccessGuardFromServer();
    void onApplicationStateChanged(Qt::ApplicationState state);

Q_SIGNALS:
    void changed();
    // The start-up decision has finished (for tests and tools).
    void loadFinished();

private:
    void setState(const AuthGateState& s);

    std::shared_ptr<AppBackend> m_backend;
    AuthGateState m_state;
    QTimer* m_timer;
    std::chrono::milliseconds m_timeLimit = kRefreshTimeLimit;
    Qt::ApplicationState m_appState = Qt::ApplicationActive;
    bool m_listening = false;
};

}  // namespace zivora
