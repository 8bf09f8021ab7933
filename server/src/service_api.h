#pragma once

#include "credentials.h"
#include "http_server.h"
#include "login_rate_limiter.h"
#include "store.h"

#include <functional>
#include <optional>
#include <string>

namespace zivora::server {

struct ApiOptions {
    HashCost hashCost = HashCost::interactive();
    RateLimits rateLimits;
    int announcementLimit = 50;
    // Rows of one table taken from one push; the rest stay pending on the device. Real rows
    // are at least about 70 bytes, so a push within the body limit (64 MiB) holds fewer than
    // this; devices send at most 10,000 logged rows of a table per push.
    std::size_t maxRowsPerTable = 1'000'000;
    // A bigger push is applied in parts of this many rows, each its own transaction, so
    // that it neither holds the store's write lock long nor keeps all its rows at once.
    std::size_t pushPartRows = 2'000;
    // Whether answers name the additions this service takes (kExtensions); off, it answers
    // as a service from before them, which devices must not send them to.
    bool announceExtensions = true;
    // Where refusals of pushed rows are reported (standard error when empty).
    std::function<void(const std::string&)> log;
};

// The service's endpoints, from a decoded request to an answer in the envelope every client
// call reads ("ok", "message", and "code" on refusals). Stateless (login attempts are
// counted in the store); safe to call from several threads.
class ServiceApi {
public:
    ServiceApi(Store& store, ApiOptions options = {});

    HttpResponse handle(const HttpRequest& request);
    // Called with the headers only: each endpoint's body limit, and a push from someone who
    // may not push is refused before its body is read.
    HttpAdmission admit(const HttpRequest& head);

private:
    HttpResponse login(const HttpRequest& request);
    HttpResponse logout(const HttpRequest& request);
    HttpResponse accessState(const HttpRequest& request);
    HttpResponse push(const HttpRequest& request);
    HttpResponse pull(const HttpRequest& request);
    HttpResponse announcements(const HttpRequest& request);

    // The session of the request's bearer token, with the token's digest.
    std::optional<std::pair<Session, std::string>> authenticate(const HttpRequest& request);
    void log(const std::string& line) const;

    Store& m_store;
    ApiOptions m_options;
    std::string m_decoyHash;
};

}  // namespace zivora::server
