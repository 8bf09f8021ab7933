#pragma once

#include <QString>

#include <optional>

namespace zivora {

// The checks and texts of the login form, without widgets.
class LoginForm {
public:
    static constexpr const char* kIdentifierRequired = "Veuillez entrer votre e-mail ou pseudo";
    static constexpr const char* kPasswordRequired = "Veuillez entrer votre mot de passe";
    static constexpr const char* kFailureTitle = "Connexion";
    static constexpr const char* kFailureText =
        "Impossible de vous authentifier. Vérifiez votre e-mail, votre mot de passe et votre "
        "connexion, puis réessayez.";

    // The message to show under the field, or nothing when the text is acceptable.
    static std::optional<QString> validateIdentifier(const QString& text);  // blank refused
    static std::optional<QString> validatePassword(const QString& text);    // only empty refused

    // What is sent: the identifier trimmed, the password exactly as typed.
    static QString identifierToSend(const QString& text) { return text.trimmed(); }

    // "Veuillez visiter le site officiel <host> pour récupérer votre mot de passe."
    static QString forgotPasswordMessage(const QString& websiteUrl);
    // The host name of the web site address ("https://zivorapos.com/" -> "zivorapos.com").
    static QString websiteHost(const QString& websiteUrl);
};

}  // namespace zivora
