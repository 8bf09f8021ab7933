/*
 * Builds the settings screen's French texts and small decisions as static functions that keep no
 * state, so each result depends only on its arguments. Sync and export messages pick a prefix by
 * mode or export kind, then append counts, a path or the error text. The badge and user-card rules
 * turn an unread count or a ConnectedUser into labels. logoutDialog and logoutChoice belong
 * together: the button index the dialog returns is read against the same online flag that chose
 * its buttons.
 */
#include "modules/settings/settings_texts.h"

#include <QLocale>
#include <QStringList>
#include <QUrl>

namespace zivora {

QString SettingsTexts::initialStatus() {
    return QStringLiteral("Aucune synchronisation lancee.");
}

// With fullReload false, 3 pushed and 7 pulled, this gives "Sync OK - push: 3, pull: 7.".
QString SettingsTexts::syncSucceeded(bool fullReload, const SyncResult& result) {
    const QString prefix = fullReload ? QStringLiteral("Rechargement complet OK - push: ")
                                      : QStringLiteral("Sync OK - push: ");
    return prefix + QString::number(result.pushed) + QStringLiteral(", pull: ") +
           QString::number(result.pulled) + QStringLiteral(".");
}

QString SettingsTexts::syncFailed(bool fullReload, const QString& errorText) {
    return (fullReload ? QStringLiteral("Erreur rechargement complet: ")
                       : QStringLiteral("Erreur sync: ")) +
           errorText;
}

QString SettingsTexts::exportSucceeded(Export kind, const QString& path) {
    // Any kind other than sql is reported as Excel; the same choice is made in exportFailed.
    return (kind == Export::sql ? QStringLiteral("Export SQL cree: ")
                                : QStringLiteral("Export Excel cree: ")) +
           path;
}

QString SettingsTexts::exportFailed(Export kind, const QString& errorText) {
    return (kind == Export::sql ? QStringLiteral("Erreur export SQL: ")
                                : QStringLiteral("Erreur export Excel: ")) +
           errorText;
}

QString SettingsTexts::exportProgress(qint64 done, qint64 total) {
    // The French locale groups thousands, so 12345 is shown as "12 345" rather than as bare
    // digits.
    const QLocale french(QLocale::French);
    return QStringLiteral("Export en cours: %1 / %2 lignes")
        .arg(french.toString(done), french.toString(total));
}

QString SettingsTexts::badgeText(int unread) {
    // Zero and negative counts both give an empty string, so the badge can be hidden. From 10
    // upwards the text is capped: 9 gives "9", while 42 gives "9+".
    if (unread <= 0) return QString();
    if (unread >= 10) return QStringLiteral("9+");
    return QString::number(unread);
}

bool SettingsTexts::showsUserCard(const ConnectedUser& user) {
    // The card is shown when at least one of the three fields is filled; userCardTitle then falls
    // back to a generic title when only the role or company is known.
    return !user.name.isEmpty() || !user.role.isEmpty() || !user.companyName.isEmpty();
}

QString SettingsTexts::userCardTitle(const ConnectedUser& user) {
    return user.name.isEmpty() ? QStringLiteral("Utilisateur connecté") : user.name;
}

QString SettingsTexts::userCardSubtitle(const ConnectedUser& user) {
    // Only non-empty parts are joined, so a role alone gives just the role with no separator, and
    // both empty give an empty subtitle.
    QStringList parts;
    if (!user.role.isEmpty()) parts << user.role;
    if (!user.companyName.isEmpty()) parts << user.companyName;
    return parts.join(QStringLiteral(" • "));
}

QString SettingsTexts::siteLine(const QString& websiteUrl) {
    const QUrl url(websiteUrl.trimmed());
    // An address with a scheme yields its host name. Text without one, such as a bare name, has an
    // empty host and is shown as typed, after trimming.
    const QString host = url.host().isEmpty() ? websiteUrl.trimmed() : url.host();
    return QStringLiteral("Site ") + host;
}

DialogSpec SettingsTexts::logoutDialog(qint64 pendingRows, bool online) {
    DialogSpec spec;
    spec.objectName = QStringLiteral("logoutPendingDialog");
    spec.title = QStringLiteral("Données non synchronisées");
    const QString count = QString::number(pendingRows);
    // Online gets three buttons and offline two. In both layouts index 0 is cancel and index 1 is
    // logout anyway; index 2 exists only online.
    if (online) {
        spec.text = QStringLiteral("Il reste ") + count +
                    QStringLiteral(
                        " modification(s) locale(s) non envoyée(s) au serveur. "
                        "Synchroniser avant de vous déconnecter ?");
        spec.buttons = {
            {QStringLiteral("Annuler"), DialogButton::Kind::text},
            {QStringLiteral("Se déconnecter quand même"), DialogButton::Kind::text},
            {QStringLiteral("Synchroniser puis se déconnecter"), DialogButton::Kind::filled}};
    } else {
        spec.text = QStringLiteral("Pas de connexion réseau : ") + count +
                    QStringLiteral(
                        " modification(s) ne sont pas encore sur le serveur. Elles "
                        "resteront sur cet appareil jusqu’à la prochaine "
                        "synchronisation.");
        spec.buttons = {{QStringLiteral("Annuler"), DialogButton::Kind::text},
                        {QStringLiteral("Se déconnecter quand même"), DialogButton::Kind::filled}};
    }
    return spec;
}

SettingsTexts::LogoutChoice SettingsTexts::logoutChoice(int button, bool online) {
    if (button == 1) return LogoutChoice::logoutAnyway;
    // An offline index 2, the -1 of a dialog closed another way, and 0 all end in cancel.
    if (button == 2 && online) return LogoutChoice::syncThenLogout;
    return LogoutChoice::cancel;
}

QString SettingsTexts::syncBeforeLogoutSucceeded() {
    return QStringLiteral("Synchronisation OK avant déconnexion.");
}

QString SettingsTexts::syncBeforeLogoutFailedStatus(const QString& errorText) {
    return QStringLiteral("Échec de la synchro : ") + errorText;
}

QString SettingsTexts::syncBeforeLogoutFailedMessage(const QString& errorText) {
    return QStringLiteral("Synchronisation impossible : ") + errorText;
}

}  // namespace zivora
