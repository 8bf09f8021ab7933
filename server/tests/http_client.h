#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace zivora::server::testing {

struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    nlohmann::json json() const { return nlohmann::json::parse(body); }
};

// A plain HTTP/1.1 exchange over a fresh loopback connection ("Connection: close").
Reply httpRequest(std::uint16_t port, const std::string& method, const std::string& target,
                  const std::map<std::string, std::string>& headers = {},
                  const std::string& body = {}, bool sendBody = false);

std::string urlEncode(const std::string& text);

// A raw loopback connection, to see what the server does with partial or odd requests.
class RawConnection {
public:
    // From another loopback address (127.0.0.2) to look like another client.
    explicit RawConnection(std::uint16_t port, const std::string& from = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void send(const std::string& bytes);
    void shutdownWrite();
    // What the server sends until it closes the connection. The guard only keeps a broken
    // server from hanging the test: reaching it means the server never closed.
    std::string readUntilClosed(std::chrono::seconds guard = std::chrono::seconds(30));
    bool closedByServer() const { return m_closed; }

private:
    int m_fd = -1;
    bool m_closed = false;
};

// The status of a raw HTTP answer, 0 when there is none.
int statusOf(const std::string& raw);
// The body of a raw HTTP answer (sent with a length).
std::string bodyOf(const std::string& raw);

}  // namespace zivora::server::testing
