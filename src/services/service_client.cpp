/*
 * Sends the application's HTTP requests to its service and turns the replies into ServiceResponse
 * values. Every public call goes through _send. _send checks the URL (https, or http only to a
 * loopback host) and adds the bearer token from the TokenSource when the call needs one. It then
 * awaits the reply under a process-wide inactivity limit and an optional whole-call limit. Broken
 * exchanges and timeouts become TransportError, while any complete HTTP answer, refusals included,
 * comes back with its status, Content-Type and raw body, which text, jsonObject and
 * isServiceSuccess decode on demand.
 */
#include "services/service_client.h"

#include "core/errors.h"
#include "core/logging.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace zivora {

namespace {

// Process-wide and shared by every client; setInactivityLimit replaces it for requests started
// afterwards.
constexpr std::chrono::milliseconds kDefaultInactivityLimit{60'000};
std::chrono::milliseconds g_inactivityLimit = kDefaultInactivityLimit;

// Releases a reply through deleteLater, so the event loop frees it instead of the coroutine step
// that drops it.
struct DeleteLater {
    void operator()(QObject* object) const {
        if (object) object->deleteLater();
    }
};

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    if (!address.setAddress(host)) return false;
    return address.isLoopback();
}

// Errors that mean no complete HTTP answer came back, whatever status was seen.
bool isTransportFailure(QNetworkReply::NetworkError error) {
    // Qt numbers network-layer errors below 100, proxy errors from 101 and protocol errors from
    // 301, while content errors (from 201) and server errors (from 401) carry an HTTP status
    // instead.
    const int code = static_cast<int>(error);
    return (code >= 1 && code < 200) || (code >= 300 && code < 400);
}

// For Application/JSON; charset=UTF-8 this gives application/json.
QByteArray mimeTypeOf(const QByteArray& contentType) {
    const int semi = contentType.indexOf(';');
    return (semi < 0 ? contentType : contentType.left(semi)).trimmed().toLower();
}

// For text/plain; charset="ISO-8859-1" the second part yields ISO-8859-1; the first part, the
// media type, is skipped, and with no charset the result is an empty array.
QByteArray charsetOf(const QByteArray& contentType) {
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const int eq = part.indexOf('=');
        if (eq < 0) continue;
        if (part.left(eq).trimmed().toLower() != "charset") continue;
        QByteArray value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.trimmed();
    }
    return {};
}

}  // namespace

TransportError::TransportError(int networkError, bool timedOut, const QString& message)
    : std::runtime_error(message.toStdString()),
      m_networkError(networkError),
      m_timedOut(timedOut) {}

ResponseFormatError::ResponseFormatError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

QString decodeBody(const QByteArray& contentType, const QByteArray& body) {
    const QByteArray charset = charsetOf(contentType);
    // A named charset wins, and one that Qt cannot decode falls back to Latin-1 instead of
    // failing.
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) return decoder.decode(body);
        return QString::fromLatin1(body);
    }
    // Without a charset, JSON is read as UTF-8 and every other type as Latin-1.
    if (mimeTypeOf(contentType) == "application/json") return QString::fromUtf8(body);
    return QString::fromLatin1(body);
}

QString ServiceResponse::text() const {
    return decodeBody(contentType, body);
}

RowMap ServiceResponse::jsonObject() const {
    RowMap parsed;
    try {
        // UTF-8 bytes are parsed as they are: a pull of tens of megabytes spent half
        // its time going through UTF-16 and back. Anything else (another charset,
        // invalid UTF-8 that decoding repairs) takes the decoded text.
        const QByteArray charset = charsetOf(contentType).toLower();
        const bool utf8 = charset.isEmpty() ? mimeTypeOf(contentType) == "application/json"
                                            : charset == "utf-8" || charset == "utf8";
        bool parsedBytes = false;
        if (utf8) {
            // Parsed with exceptions off, so a failure shows as a discarded value and the text
            // path below is tried.
            parsed = RowMap::parse(body.cbegin(), body.cend(), nullptr, false);
            parsedBytes = !parsed.is_discarded();
        }
        // This parse may throw, and the catch below turns that into a format error.
        if (!parsedBytes) parsed = RowMap::parse(text().toStdString());
    } catch (const RowMap::exception&) {
        throw ResponseFormatError(
            QStringLiteral("Réponse du service illisible : le contenu n’est pas du JSON."));
    }
    // A valid array, string or number is also refused here.
    if (!parsed.is_object())
        throw ResponseFormatError(
            QStringLiteral("Réponse du service inattendue : un objet JSON était attendu."));
    return parsed;
}

bool ServiceResponse::isServiceSuccess() const {
    if (!isHttpSuccess()) return false;
    try {
        const RowMap object = jsonObject();
        const auto it = object.find("ok");
        // Only a JSON true counts: an ok of 1, an ok of the string true, a missing key or an
        // unreadable body all give false.
        return it != object.end() && it->is_boolean() && it->get<bool>();
    } catch (const std::exception& e) {
        qCWarning(lcServices).noquote() << "service answer unreadable:" << errorText(e);
        return false;
    }
}

ServiceClient::ServiceClient(QString baseUrl, TokenSource& tokens)
    : m_baseUrl(std::move(baseUrl)), m_tokens(tokens) {
    // Deleted later: the last owner may be a request resuming from one of its replies.
    m_manager.reset(new QNetworkAccessManager,
                    [](QNetworkAccessManager* manager) { manager->deleteLater(); });
    // Redirects are never followed and the manager never deletes replies, so each request owns and
    // releases its own reply.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_manager->setAutoDeleteReplies(false);
}

ServiceClient::~ServiceClient() = default;

QUrl ServiceClient::checkedUrl(const QString& baseUrl, const QString& pathAndQuery) {
    QString base = baseUrl.trimmed();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QUrl url = QUrl::fromEncoded((base + pathAndQuery).toUtf8(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        throw AppException(QStringLiteral("Adresse du service invalide."));
    }
    if (scheme == QLatin1String("http") && !isLoopbackHost(url.host())) {
        throw AppException(QStringLiteral(
            "Adresse du service refusée : une connexion sécurisée (https) est obligatoire."));
    }
    return url;
}

QString ServiceClient::formEncode(const QString& component) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // Works on UTF-8 bytes, so a b&é becomes a+b%26%C3%A9, with uppercase hex digits.
    for (const char raw : component.toUtf8()) {
        const auto c = static_cast<unsigned char>(raw);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return QString::fromLatin1(out);
}

std::chrono::milliseconds ServiceClient::inactivityLimit() {
    return g_inactivityLimit;
}

void ServiceClient::setInactivityLimit(std::chrono::milliseconds limit) {
    // Zero or negative limits restore the 60-second default.
    g_inactivityLimit = limit.count() > 0 ? limit : kDefaultInactivityLimit;
}

QCoro::Task<QString> ServiceClient::_requireToken() {
    std::optional<QString> token = co_await m_tokens.bearerToken();
    // Checked before any network work, so a signed-out user gets this error and no request is
    // sent.
    if (!token || token->isEmpty()) throw AppException(QStringLiteral("Utilisateur non connecte."));
    co_return std::move(*token);
}

QCoro::Task<ServiceResponse> ServiceClient::get(QString pathAndQuery, Limit limit) {
    QString token = co_await _requireToken();
    co_return co_await _send("GET", std::move(pathAndQuery), std::nullopt, std::move(token), limit);
}

QCoro::Task<ServiceResponse> ServiceClient::postJson(QString path, RowMap body, Limit limit) {
    QString token = co_await _requireToken();
    QByteArray bytes = QByteArray::fromStdString(body.dump());
    co_return co_await _send("POST", std::move(path), std::move(bytes), std::move(token), limit);
}

QCoro::Task<ServiceResponse> ServiceClient::postEmpty(QString path, Limit limit) {
    QString token = co_await _requireToken();
    // A POST with no body, which _send sends as a custom request with that verb.
    co_return co_await _send("POST", std::move(path), std::nullopt, std::move(token), limit);
}

QCoro::Task<ServiceResponse> ServiceClient::postJsonAnonymous(QString path, RowMap body,
                                                              Limit limit) {
    // No Authorization header is sent, so this call works before sign-in.
    QByteArray bytes = QByteArray::fromStdString(body.dump());
    co_return co_await _send("POST", std::move(path), std::move(bytes), std::nullopt, limit);
}

QCoro::Task<ServiceResponse> ServiceClient::_send(QByteArray verb, QString pathAndQuery,
                                                  std::optional<QByteArray> jsonBody,
                                                  std::optional<QString> token, Limit limit) {
    // The URL is checked even when a responder is set, so an address refused here fails either
    // way.
    QNetworkRequest request(checkedUrl(m_baseUrl, pathAndQuery));
    // When a responder is set, its answer is returned and nothing goes on the network.
    if (m_responder) co_return m_responder(verb, pathAndQuery, jsonBody);
    request.setRawHeader("Accept", "application/json");
    if (jsonBody) request.setRawHeader("Content-Type", "application/json");
    if (token) request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    // The inactivity limit aborts a transfer that receives nothing for that long, however long the
    // whole request has already run.
    request.setTransferTimeout(static_cast<int>(g_inactivityLimit.count()));

    // Held for the whole request: the client may go away while it is in flight.
    const std::shared_ptr<QNetworkAccessManager> manager = m_manager;
    std::unique_ptr<QNetworkReply, DeleteLater> reply;
    // Non-GET requests with a body are plain posts, and a bodiless verb goes through
    // sendCustomRequest.
    if (verb == "GET")
        reply.reset(manager->get(request));
    else if (jsonBody)
        reply.reset(manager->post(request, *jsonBody));
    else
        reply.reset(manager->sendCustomRequest(request, verb));

    // The whole-call limit, when the caller sets one.
    bool limitReached = false;
    QTimer limitTimer;
    if (limit) {
        limitTimer.setSingleShot(true);
        QNetworkReply* raw = reply.get();
        // The reply is the context object, so the connection ends if the reply is gone; aborting
        // makes the reply finish with a cancellation error.
        QObject::connect(&limitTimer, &QTimer::timeout, raw, [raw, &limitReached] {
            limitReached = true;
            raw->abort();
        });
        limitTimer.start(*limit);
    }

    co_await qCoro(reply.get()).waitForFinished();
    limitTimer.stop();

    const QNetworkReply::NetworkError error = reply->error();
    // Checked before the error code, since an abort by the whole-call limit also shows up as a
    // cancelled operation.
    if (limitReached) {
        throw TransportError(QNetworkReply::TimeoutError, true,
                             QStringLiteral("Le service n’a pas répondu à temps."));
    }
    if (error == QNetworkReply::OperationCanceledError) {
        // Only the inactivity limit cancels a request besides the whole-call limit.
        throw TransportError(
            QNetworkReply::TimeoutError, true,
            QStringLiteral("Le service ne répond plus (délai d’attente dépassé)."));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt files an HTTP 400 (and 418) under "invalid operation": a refusal with a
    // body like any other, not a broken exchange.
    const bool refusal = status.isValid() && error == QNetworkReply::ProtocolInvalidOperationError;
    // For example, an HTTP 404 arrives as a content error with a valid status and is returned,
    // while a refused connection has no status and throws. A missing status throws even when Qt
    // reports no error.
    if ((isTransportFailure(error) && !refusal) || !status.isValid()) {
        throw TransportError(
            static_cast<int>(error), error == QNetworkReply::TimeoutError,
            QStringLiteral("Connexion au service impossible : ") + reply->errorString());
    }

    ServiceResponse response;
    response.status = status.toInt();
    response.contentType = reply->rawHeader("Content-Type");
    // The body is kept as raw bytes, and decoding waits for text or jsonObject.
    response.body = reply->readAll();
    co_return response;
}

}  // namespace zivora
