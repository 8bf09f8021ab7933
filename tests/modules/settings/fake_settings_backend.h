/*
 * Test doubles for the settings and announcements services, whose answers, failures and call
 * counts a test sets and reads through public fields. Sync, both exports and the announcements
 * fetch each await their own Gate; while its holding flag is set the operation suspends until
 * release() emits released, letting a test inspect a screen mid-operation. Injected failures are
 * thrown as AppException after the gate, so a held operation fails only once released.
 */
#pragma once

#include "core/errors.h"
#include "modules/settings/settings_backend.h"

#include <QObject>

#include <qcoro/qcorosignal.h>

namespace zivora::testing {

// Holds an operation until the test releases it.
class Gate : public QObject {
    Q_OBJECT
public:
    // Must be set before the operation reaches pass(); setting it later does not stop one already
    // past.
    bool holding = false;
    // holding is cleared before the signal, so any pass() reached after release goes straight
    // through.
    void release() {
        holding = false;
        Q_EMIT released();
    }
    // Waits for the next released emission only while holding; a release before pass() is
    // remembered only through holding being false.
    QCoro::Task<void> pass() {
        if (holding) co_await qCoro(this, &Gate::released);
    }
Q_SIGNALS:
    void released();
};

// Scriptable settings and announcements services. Answers are returned as copies:
// GCC 12 moves a member named in co_return.
class FakeSettingsBackend : public SettingsBackend, public AnnouncementsBackend {
public:
    ConnectedUser user;
    int unread = 0;
    qint64 pending = 0;
    bool online = true;
    // Sync results, read by the screen tests as 3 pushed and 7 pulled.
    SyncResult syncAnswer{3, 7};
    QString syncFailure;  // non-empty: the sync throws AppException with it
    QString sqlPath = QStringLiteral("/docs/exports/zivora_export.sql");
    QString excelPath = QStringLiteral("/docs/exports/zivora_export.xlsx");
    // Non-empty: both exports throw AppException with it once past their gate.
    QString exportFailure;
    // Reported by either export before its gate, as (done, total).
    std::vector<std::pair<qint64, qint64>> exportSteps;
    std::vector<AppAnnouncementItem> announcements;
    bool announcementsFail = false;
    Gate syncGate, sqlGate, excelGate, fetchGate;

    int syncCalls = 0, logoutCalls = 0, unreadCalls = 0, fetchCalls = 0;
    // Stays empty until the first sync call.
    std::optional<bool> lastForceFullPull;
    std::vector<AppAnnouncementItem> markedSeen;

    QCoro::Task<ConnectedUser> connectedUser() override { co_return ConnectedUser(user); }
    QCoro::Task<int> unreadAnnouncementCount() override {
        ++unreadCalls;
        co_return unread;
    }
    QCoro::Task<SyncResult> syncPendingData(bool forceFullPull) override {
        ++syncCalls;
        lastForceFullPull = forceFullPull;
        co_await syncGate.pass();
        if (!syncFailure.isEmpty()) throw AppException(syncFailure);
        co_return SyncResult(syncAnswer);
    }
    QCoro::Task<QString> exportAsSql(ExportProgress progress) override {
        // Steps are reported before the gate, so a test sees them while the export is held; an
        // empty progress callable is skipped.
        for (const auto& [done, total] : exportSteps)
            if (progress) progress(done, total);
        co_await sqlGate.pass();
        if (!exportFailure.isEmpty()) throw AppException(exportFailure);
        co_return QString(sqlPath);
    }
    QCoro::Task<QString> exportAsExcel(ExportProgress progress) override {
        for (const auto& [done, total] : exportSteps)
            if (progress) progress(done, total);
        co_await excelGate.pass();
        if (!exportFailure.isEmpty()) throw AppException(exportFailure);
        co_return QString(excelPath);
    }
    QCoro::Task<qint64> countPendingPushRows() override { co_return pending; }
    bool isOnline() override { return online; }
    QCoro::Task<void> logout() override {
        ++logoutCalls;
        co_return;
    }

    QCoro::Task<std::vector<AppAnnouncementItem>> fetchAnnouncements() override {
        ++fetchCalls;
        co_await fetchGate.pass();
        if (announcementsFail) throw AppException(QStringLiteral("hors ligne"));
        co_return std::vector<AppAnnouncementItem>(announcements);
    }
    // Zeroing unread makes the next unreadAnnouncementCount answer 0.
    void markAllSeen(const std::vector<AppAnnouncementItem>& items) override {
        markedSeen = items;
        unread = 0;
    }
};

}  // namespace zivora::testing
