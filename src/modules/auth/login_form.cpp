/*
 * Holds the widget-free checks and texts of the login form. Each validator returns the message to
 * show or nothing, and the forgot-password text embeds the host taken from the site address.
 */
#include "modules/auth/login_form.h"

#include <QUrl>

namespace zivora {

std::optional<QString> LoginForm::validateIdentifier(const QString& text) {
    if (text.trimmed().isEmpty()) return QString::fromUtf8(kIdentifierRequired);
    return std::nullopt;
}

std::optional<QString> LoginForm::validatePassword(const QString& text) {
    // Blanks count as a password: some users have them and the service decides.
    if (text.isEmpty()) return QString::fromUtf8(kPasswordRequired);
    return std::nullopt;
}

QString LoginForm::websiteHost(const QString& websiteUrl) {
    const QString trimmed = websiteUrl.trimmed();
    const QUrl url = QUrl::fromUserInput(trimmed);
    const QString host = url.host();
    // When no host can be read from the address, the trimmed text itself is shown.
    return host.isEmpty() ? trimmed : host;
}

QString LoginForm::forgotPasswordMessage(const QString& websiteUrl) {
    return QStringLiteral("Veuillez visiter le site officiel ") + websiteHost(websiteUrl) +
           QStringLiteral(" pour récupérer votre mot de passe.");
}

}  // namespace zivora
