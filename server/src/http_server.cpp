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

struct PendingRequest {
    HttpRequest request;
    bool tooLarge = false;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

std::string lower(std::string s) {
    for (auto& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* request = static_cast<HttpRequest*>(cls);
    if (key != nullptr) {
        request->headers[lower(key)] = value != nullptr ? value : "";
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

HttpResponse tooLargeResponse() {
    HttpResponse r;
    r.status = 413;
    r.body =
        nlohmann::json{
            {"ok", false}, {"message", "Requête trop volumineuse."}, {"code", "PAYLOAD_TOO_LARGE"}}
            .dump();
    return r;
}

MHD_Result send(MHD_Connection* connection, const HttpResponse& r) {
    MHD_Response* response = MHD_create_response_from_buffer(
        r.body.size(), const_cast<char*>(r.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(response, "Content-Type", r.contentType.c_str());
    MHD_add_response_header(response, "Cache-Control", "no-store");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : r.headers) {
        MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    const MHD_Result result =
        MHD_queue_response(connection, static_cast<unsigned>(r.status), response);
    MHD_destroy_response(response);
    return result;
}

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char* uploadData, size_t* uploadDataSize, void** state) {
    auto* server = static_cast<HttpServer*>(cls);
    auto* pending = static_cast<PendingRequest*>(*state);
    if (pending == nullptr) {
        pending = new PendingRequest();
        *state = pending;
        pending->request.method = method != nullptr ? method : "";
        pending->request.path = url != nullptr ? url : "";
        pending->request.remoteAddress = remoteAddressOf(connection);
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &collectHeader, &pending->request);
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &collectArgument,
                                  &pending->request);
        // Refuse an announced oversize body before reading any of it.
        const std::string length = pending->request.header("content-length");
        if (!length.empty()) {
            try {
                if (std::stoull(length) > server->options().maxBodyBytes) {
                    pending->tooLarge = true;
                }
            } catch (const std::exception&) {
                pending->tooLarge = true;
            }
        }
        return MHD_YES;
    }
    if (*uploadDataSize > 0) {
        if (!pending->tooLarge) {
            if (pending->request.body.size() + *uploadDataSize > server->options().maxBodyBytes) {
                pending->tooLarge = true;
                std::string().swap(pending->request.body);
            } else {
                pending->request.body.append(uploadData, *uploadDataSize);
            }
        }
        *uploadDataSize = 0;
        return MHD_YES;
    }
    const HttpResponse response =
        pending->tooLarge ? tooLargeResponse() : server->dispatch(pending->request);
    if (server->options().logRequests) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - pending->started)
                            .count();
        // Method, path and status only: never the query, a header or a body.
        std::cerr << pending->request.method << ' ' << pending->request.path << ' '
                  << response.status << ' ' << ms << "ms\n";
    }
    return send(connection, response);
}

void onCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    delete static_cast<PendingRequest*>(*state);
    *state = nullptr;
}

}  // namespace

std::string HttpRequest::header(const std::string& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

HttpServer::HttpServer(HttpServerOptions options, HttpHandler handler)
    : m_options(std::move(options)), m_handler(std::move(handler)) {}

HttpServer::~HttpServer() {
    stop();
}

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
    const unsigned threads = m_options.threads == 0 ? 1 : m_options.threads;
    m_daemon = MHD_start_daemon(
        MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG, m_options.port, nullptr, nullptr,
        &onRequest, this, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&addr),
        MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_TIMEOUT,
        m_options.connectionTimeoutSeconds, MHD_OPTION_CONNECTION_LIMIT, 256u,
        MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, nullptr, MHD_OPTION_END);
    if (m_daemon == nullptr) {
        throw std::runtime_error("Impossible d'écouter sur " + m_options.address + ":" +
                                 std::to_string(m_options.port) + ".");
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_port = info != nullptr ? info->port : m_options.port;
}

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
