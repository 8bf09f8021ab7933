// Whole requests through the service's endpoints over a real store. Input: "METHOD TARGET"
// on the first line, then header lines "Name: value", an empty line and the body. Two
// tokens are always valid: a manager's (0123456789abcdef x 4) and a cashier's
// (fedcba9876543210 x 4).
#include "credentials.h"
#include "service_api.h"
#include "sqlite_store.h"

#include <unistd.h>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

using nlohmann::json;
using namespace zivora::server;

namespace {

// Body cap used when admission names no limit of its own; a body above the chosen cap ends the run
// before any handler sees it.
constexpr std::size_t kDefaultBodyLimit = 1024 * 1024;

// Built once per process through the static in the fuzz entry and shared by every run, so rows one
// input writes stay in the store for later inputs.
struct Service {
    std::filesystem::path dir;
    std::unique_ptr<SqliteStore> store;
    std::unique_ptr<ServiceApi> api;

    Service() {
        initCrypto();
        // The process id keeps parallel fuzzing processes on separate databases, and the first
        // remove_all clears what an earlier process with the same id left behind.
        dir =
            std::filesystem::temp_directory_path() / ("zivora-fuzz-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        store = std::make_unique<SqliteStore>(SqliteStore::fileIn(dir.string()));
        const auto company = store->createCompany("Boutique");
        // Each seeded user's token is repeated four times into one 64-character value, and only
        // that value's digest goes into the store.
        for (const auto& [login, role, token] :
             {std::tuple{"gerant", "admin", "0123456789abcdef"},
              std::tuple{"caisse", "cashier", "fedcba9876543210"}}) {
            User u;
            u.companyId = company;
            u.login = login;
            u.name = login;
            u.role = role;
            // The lowest hash cost keeps each seeded password cheap to hash.
            u.passwordHash = hashPassword("mot-de-passe", HashCost::minimum());
            const auto id = store->createUser(u);
            std::string full;
            for (int i = 0; i < 4; ++i) {
                full += token;
            }
            store->addToken(tokenDigest(full), id);
        }
        ApiOptions options;
        options.hashCost = HashCost::minimum();
        // The limiter would soon refuse every login; the fuzzer should reach the checks.
        options.rateLimits = RateLimits{1u << 30, 1u << 30, std::chrono::seconds(1)};
        options.log = [](const std::string&) {};
        api = std::make_unique<ServiceApi>(*store, options);
    }
    // The API is reset before the store it was built on, and the error_code form of remove_all
    // keeps a failed cleanup from throwing out of the destructor.
    ~Service() {
        api.reset();
        store.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Header names pass through here, so the service finds them under lower-case keys whatever case
// the input used; the unsigned char cast keeps tolower defined for bytes above 127.
std::string lower(std::string s) {
    for (auto& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// Example: "GET /x?a=1&b\nAuthorization: Bearer t\n\nhi" gives method GET, path /x, query a="1"
// and b="", header authorization="Bearer t" and body "hi"; carriage returns are kept as ordinary
// bytes.
HttpRequest parse(const std::string& input) {
    HttpRequest r;
    r.remoteAddress = "127.0.0.1";
    std::size_t pos = input.find('\n');
    const std::string first = input.substr(0, pos);
    const auto space = first.find(' ');
    r.method = first.substr(0, space);
    const std::string target = space == std::string::npos ? "" : first.substr(space + 1);
    const auto question = target.find('?');
    r.path = target.substr(0, question);
    if (question != std::string::npos) {
        std::string query = target.substr(question + 1);
        std::size_t at = 0;
        // Using <= lets a trailing '&' add an empty key: "a=1&" yields a="1" and ""="".
        while (at <= query.size()) {
            const auto amp = query.find('&', at);
            const std::string pair = query.substr(at, amp - at);
            const auto eq = pair.find('=');
            r.query[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
            if (amp == std::string::npos) {
                break;
            }
            at = amp + 1;
        }
    }
    while (pos != std::string::npos) {
        const auto end = input.find('\n', pos + 1);
        const std::string line = input.substr(pos + 1, end - pos - 1);
        pos = end;
        if (line.empty()) {
            break;
        }
        // A line without a colon becomes a header named by the whole lower-cased line, with an
        // empty value.
        const auto colon = line.find(':');
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        r.headers[lower(line.substr(0, colon))] = value;
    }
    // Without an empty line the headers run to the end of input, pos is npos and the body stays
    // empty.
    r.body = pos == std::string::npos ? "" : input.substr(pos + 1);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Service service;
    const HttpRequest request = parse(std::string(reinterpret_cast<const char*>(data), size));
    const HttpAdmission admission = service.api->admit(request);
    HttpResponse response;
    if (admission.refusal) {
        response = *admission.refusal;
    } else if (request.body.size() > admission.maxBodyBytes.value_or(kDefaultBodyLimit)) {
        return 0;  // the HTTP layer answers 413 before the service sees it
    } else {
        // Handlers must answer anything; an exception here would be a 500 in the service.
        response = service.api->handle(request);
    }
    // Whether refused at admission or handled, each answer must be below 500 and a JSON object
    // whose boolean "ok" is true exactly when the status is 200.
    require(response.status >= 200 && response.status < 500);
    const json body = json::parse(response.body, nullptr, false);
    require(body.is_object() && body.at("ok").is_boolean());
    require(body.at("ok") == (response.status == 200));
    return 0;
}
