/*
 * Runs a scripted HTTP/1.1 server on real loopback sockets for tests. Each accepted socket gets a
 * byte buffer in m_buffers. _onReadyRead cuts complete requests out of that buffer and records
 * each one in m_requests. It asks _replyFor which scripted answer applies and hands it to _act,
 * either at once or after a timer. FakeReply's factory functions build those answers from a
 * status, a body and one of four actions. Every answer that is actually sent carries "Connection:
 * close" and then closes the socket, so a connection normally carries one exchange.
 */
#include "support/fake_service.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace zivora::testing {

namespace {

// The method is upper-cased and the path kept as given, so "post" and "/api/login" give "POST
// /api/login". A route set with a lower-case method still matches, but path case must agree.
QByteArray routeKey(const QByteArray& method, const QByteArray& path) {
    return method.toUpper() + ' ' + path;
}

// Supplies only the reason phrase of the status line. Any code not listed gets the placeholder
// "Status", so every integer still yields a well-formed line.
QByteArray reasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 422:
            return "Unprocessable Entity";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace

// Scans the headers in the order they were sent, so when a header is repeated the first occurrence
// wins.
std::optional<QByteArray> RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return std::nullopt;
}

RowMap RecordedRequest::json() const {
    return RowMap::parse(body.toStdString());
}

FakeReply FakeReply::json(int status, const RowMap& body) {
    FakeReply reply;
    reply.status = status;
    reply.body = QByteArray::fromStdString(body.dump());
    return reply;
}

// An empty contentType is allowed: _act then leaves the Content-Type header out.
FakeReply FakeReply::raw(int status, QByteArray contentType, QByteArray body) {
    FakeReply reply;
    reply.status = status;
    reply.contentType = std::move(contentType);
    reply.body = std::move(body);
    return reply;
}

FakeReply FakeReply::dropped() {
    FakeReply reply;
    reply.action = Action::drop;
    return reply;
}

// Builds the full body here; _act announces its whole length but sends only half.
FakeReply FakeReply::halfBody(int status, QByteArray body) {
    FakeReply reply = raw(status, "application/json", std::move(body));
    reply.action = Action::dropMidBody;
    return reply;
}

FakeReply FakeReply::silent() {
    FakeReply reply;
    reply.action = Action::hang;
    return reply;
}

// Returns a changed copy, so one scripted reply can be reused both with and without a delay.
FakeReply FakeReply::delayed(int ms) const {
    FakeReply copy = *this;
    copy.delayMs = ms;
    return copy;
}

// Port 0 lets the OS pick a free port, which baseUrl and port read back. A failed listen aborts
// the whole test program through qFatal.
FakeService::FakeService() : m_server(new QTcpServer(this)) {
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("FakeService: cannot listen on 127.0.0.1");
    QObject::connect(m_server, &QTcpServer::newConnection, this, [this] { _onNewConnection(); });
}

// Each socket is disconnected from this object before abort. Otherwise the disconnected handler
// would erase from m_buffers while this loop walks it.
FakeService::~FakeService() {
    m_server->close();
    for (auto& [socket, buffer] : m_buffers) {
        socket->disconnect(this);
        socket->abort();
    }
}

QString FakeService::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort());
}

quint16 FakeService::port() const {
    return m_server->serverPort();
}

// Replaces any earlier standing answer for the same method and path.
void FakeService::on(const QByteArray& method, const QByteArray& path, FakeReply reply) {
    m_standing[routeKey(method, path)] = std::move(reply);
}

// Appends to that route's FIFO, so one-shot answers are used in the order they were enqueued.
void FakeService::enqueue(const QByteArray& method, const QByteArray& path, FakeReply reply) {
    m_queued[routeKey(method, path)].push_back(std::move(reply));
}

void FakeService::setHandler(std::function<FakeReply(const RecordedRequest&)> handler) {
    m_handler = std::move(handler);
}

// Compares the path without its query, exactly and with case.
std::vector<RecordedRequest> FakeService::requestsTo(const QByteArray& path) const {
    std::vector<RecordedRequest> out;
    for (const auto& r : m_requests)
        if (r.path == path) out.push_back(r);
    return out;
}

// Loops because one newConnection signal can cover several pending sockets. Parenting each socket
// to this service means it is destroyed with it. The disconnected handler drops the buffer, which
// makes later reads return early and stops the parse loop.
void FakeService::_onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        m_buffers[socket] = {};
        QObject::connect(socket, &QTcpSocket::readyRead, this,
                         [this, socket] { _onReadyRead(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.erase(socket);
            socket->deleteLater();
        });
    }
}

// Data from a socket whose buffer was already dropped is ignored.
void FakeService::_onReadyRead(QTcpSocket* socket) {
    auto found = m_buffers.find(socket);
    if (found == m_buffers.end()) return;
    QByteArray& buffer = found->second;
    buffer += socket->readAll();

    // Requests on one connection are handled one after the other.
    for (;;) {
        // The header block ends at the first blank line, and the body is taken only by
        // Content-Length; with no such header the body is empty.
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) return;
        // Splitting on '\n' and trimming each line strips the trailing '\r'.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        RecordedRequest request;
        // A request line "GET /a?b=1 HTTP/1.1" gives method "GET", target "/a?b=1", path "/a" and
        // query "b=1".
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        const qsizetype q = request.target.indexOf('?');
        request.path = q < 0 ? request.target : request.target.left(q);
        request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Skips lines with no colon or with nothing before it.
            if (colon <= 0) continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        // With headerEnd 40 and Content-Length 12, 56 bytes are needed. With fewer, nothing is
        // recorded yet, and the headers are parsed again when more data arrives.
        const qsizetype total = headerEnd + 4 + contentLength;
        if (buffer.size() < total) return;
        request.body = buffer.mid(headerEnd + 4, contentLength);
        // Removes exactly this request's bytes, so a pipelined next request stays in the buffer
        // for the next iteration.
        buffer.remove(0, total);

        // The request is recorded before the reply is chosen, so it is kept even when the reply
        // drops or hangs.
        m_requests.push_back(request);
        const FakeReply reply = _replyFor(request);
        // The QPointer guard covers a socket deleted by deleteLater before the timer fires. The
        // reply is captured by value.
        if (reply.delayMs > 0) {
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(reply.delayMs, this, [this, guard, reply] {
                if (guard) _act(guard, reply);
            });
        } else {
            _act(socket, reply);
        }
        // _act may abort the socket, and the disconnected handler then erases the buffer, leaving
        // `buffer` dangling. So the loop stops here.
        if (!m_buffers.count(socket)) return;
    }
}

// The order is: the route's queued one-shot answers, then its standing answer, then the handler,
// then a JSON 404 with ok false.
FakeReply FakeService::_replyFor(const RecordedRequest& request) {
    const QByteArray key = routeKey(request.method, request.path);
    if (auto q = m_queued.find(key); q != m_queued.end() && !q->second.empty()) {
        FakeReply reply = q->second.front();
        // Consumes the one-shot answer; once the deque is empty, the standing answer applies
        // again.
        q->second.pop_front();
        return reply;
    }
    if (auto s = m_standing.find(key); s != m_standing.end()) return s->second;
    if (m_handler) return m_handler(request);
    RowMap body = RowMap::object();
    body["ok"] = false;
    body["message"] = "Route inconnue";
    return FakeReply::json(404, body);
}

// For hang nothing is written, and the socket stays open until the client leaves or the service is
// destroyed.
void FakeService::_act(QTcpSocket* socket, const FakeReply& reply) {
    switch (reply.action) {
        case FakeReply::Action::hang:
            return;
        case FakeReply::Action::drop:
            socket->abort();
            return;
        case FakeReply::Action::respond:
        case FakeReply::Action::dropMidBody: {
            QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                             reasonOf(reply.status) + "\r\n";
            if (!reply.contentType.isEmpty()) out += "Content-Type: " + reply.contentType + "\r\n";
            // Content-Length always counts the full body, even for dropMidBody, so the client
            // expects more bytes than arrive.
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            out += "Connection: close\r\n\r\n";
            if (reply.action == FakeReply::Action::dropMidBody) {
                // Sends half the body rounded down; an 11-byte body sends 5. flush pushes the
                // bytes out before abort discards anything still unwritten.
                out += reply.body.left(reply.body.size() / 2);
                socket->write(out);
                socket->flush();
                socket->abort();
                return;
            }
            out += reply.body;
            socket->write(out);
            // Unlike abort, disconnectFromHost first writes out what is pending and then closes.
            socket->disconnectFromHost();
            return;
        }
    }
}

}  // namespace zivora::testing
