/*
 * Logs the user in and out against the web service and keeps the login values in the preference
 * store, the token in StoredToken, and the company's blocked state in the database. A login for a
 * company other than the one that owns the local database first releases the read workers, then
 * empties the database or sets it aside if unsent rows exist, and drops the sync cursor. The
 * access-state refresh asks the service whether the company or the user is blocked and mirrors the
 * answer into the database. Every failure there yields nothing.
 */
#include "services/auth_service.h"

#include "core/errors.h"
#include "core/logging.h"
#include "data/database/app_database.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "services/json_text.h"
#include "services/stored_token.h"

#include <string_view>

namespace zivora {

namespace {

// "company_is_active" / "user_is_active": only true or the number 1 mean active.
bool isActiveFlag(const RowMap& body, const char* key) {
    // A missing key reads as inactive, which makes the access state blocked.
    const auto it = body.find(key);
    if (it == body.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    // Worked example: 1 and 1.0 count as active, while 2, 0 and the string "1" do not.
    if (it->is_number()) return it->get<double>() == 1.0;
    return false;
}

// Turns empty text into no value, so the state stores absence rather than an empty string.
std::optional<QString> nonEmpty(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Integral part of a JSON number; absent or null give 0, any other type refuses.
qint64 integralPart(const RowMap& user, const char* key) {
    // jsontext::integralPart gives nothing for a value that is not a number, and that case throws
    // here.
    const auto it = user.find(key);
    if (it == user.end() || it->is_null()) return 0;
    if (const auto value = jsontext::integralPart(*it)) return *value;
    throw ResponseFormatError(QStringLiteral("Réponse auth invalide : « %1 » n’est pas un nombre.")
                                  .arg(QString::fromLatin1(key)));
}

}  // namespace

// A compile-time check that the two marker strings are identical.
static_assert(std::string_view(AuthService::kTokenMarker) == StoredToken::kMarker);

AuthService::AuthService(PreferenceStore& preferences, StoredToken& token, AppDatabase& database,
                         ServiceClient& client)
    : m_preferences(preferences), m_token(token), m_database(database), m_client(client) {}

void AuthService::_clearLocalDataOf(qint64 companyId) {
    // Whether anything is unsent, not how much: counting a long history's rows would
    // hold the window while another company logs in.
    bool unsent = true;
    try {
        unsent = m_database.hasUnsyncedRows();
    } catch (const std::exception& e) {
        // Unreadable: not ours to judge, keep it aside like unsent work.
        qCWarning(lcServices).noquote() << "unsent rows unread:" << errorText(e);
    }
    // The database is reset only when it is known to hold no unsent rows.
    if (!unsent) {
        m_database.resetDatabase();
        return;
    }
    // setAside returns where the copy was kept, and that path is logged.
    const QString kept = m_database.setAside(companyId);
    qCWarning(lcServices).noquote()
        << "company" << companyId << "left unsent rows; database kept at" << kept;
}

QCoro::Task<AuthUser> AuthService::login(QString identifier, QString password) {
    // The same trimmed identifier is sent under four keys; the password is sent exactly as given,
    // without trimming.
    const QString id = identifier.trimmed();
    RowMap body = RowMap::object();
    body["email"] = id.toStdString();
    body["username"] = id.toStdString();
    body["pseudo"] = id.toStdString();
    body["login"] = id.toStdString();
    body["password"] = password.toStdString();

    const ServiceResponse response =
        co_await m_client.postJsonAnonymous(QStringLiteral("/api/v1/auth/login"), std::move(body));
    const RowMap json = response.jsonObject();
    // Both an HTTP success and "ok" true are required; the service's message is used when present,
    // otherwise the fixed text.
    if (!response.isHttpSuccess() || !jsontext::isTrue(json, "ok"))
        throw AppException(jsontext::messageOr(json, QStringLiteral("Echec de connexion.")));

    const QString token = jsontext::textOf(json, "token");
    RowMap user = RowMap::object();
    // An absent or null "user" leaves an empty object, which the check below refuses; any other
    // non-object value throws a format error.
    if (const auto it = json.find("user"); it != json.end() && !it->is_null()) {
        if (!it->is_object())
            throw ResponseFormatError(
                QStringLiteral("Réponse auth invalide : « user » n’est pas un objet."));
        user = *it;
    }
    if (token.isEmpty() || user.empty())
        throw AppException(QStringLiteral("Reponse auth invalide."));

    // Called only for its validation: a non-number "id" throws before anything is stored.
    integralPart(user, "id");  // not kept, but must be a number when present
    AuthUser result;
    result.companyId = integralPart(user, "company_id");
    result.companyName = jsontext::textOf(user, "company_name");
    result.name = jsontext::textOf(user, "name");
    result.role = jsontext::textOf(user, "role");
    // An absent or null "company_id" reads as 0 and is refused here.
    if (result.companyId < 1)
        throw AppException(QStringLiteral("Utilisateur sans entreprise rattachee."));

    // The local database belongs to one company: another company starts empty.
    std::optional<qint64> marker = m_preferences.getInt(prefkeys::localSqliteCompanyId);
    if (!marker) {
        const auto previous = m_preferences.getInt(prefkeys::authCompanyId);
        if (previous && *previous > 0) marker = previous;
    }
    if (marker && *marker != result.companyId) {
        // The read connections are closed before the file is renamed or emptied.
        if (m_releaseReaders) co_await m_releaseReaders();
        _clearLocalDataOf(*marker);
        // Without the cursor, the next sync pulls everything for the new company.
        m_preferences.remove(prefkeys::lastSyncAt);
    }

    // The token is stored first; if storing it throws, none of the preferences below change.
    co_await m_token.store(token);
    m_preferences.setString(prefkeys::authRole, result.role);
    m_preferences.setString(prefkeys::authName, result.name);
    m_preferences.setInt(prefkeys::authCompanyId, result.companyId);
    m_preferences.setString(prefkeys::authCompanyName, result.companyName);
    // Records the new company as the owner of the local database.
    m_preferences.setInt(prefkeys::localSqliteCompanyId, result.companyId);

    // Clears any blocked state left over from an earlier login.
    setLocalCompanyBlocked(false);
    co_return result;
}

QCoro::Task<void> AuthService::logout() {
    try {
        // A failure while reading the token is caught as well, so the local logout always
        // proceeds.
        const std::optional<QString> token = co_await m_token.bearerToken();
        if (token && !token->isEmpty())
            co_await m_client.postEmpty(QStringLiteral("/api/v1/auth/logout"));
    } catch (...) {
        // The service may be unreachable; the local logout goes on regardless.
        qCWarning(lcServices).noquote()
            << "logout not confirmed by the service:" << errorText(std::current_exception());
    }

    // The company id is copied into the marker before authCompanyId is removed, so the next login
    // can still tell whether the company changed.
    if (const auto companyId = m_preferences.getInt(prefkeys::authCompanyId);
        companyId && *companyId > 0)
        m_preferences.setInt(prefkeys::localSqliteCompanyId, *companyId);

    co_await m_token.forget();
    m_preferences.remove(prefkeys::authRole);
    m_preferences.remove(prefkeys::authName);
    m_preferences.remove(prefkeys::authCompanyId);
    m_preferences.remove(prefkeys::authCompanyName);

    setLocalCompanyBlocked(false);
}

QCoro::Task<std::optional<QString>> AuthService::getToken() const {
    co_return co_await m_token.bearerToken();
}

bool AuthService::isLoggedIn() const {
    return m_token.isPresent();
}

std::optional<QString> AuthService::getRole() {
    return m_preferences.getString(prefkeys::authRole);
}

std::optional<QString> AuthService::getName() const {
    return m_preferences.getString(prefkeys::authName);
}

std::optional<QString> AuthService::getCompanyName() const {
    return m_preferences.getString(prefkeys::authCompanyName);
}

void AuthService::ensureLocalDbCompanyMarker() {
    // An existing marker, even one for another company, is left untouched.
    if (m_preferences.contains(prefkeys::localSqliteCompanyId)) return;
    const auto companyId = m_preferences.getInt(prefkeys::authCompanyId);
    if (companyId && *companyId > 0)
        m_preferences.setInt(prefkeys::localSqliteCompanyId, *companyId);
}

QCoro::Task<std::optional<CompanyAccessState>> AuthService::refreshCompanyAccessStateFromServer(
    ServiceClient::Limit limit) {
    const auto token = co_await getToken();
    // Without a token, no request is made.
    if (!token || token->isEmpty()) co_return std::nullopt;
    try {
        const ServiceResponse response =
            co_await m_client.get(QStringLiteral("/api/v1/auth/access-state"), limit);
        // 401 is checked before the body is parsed, and no local change is made.
        if (response.status == 401) co_return std::nullopt;
        const RowMap json = response.jsonObject();
        if (!response.isHttpSuccess() || !jsontext::isTrue(json, "ok")) co_return std::nullopt;

        if (const auto user = json.find("user"); user != json.end() && user->is_object()) {
            // The stored company name changes only when the answer has a non-empty name after
            // trimming.
            const QString companyName = jsontext::textOf(*user, "company_name").trimmed();
            if (!companyName.isEmpty())
                m_preferences.setString(prefkeys::authCompanyName, companyName);
        }
        CompanyAccessState state;
        // Blocked if any single condition holds: "blocked" false, company_is_active 1 and
        // user_is_active missing still give blocked.
        state.isBlocked = jsontext::isTrue(json, "blocked") ||
                          !isActiveFlag(json, "company_is_active") ||
                          !isActiveFlag(json, "user_is_active");
        state.reason = nonEmpty(jsontext::textOf(json, "message"));
        state.code = nonEmpty(jsontext::textOf(json, "code"));
        // The local state is written before the answer is returned.
        setLocalCompanyBlocked(state.isBlocked, state.reason, state.code);
        co_return state;
    } catch (...) {
        qCWarning(lcServices).noquote()
            << "access state not refreshed:" << errorText(std::current_exception());
        co_return std::nullopt;
    }
}

CompanyAccessState AuthService::getLocalCompanyAccessState() const {
    const RowMap row = m_database.getCompanyAccessGuard();
    CompanyAccessState state;
    const auto& flag = row["is_company_blocked"];
    // Only an integer 1 counts as blocked; other values, including true, read as not blocked.
    state.isBlocked = flag.is_number_integer() && flag.get<std::int64_t>() == 1;
    state.reason = nonEmpty(jsontext::textOf(row, "reason"));
    state.code = nonEmpty(jsontext::textOf(row, "code"));
    return state;
}

void AuthService::setLocalCompanyBlocked(bool blocked, std::optional<QString> reason,
                                         std::optional<QString> code) {
    m_database.setCompanyBlocked(blocked, reason, code);
}

}  // namespace zivora
