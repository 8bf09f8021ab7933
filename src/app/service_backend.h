/*
 * Declares the account and sync backend behind the application's screens. It keeps a reference to
 * the services and owns none of them, so they must outlive it.
 */
#pragma once

#include "app/app_backend.h"

namespace zivora {

class AppServices;

// The screens' backend on the real account and synchronisation services.
class ServiceBackend : public AppBackend {
public:
    explicit ServiceBackend(AppServices& services);  // not owned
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
    // Bound once in the constructor and never changed.
    AppServices& m_services;
};

}  // namespace zivora
