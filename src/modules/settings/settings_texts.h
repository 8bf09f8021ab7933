#pragma once

#include "modules/settings/settings_backend.h"
#include "shared_ui/dialogs.h"

#include <QString>

namespace zivora {

// The settings screen's rules that need no pixels: status texts, the badge, the
// connected-user card and the logout dialog.
class SettingsTexts {
public:
    enum class Export { sql, excel };
    enum class LogoutChoice { cancel, logoutAnyway, syncThenLogout };

    static QString initialStatus();
    static QString syncSucceeded(bool fullReload, const SyncResult& result);
    static QString syncFailed(bool fullReload, const QString& errorText);
    static QString exportSucceeded(Export kind, const QString& path);
    static QString exportFailed(Export kind, const QString& errorText);
    static QString exportRunningLabel() { return QStringLiteral("Export..."); }
    // "Export en cours: 12 345 / 100 000 lignes".
    static QString exportProgress(qint64 done, qint64 total);

    // Empty when nothing is unread; "9+" from 10 upwards.
    static QString badgeText(int unread);

    static bool showsUserCard(const ConnectedUser& user);
    static QString userCardTitle(const ConnectedUser& user);
    static QString userCardSubtitle(const ConnectedUser& user);

    // "Site " + the host name of the web site address.
    static QString siteLine(const QString& websiteUrl);

    // The dialog asked when rows are still waiting to be sent, and what its
    // buttons mean (-1: closed another way).
    static DialogSpec logoutDialog(qint64 pendingRows, bool online);
    static LogoutChoice logoutChoice(int button, bool online);

    static QString syncBeforeLogoutSucceeded();
    static QString syncBeforeLogoutFailedStatus(const QString& errorText);
    static QString syncBeforeLogoutFailedMessage(const QString& errorText);
};

}  // namespace zivora
