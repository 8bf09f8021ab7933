#include "http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace zivora::server::testing {

namespace {

// Owns a descriptor and closes it on scope exit, so each throw after socket() in httpRequest still
// releases the socket.
struct Socket {
    int fd;
    ~Socket() { ::close(fd); }
};

// Works on a copy and returns it; the cast to unsigned char keeps tolower defined for bytes above
// 127.
std::string lower(std::string s) {
    for (auto& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

}  // namespace

Reply httpRequest(std::uint16_t port, const std::string& method, const std::string& target,
                  const std::map<std::string, std::string>& headers, const std::string& body,
                  bool sendBody) {
    Socket s{::socket(AF_INET, SOCK_STREAM, 0)};
    if (s.fd < 0) {
        throw std::runtime_error("socket");
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        throw std::runtime_error("connect");
    }
    std::string request =
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers) {
        request += name + ": " + value + "\r\n";
    }
    // A body, or sendBody forced on, gets a length, so an empty forced body still sends
    // "Content-Length: 0". A header map holding exactly "Transfer-Encoding" suppresses it, so a
    // test can frame the body itself.
    if ((sendBody || !body.empty()) && headers.find("Transfer-Encoding") == headers.end()) {
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    request += "\r\n";
    request += body;
    std::size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process.
        const auto n = ::send(s.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;  // the server may answer early (too large) and close
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string raw;
    char buffer[65536];
    // The request asked for "Connection: close", so the end of the stream marks the end of the
    // reply; Content-Length is never read.
    while (true) {
        const auto n = ::recv(s.fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        raw.append(buffer, static_cast<std::size_t>(n));
    }
    Reply reply;
    const auto headerEnd = raw.find("\r\n\r\n");
    if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || headerEnd == std::string::npos) {
        throw std::runtime_error("no HTTP answer: " + raw.substr(0, 80));
    }
    // For "HTTP/1.1 404 Not Found", substr(9, 3) is "404".
    reply.status = std::stoi(raw.substr(9, 3));
    // Starts after the status line. Each header line is split at its first colon and leading
    // spaces are trimmed from the value. Names are lower-cased so lookups match any case, and a
    // repeated header keeps its last value.
    std::size_t pos = raw.find("\r\n") + 2;
    while (pos < headerEnd) {
        const auto eol = raw.find("\r\n", pos);
        const std::string line = raw.substr(pos, eol - pos);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            reply.headers[lower(line.substr(0, colon))] = value;
        }
        pos = eol + 2;
    }
    reply.body = raw.substr(headerEnd + 4);
    // Indexing with [] also adds an empty "transfer-encoding" entry when the server sent none.
    if (lower(reply.headers["transfer-encoding"]) == "chunked") {
        std::string decoded;
        std::size_t p = 0;
        while (p < reply.body.size()) {
            const auto eol = reply.body.find("\r\n", p);
            // Each chunk starts with a hex size line, e.g. "1a\r\n" for 26 bytes. The next size
            // line follows the data and its CRLF, hence eol + 2 + size + 2. A zero size ends the
            // body.
            const auto size = std::stoul(reply.body.substr(p, eol - p), nullptr, 16);
            if (size == 0) {
                break;
            }
            decoded += reply.body.substr(eol + 2, size);
            p = eol + 2 + size + 2;
        }
        reply.body = decoded;
    }
    return reply;
}

// Unreserved characters pass through, a space becomes '+' and every other byte becomes %XX in
// upper-case hex, e.g. "a+b c" gives "a%2Bb+c".
std::string urlEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // High nibble then low nibble: '/' is 0x2F, giving "2" then "F".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Binds to `from` before connecting so the server sees that source address; the zero local port
// lets the kernel pick one. The descriptor is closed here on failure because a throwing
// constructor never reaches the destructor.
RawConnection::RawConnection(std::uint16_t port, const std::string& from) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_fd < 0) {
        throw std::runtime_error("socket");
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(m_fd);
        throw std::runtime_error("bind " + from);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(m_fd);
        throw std::runtime_error("connect");
    }
}

RawConnection::~RawConnection() {
    ::close(m_fd);
}

// Stops quietly at the first failed write, leaving the rest unsent.
void RawConnection::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;  // the server may have answered and closed already
        }
        sent += static_cast<std::size_t>(n);
    }
}

// Half-close: the server reads end of stream while this side can still receive.
void RawConnection::shutdownWrite() {
    ::shutdown(m_fd, SHUT_WR);
}

// Loops until the peer closes or the deadline passes. Once m_closed is set, later calls return an
// empty string at once. With a zero guard it only collects what is already waiting: poll returns
// immediately and the loop ends when nothing is ready.
std::string RawConnection::readUntilClosed(std::chrono::seconds guard) {
    std::string raw;
    const auto until = std::chrono::steady_clock::now() + guard;
    char buffer[65536];
    while (!m_closed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        pollfd p{m_fd, POLLIN, 0};
        // Clamping to 0 turns a passed deadline into a non-blocking check; a negative poll timeout
        // would wait forever. A zero result with time left loops again.
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(0, left))) <= 0) {
            if (left <= 0) {
                break;
            }
            continue;
        }
        const auto n = ::recv(m_fd, buffer, sizeof buffer, 0);
        // Both recv returning 0 and recv failing count as the server closing.
        if (n <= 0) {
            m_closed = true;  // orderly close or reset: either way the server let go
        } else {
            raw.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return raw;
}

// Returns 0 unless the text starts with "HTTP/1.1 " and is long enough to hold the three status
// digits.
int statusOf(const std::string& raw) {
    if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || raw.size() < 12) {
        return 0;
    }
    return std::stoi(raw.substr(9, 3));
}

// Everything after the first blank line, with no chunk decoding.
std::string bodyOf(const std::string& raw) {
    const auto end = raw.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : raw.substr(end + 4);
}

}  // namespace zivora::server::testing
