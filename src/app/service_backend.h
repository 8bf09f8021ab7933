#pragma once

#include "app/app_backend.h"

#include <memory>

namespace zivora {

class AuthService;
class SyncService;

// The screens' backend on the real account and synchronisation services.
class ServiceBackend : public AppBackend {
public:
    ServiceBackend();  // services on the configured web service
    ServiceBackend(std::unique_ptr<AuthService> auth, std::unique_ptr<SyncService> sync);
    ~ServiceBackend() override;

    QCoro::Task<GateAccessState> getLocalCompanyAccessState() override;
    QCoro::Task<bool> isLoggedIn() override;
    QCoro::Task<void> ensureLocalDbCompanyMarker() override;
    QCoro::Task<std::optional<GateAccessState>> refreshCompanyAccessStateFromServer() override;
    QCoro::Task<void> syncPendingData() override;
    std::optional<QString> lastSyncAt() override;
    QCoro::Task<std::optional<QString>> getRole() override;
    QCoro::Task<qint64> countPendingPushRows() override;
    QCoro::Task<void> logout() override;
    QCoro::Task<void> login(QString identifier, QString password) override;

private:
    std::unique_ptr<AuthService> m_auth;
    std::unique_ptr<SyncService> m_sync;
};

}  // namespace zivora
