/*
 * Tests ServiceClient against the fake HTTP service that ServiceFixture provides, which records
 * every request it receives. Authenticated calls ask the token source for a token on every request
 * and send nothing when it is missing or empty; only postJsonAnonymous skips that step. The base
 * URL must be https, or plain http on a loopback host, and this is checked before anything is
 * sent. A responder set on the client replaces the network only after the token and URL checks
 * have passed. Answers of any status come back as ServiceResponse values, while drops, cut-off
 * bodies and time limits throw TransportError. The tests also cover decoding bodies by charset,
 * form encoding, and the success rule.
 */
#include "services/service_client.h"
#include "core/errors.h"
#include "support/fixed_token_source.h"
#include "support/service_fixture.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace zivora;
using namespace zivora::testing;
using namespace std::chrono_literals;

namespace {

class ServiceClientTest : public ServiceFixture {
protected:
    // The token source starts with the token "t"; tests change or reset its `token` and read its
    // `asked` count.
    FixedTokenSource tokens{QStringLiteral("t")};
    // The fake service listens on loopback, which passes the http-on-loopback rule.
    ServiceClient c{server.baseUrl(), tokens};
};

TEST_F(ServiceClientTest, JsonPostCarriesExactHeadersAndUtf8Body) {
    server.on("POST", "/api/v1/sync/push", FakeReply::json(200, obj({{"ok", true}})));
    tokens.token = QStringLiteral("t0k");
    const auto response =
        waitTask(c.postJson(QStringLiteral("/api/v1/sync/push"), obj({{"nom", "Café crème"}})));
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.isServiceSuccess());

    ASSERT_EQ(server.requests().size(), 1u);
    const RecordedRequest& r = server.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/v1/sync/push");
    EXPECT_EQ(r.header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(r.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer t0k"));
    // The body is compact JSON, with é and è sent as their two-byte UTF-8 forms.
    EXPECT_EQ(r.body, QByteArray("{\"nom\":\"Caf\xc3\xa9 cr\xc3\xa8me\"}"));
}

TEST_F(ServiceClientTest, LoginPostHasNoAuthorizationAndLogoutHasNoBodyNorContentType) {
    // Sent while the token "t" is present, yet it carries no Authorization header.
    waitTask(c.postJsonAnonymous(QStringLiteral("/api/v1/auth/login"), obj({{"a", 1}})));
    tokens.token = QStringLiteral("abc");
    waitTask(c.postEmpty(QStringLiteral("/api/v1/auth/logout")));
    waitTask(c.get(QStringLiteral("/api/v1/announcements")));

    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_FALSE(server.requests()[0].hasHeader("Authorization"));

    const RecordedRequest& logout = server.requests()[1];
    EXPECT_EQ(logout.method, "POST");
    // An empty POST carries neither a Content-Type header nor a body, but it is still
    // authenticated.
    EXPECT_FALSE(logout.hasHeader("Content-Type"));
    EXPECT_TRUE(logout.body.isEmpty());
    EXPECT_EQ(logout.header("Authorization"), QByteArray("Bearer abc"));
    EXPECT_EQ(logout.header("Accept"), QByteArray("application/json"));

    const RecordedRequest& get = server.requests()[2];
    EXPECT_EQ(get.method, "GET");
    EXPECT_FALSE(get.hasHeader("Content-Type"));
    // A GET has no Content-Type, but it still asks for JSON through Accept.
    EXPECT_EQ(get.header("Accept"), QByteArray("application/json"));
}

TEST_F(ServiceClientTest, WithoutATokenNothingIsSentButTheAnonymousLogin) {
    // Resetting leaves no token at all, not even an empty string.
    tokens.token.reset();
    // Each call must throw an AppException with the not-logged-in message before anything is sent.
    const auto expectNotLoggedIn = [](auto&& call, const char* what) {
        try {
            waitTask(call());
            ADD_FAILURE() << what << " was sent without a token";
        } catch (const AppException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Utilisateur non connecte.")) << what;
        }
    };
    expectNotLoggedIn([&] { return c.get(QStringLiteral("/a")); }, "get");
    expectNotLoggedIn([&] { return c.postJson(QStringLiteral("/b"), obj({})); }, "postJson");
    expectNotLoggedIn([&] { return c.postEmpty(QStringLiteral("/c")); }, "postEmpty");
    // An empty string is refused in the same way as a missing token.
    tokens.token = QString();  // an empty token is no token
    expectNotLoggedIn([&] { return c.get(QStringLiteral("/a")); }, "get with an empty token");
    EXPECT_TRUE(server.requests().empty());

    waitTask(c.postJsonAnonymous(QStringLiteral("/api/v1/auth/login"), obj({{"a", 1}})));
    ASSERT_EQ(server.requests().size(), 1u);
    // The four refused calls each asked for a token once; the anonymous login did not ask.
    EXPECT_EQ(tokens.asked, 4);  // the anonymous call never asks
}

TEST_F(ServiceClientTest, AResponderAnswersInPlaceOfTheNetworkAfterTheChecks) {
    std::vector<std::pair<QByteArray, QString>> asked;
    QByteArray sentBody;
    // The responder receives the verb, the path, and the body (if there is one), and its reply is
    // used in place of a network call.
    c.setResponder(
        [&](const QByteArray& verb, const QString& path, const std::optional<QByteArray>& body) {
            asked.emplace_back(verb, path);
            sentBody = body.value_or(QByteArray());
            return ServiceResponse{201, "application/json", "{\"ok\":true}"};
        });
    const auto response =
        waitTask(c.postJson(QStringLiteral("/api/v1/sync/push"), obj({{"a", 1}})));
    EXPECT_EQ(response.status, 201);
    EXPECT_TRUE(response.isServiceSuccess());
    EXPECT_EQ(sentBody, QByteArray("{\"a\":1}"));
    // The query string is passed to the responder as part of the path.
    EXPECT_EQ(waitTask(c.get(QStringLiteral("/api/v1/sync/pull?since=x"))).status, 201);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1],
              std::make_pair(QByteArray("GET"), QStringLiteral("/api/v1/sync/pull?since=x")));
    // Nothing reached the fake service while the responder was set.
    EXPECT_TRUE(server.requests().empty());

    // Still no request without a token, nor to a refused address.
    tokens.token.reset();
    // The token check still runs before the responder would be asked.
    EXPECT_THROW(waitTask(c.get(QStringLiteral("/a"))), AppException);
    ServiceClient remote(QStringLiteral("http://example.com"), tokens);
    // The address is plain http and not loopback, so this responder must never be called.
    remote.setResponder([&](const QByteArray&, const QString&, const std::optional<QByteArray>&) {
        ADD_FAILURE() << "answered a refused address";
        return ServiceResponse{};
    });
    EXPECT_THROW(waitTask(remote.postJsonAnonymous(QStringLiteral("/login"), obj({}))),
                 AppException);
    // Neither refused call reached the first responder.
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(ServiceClientTest, TheTokenIsAskedAtEachRequest) {
    // The first request goes out with "t"; after the change, the next request carries the new
    // token.
    waitTask(c.get(QStringLiteral("/a")));
    tokens.token = QStringLiteral("suivant");
    waitTask(c.get(QStringLiteral("/a")));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), QByteArray("Bearer t"));
    EXPECT_EQ(server.requests()[1].header("Authorization"), QByteArray("Bearer suivant"));
}

// Success needs a status from 200 to 299, a top-level JSON object, and a boolean `ok` set to true.
TEST_F(ServiceClientTest, SuccessNeedsTwoHundredsObjectAndBooleanOk) {
    struct Case {
        int status;
        QByteArray body;
        bool success;
    };
    // A number or a string for `ok` fails, and so does an array at the top level, non-JSON text, a
    // redirect, or a server error.
    const Case cases[] = {
        {200, R"({"ok":true})", true},      {201, R"({"ok":true})", true},
        {200, R"({"ok":1})", false},        {200, R"({"ok":"true"})", false},
        {200, R"({"message":"x"})", false}, {200, R"([{"ok":true}])", false},
        {200, "pas du json", false},        {302, R"({"ok":true})", false},
        {500, R"({"ok":true})", false},
    };
    for (const Case& k : cases) {
        // Queues one reply for each case, so each GET gets the answer for its own case.
        server.enqueue("GET", "/x", FakeReply::raw(k.status, "application/json", k.body));
        const auto response = waitTask(c.get(QStringLiteral("/x")));
        EXPECT_EQ(response.isServiceSuccess(), k.success) << k.status << " " << k.body.constData();
    }
}

// Qt reports some refusals as protocol errors (400 and 418 as "invalid operation");
// they are answers all the same, and their message must reach the user.
TEST_F(ServiceClientTest, EveryRefusalStatusComesBackAsAnAnswer) {
    // Each refusal status is returned as a response rather than thrown, so its message can be
    // read.
    for (const int status : {400, 401, 403, 404, 409, 418, 422, 429, 500, 503}) {
        server.enqueue("POST", "/api/v1/auth/login",
                       FakeReply::json(status, obj({{"ok", false}, {"message", "Refus"}})));
        const auto response =
            waitTask(c.postJsonAnonymous(QStringLiteral("/api/v1/auth/login"), obj({{"a", 1}})));
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.jsonObject().value("message", std::string()), "Refus") << status;
    }
}

TEST_F(ServiceClientTest, BodiesAreDecodedByTheirDeclaredCharset) {
    // The text mixes accents and guillemets, so its Latin-1 and UTF-8 bytes differ.
    const QString text = QStringLiteral("Entreprise suspendue, numéro « été »");
    struct Case {
        QByteArray contentType;
        QByteArray bytes;
        QString expected;
    };
    // JSON without a charset is read as UTF-8, and a quoted charset is honoured; text/plain
    // without a charset, or an unknown charset, is read as Latin-1, which garbles UTF-8 bytes.
    const Case cases[] = {
        {"application/json", text.toUtf8(), text},
        {"application/json; charset=utf-8", text.toUtf8(), text},
        {"application/json; charset=\"ISO-8859-1\"", text.toLatin1(), text},
        {"text/plain", text.toLatin1(), text},
        {"text/plain", text.toUtf8(), QString::fromLatin1(text.toUtf8())},
        {"application/json; charset=klingon-42", text.toUtf8(), QString::fromLatin1(text.toUtf8())},
    };
    for (const Case& k : cases)
        EXPECT_EQ(decodeBody(k.contentType, k.bytes), k.expected) << k.contentType.constData();

    // Over the wire too: an accented message read as UTF-8.
    server.on("GET", "/m",
              FakeReply::raw(200, "application/json",
                             QByteArray("{\"ok\":false,\"message\":\"") + text.toUtf8() + "\"}"));
    const auto response = waitTask(c.get(QStringLiteral("/m")));
    // The accented message read from the live reply matches the original text.
    EXPECT_EQ(QString::fromStdString(response.jsonObject()["message"].get<std::string>()), text);
}

TEST_F(ServiceClientTest, NonJsonBodyIsAFormatError) {
    // The HTTP call itself succeeds; only asking for the body as JSON throws ResponseFormatError.
    server.on("GET", "/html", FakeReply::raw(200, "text/html", "<html>Bad gateway</html>"));
    const auto response = waitTask(c.get(QStringLiteral("/html")));
    EXPECT_THROW(response.jsonObject(), ResponseFormatError);
}

TEST_F(ServiceClientTest, PlainHttpIsRefusedExceptOnLoopback) {
    struct Case {
        const char* base;
        bool accepted;
    };
    // Plain http is accepted across the whole 127.x range, for localhost, and for [::1]; it is
    // refused for any other host, as are ftp and text that is not a URL.
    const Case cases[] = {
        {"https://api.zivorapos.com", true}, {"https://api.zivorapos.com/", true},
        {"http://127.0.0.1:8787", true},     {"http://127.5.6.7", true},
        {"http://localhost:9000", true},     {"http://[::1]:8080", true},
        {"http://api.zivorapos.com", false}, {"http://192.168.1.10:8787", false},
        {"ftp://127.0.0.1", false},          {"pas une adresse", false},
    };
    for (const Case& k : cases) {
        bool accepted = true;
        try {
            const QUrl url =
                ServiceClient::checkedUrl(QString::fromLatin1(k.base), QStringLiteral("/api/v1/x"));
            // The joined path ends with the requested path, and the base's trailing slash does not
            // produce a double slash.
            EXPECT_TRUE(url.path().endsWith(QLatin1String("/api/v1/x"))) << k.base;
            EXPECT_FALSE(url.path().startsWith(QLatin1String("//"))) << k.base;
        } catch (const AppException&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, k.accepted) << k.base;
    }

    // The refusal happens before anything is sent.
    ServiceClient remote(QStringLiteral("http://example.com"), tokens);
    // A refused base URL throws straight away, without needing a token or making any network call.
    EXPECT_THROW(waitTask(remote.get(QStringLiteral("/api/v1/announcements"))), AppException);
}

TEST_F(ServiceClientTest, FormEncodingOfQueryComponents) {
    // A colon becomes %3A, while dots and letters stay as they are.
    EXPECT_EQ(ServiceClient::formEncode(QStringLiteral("2025-03-07T14:05:09.120Z")),
              QStringLiteral("2025-03-07T14%3A05%3A09.120Z"));
    // A space becomes "+", and a literal plus becomes %2B, so the two stay distinct.
    EXPECT_EQ(ServiceClient::formEncode(QStringLiteral("2025-03-07 14:05:09+01:00")),
              QStringLiteral("2025-03-07+14%3A05%3A09%2B01%3A00"));
    // Reserved characters are percent-encoded, é is encoded as its UTF-8 bytes, and "~" and "_"
    // stay unencoded.
    EXPECT_EQ(ServiceClient::formEncode(QStringLiteral("a&b=c/d?é~_")),
              QStringLiteral("a%26b%3Dc%2Fd%3F%C3%A9~_"));
}

TEST_F(ServiceClientTest, EncodedQueryReachesTheServiceUnchanged) {
    const QString path = QStringLiteral("/api/v1/sync/pull?since=") +
                         ServiceClient::formEncode(QStringLiteral("2025-03-07 14:05:09+01:00"));
    // The client sends the already-encoded query as it is, without encoding it a second time.
    waitTask(c.get(path));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target,
              "/api/v1/sync/pull?since=2025-03-07+14%3A05%3A09%2B01%3A00");
}

TEST_F(ServiceClientTest, TransportFailuresAreTransportErrors) {
    // The inactivity limit is set on the class, so it applies to every client, including `nowhere`
    // below.
    ServiceClient::setInactivityLimit(300ms);
    // The service closes the connection, sends only part of the body, or accepts and never
    // answers.
    server.on("GET", "/drop", FakeReply::dropped());
    server.on("GET", "/half", FakeReply::halfBody(200, R"({"ok":true,"message":"long"})"));
    server.on("GET", "/hang", FakeReply::silent());

    for (const char* path : {"/drop", "/half"}) {
        try {
            waitTask(c.get(QString::fromLatin1(path)));
            ADD_FAILURE() << path << " did not fail";
        } catch (const TransportError& e) {
            // A dropped connection and a cut-off body are transport errors, but not timeouts, and
            // each comes with some error text.
            EXPECT_FALSE(e.timedOut()) << path;
            EXPECT_FALSE(errorText(e).isEmpty());
        }
    }

    // Accepted and never answered: the inactivity limit ends the call.
    try {
        waitTask(c.get(QStringLiteral("/hang")));
        ADD_FAILURE() << "a silent service kept the call open";
    } catch (const TransportError& e) {
        // Only silence past the inactivity limit counts as a timeout.
        EXPECT_TRUE(e.timedOut());
    }

    // Nothing listens any more on a closed port.
    quint16 closedPort = 0;
    {
        // The service is destroyed at the end of this block, leaving its port with nothing
        // listening.
        FakeService gone;
        closedPort = gone.port();
    }
    ServiceClient nowhere(QStringLiteral("http://127.0.0.1:%1").arg(closedPort), tokens);
    // A refused connection is also reported as a TransportError.
    EXPECT_THROW(waitTask(nowhere.get(QStringLiteral("/x"))), TransportError);
}

TEST_F(ServiceClientTest, WholeCallLimitEndsASlowAnswer) {
    // The reply is held back for 5000 ms; the 200 ms limit for the whole call ends it first and
    // reports a timeout.
    server.on("GET", "/slow", FakeReply::json(200, obj({{"ok", true}})).delayed(5000));
    try {
        waitTask(c.get(QStringLiteral("/slow"), 200ms));
        ADD_FAILURE() << "the limit did not end the call";
    } catch (const TransportError& e) {
        EXPECT_TRUE(e.timedOut());
    }
    // A delay within the limit is fine.
    server.on("GET", "/soon", FakeReply::json(200, obj({{"ok", true}})).delayed(50));
    // A 50 ms delay fits well inside a 5000 ms limit, so the call succeeds.
    EXPECT_TRUE(waitTask(c.get(QStringLiteral("/soon"), 5000ms)).isServiceSuccess());
}

}  // namespace
