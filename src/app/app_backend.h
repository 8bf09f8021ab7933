#pragma once

#include "modules/auth/login_backend.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace zivora {

// The company's access as the gate uses it.
struct GateAccessState {
    bool isBlocked = false;
    std::optional<QString> reason;
};

// What the home shell needs from the account and synchronisation services.
class HomeShellBackend {
public:
    virtual ~HomeShellBackend() = default;
    virtual QCoro::Task<std::optional<QString>> getRole() = 0;
    virtual QCoro::Task<qint64> countPendingPushRows() = 0;
    virtual std::optional<QString> lastSyncAt() = 0;  // preference "last_sync_at"
    virtual QCoro::Task<void> logout() = 0;
};

// Everything the access gate and the screens it shows ask of the services. The
// application gives it the real AuthService and SyncService; tests give fakes.
class AppBackend : public LoginBackend, public HomeShellBackend {
public:
    virtual QCoro::Task<GateAccessState> getLocalCompanyAccessState() = 0;
    virtual QCoro::Task<bool> isLoggedIn() = 0;
    virtual QCoro::Task<void> ensureLocalDbCompanyMarker() = 0;
    // Nothing when the service could not tell; never throws.
    virtual QCoro::Task<std::optional<GateAccessState>> refreshCompanyAccessStateFromServer() = 0;
    // Push and pull; may throw.
    virtual QCoro::Task<void> syncPendingData() = 0;
};

}  // namespace zivora
