/*
 * Keeps the bearer token either in the operating system's credential store through QtKeychain or
 * in an owner-only file, and SystemSecretStore tries the first before falling back to the second.
 * Keychain calls run as jobs that runJob starts and awaits for at most five seconds. A store that
 * reports itself unavailable sets a process-wide flag, after which every SystemSecretStore goes
 * straight to the file. A successful keychain write deletes the file copy, and reads consult the
 * file whenever the keychain gives nothing.
 */
#include "services/secret_store.h"

#include "core/app_paths.h"
#include "core/errors.h"
#include "core/logging.h"

#include <QDir>
#include <QFile>
#include <QPointer>

#include <QCoro/QCoroSignal>

#include <qt6keychain/keychain.h>

namespace zivora {

namespace {

// Shared by all SystemSecretStore instances and never reset, so one unavailable answer routes
// every later call to the file.
bool g_keychainFailed = false;

constexpr const char* kKeychainService = "ZivoraPos";
constexpr const char* kKeychainKey = "auth_token";
constexpr std::chrono::milliseconds kKeychainLimit{5000};

// Runs one keychain job; false when it did not finish in time (the job then
// deletes itself whenever it ends).
QCoro::Task<bool> runJob(QKeychain::Job* job) {
    // Kept alive past finished so the caller can read the error and text, then delete the job
    // itself.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(QString::fromLatin1(kKeychainKey));
    // Connected before start, so a job that finishes at once is not missed.
    auto finished = qCoro(job, &QKeychain::Job::finished, kKeychainLimit);
    job->start();
    const auto result = co_await std::move(finished);
    if (!result) {
        // The late job has no owner left, so it deletes itself when finished finally arrives.
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        co_return false;
    }
    co_return true;
}

SecretStoreError keychainError(const QString& detail, bool unavailable) {
    return SecretStoreError(QStringLiteral("Trousseau du système indisponible : ") + detail,
                            unavailable);
}

bool isUnavailable(QKeychain::Error error) {
    // Only a missing backend or an unsupported platform counts as unavailable; any other error is
    // one refusal, and the keychain is asked again next time.
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented;
}

}  // namespace

SecretStoreError::SecretStoreError(const QString& message, bool unavailable)
    : std::runtime_error(message.toStdString()), m_unavailable(unavailable) {}

// ---- protected file ----

QString FileSecretStore::filePath() {
    return QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("auth_token.secret"));
}

QCoro::Task<std::optional<QString>> FileSecretStore::readToken() {
    QFile file(filePath());
    // Absent, unreadable and empty files all read as no token.
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) co_return std::nullopt;
    const QString token = QString::fromUtf8(file.readAll());
    if (token.isEmpty()) co_return std::nullopt;
    co_return token;
}

QCoro::Task<void> FileSecretStore::writeToken(QString token) {
    const QString path = filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Owner-only before any byte of the token is written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        throw SecretStoreError(
            QStringLiteral("Impossible d’enregistrer la session : fichier protégé inaccessible."));
    }
    const QByteArray bytes = token.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // Removing the partly written file keeps a truncated token from being read back later.
        file.close();
        QFile::remove(path);
        throw SecretStoreError(
            QStringLiteral("Impossible d’enregistrer la session : écriture du fichier échouée."));
    }
    co_return;
}

QCoro::Task<void> FileSecretStore::removeToken() {
    QFile::remove(filePath());
    co_return;
}

// ---- operating system credential store ----

bool KeychainSecretStore::mayAnswer() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return true;
#else
    // On other systems, an unset or empty session bus address means no keychain service can be
    // reached.
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
#endif
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::readToken() {
    if (!mayAnswer()) throw keychainError(QStringLiteral("aucun service de session."), true);
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kKeychainService));
    if (!co_await runJob(job)) throw keychainError(QStringLiteral("pas de réponse."), true);
    const auto error = job->error();
    const QString token = job->textData();
    const QString detail = job->errorString();
    job->deleteLater();
    // A missing entry is a normal empty answer, not an error.
    if (error == QKeychain::EntryNotFound) co_return std::nullopt;
    if (error != QKeychain::NoError) throw keychainError(detail, isUnavailable(error));
    if (token.isEmpty()) co_return std::nullopt;
    co_return token;
}

QCoro::Task<void> KeychainSecretStore::writeToken(QString token) {
    if (!mayAnswer()) throw keychainError(QStringLiteral("aucun service de session."), true);
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kKeychainService));
    job->setTextData(token);
    if (!co_await runJob(job)) throw keychainError(QStringLiteral("pas de réponse."), true);
    const auto error = job->error();
    const QString detail = job->errorString();
    job->deleteLater();
    if (error != QKeychain::NoError) throw keychainError(detail, isUnavailable(error));
}

QCoro::Task<void> KeychainSecretStore::removeToken() {
    // Failures are never reported: without a session there is nothing to delete, and the job's own
    // error is not read.
    if (!mayAnswer()) co_return;
    auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kKeychainService));
    if (co_await runJob(job)) job->deleteLater();
}

// ---- credential store with the file as fallback ----

QCoro::Task<std::optional<QString>> SystemSecretStore::readToken() {
    if (!g_keychainFailed && KeychainSecretStore::mayAnswer()) {
        try {
            // An empty keychain answer falls through to the file below instead of returning
            // nothing.
            if (auto token = co_await m_keychain.readToken()) co_return token;
        } catch (const SecretStoreError& e) {
            qCWarning(lcServices).noquote() << "credential store read failed:" << errorText(e);
            if (e.unavailable()) g_keychainFailed = true;
        }
    }
    // Also where a token kept while the credential store was away is found.
    co_return co_await m_file.readToken();
}

QCoro::Task<void> SystemSecretStore::writeToken(QString token) {
    if (!g_keychainFailed && KeychainSecretStore::mayAnswer()) {
        try {
            co_await m_keychain.writeToken(token);
            // The keychain now holds the token, so any copy left by an earlier fallback write is
            // deleted.
            co_await m_file.removeToken();
            co_return;
        } catch (const SecretStoreError& e) {
            qCWarning(lcServices).noquote() << "credential store write failed:" << errorText(e);
            // A refusal from a working keychain leaves the flag unset; in either case this token
            // goes to the file.
            if (e.unavailable()) g_keychainFailed = true;
        }
    }
    co_await m_file.writeToken(std::move(token));
}

QCoro::Task<void> SystemSecretStore::removeToken() {
    // Both places are cleared, since the token may sit in either one.
    if (!g_keychainFailed && KeychainSecretStore::mayAnswer()) co_await m_keychain.removeToken();
    co_await m_file.removeToken();
}

}  // namespace zivora
