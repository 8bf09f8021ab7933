#pragma once

#include "data/database/row_map.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace zivora::testing {

// One request as it reached the fake service.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;  // path and query exactly as sent
    QByteArray path;
    QByteArray query;                              // after "?", still encoded; empty when none
    QList<QPair<QByteArray, QByteArray>> headers;  // in the order sent
    QByteArray body;

    // First value of a header (name compared without case), or nothing.
    std::optional<QByteArray> header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const { return header(name).has_value(); }
    RowMap json() const;  // the body parsed as JSON (key order kept)
};

// What the fake service does with one request.
struct FakeReply {
    enum class Action {
        respond,      // send status, headers and body, then close
        drop,         // close the connection without any answer
        dropMidBody,  // send the headers and half the body, then close
        hang,         // accept and never answer
    };
    Action action = Action::respond;
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    int delayMs = 0;  // wait before acting

    static FakeReply json(int status, const RowMap& body);
    static FakeReply raw(int status, QByteArray contentType, QByteArray body);
    static FakeReply dropped();
    static FakeReply halfBody(int status, QByteArray body);
    static FakeReply silent();
    FakeReply delayed(int ms) const;
};

// An HTTP/1.1 service on 127.0.0.1 (real sockets) that records every request and
// answers what the test scripted: one-shot answers queued per route first, then
// the route's standing answer, then the handler, then 404.
class FakeService : public QObject {
public:
    FakeService();
    ~FakeService() override;

    QString baseUrl() const;  // "http://127.0.0.1:<port>"
    quint16 port() const;

    // Standing answer for METHOD path (path without query).
    void on(const QByteArray& method, const QByteArray& path, FakeReply reply);
    // One-shot answers, used in order before the standing one.
    void enqueue(const QByteArray& method, const QByteArray& path, FakeReply reply);
    // Fallback for anything without a route.
    void setHandler(std::function<FakeReply(const RecordedRequest&)> handler);

    const std::vector<RecordedRequest>& requests() const { return m_requests; }
    std::vector<RecordedRequest> requestsTo(const QByteArray& path) const;
    void clearRequests() { m_requests.clear(); }

private:
    void _onNewConnection();
    void _onReadyRead(QTcpSocket* socket);
    FakeReply _replyFor(const RecordedRequest& request);
    void _act(QTcpSocket* socket, const FakeReply& reply);

    QTcpServer* m_server;
    std::map<QTcpSocket*, QByteArray> m_buffers;
    std::map<QByteArray, std::deque<FakeReply>> m_queued;
    std::map<QByteArray, FakeReply> m_standing;
    std::function<FakeReply(const RecordedRequest&)> m_handler;
    std::vector<RecordedRequest> m_requests;
};

}  // namespace zivora::testing
