#include "app/service_backend.h"

#include "data/preferences/preferences.h"
#include "services/auth_service.h"
#include "services/sync_service.h"

namespace zivora {

namespace {
GateAccessState toGate(const CompanyAccessState& s) {
    return {s.isBlocked, s.reason};
}
}  // namespace

ServiceBackend::ServiceBackend()
    : ServiceBackend(std::make_unique<AuthService>(), std::make_unique<SyncService>()) {}

ServiceBackend::ServiceBackend(std::unique_ptr<AuthService> auth, std::unique_ptr<SyncService> sync)
    : m_auth(std::move(auth)), m_sync(std::move(sync)) {}

ServiceBackend::~ServiceBackend() = default;

QCoro::Task<GateAccessState> ServiceBackend::getLocalCompanyAccessState() {
    co_return toGate(m_auth->getLocalCompanyAccessState());
}

QCoro::Task<bool> ServiceBackend::isLoggedIn() {
    co_return m_auth->isLoggedIn();
}

QCoro::Task<void> ServiceBackend::ensureLocalDbCompanyMarker() {
    m_auth->ensureLocalDbCompanyMarker();
    co_return;
}

QCoro::Task<std::optional<GateAccessState>> ServiceBackend::refreshCompanyAccessStateFromServer() {
    const auto state = co_await m_auth->refreshCompanyAccessStateFromServer();
    if (!state) co_return std::nullopt;
    co_return toGate(*state);
}

QCoro::Task<void> ServiceBackend::syncPendingData() {
    co_await m_sync->syncPendingData(false);
}

std::optional<QString> ServiceBackend::lastSyncAt() {
    return prefs::lastSyncAt();
}

QCoro::Task<std::optional<QString>> ServiceBackend::getRole() {
    co_return m_auth->getRole();
}

QCoro::Task<qint64> ServiceBackend::countPendingPushRows() {
    co_return m_sync->countPendingPushRows();
}

QCoro::Task<void> ServiceBackend::logout() {
    co_await m_auth->logout();
}

QCoro::Task<void> ServiceBackend::login(QString identifier, QString password) {
    co_await m_auth->login(std::move(identifier), std::move(password));
}

}  // namespace zivora
