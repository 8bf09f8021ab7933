// What a client that does not play by the rules gets: refused early, cut off, and never
// able to crowd out the others.
#include "service_fixture.h"

#include <memory>
#include <thread>

namespace zivora::server::testing {
namespace {

class HttpLimits : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        m_company = addCompany("Boutique");
        m_user = addUser(m_company, "marie", "mot-de-passe-marie");
        m_token = loginToken("marie", "mot-de-passe-marie");
    }

    // Request headers as a client sends them, without the blank line that ends them.
    std::string head(const std::string& method, const std::string& target,
                     const std::string& extra) const {
        return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra;
    }

    std::int64_t m_company = 0;
    std::int64_t m_user = 0;
    std::string m_token;
};

// The server answers from the headers alone and lets go: the test never sends a body byte.
TEST_F(HttpLimits, AnOversizeOrUnwelcomeBodyIsRefusedBeforeItIsSent) {
    const std::string jsonType = "Content-Type: application/json\r\n";
    const std::string bearer = "Authorization: Bearer " + m_token + "\r\n";
    struct Case {
        const char* name;
        std::string request;
        int status;
        const char* code;
    };
    const std::string push = head("POST", "/api/v1/sync/push", jsonType + bearer);
    const std::vector<Case> cases = {
        {"push one byte over the limit", push + "Content-Length: 1048577\r\n\r\n", 413,
         "PAYLOAD_TOO_LARGE"},
        {"push of 2^63 bytes", push + "Content-Length: 9223372036854775808\r\n\r\n", 413,
         "PAYLOAD_TOO_LARGE"},
        {"push of 2^64 - 1 bytes", push + "Content-Length: 18446744073709551615\r\n\r\n", 413,
         "PAYLOAD_TOO_LARGE"},
        // libmicrohttpd answers this one itself, in its own words.
        {"push past 64 bits", push + "Content-Length: 99999999999999999999999\r\n\r\n", 413,
         nullptr},
        {"login of 64 KiB",
         head("POST", "/api/v1/auth/login", jsonType) + "Content-Length: 65536\r\n\r\n", 413,
         "PAYLOAD_TOO_LARGE"},
        {"logout with a body",
         head("POST", "/api/v1/auth/logout", bearer) + "Content-Length: 100000\r\n\r\n", 413,
         "PAYLOAD_TOO_LARGE"},
        {"push without a token",
         head("POST", "/api/v1/sync/push", jsonType) + "Content-Length: 1000\r\n\r\n", 401,
         "UNAUTHORIZED"},
        {"push with a made-up token",
         head("POST", "/api/v1/sync/push",
              jsonType + "Authorization: Bearer " + std::string(64, 'a') + "\r\n") +
             "Content-Length: 1000\r\n\r\n",
         401, "UNAUTHORIZED"},
        {"two lengths", push + "Content-Length: 1000\r\nContent-Length: 1000\r\n\r\n", 400,
         "BAD_REQUEST"},
        {"two different lengths", push + "Content-Length: 10\r\nContent-Length: 1000\r\n\r\n", 400,
         "BAD_REQUEST"},
        {"a length beside chunks",
         push + "Content-Length: 1000\r\nTransfer-Encoding: chunked\r\n\r\n", 400, "BAD_REQUEST"},
        // libmicrohttpd refuses this one itself.
        {"a length that is not a number", push + "Content-Length: 12abc\r\n\r\n", 400, nullptr},
    };
    for (const auto& c : cases) {
        RawConnection connection(port());
        connection.send(c.request);
        const std::string raw = connection.readUntilClosed();
        EXPECT_TRUE(connection.closedByServer()) << c.name;
        EXPECT_EQ(statusOf(raw), c.status) << c.name << ": " << raw.substr(0, 200);
        if (statusOf(raw) == c.status && c.code != nullptr) {
            const json body = json::parse(bodyOf(raw), nullptr, false);
            EXPECT_EQ(body.is_object() ? body.value("code", "") : "", c.code)
                << c.name << ": " << raw;
        }
    }

    // A disabled user cannot send a push's megabytes either.
    store().setUserActive(m_user, false);
    RawConnection disabled(port());
    disabled.send(push + "Content-Length: 1000\r\n\r\n");
    const std::string raw = disabled.readUntilClosed();
    EXPECT_TRUE(disabled.closedByServer());
    EXPECT_EQ(statusOf(raw), 403) << raw;
}

TEST_F(HttpLimits, SmallRequestsStillGoThroughWithTheirBodies) {
    // The login body limit still leaves room for any real login.
    const auto login = postJson("/api/v1/auth/login", json{{"email", std::string(200, 'm')},
                                                           {"username", std::string(200, 'm')},
                                                           {"password", std::string(1000, 'x')}});
    EXPECT_EQ(login.status, 401) << login.body;
    // A push body sent after "Expect: 100-continue" is read once the token is accepted.
    RawConnection connection(port());
    const std::string body = R"({"data":{"clients":[{"id":"c1","nom":"Jean","telephone":"1"}]}})";
    connection.send(head("POST", "/api/v1/sync/push",
                         "Content-Type: application/json\r\nAuthorization: Bearer " + m_token +
                             "\r\nExpect: 100-continue\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n"));
    connection.send(body);
    const std::string raw = connection.readUntilClosed();
    EXPECT_NE(raw.find("HTTP/1.1 200"), std::string::npos) << raw.substr(0, 300);
    EXPECT_EQ(idsOf(pull(m_token).json(), "clients"), std::vector<std::string>{"c1"});
}

// Many idle sockets from one address leave the others served.
TEST_F(HttpLimits, ConnectionsFromOneAddressCannotCrowdOutTheOthers) {
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 300; ++i) {
        slow.push_back(std::make_unique<RawConnection>(port(), "127.0.0.2"));
        slow.back()->send("GET /api/v1/sync/pull HTTP/1.1\r\n");
    }
    const auto reply = pull(m_token);
    EXPECT_EQ(reply.status, 200);
    // Those beyond the address's share were let go at once.
    int closed = 0;
    for (auto& c : slow) {
        c->readUntilClosed(std::chrono::seconds(0));
    }
    for (auto& c : slow) {
        closed += c->closedByServer() ? 1 : 0;
    }
    EXPECT_GE(closed, 300 - static_cast<int>(HttpServerOptions{}.connectionsPerAddress));
}

// Headers or a body that stop arriving, and a client that stops sending before its request
// is whole, free their connection; a client that half-closes after a whole request is served.
TEST_F(HttpLimits, StalledAndHalfClosedConnectionsAreLetGo) {
    RawConnection stalledHeaders(port());
    stalledHeaders.send("GET /api/v1/sync/pull HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    RawConnection stalledBody(port());
    stalledBody.send(head("POST", "/api/v1/sync/push",
                          "Content-Type: application/json\r\nAuthorization: Bearer " + m_token +
                              "\r\nContent-Length: 100\r\n\r\n{\"data\":"));
    // The service's own idle limit, whatever the test's guard.
    stalledHeaders.readUntilClosed();
    stalledBody.readUntilClosed();
    EXPECT_TRUE(stalledHeaders.closedByServer());
    EXPECT_TRUE(stalledBody.closedByServer());

    m_http.connectionTimeoutSeconds = 600;  // so only the half-close can end these
    restart(RateLimits{});
    RawConnection halfHeaders(port());
    halfHeaders.send("GET /api/v1/sync/pull HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    halfHeaders.shutdownWrite();
    halfHeaders.readUntilClosed();
    EXPECT_TRUE(halfHeaders.closedByServer());

    RawConnection idle(port());
    idle.shutdownWrite();
    idle.readUntilClosed();
    EXPECT_TRUE(idle.closedByServer());

    RawConnection whole(port());
    whole.send(head("GET", "/api/v1/sync/pull", "Authorization: Bearer " + m_token + "\r\n\r\n"));
    whole.shutdownWrite();
    const std::string raw = whole.readUntilClosed();
    EXPECT_EQ(statusOf(raw), 200) << raw.substr(0, 200);
    EXPECT_TRUE(whole.closedByServer());
}

}  // namespace
}  // namespace zivora::server::testing
