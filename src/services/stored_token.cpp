/*
 * Gives the bearer token from memory, from the secret store, or from a preference still holding it
 * in clear. The "auth_token" preference alone decides whether anyone is logged in: when it is
 * missing, the in-memory copy m_cached is dropped and no token is returned. store writes the
 * secret before the marker.
 */
#include "services/stored_token.h"

#include "core/errors.h"
#include "core/logging.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "services/secret_store.h"

namespace zivora {

StoredToken::StoredToken(PreferenceStore& preferences, SecretStore& secrets)
    : m_preferences(preferences), m_secrets(secrets) {}

bool StoredToken::isPresent() const {
    const auto marker = m_preferences.getString(prefkeys::authToken);
    return marker && !marker->isEmpty();
}

QCoro::Task<std::optional<QString>> StoredToken::bearerToken() {
    const auto stored = m_preferences.getString(prefkeys::authToken);
    if (!stored || stored->isEmpty()) {
        // Logged out, whoever removed the marker: the kept copy goes with it.
        m_cached.reset();
        co_return std::nullopt;
    }
    // Any value other than the marker is itself a token. It is returned even when the move fails;
    // the preference then still holds it, so the move is tried again on the next call.
    if (*stored != QLatin1String(kMarker)) {
        // A token kept in clear by an earlier version: move it to the secret store.
        const QString token = *stored;
        try {
            co_await m_secrets.writeToken(token);
            m_preferences.setString(prefkeys::authToken, QString::fromLatin1(kMarker));
        } catch (...) {
            qCWarning(lcServices).noquote() << "moving the token to the secret store failed:"
                                            << errorText(std::current_exception());
        }
        m_cached = token;
        co_return token;
    }
    // The kept copy is used only while the marker is present.
    if (m_cached) {
        std::optional<QString> copy = m_cached;
        co_return copy;
    }
    std::optional<QString> token;
    try {
        token = co_await m_secrets.readToken();
    } catch (...) {
        qCWarning(lcServices).noquote()
            << "reading the token failed:" << errorText(std::current_exception());
        token.reset();
    }
    // A failed read or an empty token gives nothing; m_cached then stays empty, so the next call
    // asks the secret store again.
    if (token && token->isEmpty()) token.reset();
    m_cached = token;
    co_return token;
}

QCoro::Task<void> StoredToken::store(QString token) {
    // Cleared first, so a failed write leaves no earlier token in memory.
    m_cached.reset();
    co_await m_secrets.writeToken(token);
    m_preferences.setString(prefkeys::authToken, QString::fromLatin1(kMarker));
    m_cached = std::move(token);
}

QCoro::Task<void> StoredToken::forget() {
    m_cached.reset();
    // The marker goes before the secret, so the preferences read as logged out even while the
    // removal is still pending.
    m_preferences.remove(prefkeys::authToken);
    co_await m_secrets.removeToken();
}

}  // namespace zivora
