#include "services/auth_service.h"

#include "core/errors.h"
#include "data/database/app_database.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "services/json_text.h"
#include "services/secret_store.h"

namespace zivora {

namespace {

PreferenceStore& store() {
    return PreferenceStore::instance();
}

// An optional text of the store, absent when the key is.
std::optional<QString> storedText(const char* key) {
    return store().getString(key);
}

// "company_is_active" / "user_is_active": only true or the number 1 mean active.
bool isActiveFlag(const RowMap& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() == 1.0;
    return false;
}

std::optional<QString> nonEmpty(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Integral part of a JSON number; absent or null give 0, any other type refuses.
qint64 integralPart(const RowMap& user, const char* key) {
    const auto it = user.find(key);
    if (it == user.end() || it->is_null()) return 0;
    if (const auto value = jsontext::integralPart(*it)) return *value;
    throw ResponseFormatError(QStringLiteral("Réponse auth invalide : « %1 » n’est pas un nombre.")
                                  .arg(QString::fromLatin1(key)));
}

}  // namespace

AuthService::AuthService(SecretStore* secrets) : m_secrets(secrets) {}

AuthService::AuthService(ServiceClient client, SecretStore* secrets)
    : m_client(std::move(client)), m_secrets(secrets) {}

SecretStore& AuthService::_secrets() const {
    return m_secrets ? *m_secrets : SecretStore::instance();
}

QCoro::Task<AuthUser> AuthService::login(QString identifier, QString password) {
    const QString id = identifier.trimmed();
    RowMap body = RowMap::object();
    body["email"] = id.toStdString();
    body["username"] = id.toStdString();
    body["pseudo"] = id.toStdString();
    body["login"] = id.toStdString();
    body["password"] = password.toStdString();

    const ServiceResponse response = co_await m_client.postJson(
        QStringLiteral("/api/v1/auth/login"), std::move(body), std::nullopt);
    const RowMap json = response.jsonObject();
    if (!response.isHttpSuccess() || !jsontext::isTrue(json, "ok"))
        throw AppException(jsontext::messageOr(json, QStringLiteral("Echec de connexion.")));

    const QString token = jsontext::textOf(json, "token");
    RowMap user = RowMap::object();
    if (const auto it = json.find("user"); it != json.end() && !it->is_null()) {
        if (!it->is_object())
            throw ResponseFormatError(
                QStringLiteral("Réponse auth invalide : « user » n’est pas un objet."));
        user = *it;
    }
    if (token.isEmpty() || user.empty())
        throw AppException(QStringLiteral("Reponse auth invalide."));

    integralPart(user, "id");  // not kept, but must be a number when present
    AuthUser result;
    result.companyId = integralPart(user, "company_id");
    result.companyName = jsontext::textOf(user, "company_name");
    result.name = jsontext::textOf(user, "name");
    result.role = jsontext::textOf(user, "role");
    if (result.companyId < 1)
        throw AppException(QStringLiteral("Utilisateur sans entreprise rattachee."));

    // The local database belongs to one company: another company starts empty.
    std::optional<qint64> marker = store().getInt(prefkeys::localSqliteCompanyId);
    if (!marker) {
        const auto previous = store().getInt(prefkeys::authCompanyId);
        if (previous && *previous > 0) marker = previous;
    }
    if (marker && *marker != result.companyId) {
        AppDatabase::instance().resetDatabase();
        store().remove(prefkeys::lastSyncAt);
    }

    co_await _secrets().writeToken(token);
    store().setString(prefkeys::authToken, QString::fromLatin1(kTokenMarker));
    store().setString(prefkeys::authRole, result.role);
    store().setString(prefkeys::authName, result.name);
    store().setInt(prefkeys::authCompanyId, result.companyId);
    store().setString(prefkeys::authCompanyName, result.companyName);
    store().setInt(prefkeys::localSqliteCompanyId, result.companyId);

    setLocalCompanyBlocked(false);
    co_return result;
}

QCoro::Task<void> AuthService::logout() {
    std::optional<QString> token;
    try {
        token = co_await getToken();
        if (token && !token->isEmpty())
            co_await m_client.postEmpty(QStringLiteral("/api/v1/auth/logout"), *token);
    } catch (...) {
        // The service may be unreachable; the local logout goes on regardless.
    }

    if (const auto companyId = store().getInt(prefkeys::authCompanyId); companyId && *companyId > 0)
        store().setInt(prefkeys::localSqliteCompanyId, *companyId);

    store().remove(prefkeys::authToken);
    co_await _secrets().removeToken();
    store().remove(prefkeys::authRole);
    store().remove(prefkeys::authName);
    store().remove(prefkeys::authCompanyId);
    store().remove(prefkeys::authCompanyName);

    setLocalCompanyBlocked(false);
}

QCoro::Task<std::optional<QString>> AuthService::getToken() const {
    const auto stored = storedText(prefkeys::authToken);
    if (!stored || stored->isEmpty()) co_return std::nullopt;
    if (*stored != QLatin1String(kTokenMarker)) {
        // A token kept in clear by an earlier version: move it to the secret store.
        const QString token = *stored;
        try {
            co_await _secrets().writeToken(token);
            store().setString(prefkeys::authToken, QString::fromLatin1(kTokenMarker));
        } catch (...) {
        }
        co_return token;
    }
    std::optional<QString> token;
    try {
        token = co_await _secrets().readToken();
    } catch (...) {
        token.reset();
    }
    if (token && token->isEmpty()) token.reset();
    co_return token;
}

bool AuthService::isLoggedIn() const {
    const auto token = storedText(prefkeys::authToken);
    return token && !token->isEmpty();
}

std::optional<QString> AuthService::getRole() {
    return storedText(prefkeys::authRole);
}

std::optional<QString> AuthService::getName() const {
    return storedText(prefkeys::authName);
}

std::optional<QString> AuthService::getCompanyName() const {
    return storedText(prefkeys::authCompanyName);
}

void AuthService::ensureLocalDbCompanyMarker() {
    if (store().contains(prefkeys::localSqliteCompanyId)) return;
    const auto companyId = store().getInt(prefkeys::authCompanyId);
    if (companyId && *companyId > 0) store().setInt(prefkeys::localSqliteCompanyId, *companyId);
}

QCoro::Task<std::optional<CompanyAccessState>> AuthService::refreshCompanyAccessStateFromServer(
    ServiceClient::Limit limit) {
    const auto token = co_await getToken();
    if (!token || token->isEmpty()) co_return std::nullopt;
    try {
        const ServiceResponse response =
            co_await m_client.get(QStringLiteral("/api/v1/auth/access-state"), *token, limit);
        if (response.status == 401) co_return std::nullopt;
        const RowMap json = response.jsonObject();
        if (!response.isHttpSuccess() || !jsontext::isTrue(json, "ok")) co_return std::nullopt;

        if (const auto user = json.find("user"); user != json.end() && user->is_object()) {
            const QString companyName = jsontext::textOf(*user, "company_name").trimmed();
            if (!companyName.isEmpty()) store().setString(prefkeys::authCompanyName, companyName);
        }
        CompanyAccessState state;
        state.isBlocked = jsontext::isTrue(json, "blocked") ||
                          !isActiveFlag(json, "company_is_active") ||
                          !isActiveFlag(json, "user_is_active");
        state.reason = nonEmpty(jsontext::textOf(json, "message"));
        state.code = nonEmpty(jsontext::textOf(json, "code"));
        setLocalCompanyBlocked(state.isBlocked, state.reason, state.code);
        co_return state;
    } catch (...) {
        co_return std::nullopt;
    }
}

CompanyAccessState AuthService::getLocalCompanyAccessState() const {
    const RowMap row = AppDatabase::instance().getCompanyAccessGuard();
    CompanyAccessState state;
    const auto& flag = row["is_company_blocked"];
    state.isBlocked = flag.is_number_integer() && flag.get<std::int64_t>() == 1;
    state.reason = nonEmpty(jsontext::textOf(row, "reason"));
    state.code = nonEmpty(jsontext::textOf(row, "code"));
    return state;
}

void AuthService::setLocalCompanyBlocked(bool blocked, std::optional<QString> reason,
                                         std::optional<QString> code) {
    AppDatabase::instance().setCompanyBlocked(blocked, reason, code);
}

}  // namespace zivora
