/*
 * Implements the application backend on the account, sync and preference services. Most methods
 * wrap a synchronous service call in a coroutine that finishes at once. Company access states are
 * converted into the gate's type. Counting unsynced rows runs on the read worker.
 */
#include "app/service_backend.h"

#include "app/app_services.h"
#include "data/database/app_database.h"
#include "data/preferences/preferences.h"
#include "services/auth_service.h"
#include "services/read_worker.h"
#include "services/sync_service.h"

namespace zivora {

namespace {
// Copies the two fields the gate uses: whether access is blocked, and the reason.
GateAccessState toGate(const CompanyAccessState& s) {
    return {s.isBlocked, s.reason};
}
}  // namespace

ServiceBackend::ServiceBackend(AppServices& services) : m_services(services) {}

ServiceBackend::~ServiceBackend() = default;

QCoro::Task<GateAccessState> ServiceBackend::getLocalCompanyAccessState() {
    co_return toGate(m_services.auth().getLocalCompanyAccessState());
}

QCoro::Task<bool> ServiceBackend::isLoggedIn() {
    co_return m_services.auth().isLoggedIn();
}

QCoro::Task<void> ServiceBackend::ensureLocalDbCompanyMarker() {
    m_services.auth().ensureLocalDbCompanyMarker();
    co_return;
}

QCoro::Task<std::optional<GateAccessState>> ServiceBackend::refreshCompanyAccessStateFromServer() {
    const auto state = co_await m_services.auth().refreshCompanyAccessStateFromServer();
    // An empty answer from the server passes on as empty, not as a default state.
    if (!state) co_return std::nullopt;
    co_return toGate(*state);
}

QCoro::Task<void> ServiceBackend::syncPendingData() {
    // false is the argument the settings backend passes as forceFullPull, so this is an ordinary
    // sync.
    co_await m_services.sync().syncPendingData(false);
}

std::optional<QString> ServiceBackend::lastSyncAt() {
    // Read straight from the preferences, with no coroutine.
    return prefs::lastSyncAt(m_services.preferences());
}

QCoro::Task<std::optional<QString>> ServiceBackend::getRole() {
    co_return m_services.auth().getRole();
}

QCoro::Task<qint64> ServiceBackend::countPendingPushRows() {
    // Off the interface thread: after an upgrade the change log holds the whole
    // history until it has gone up (seconds to count at a million sales).
    auto read = [](AppDatabase& db) { return db.countUnsyncedRows(); };
    auto task = m_services.reader().run(std::move(read));
    co_return co_await std::move(task);
}

QCoro::Task<void> ServiceBackend::logout() {
    co_await m_services.auth().logout();
}

QCoro::Task<void> ServiceBackend::login(QString identifier, QString password) {
    co_await m_services.auth().login(std::move(identifier), std::move(password));
}

}  // namespace zivora
