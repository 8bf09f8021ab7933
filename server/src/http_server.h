#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct MHD_Daemon;

namespace zivora::server {

struct HttpRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;    // decoded
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string remoteAddress;

    std::string header(const std::string& lowerName) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// What may come after a request's headers: its body up to a limit, or an answer at once.
struct HttpAdmission {
    std::optional<std::size_t> maxBodyBytes;  // absent: the server's own limit
    std::optional<HttpResponse> refusal;      // sent before any of the body is read
};

// Looks at a request whose headers have arrived (no body yet).
using HttpGate = std::function<HttpAdmission(const HttpRequest& head)>;

struct HttpServerOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 8787;  // 0: any free port, read back with port()
    // A handler waits for the database (a push for its commit to reach the disk): enough
    // threads keep the others' requests going meanwhile.
    unsigned threads = 16;
    std::size_t maxBodyBytes = 64u * 1024 * 1024;
    // A connection on which nothing arrives (headers, body) or leaves for this long is closed.
    unsigned connectionTimeoutSeconds = 5;
    unsigned maxConnections = 256;
    // Behind a reverse proxy every client has the proxy's address: raise this there.
    unsigned connectionsPerAddress = 32;
    bool logRequests = false;
};

// The one place that knows libmicrohttpd: a request comes in whole (body collected up to the
// limit), the handler answers, the response goes out. Handlers run on the pool's threads.
// Malformed framing (two lengths, a length with chunks), a body over the limit and what the
// gate refuses are answered as soon as the headers are in, and the connection is closed.
class HttpServer {
public:
    HttpServer(HttpServerOptions options, HttpHandler handler, HttpGate gate = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Throws when the address cannot be bound.
    void start();
    void stop();
    std::uint16_t port() const { return m_port; }
    const HttpServerOptions& options() const { return m_options; }

    // Called by the C callbacks.
    HttpResponse dispatch(const HttpRequest& request) const;
    HttpAdmission admit(const HttpRequest& head) const;

private:
    HttpServerOptions m_options;
    HttpHandler m_handler;
    HttpGate m_gate;
    MHD_Daemon* m_daemon = nullptr;
    std::uint16_t m_port = 0;
};

// "127.0.0.1:8787" -> address and port; throws std::invalid_argument on anything else.
std::pair<std::string, std::uint16_t> parseListenAddress(const std::string& text);

}  // namespace zivora::server
