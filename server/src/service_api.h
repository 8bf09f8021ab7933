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
