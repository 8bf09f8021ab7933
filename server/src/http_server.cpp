/*
 * Serves HTTP through libmicrohttpd and turns each request into an HttpRequest for the handler
 * given to HttpServer. onRequest is called once when the headers are in, then for each piece of
 * body, then once more at the end. A PendingRequest created on the first call carries the request
 * across those calls, and onCompleted frees it. Before any body is read, the framing headers are
 * checked, the gate may refuse the request or change its body limit, and an announced
 * Content-Length is compared with that limit. Refusals close the connection; otherwise the
 * handler's response goes out once the whole body is in.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <cctype>
#include <chrono>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace zivora::server {

namespace {

// Per-request state, kept in libmicrohttpd's per-request pointer between calls of onRequest.
struct PendingRequest {
    HttpRequest request;
    std::size_t maxBodyBytes = 0;
    bool answered = false;  // a refusal went out before the body
    bool tooLarge = false;  // a chunked body passed the limit
    // Body bytes thrown away after a chunked body passed maxBodyBytes; once they exceed the limit
    // again, the connection is dropped.
    std::size_t dropped = 0;
    // Starts when the headers arrive, so the logged duration includes reading the body.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// What the framing headers say, counted over every header line (the map keeps one of each).
struct Framing {
    int contentLengths = 0;
    bool transferEncoding = false;
};

std::string lower(std::string s) {
    for (auto& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// Header names are stored in lower case, so HttpRequest::header must be given lower-case names.
// When a header repeats, the map keeps the last value visited.
MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* request = static_cast<HttpRequest*>(cls);
    if (key != nullptr) {
        request->headers[lower(key)] = value != nullptr ? value : "";
    }
    return MHD_YES;
}

// Runs over the same header list as collectHeader but counts repeats, which the map cannot show.
MHD_Result countFraming(void* cls, MHD_ValueKind, const char* key, const char*) {
    auto* framing = static_cast<Framing*>(cls);
    if (key != nullptr) {
        const std::string name = lower(key);
        if (name == "content-length") {
            ++framing->contentLengths;
        } else if (name == "transfer-encoding") {
            framing->transferEncoding = true;
        }
    }
    return MHD_YES;
}

MHD_Result collectArgument(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* request = static_cast<HttpRequest*>(cls);
    if (key != nullptr) {
        request->query[key] = value != nullptr ? value : "";
    }
    return MHD_YES;
}

// Returns the peer address as text, or an empty string when it is unknown or is neither IPv4 nor
// IPv6.
std::string remoteAddressOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* addr = info->client_addr;
    if (addr->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text,
                  sizeof text);
    } else if (addr->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text,
                  sizeof text);
    }
    return text;
}

// Refusals share the JSON shape of service errors: ok set to false, a message and a code.
HttpResponse refusalResponse(int status, const char* message, const char* code) {
    HttpResponse r;
    r.status = status;
    r.body = nlohmann::json{{"ok", false}, {"message", message}, {"code", code}}.dump();
    return r;
}

HttpResponse tooLargeResponse() {
    return refusalResponse(413, "Requête trop volumineuse.", "PAYLOAD_TOO_LARGE");
}

HttpResponse badFramingResponse() {
    return refusalResponse(400, "Longueur de requête ambiguë ou invalide.", "BAD_REQUEST");
}

// An announced body length: nothing but digits, and no more than the limit.
enum class LengthCheck { fits, tooLarge, invalid };

// Example with a limit of 67108864: limit / 10 is 6710886 and limit % 10 is 4. "67108864" fits.
// For "67108865", value reaches 6710886 and the last digit 5 exceeds 4, so the result is tooLarge.
// Leading zeros are allowed, and an overlong number is reported as tooLarge before it could
// overflow.
LengthCheck checkLength(const std::string& text, std::size_t limit) {
    if (text.empty()) {
        return LengthCheck::invalid;
    }
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return LengthCheck::invalid;
        }
        const auto digit = static_cast<unsigned long long>(c - '0');
        // value * 10 + digit > limit, asked without overflowing.
        if (value > limit / 10 || (value == limit / 10 && digit > limit % 10)) {
            return LengthCheck::tooLarge;
        }
        value = value * 10 + digit;
    }
    return LengthCheck::fits;
}

// MHD_RESPMEM_MUST_COPY makes libmicrohttpd copy the body, so r may go away after the call, and
// destroying the response after queueing only drops this function's reference. Returning MHD_NO
// makes libmicrohttpd close the connection.
MHD_Result send(MHD_Connection* connection, const HttpResponse& r, bool close = false) {
    MHD_Response* response = MHD_create_response_from_buffer(
        r.body.size(), const_cast<char*>(r.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    // The response's own headers are added after these fixed ones.
    MHD_add_response_header(response, "Content-Type", r.contentType.c_str());
    MHD_add_response_header(response, "Cache-Control", "no-store");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : r.headers) {
        MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    if (close) {
        // The rest of the body is never read, so the connection cannot carry another request.
        MHD_add_response_header(response, "Connection", "close");
    }
    const MHD_Result result =
        MHD_queue_response(connection, static_cast<unsigned>(r.status), response);
    MHD_destroy_response(response);
    return result;
}

void logRequest(const HttpServer& server, const PendingRequest& pending, int status) {
    if (!server.options().logRequests) {
        return;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - pending.started)
                        .count();
    // Method, path and status only: never the query, a header or a body.
    std::cerr << pending.request.method << ' ' << pending.request.path << ' ' << status << ' ' << ms
              << "ms\n";
}

// Marks the request as answered, so the body calls that follow discard their data. It always asks
// for the connection to close.
MHD_Result refuseAtOnce(const HttpServer& server, MHD_Connection* connection,
                        PendingRequest& pending, const HttpResponse& response) {
    pending.answered = true;
    logRequest(server, pending, response.status);
    return send(connection, response, true);
}

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char* uploadData, size_t* uploadDataSize, void** state) {
    auto* server = static_cast<HttpServer*>(cls);
    auto* pending = static_cast<PendingRequest*>(*state);
    if (pending == nullptr) {
        // The headers are in, none of the body is read yet: everything that can refuse the
        // request without its body does so now.
        pending = new PendingRequest();
        *state = pending;
        pending->request.method = method != nullptr ? method : "";
        pending->request.path = url != nullptr ? url : "";
        pending->request.remoteAddress = remoteAddressOf(connection);
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &collectHeader, &pending->request);
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &collectArgument,
                                  &pending->request);
        // Framing is counted in a second pass because the headers map keeps one value per name. A
        // Transfer-Encoding other than exactly "chunked", ignoring case, is refused too, so "gzip,
        // chunked" gets 400.
        Framing framing;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &countFraming, &framing);
        // Two lengths, or a length beside chunks, is how requests get smuggled past a proxy.
        if (framing.contentLengths > 1 ||
            (framing.contentLengths == 1 && framing.transferEncoding) ||
            (framing.transferEncoding &&
             lower(pending->request.header("transfer-encoding")) != "chunked")) {
            return refuseAtOnce(*server, connection, *pending, badFramingResponse());
        }
        // The gate sees only the method, path, headers, query and remote address. It may refuse at
        // once or set this request's body limit; otherwise the server-wide maxBodyBytes applies.
        HttpAdmission admission = server->admit(pending->request);
        if (admission.refusal) {
            return refuseAtOnce(*server, connection, *pending, *admission.refusal);
        }
        pending->maxBodyBytes = admission.maxBodyBytes.value_or(server->options().maxBodyBytes);
        // A chunked body has no length to check here; it is limited below, as it arrives.
        if (framing.contentLengths == 1) {
            switch (checkLength(pending->request.header("content-length"), pending->maxBodyBytes)) {
                case LengthCheck::invalid:
                    return refuseAtOnce(*server, connection, *pending, badFramingResponse());
                case LengthCheck::tooLarge:
                    return refuseAtOnce(*server, connection, *pending, tooLargeResponse());
                case LengthCheck::fits:
                    break;
            }
        }
        return MHD_YES;
    }
    // After a refusal, the rest of the body is consumed and ignored; setting the size to 0 tells
    // libmicrohttpd the data was taken.
    if (pending->answered) {
        *uploadDataSize = 0;
        return MHD_YES;
    }
    if (*uploadDataSize > 0) {
        // A chunked body has no announced length: past the limit it is dropped, and the
        // answer waits for its end (libmicrohttpd cannot answer in the middle of a body),
        // unless it goes on for as long again.
        if (pending->tooLarge ||
            pending->request.body.size() + *uploadDataSize > pending->maxBodyBytes) {
            if (!pending->tooLarge) {
                pending->tooLarge = true;
                std::string().swap(pending->request.body);
            }
            pending->dropped += *uploadDataSize;
            *uploadDataSize = 0;
            // Example with a 1 MiB limit: the piece that would push the body past 1 MiB frees
            // everything kept so far. Once more than another 1 MiB has been dropped, MHD_NO closes
            // the connection without an answer.
            return pending->dropped > pending->maxBodyBytes ? MHD_NO : MHD_YES;
        }
        pending->request.body.append(uploadData, *uploadDataSize);
        *uploadDataSize = 0;
        return MHD_YES;
    }
    // The final call, with no data, marks the end of the body; only now does a body that went over
    // the limit get its 413.
    if (pending->tooLarge) {
        return refuseAtOnce(*server, connection, *pending, tooLargeResponse());
    }
    // dispatch turns handler exceptions into a 500, so a response always goes out here.
    const HttpResponse response = server->dispatch(pending->request);
    logRequest(*server, *pending, response.status);
    return send(connection, response);
}

// Deletes the PendingRequest when libmicrohttpd is done with the request, however it ended.
// Deleting a null pointer does nothing.
void onCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    delete static_cast<PendingRequest*>(*state);
    *state = nullptr;
}

}  // namespace

// Expects a lower-case name, matching how collectHeader stores headers; a missing header reads as
// an empty string.
std::string HttpRequest::header(const std::string& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

HttpServer::HttpServer(HttpServerOptions options, HttpHandler handler, HttpGate gate)
    : m_options(std::move(options)), m_handler(std::move(handler)), m_gate(std::move(gate)) {}

// Stopping in the destructor ends libmicrohttpd's threads before the handler and gate they call
// are destroyed.
HttpServer::~HttpServer() {
    stop();
}

// Any std::exception from the handler is written to stderr and answered with a generic 500, so its
// message does not reach the client.
HttpResponse HttpServer::dispatch(const HttpRequest& request) const {
    try {
        return m_handler(request);
    } catch (const std::exception& e) {
        std::cerr << "Erreur interne: " << e.what() << '\n';
        HttpResponse r;
        r.status = 500;
        r.body =
            nlohmann::json{
                {"ok", false}, {"message", "Erreur interne du service."}, {"code", "SERVER_ERROR"}}
                .dump();
        return r;
    }
}

// With no gate, every request is admitted under the server-wide limits. A gate that throws turns
// into a 500 refusal.
HttpAdmission HttpServer::admit(const HttpRequest& head) const {
    if (!m_gate) {
        return {};
    }
    try {
        return m_gate(head);
    } catch (const std::exception& e) {
        std::cerr << "Erreur interne: " << e.what() << '\n';
        HttpAdmission refused;
        refused.refusal = refusalResponse(500, "Erreur interne du service.", "SERVER_ERROR");
        return refused;
    }
}

// Calling start on a running server does nothing. Only an IPv4 listening address is accepted.
void HttpServer::start() {
    if (m_daemon != nullptr) {
        return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(m_options.port);
    if (inet_pton(AF_INET, m_options.address.c_str(), &addr.sin_addr) != 1) {
        throw std::invalid_argument("Adresse d'écoute invalide: " + m_options.address);
    }
    // A thread count of 0 is treated as 1.
    const unsigned threads = m_options.threads == 0 ? 1 : m_options.threads;
    // poll() rather than epoll: with epoll this libmicrohttpd misses a client's half-close
    // once part of a request is in, and the connection lingers until its timeout.
    m_daemon = MHD_start_daemon(
        MHD_USE_POLL_INTERNAL_THREAD | MHD_USE_ERROR_LOG, m_options.port, nullptr, nullptr,
        &onRequest, this, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&addr),
        MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_TIMEOUT,
        m_options.connectionTimeoutSeconds, MHD_OPTION_CONNECTION_LIMIT, m_options.maxConnections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, m_options.connectionsPerAddress,
        MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, nullptr, MHD_OPTION_END);
    if (m_daemon == nullptr) {
        throw std::runtime_error("Impossible d'écouter sur " + m_options.address + ":" +
                                 std::to_string(m_options.port) + ".");
    }
    // The port is read back from the daemon, so a requested port of 0 reports the port the system
    // chose.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_port = info != nullptr ? info->port : m_options.port;
}

// Does nothing when the server is not running, so the destructor may run after an explicit stop.
void HttpServer::stop() {
    if (m_daemon != nullptr) {
        MHD_stop_daemon(m_daemon);
        m_daemon = nullptr;
    }
}

std::pair<std::string, std::uint16_t> parseListenAddress(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        throw std::invalid_argument("Adresse d'écoute attendue sous la forme 127.0.0.1:8787.");
    }
    const std::string host = text.substr(0, colon);
    const std::string portText = text.substr(colon + 1);
    for (char c : portText) {
        if (c < '0' || c > '9') {
            throw std::invalid_argument("Port invalide: " + portText);
        }
    }
    if (portText.size() > 5 || std::stoul(portText) > 65535) {
        throw std::invalid_argument("Port invalide: " + portText);
    }
    in_addr probe{};
    if (inet_pton(AF_INET, host.c_str(), &probe) != 1) {
        throw std::invalid_argument("Adresse IPv4 invalide: " + host);
    }
    return {host, static_cast<std::uint16_t>(std::stoul(portText))};
}

}  // namespace zivora::server
