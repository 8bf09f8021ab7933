/*
 * Scriptable test doubles: a latch that can hold a coroutine until the test releases it, and a
 * backend whose public fields decide what each override returns or throws. Counters record how
 * often each call ran. A test sets the fields before building the screen under test. It can set a
 * latch's holding flag to freeze a call partway and call release later to let it finish. Refresh,
 * sync and login each wait on their own latch, and sync and login change lastSync or loggedIn only
 * after passing it, so a held call leaves that state as it was.
 */
#pragma once

#include "app/app_backend.h"
#include "core/errors.h"

#include <QObject>

#include <qcoro/qcorosignal.h>

#include <stdexcept>

namespace zivora::testing {

// Holds an operation until the test releases it.
class Latch : public QObject {
    Q_OBJECT
public:
    // Read only when pass starts, so setting it does not affect a caller that is already past the
    // latch.
    bool holding = false;
    // Clears the flag before emitting, so a resumed waiter or any later pass does not block again.
    void release() {
        holding = false;
        Q_EMIT released();
    }
    // Returns at once when not holding, and otherwise suspends until released is emitted. A
    // release made before pass only clears the flag.
    QCoro::Task<void> pass() {
        if (holding) co_await qCoro(this, &Latch::released);
    }
Q_SIGNALS:
    void released();
};

// Scriptable stand-in for the account and synchronisation services.
class FakeAppBackend : public AppBackend {
public:
    // Gate.
    GateAccessState local;
    bool localThrows = false;
    bool loggedIn = false;
    std::optional<GateAccessState> serverAnswer;
    Latch refreshLatch;  // hold to make the service silent
    std::optional<QString> lastSync;
    bool syncThrows = false;
    // Copied into lastSync by each sync that succeeds, so a test can tell that a sync ran.
    QString lastSyncWrittenBySync = QStringLiteral("2025-03-07T14:00:00.000");
    Latch syncLatch;
    // Shell.
    std::optional<QString> role = QStringLiteral("admin");
    qint64 pending = 0;
    // Login.
    bool loginFails = false;
    Latch loginLatch;
    QString sentIdentifier;
    QString sentPassword;

    // Incremented on entry, before any latch or throw, so held and failing calls are counted too.
    int localCalls = 0, markerCalls = 0, refreshCalls = 0, syncCalls = 0, loginCalls = 0,
        logoutCalls = 0;

    QCoro::Task<GateAccessState> getLocalCompanyAccessState() override {
        ++localCalls;
        if (localThrows) throw AppException(QStringLiteral("base illisible"));
        co_return local;
    }
    QCoro::Task<bool> isLoggedIn() override { co_return loggedIn; }
    QCoro::Task<void> ensureLocalDbCompanyMarker() override {
        ++markerCalls;
        co_return;
    }
    QCoro::Task<std::optional<GateAccessState>> refreshCompanyAccessStateFromServer() override {
        ++refreshCalls;
        co_await refreshLatch.pass();
        // A logged-out user gets nullopt whatever serverAnswer holds.
        co_return loggedIn ? serverAnswer : std::nullopt;
    }
    QCoro::Task<void> syncPendingData() override {
        ++syncCalls;
        co_await syncLatch.pass();
        // A failing sync throws after the latch and leaves lastSync untouched.
        if (syncThrows) throw std::runtime_error("network down");
        lastSync = lastSyncWrittenBySync;
    }
    std::optional<QString> lastSyncAt() override { return lastSync; }
    QCoro::Task<std::optional<QString>> getRole() override { co_return role; }
    QCoro::Task<qint64> countPendingPushRows() override { co_return pending; }
    QCoro::Task<void> logout() override {
        ++logoutCalls;
        loggedIn = false;
        co_return;
    }
    QCoro::Task<void> login(QString identifier, QString password) override {
        ++loginCalls;
        // Recorded before the latch, so a test can inspect the credentials while the login is
        // still held.
        sentIdentifier = identifier;
        sentPassword = password;
        co_await loginLatch.pass();
        // A failed login leaves loggedIn unchanged.
        if (loginFails) throw AppException(QStringLiteral("Identifiants invalides."));
        loggedIn = true;
    }
};

}  // namespace zivora::testing
