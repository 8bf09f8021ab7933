#pragma once

#include "app/app_backend.h"

namespace zivora {
class AppServices;
}

namespace zivora::tour {

// The demo shop's services (offline, in the tour's temporary folder).
AppServices& services();

// Services for the tour: answers from the seeded preferences and database,
// never from the network.
class TourBackend : public AppBackend {
public:
    GateAccessState access;
    bool loginSucceeds = false;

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
};

// Fills the database and the preferences of the current application folder with
// a small shop: a few products and sales, some not yet synchronised.
void seedDemoData();

}  // namespace zivora::tour
