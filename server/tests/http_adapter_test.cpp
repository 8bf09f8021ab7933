/*
 * Sends real HTTP requests to the service's port and checks how the adapter answers. Malformed,
 * mistyped, oversized or unauthenticated requests each get a JSON error with ok false, a code and
 * a message string. A charset-qualified content type and accented text go through unchanged, and
 * chunked bodies are held to a size limit as well. parseListenAddress is tested on its own: it
 * accepts only a numeric host with a port and throws invalid_argument otherwise.
 */
#include "service_fixture.h"

#include <cstdio>

namespace zivora::server::testing {
namespace {

class HttpAdapter : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // The session token lets the push cases below pass authentication, so they reach the
        // checks on type, shape and size.
        addUser(addCompany("Boutique"), "marie", "mot-de-passe-marie");
        m_token = loginToken("marie", "mot-de-passe-marie");
    }
    std::string m_token;
};

TEST_F(HttpAdapter, RefusesWhatTheEndpointsDoNotSpeak) {
    const std::string bearer = "Bearer ";
    struct Case {
        const char* name;
        std::string method;
        std::string target;
        std::map<std::string, std::string> headers;
        std::string body;
        int status;
        const char* code;
    };
    // This local map shadows the json type for the rest of the test; the cases below use it as
    // their header set.
    const std::map<std::string, std::string> json{{"Content-Type", "application/json"}};
    // "trailing slash" shows that paths must match exactly. "login without type" sends valid JSON
    // but is still refused with 415, because the content type is required. "deep JSON" nests 200
    // arrays. The 2 MiB body of spaces is over the size limit.
    const std::vector<Case> cases = {
        {"unknown path", "GET", "/api/v1/nope", {}, "", 404, "NOT_FOUND"},
        {"trailing slash", "GET", "/api/v1/sync/pull/", {}, "", 404, "NOT_FOUND"},
        {"wrong method", "GET", "/api/v1/auth/login", {}, "", 405, "METHOD_NOT_ALLOWED"},
        {"login as form",
         "POST",
         "/api/v1/auth/login",
         {{"Content-Type", "application/x-www-form-urlencoded"}},
         "email=a&password=b",
         415,
         "UNSUPPORTED_MEDIA_TYPE"},
        {"login without type",
         "POST",
         "/api/v1/auth/login",
         {},
         R"({"email":"a","password":"b"})",
         415,
         "UNSUPPORTED_MEDIA_TYPE"},
        {"broken JSON", "POST", "/api/v1/auth/login", json, "{\"email\":", 400, "BAD_REQUEST"},
        {"JSON array", "POST", "/api/v1/auth/login", json, "[1,2]", 400, "BAD_REQUEST"},
        {"deep JSON", "POST", "/api/v1/auth/login", json,
         "{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}", 400, "BAD_REQUEST"},
        {"push as text",
         "POST",
         "/api/v1/sync/push",
         {{"Content-Type", "text/plain"}, {"Authorization", bearer + m_token}},
         "{}",
         415,
         "UNSUPPORTED_MEDIA_TYPE"},
        {"push data not object",
         "POST",
         "/api/v1/sync/push",
         {{"Content-Type", "application/json"}, {"Authorization", bearer + m_token}},
         R"({"data":[1]})",
         400,
         "BAD_REQUEST"},
        {"too large",
         "POST",
         "/api/v1/sync/push",
         {{"Content-Type", "application/json"}, {"Authorization", bearer + m_token}},
         std::string(2 * 1024 * 1024, ' '),
         413,
         "PAYLOAD_TOO_LARGE"},
        {"no token", "GET", "/api/v1/sync/pull", {}, "", 401, "UNAUTHORIZED"},
    };
    // Every case is checked for its status and also for the shared error shape: a JSON content
    // type, ok false, the expected code and a string message.
    for (const auto& c : cases) {
        const auto reply = httpRequest(port(), c.method, c.target, c.headers, c.body);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
        EXPECT_EQ(reply.headers.at("content-type"), "application/json") << c.name;
        const auto body = reply.json();
        EXPECT_EQ(body.at("ok"), false) << c.name;
        EXPECT_EQ(body.at("code"), c.code) << c.name;
        EXPECT_TRUE(body.at("message").is_string()) << c.name;
    }
}

// The "; charset=utf-8" parameter must not cause a 415. The accented name is stored and pulled
// back byte for byte.
TEST_F(HttpAdapter, ContentTypeWithCharsetAndAccentedTextRoundTrip) {
    const auto reply = httpRequest(
        port(), "POST", "/api/v1/sync/push",
        {{"Content-Type", "application/json; charset=utf-8"},
         {"Authorization", "Bearer " + m_token}},
        json{{"data",
              {{"clients",
                json::array({json{{"id", "c1"}, {"nom", "Évens Désir"}, {"telephone", "1"}}})}}}}
            .dump());
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(pull(m_token).json()["data"]["clients"][0].at("nom"), "Évens Désir");
}

TEST_F(HttpAdapter, ChunkedBodyIsCutAtTheLimitToo) {
    // Frames one chunk: its size in hex, CRLF, the data, CRLF. A request body ends with the
    // "0\r\n\r\n" terminator.
    const auto chunk = [](const std::string& data) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        return size + data + "\r\n";
    };
    const std::map<std::string, std::string> headers{{"Content-Type", "application/json"},
                                                     {"Authorization", "Bearer " + m_token},
                                                     {"Transfer-Encoding", "chunked"}};
    // Two chunks of about 700 KiB each, about 1400 KiB in all, must be refused with 413.
    const std::string big(700 * 1024, ' ');
    const auto tooLarge = httpRequest(port(), "POST", "/api/v1/sync/push", headers,
                                      chunk("{\"data\":{}" + big) + chunk(big + "}") + "0\r\n\r\n");
    EXPECT_EQ(tooLarge.status, 413);
    // Here the JSON is split across chunks; joined, they read {"data":{}}, a valid push.
    const auto fine = httpRequest(port(), "POST", "/api/v1/sync/push", headers,
                                  chunk("{\"data\":") + chunk("{}}") + "0\r\n\r\n");
    EXPECT_EQ(fine.status, 200) << fine.body;
}

// Accepts only a dotted numeric IPv4 host, a colon, and a port from 0 to 65535, where 0 is
// allowed. A missing host or port, "localhost", 99999 and "8a" all throw invalid_argument.
TEST(ListenAddress, ParsesHostAndPortAndRefusesTheRest) {
    EXPECT_EQ(parseListenAddress("127.0.0.1:8787"),
              std::make_pair(std::string("127.0.0.1"), std::uint16_t{8787}));
    EXPECT_EQ(parseListenAddress("0.0.0.0:0"),
              std::make_pair(std::string("0.0.0.0"), std::uint16_t{0}));
    for (const char* bad : {"", "8787", "127.0.0.1", "127.0.0.1:", "localhost:80",
                            "127.0.0.1:99999", ":80", "127.0.0.1:8a"}) {
        EXPECT_THROW(parseListenAddress(bad), std::invalid_argument) << bad;
    }
}

}  // namespace
}  // namespace zivora::server::testing
