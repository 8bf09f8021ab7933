#pragma once

#include "data/database/row_map.h"
#include "services/token_source.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

namespace zivora {

// The exchange with the service did not produce an HTTP response: no route,
// refused or dropped connection, TLS failure, or a time limit ran out.
class TransportError : public std::runtime_error {
public:
    TransportError(int networkError, bool timedOut, const QString& message);
    int networkError() const { return m_networkError; }  // QNetworkReply::NetworkError
    bool timedOut() const { return m_timedOut; }

private:
    int m_networkError;
    bool m_timedOut;
};

// The service answered with a body that is not the JSON object the call needs.
class ResponseFormatError : public std::runtime_error {
public:
    explicit ResponseFormatError(const QString& message);
};

// One HTTP answer from the service.
struct ServiceResponse {
    int status = 0;
    QByteArray contentType;  // the raw Content-Type header
    QByteArray body;

    bool isHttpSuccess() const { return status >= 200 && status <= 299; }

    // The body decoded by its declared charset: UTF-8 for "application/json"
    // without charset, the named charset when it is known, ISO-8859-1 otherwise.
    QString text() const;

    // The body as a JSON object (key order kept); ResponseFormatError otherwise.
    RowMap jsonObject() const;

    // 2xx, a JSON object, and "ok" is the boolean true. Never throws.
    bool isServiceSuccess() const;
};

// Decodes bytes by the charset rule above.
QString decodeBody(const QByteArray& contentType, const QByteArray& body);

// Sends requests to the company web service: base URL + fixed path, JSON bodies,
// "Accept: application/json". One request, one response; nothing is retried,
// cached or queued. Every request is ended after a stretch without any progress
// (see inactivityLimit), and optionally after a limit on the whole call.
//
// Every request but the anonymous one carries the bearer token, which the client
// asks its TokenSource for; without a token such a request is not sent and fails
// with AppException "Utilisateur non connecte.". The token is never logged.
//
// The base URL must be https; plain http is accepted only for a loopback host
// (the local reference service, tests), so the token never crosses a network in
// clear. One per application, shared by reference.
class ServiceClient {
public:
    using Limit = std::optional<std::chrono::milliseconds>;

    ServiceClient(QString baseUrl, TokenSource& tokens);  // tokens not owned
    ~ServiceClient();
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    const QString& baseUrl() const { return m_baseUrl; }
    TokenSource& tokens() const { return m_tokens; }

    QCoro::Task<ServiceResponse> get(QString pathAndQuery, Limit limit = {});
    QCoro::Task<ServiceResponse> postJson(QString path, RowMap body, Limit limit = {});
    // POST with no body and no Content-Type (logout).
    QCoro::Task<ServiceResponse> postEmpty(QString path, Limit limit = {});
    // POST without any Authorization header (login).
    QCoro::Task<ServiceResponse> postJsonAnonymous(QString path, RowMap body, Limit limit = {});

    // base + pathAndQuery after the safety check; AppException when refused.
    static QUrl checkedUrl(const QString& baseUrl, const QString& pathAndQuery);

    // Form encoding of a query component: letters, digits and "-._~" stay, a space
    // becomes "+", every other UTF-8 byte is percent-encoded in upper case.
    static QString formEncode(const QString& component);

    // Time without any progress after which a request is abandoned (60 s).
    static std::chrono::milliseconds inactivityLimit();
    // Tests shorten it; a zero or negative value restores 60 s.
    static void setInactivityLimit(std::chrono::milliseconds limit);

    // Answers every request in place of the network, after the token and URL
    // checks (fuzzing the handling of answers, with no socket). Empty: the network.
    using Responder =
        std::function<ServiceResponse(const QByteArray& verb, const QString& pathAndQuery,
                                      const std::optional<QByteArray>& jsonBody)>;
    void setResponder(Responder responder) { m_responder = std::move(responder); }

private:
    QCoro::Task<QString> _requireToken();
    QCoro::Task<ServiceResponse> _send(QByteArray verb, QString pathAndQuery,
                                       std::optional<QByteArray> jsonBody,
                                       std::optional<QString> token, Limit limit);

    QString m_baseUrl;
    TokenSource& m_tokens;
    // Shared with the requests in flight, so that a reply outlives the client.
    std::shared_ptr<QNetworkAccessManager> m_manager;
    Responder m_responder;
};

}  // namespace zivora
