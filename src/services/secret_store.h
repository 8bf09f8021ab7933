#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

namespace zivora {

// Could not keep or read a secret.
class SecretStoreError : public std::runtime_error {
public:
    // unavailable: no store answers at all (no backend, no session, no answer in
    // time), as opposed to one refusal of a store that works.
    explicit SecretStoreError(const QString& message, bool unavailable = false);
    bool unavailable() const { return m_unavailable; }

private:
    bool m_unavailable;
};

// Where the bearer token lives. The preference "auth_token" only says that a token
// is kept here; the token itself never goes to the preference file.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The stored token, or nothing.
    virtual QCoro::Task<std::optional<QString>> readToken() = 0;
    // Replaces the stored token; SecretStoreError when it cannot be kept.
    virtual QCoro::Task<void> writeToken(QString token) = 0;
    // Forgets the token; never fails.
    virtual QCoro::Task<void> removeToken() = 0;
};

// A file readable and writable only by the user, beside the preferences.
class FileSecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> readToken() override;
    QCoro::Task<void> writeToken(QString token) override;
    QCoro::Task<void> removeToken() override;

    static QString filePath();  // <application-support folder>/auth_token.secret
};

// The operating system's credential store through QtKeychain. Throws
// SecretStoreError when no credential store answers (in time).
class KeychainSecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> readToken() override;
    QCoro::Task<void> writeToken(QString token) override;
    QCoro::Task<void> removeToken() override;

    // False when asking is pointless (a Linux session without a D-Bus session
    // bus): then the fallback is used at once instead of after a time-out.
    static bool mayAnswer();
};

// The credential store when one answers, else the protected file. A credential
// store found unavailable is not asked again for the rest of the process; a
// write it refuses goes to the file.
class SystemSecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> readToken() override;
    QCoro::Task<void> writeToken(QString token) override;
    QCoro::Task<void> removeToken() override;

private:
    KeychainSecretStore m_keychain;
    FileSecretStore m_file;
};

}  // namespace zivora
