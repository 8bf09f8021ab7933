/*
 * Relays raw TCP between each client and one local upstream port, opening one upstream socket per
 * client. The armed check runs on each chunk a client sends before that chunk is forwarded. So the
 * action completes before the upstream sees those bytes. Bytes that arrive before the upstream
 * connects wait in a shared buffer and are flushed on connect.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <utility>

namespace zivora::testing {

// Forwards connections on 127.0.0.1 to the service and, when a request holding the
// armed request line ("POST /api/v1/sync/push ") passes, first runs the armed action
// once: what a cashier does while that request is held.
class HoldingProxy : public QObject {
public:
    // Port 0 picks a free port, which baseUrl reads back.
    explicit HoldingProxy(quint16 upstreamPort) : m_upstreamPort(upstreamPort) {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = m_server.nextPendingConnection()) _pipe(client);
        });
    }

    QString baseUrl() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }
    // Arming again replaces any earlier request line and action.
    void arm(QByteArray requestLine, std::function<void()> action) {
        m_requestLine = std::move(requestLine);
        m_action = std::move(action);
    }

private:
    void _pipe(QTcpSocket* client) {
        // The upstream socket is a child of the client, so it is deleted along with it.
        auto* upstream = new QTcpSocket(client);
        auto pending = std::make_shared<QByteArray>();
        connect(client, &QTcpSocket::readyRead, client, [this, client, upstream, pending] {
            const QByteArray bytes = client->readAll();
            // The match is tested within one read, so a request line split across two reads is not
            // seen. std::exchange clears the action before calling it, so it runs once.
            if (m_action && bytes.contains(m_requestLine)) std::exchange(m_action, nullptr)();
            if (upstream->state() == QAbstractSocket::ConnectedState)
                upstream->write(bytes);
            else
                pending->append(bytes);
        });
        connect(upstream, &QTcpSocket::connected, upstream, [upstream, pending] {
            upstream->write(*pending);
            pending->clear();
        });
        // Replies pass back unchanged. When the upstream closes, the client is closed too, and
        // deleting the client also deletes the upstream.
        connect(upstream, &QTcpSocket::readyRead, client,
                [client, upstream] { client->write(upstream->readAll()); });
        connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
    }

    QTcpServer m_server;
    quint16 m_upstreamPort;
    QByteArray m_requestLine;
    std::function<void()> m_action;
};

}  // namespace zivora::testing
