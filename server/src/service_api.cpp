#include "service_api.h"

#include "push_engine.h"
#include "row_rules.h"
#include "server_time.h"
#include "sync_tables.h"

#include <sodium.h>
#include <algorithm>
#include <cctype>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <string_view>
#include <unordered_set>

namespace zivora::server {

using nlohmann::json;

namespace {

constexpr int kMaxJsonDepth = 8;
// Everything but a push is a small object or nothing at all.
constexpr std::size_t kSmallBodyBytes = 8 * 1024;
constexpr std::size_t kMaxIdentifierLength = 254;
constexpr std::size_t kMaxPasswordLength = 1024;
// Refused rows answered one by one; past this, one line says how many more.
constexpr std::size_t kMaxRejectedListed = 1000;

const char* const kCompanyBlockedMessage = "Entreprise suspendue.";
const char* const kCompanyBlockedCode = "COMPANY_BLOCKED";
const char* const kUserInactiveMessage = "Ce compte utilisateur est désactivé.";
const char* const kUserInactiveCode = "USER_INACTIVE";

HttpResponse answer(int status, const json& body) {
    HttpResponse r;
    r.status = status;
    // Texts typed at the command line (names, announcements) may not be UTF-8; one such
    // text must not make every answer fail.
    r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return r;
}

HttpResponse refusal(int status, const std::string& message, const std::string& code) {
    return answer(status, json{{"ok", false}, {"message", message}, {"code", code}});
}

HttpResponse unauthorized() {
    auto r =
        refusal(401, "Session invalide ou expirée. Veuillez vous reconnecter.", "UNAUTHORIZED");
    r.headers.emplace_back("WWW-Authenticate", "Bearer");
    return r;
}

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::string lower(std::string s) {
    for (auto& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

bool isJsonRequest(const HttpRequest& request) {
    std::string type = request.header("content-type");
    const auto semicolon = type.find(';');
    if (semicolon != std::string::npos) {
        type = type.substr(0, semicolon);
    }
    return lower(trim(type)) == "application/json";
}

// Deepest nesting of arrays and objects in a JSON text, strings skipped. Checked before
// parsing so a hostile body cannot make the parser recurse without end.
int nestingDepth(const std::string& text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// A JSON object, or nothing for anything else (bad text, other type, absurd nesting).
std::optional<json> parseObject(const std::string& body) {
    if (nestingDepth(body) > kMaxJsonDepth) {
        return std::nullopt;
    }
    json value = json::parse(body, nullptr, false);
    if (!value.is_object()) {
        return std::nullopt;
    }
    return value;
}

// Where each table's list is in a push body (one text per occurrence, in body order): the
// values of the members of the root's "data" object that are lists or objects, found in one
// pass over a body already read as a JSON object (strings skipped). Each table is then
// parsed once, rather than the whole body once per table. Keys are read as written: a device
// never escapes the letters of a table's name.
std::map<std::string, std::vector<std::string_view>, std::less<>> tableTexts(
    const std::string& body) {
    std::map<std::string, std::vector<std::string_view>, std::less<>> out;
    const std::string_view text(body);
    int depth = 0;
    bool inData = false;
    std::string_view lastString;
    std::string_view rootKey;
    std::string_view table;
    std::size_t tableStart = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t start = i + 1;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') {
                    ++i;
                }
            }
            lastString = text.substr(start, i - start);
            continue;
        }
        if (c == ':') {
            if (depth == 1) {
                rootKey = lastString;
            } else if (depth == 2 && inData) {
                table = lastString;
                std::size_t next = i + 1;
                while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next]))) {
                    ++next;
                }
                const bool list = next < text.size() && (text[next] == '[' || text[next] == '{');
                tableStart = list ? next : std::string_view::npos;
            }
        } else if (c == '{' || c == '[') {
            ++depth;
            if (depth == 2 && c == '{' && rootKey == "data") {
                inData = true;
            }
        } else if (c == '}' || c == ']') {
            if (depth == 3 && inData && tableStart != std::string_view::npos) {
                out[std::string(table)].push_back(text.substr(tableStart, i + 1 - tableStart));
                tableStart = std::string_view::npos;
            }
            --depth;
            if (depth <= 1) {
                inData = false;
            }
        }
    }
    return out;
}

HttpResponse badBody() {
    return refusal(400, "Corps de requête invalide.", "BAD_REQUEST");
}

HttpResponse notJson() {
    return refusal(415, "Le corps de la requête doit être du JSON (application/json).",
                   "UNSUPPORTED_MEDIA_TYPE");
}

json extensionList() {
    json list = json::array();
    for (auto name : kExtensions) {
        list.push_back(std::string(name));
    }
    return list;
}

json userJson(const User& user, const Company& company) {
    return json{{"id", user.id},
                {"name", user.name},
                {"email", user.login},
                {"role", user.role},
                {"company_id", company.id},
                {"company_name", company.name},
                {"is_active", user.isActive}};
}

// Why a session may not read or write company data, if it may not.
std::optional<HttpResponse> forbiddenFor(const Session& session) {
    if (!session.company.isActive) {
        return refusal(
            403,
            session.company.blockMessage.empty() ? kCompanyBlockedMessage
                                                 : session.company.blockMessage,
            session.company.blockCode.empty() ? kCompanyBlockedCode : session.company.blockCode);
    }
    if (!session.user.isActive) {
        return refusal(403, kUserInactiveMessage, kUserInactiveCode);
    }
    return std::nullopt;
}

std::string retryText(long long seconds) {
    const long long minutes = (seconds + 59) / 60;
    return "Trop de tentatives de connexion. Réessayez dans " + std::to_string(minutes) +
           (minutes > 1 ? " minutes." : " minute.");
}

}  // namespace

ServiceApi::ServiceApi(Store& store, ApiOptions options)
    : m_store(store),
      m_options(options),
      m_decoyHash(hashPassword(generatePassword(), options.hashCost)) {}

HttpResponse ServiceApi::handle(const HttpRequest& request) {
    struct Route {
        const char* path;
        const char* method;
        HttpResponse (ServiceApi::*handler)(const HttpRequest&);
    };
    static const Route routes[] = {
        {"/api/v1/auth/login", "POST", &ServiceApi::login},
        {"/api/v1/auth/logout", "POST", &ServiceApi::logout},
        {"/api/v1/auth/access-state", "GET", &ServiceApi::accessState},
        {"/api/v1/sync/push", "POST", &ServiceApi::push},
        {"/api/v1/sync/pull", "GET", &ServiceApi::pull},
        {"/api/v1/announcements", "GET", &ServiceApi::announcements},
    };
    for (const auto& route : routes) {
        if (request.path != route.path) {
            continue;
        }
        if (request.method != route.method) {
            auto r = refusal(405, "Méthode non autorisée.", "METHOD_NOT_ALLOWED");
            r.headers.emplace_back("Allow", route.method);
            return r;
        }
        return (this->*route.handler)(request);
    }
    return refusal(404, "Ressource introuvable.", "NOT_FOUND");
}

HttpAdmission ServiceApi::admit(const HttpRequest& head) {
    HttpAdmission admission;
    if (head.path != "/api/v1/sync/push" || head.method != "POST") {
        admission.maxBodyBytes = kSmallBodyBytes;
        return admission;
    }
    // Only someone who may push gets to send a push's megabytes.
    const auto auth = authenticate(head);
    if (!auth) {
        admission.refusal = unauthorized();
    } else if (auto refused = forbiddenFor(auth->first)) {
        admission.refusal = std::move(refused);
    }
    return admission;
}

std::optional<std::pair<Session, std::string>> ServiceApi::authenticate(
    const HttpRequest& request) {
    const std::string header = trim(request.header("authorization"));
    if (header.size() <= 7 || lower(header.substr(0, 7)) != "bearer ") {
        return std::nullopt;
    }
    const std::string token = trim(header.substr(7));
    if (token.size() != 64 || !std::all_of(token.begin(), token.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        })) {
        return std::nullopt;
    }
    std::string digest = tokenDigest(lower(token));
    auto session = m_store.findSession(digest);
    if (!session) {
        return std::nullopt;
    }
    return std::make_pair(std::move(*session), std::move(digest));
}

void ServiceApi::log(const std::string& line) const {
    if (m_options.log) {
        m_options.log(line);
    } else {
        std::cerr << line << '\n';
    }
}

HttpResponse ServiceApi::login(const HttpRequest& request) {
    if (!isJsonRequest(request)) {
        return notJson();
    }
    const auto body = parseObject(request.body);
    if (!body) {
        return badBody();
    }
    std::string identifier;
    for (const char* key : {"email", "username", "pseudo", "login"}) {
        const auto it = body->find(key);
        if (it != body->end() && it->is_string()) {
            identifier = trim(it->get<std::string>());
            if (!identifier.empty()) {
                break;
            }
        }
    }
    const auto passwordIt = body->find("password");
    if (identifier.empty() || passwordIt == body->end() || !passwordIt->is_string() ||
        passwordIt->get_ref<const std::string&>().empty()) {
        return refusal(400, "Identifiant et mot de passe requis.", "MISSING_CREDENTIALS");
    }
    const std::string& password = passwordIt->get_ref<const std::string&>();
    // A NUL would end the identifier early in PostgreSQL's look-up while the limiter counts
    // the whole text: each variant would get its own attempts.
    if (identifier.size() > kMaxIdentifierLength || password.size() > kMaxPasswordLength ||
        identifier.find('\0') != std::string::npos) {
        return refusal(401, "Identifiant ou mot de passe incorrect.", "INVALID_CREDENTIALS");
    }

    const std::string key = "identifiant:" + lower(identifier);
    // The attempt counts as a failure from here on, so parallel attempts cannot all pass;
    // the count is the store's, shared by every service process.
    std::int64_t attemptId = 0;
    randombytes_buf(&attemptId, sizeof attemptId);
    const std::int64_t waitMs = m_store.beginLoginAttempt(
        {{key, m_options.rateLimits.perIdentifier},
         {"adresse:" + request.remoteAddress, m_options.rateLimits.perAddress}},
        attemptId, currentTimeMs(),
        std::chrono::duration_cast<std::chrono::milliseconds>(m_options.rateLimits.window).count());
    if (waitMs > 0) {
        const long long wait = (waitMs + 999) / 1000;
        auto r = refusal(429, retryText(wait), "TOO_MANY_ATTEMPTS");
        r.headers.emplace_back("Retry-After", std::to_string(wait));
        return r;
    }

    const auto user = m_store.findUserByLogin(identifier);
    // An unknown login costs the same hash work as a wrong password, so timing tells nothing.
    const bool passwordOk =
        verifyPassword(password, user ? user->passwordHash : m_decoyHash) && user.has_value();
    if (!passwordOk) {
        return refusal(401, "Identifiant ou mot de passe incorrect.", "INVALID_CREDENTIALS");
    }
    m_store.loginSucceeded(key, attemptId);
    if (!user->isActive) {
        return refusal(403, kUserInactiveMessage, kUserInactiveCode);
    }
    const auto company = m_store.findCompany(user->companyId);
    if (!company) {
        return refusal(403, "Utilisateur sans entreprise rattachée.", "NO_COMPANY");
    }
    // A blocked company may still log in: the application then shows why it is blocked.
    const std::string token = newToken();
    m_store.addToken(tokenDigest(token), user->id);
    return answer(200, json{{"ok", true},
                            {"message", "Connexion réussie."},
                            {"token", token},
                            {"user", userJson(*user, *company)}});
}

HttpResponse ServiceApi::logout(const HttpRequest& request) {
    const auto auth = authenticate(request);
    if (!auth) {
        return unauthorized();
    }
    m_store.revokeToken(auth->second);
    return answer(200, json{{"ok", true}, {"message", "Déconnexion réussie."}});
}

HttpResponse ServiceApi::accessState(const HttpRequest& request) {
    const auto auth = authenticate(request);
    if (!auth) {
        return unauthorized();
    }
    const Session& s = auth->first;
    std::string message;
    std::string code;
    if (!s.company.isActive) {
        message = s.company.blockMessage.empty() ? kCompanyBlockedMessage : s.company.blockMessage;
        code = s.company.blockCode.empty() ? kCompanyBlockedCode : s.company.blockCode;
    } else if (!s.user.isActive) {
        message = kUserInactiveMessage;
        code = kUserInactiveCode;
    }
    return answer(200, json{{"ok", true},
                            {"blocked", !s.company.isActive || !s.user.isActive},
                            {"company_is_active", s.company.isActive},
                            {"user_is_active", s.user.isActive},
                            {"message", message},
                            {"code", code},
                            {"user", userJson(s.user, s.company)}});
}

HttpResponse ServiceApi::push(const HttpRequest& request) {
    const auto auth = authenticate(request);
    if (!auth) {
        return unauthorized();
    }
    if (auto refused = forbiddenFor(auth->first)) {
        return *refused;
    }
    if (!isJsonRequest(request)) {
        return notJson();
    }
    // A push is read twice without ever holding its rows as a document: first everything
    // but the rows (the device's time may come after them), then row by row, each checked
    // and dropped from the parse at once. Its memory is the body and the checked rows.
    if (nestingDepth(request.body) > kMaxJsonDepth) {
        return badBody();
    }
    const json body = json::parse(
        request.body, [](int depth, json::parse_event_t, json&) { return depth < 2; }, false);
    if (!body.is_object()) {
        return badBody();
    }
    if (const auto dataIt = body.find("data"); dataIt != body.end() && !dataIt->is_object()) {
        return badBody();
    }
    const Session& session = auth->first;
    const std::string who = "entreprise " + std::to_string(session.company.id) + ", utilisateur " +
                            std::to_string(session.user.id) + " (" + session.user.role + ")";
    const std::int64_t now = currentTimeMs();
    // A device that says its current local time has its rows' times read against it, so
    // the latest edit in the shop's own time wins whatever its zone; older devices do not
    // say it and are read against the service's clock.
    ShopClock clock = serviceClock(now);
    if (const auto deviceTime = body.find("device_time");
        deviceTime != body.end() && deviceTime->is_string() &&
        isLocalTimeText(deviceTime->get_ref<const std::string&>())) {
        if (const auto deviceNow = parseIsoTime(deviceTime->get<std::string>())) {
            clock = deviceClock(now, *deviceNow);
        }
    }
    json rejected = json::object();
    std::size_t rejectedCount = 0;
    std::vector<std::string> rejectedFirst;
    std::size_t futureTimes = 0;
    std::size_t overruledCount = 0;
    std::vector<std::string> overruledFirst;
    // Refusals are answered per row (up to a bound) and logged as one line per push.
    const auto reject = [&](const std::string& table, const std::string& id,
                            const std::string& reason) {
        if (++rejectedCount <= kMaxRejectedListed) {
            rejected[table].push_back(
                json{{"id", id.empty() ? json(nullptr) : json(id)}, {"reason", reason}});
        }
        if (rejectedFirst.size() < 20) {
            rejectedFirst.push_back(table + "/" + id + " : " + reason);
        }
    };

    // A device that keeps a change log of the tables without is_synced pushes only their
    // changed rows and needs those acknowledged too; an older device gets the six
    // flagged tables alone, as it always did (it would ignore the rest, at some size).
    const auto changeLog = body.find("change_log");
    const bool acknowledgeAll =
        changeLog != body.end() && changeLog->is_boolean() && changeLog->get<bool>();
    json synced = json::object();
    for (auto name : acknowledgeAll ? std::span<const std::string_view>(kSyncTables)
                                    : std::span<const std::string_view>(kFlaggedTables)) {
        synced[std::string(name)] = json::array();
    }
    // The additions' tables, taken only by a service that names them (all flagged); listed
    // in the answer only when it acknowledges rows of them, so that a shop that does not
    // use them gets the answers it always got.
    const std::span<const std::string_view> pushTables =
        m_options.announceExtensions ? std::span<const std::string_view>(kAllSyncTables)
                                     : std::span<const std::string_view>(kSyncTables);

    // The answer is gathered part by part, so that no part's rows outlive it.
    std::unordered_set<std::string> seen;
    std::vector<SyncRow> staleRows;
    std::set<std::pair<std::string, std::string>> returnedReplaced;
    const auto partDone = [&](PushOutcome& outcome) {
        for (const auto& r : outcome.refused) {
            reject(r.table, r.id, r.reason);
        }
        overruledCount += outcome.overruled.size();
        for (const auto& r : outcome.overruled) {
            if (overruledFirst.size() < 20) {
                overruledFirst.push_back(r.table + "/" + r.id + " : " + r.reason);
            }
        }
        // A product whose stock was derived again replaces what earlier parts returned.
        std::set<std::string> derived;
        for (const auto& row : outcome.stale) {
            if (row.table == "produits") {
                derived.insert(row.id);
            }
        }
        if (!derived.empty() && outcome.accepted.empty()) {
            std::erase_if(staleRows, [&](const SyncRow& r) {
                return r.table == "produits" && derived.count(r.id) != 0;
            });
        }
        std::set<std::pair<std::string, std::string>> returned;
        for (auto& row : outcome.stale) {
            returned.emplace(row.table, row.id);
            staleRows.push_back(std::move(row));
        }
        for (auto& row : outcome.accepted) {
            if ((acknowledgeAll || isFlaggedTable(row.table)) &&
                seen.insert(row.table + '/' + row.id).second) {
                synced[row.table].push_back(row.id);
            }
            // A device whose clock ran ahead gets the time the service stored instead.
            if (row.timeReplaced && returned.count({row.table, row.id}) == 0 &&
                returnedReplaced.emplace(row.table, row.id).second) {
                staleRows.push_back(std::move(row));
            }
        }
    };
    // The rows stored as this session sent them are not sent back to it by its pulls.
    PartedPush parted(m_store, session.company.id,
                      PushRules(isManagerRole(session.user.role), clock, session.user.id),
                      m_options.pushPartRows, partDone,
                      session.sessionId != 0 ? std::optional(session.sessionId) : std::nullopt);

    // The tables present, then each in the order devices push them (a sale before its lines),
    // its rows taken one by one and applied a part at a time.
    const auto texts = tableTexts(request.body);
    for (const auto table : pushTables) {
        const auto found = texts.find(table);
        if (found == texts.end()) {
            continue;
        }
        const std::string name(table);
        std::size_t seenRows = 0;
        const auto take = [&](const json& item) {
            // More rows than any device sends in one part stay pending for the next push.
            if (++seenRows > m_options.maxRowsPerTable) {
                return;
            }
            auto checked = checkPushedRow(name, item, clock);
            if (!checked.row) {
                reject(name, checked.id, checked.reason);
                return;
            }
            if (checked.timeReplaced) {
                checked.row->timeReplaced = true;
                ++futureTimes;
            }
            parted.add(std::move(*checked.row));
        };
        for (const std::string_view list : found->second) {
            [[maybe_unused]] const json rest = json::parse(
                list.begin(), list.end(),
                [&](int depth, json::parse_event_t event, json& parsed) {
                    using E = json::parse_event_t;
                    // A row is dropped from the parse once taken.
                    if (depth == 1 &&
                        (event == E::object_end || event == E::array_end || event == E::value)) {
                        take(parsed);
                        return false;
                    }
                    return true;
                },
                false);
        }
        if (seenRows > m_options.maxRowsPerTable) {
            rejected[name].push_back(
                json{{"id", nullptr},
                     {"reason", std::to_string(seenRows - m_options.maxRowsPerTable) +
                                    " lignes au-delà de la limite par envoi : elles restent à "
                                    "envoyer"}});
        }
    }
    const std::int64_t stamp = parted.finish();
    seen = {};
    if (rejectedCount > kMaxRejectedListed) {
        rejected["_"].push_back(json{{"id", nullptr},
                                     {"reason", std::to_string(rejectedCount - kMaxRejectedListed) +
                                                    " autres lignes refusées"}});
    }
    if (rejectedCount > 0) {
        std::string line = "Lignes refusées (" + who + ") : " + std::to_string(rejectedCount);
        for (const auto& first : rejectedFirst) {
            line += " ; " + first;
        }
        log(line);
    }
    if (overruledCount > 0) {
        std::string line =
            "Lignes refusées en partie (" + who + ") : " + std::to_string(overruledCount);
        for (const auto& first : overruledFirst) {
            line += " ; " + first;
        }
        log(line);
    }
    if (futureTimes > 0) {
        log("Dates remplacées (" + who + ") : " + std::to_string(futureTimes));
    }

    json stale = json::object();
    for (const auto& row : staleRows) {
        stale[row.table].push_back(json::parse(row.json));
    }
    staleRows = {};
    json reply = json{{"ok", true},
                      {"message", "Synchronisation reçue."},
                      // Devices may push only the changed rows of every table.
                      {"push_changes_only", true},
                      {"server_time", isoTimeText(stamp)}};
    reply["synced_ids"] = std::move(synced);
    reply["stale_data"] = std::move(stale);
    reply["rejected"] = std::move(rejected);
    if (m_options.announceExtensions) {
        reply["extensions"] = extensionList();
    }
    return answer(200, reply);
}

HttpResponse ServiceApi::pull(const HttpRequest& request) {
    const auto auth = authenticate(request);
    if (!auth) {
        return unauthorized();
    }
    if (auto refused = forbiddenFor(auth->first)) {
        return *refused;
    }
    std::optional<std::int64_t> since;
    if (const auto it = request.query.find("since");
        it != request.query.end() && !trim(it->second).empty()) {
        // A cursor this service cannot read gets everything rather than a refusal the
        // device would repeat forever; rows sent twice are harmless to it.
        since = parseIsoTime(trim(it->second));
    }
    // What this session pushed and the service stored as it was sent, the device holds.
    const Session& session = auth->first;
    const PullResult result =
        m_store.pull(session.company.id, since,
                     session.sessionId != 0 ? std::optional(session.sessionId) : std::nullopt);

    // Stored rows are already JSON texts; they go out as they are. A cashier's till needs
    // its own cash sessions only; a manager reads every till's.
    const bool manager = isManagerRole(session.user.role);
    std::map<std::string, std::string> lists;
    for (const auto& row : result.rows) {
        if (!manager && (row.table == "sessions_caisse" || row.table == "mouvements_caisse")) {
            const json r = json::parse(row.json, nullptr, false);
            if (!r.is_object() || r.value(kCashOwnerField, json()) != json(session.user.id)) {
                continue;
            }
        }
        std::string& list = lists[row.table];
        if (!list.empty()) {
            list += ',';
        }
        list += row.json;
    }
    std::string out = R"({"ok":true,"message":"","data":{)";
    bool first = true;
    for (auto table : m_options.announceExtensions
                          ? std::span<const std::string_view>(kAllSyncTables)
                          : std::span<const std::string_view>(kSyncTables)) {
        // An addition's table goes out when it has rows: unchanged answers for the others.
        const bool addition = std::find(kExtensionTables.begin(), kExtensionTables.end(), table) !=
                              kExtensionTables.end();
        if (addition && lists[std::string(table)].empty()) {
            continue;
        }
        if (!first) {
            out += ',';
        }
        first = false;
        out += json(std::string(table)).dump();
        out += ":[";
        out += lists[std::string(table)];
        out += ']';
    }
    out += R"(},"deletions":)";
    json deletions = json::array();
    for (const auto& d : result.deletions) {
        deletions.push_back(json{{"table", d.table}, {"id", d.id}});
    }
    out += deletions.dump();
    out += R"(,"push_changes_only":true,"server_time":)";
    out += json(isoTimeText(result.cursor)).dump();
    if (m_options.announceExtensions) {
        out += R"(,"extensions":)";
        out += extensionList().dump();
    }
    out += '}';
    HttpResponse r;
    r.body = std::move(out);
    return r;
}

HttpResponse ServiceApi::announcements(const HttpRequest& request) {
    const auto auth = authenticate(request);
    if (!auth) {
        return unauthorized();
    }
    // A suspended company still reads its announcements (they may say why); a disabled
    // user reads nothing.
    if (!auth->first.user.isActive) {
        return refusal(403, kUserInactiveMessage, kUserInactiveCode);
    }
    json list = json::array();
    for (const auto& a :
         m_store.announcementsFor(auth->first.company.id, m_options.announcementLimit)) {
        list.push_back(json{
            {"id", a.id}, {"title", a.title}, {"body", a.body}, {"published_at", a.publishedAt}});
    }
    return answer(200, json{{"ok", true}, {"message", ""}, {"announcements", list}});
}

}  // namespace zivora::server
