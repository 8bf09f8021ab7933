/*
 * Acts as an in-process TCP receiver that records each incoming connection's bytes as one ticket.
 * onNewConnection appends a Connection for every accepted socket and wires its signals using the
 * connection's list index, and nothing here removes or reorders entries. onReadyRead appends data,
 * capped per connection in stall mode. onDisconnected finalises a connection once, counts it, can
 * save it to disk and emits ticketReceived. setMode switches modes by closing or reopening the
 * listening socket on the remembered address and port, and resume re-reads every socket still
 * tracked.
 */
#include "support/fake_printer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace zivora::testing {

FakePrinter::FakePrinter(QObject* parent) : QObject(parent), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &FakePrinter::onNewConnection);
}

FakePrinter::~FakePrinter() {
    for (auto& c : m_connections) {
        // abort drops each open connection at once instead of closing it gracefully.
        if (c.socket) c.socket->abort();
    }
}

bool FakePrinter::listen(quint16 port, const QHostAddress& address) {
    m_address = address;
    if (!m_server->listen(address, port)) return false;
    // With port 0 this records the port actually chosen, so setMode can listen again on the same
    // one.
    m_port = m_server->serverPort();
    return true;
}

void FakePrinter::setMode(Mode mode, qint64 stallAfter) {
    m_mode = mode;
    m_stallAfter = std::max<qint64>(0, stallAfter);
    if (mode == Mode::refuse) {
        m_server->close();
    } else if (!m_server->isListening() && m_port != 0) {
        m_server->listen(m_address, m_port);
    }
}

void FakePrinter::resume() {
    setMode(Mode::accept);
    for (int i = 0; i < m_connections.size(); ++i) {
        if (!m_connections[i].socket) continue;
        // A read buffer size of 0 means no limit, which lifts the 4096-byte cap set in stall mode.
        m_connections[i].socket->setReadBufferSize(0);
        // A sender may have given up during the stall, so closed sockets are finalised and open
        // ones are drained.
        if (m_connections[i].socket->state() == QAbstractSocket::UnconnectedState) {
            onDisconnected(i);
        } else {
            onReadyRead(i);
        }
    }
}

QList<QByteArray> FakePrinter::tickets() const {
    QList<QByteArray> out;
    for (const auto& c : m_connections) out << c.bytes;
    return out;
}

QByteArray FakePrinter::allBytes() const {
    QByteArray out;
    for (const auto& c : m_connections) out += c.bytes;
    return out;
}

bool FakePrinter::waitForClosed(int closed, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (m_closed < closed && !deadline.hasExpired()) {
        // Events are processed in slices of up to 20 ms so socket signals can run; the result
        // tells whether the count was reached before time ran out.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return m_closed >= closed;
}

void FakePrinter::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // The lambdas below capture this index, so entries are never removed or reordered.
        const int index = static_cast<int>(m_connections.size());
        socket->setParent(this);
        if (m_mode == Mode::stall) {
            // Qt stops taking bytes from the system once this small buffer is full;
            // the system buffers then fill and the sender can no longer flush.
            socket->setReadBufferSize(4096);
        }
        m_connections.append(Connection{socket, {}, false});
        connect(socket, &QTcpSocket::readyRead, this, [this, index] { onReadyRead(index); });
        connect(socket, &QTcpSocket::disconnected, this, [this, index] { onDisconnected(index); });
        // A reset connection may end with an error and no disconnected signal.
        connect(socket, &QTcpSocket::errorOccurred, this, [this, index] { onDisconnected(index); });
        // Reading right away picks up any bytes that arrived before readyRead was connected.
        onReadyRead(index);
    }
}

void FakePrinter::onReadyRead(int index) {
    Connection& c = m_connections[index];
    if (!c.socket || !c.socket->isOpen()) return;
    if (m_mode == Mode::stall) {
        const qint64 allowed = m_stallAfter - c.bytes.size();
        if (allowed > 0) c.bytes += c.socket->read(allowed);
        return;  // whatever is left stays unread
    }
    c.bytes += c.socket->readAll();
}

void FakePrinter::onDisconnected(int index) {
    Connection& c = m_connections[index];
    // disconnected and errorOccurred can both fire for one socket, so `done` keeps the connection
    // from being finalised twice.
    if (c.done) return;
    // In stall mode the unread remainder is dropped, so the ticket stays capped at stallAfter
    // bytes.
    if (m_mode != Mode::stall && c.socket->isOpen()) c.bytes += c.socket->readAll();
    c.done = true;
    ++m_closed;
    if (!m_saveDir.isEmpty()) {
        QDir().mkpath(m_saveDir);
        // Files are numbered from 1, so index 0 is written to ticket_1.bin.
        QFile file(QDir(m_saveDir).filePath(QStringLiteral("ticket_%1.bin").arg(index + 1)));
        if (file.open(QIODevice::WriteOnly)) file.write(c.bytes);
    }
    c.socket->deleteLater();
    // A null socket marks the connection as finished for onReadyRead, resume and the destructor.
    c.socket = nullptr;
    Q_EMIT ticketReceived(index, c.bytes);
}

}  // namespace zivora::testing
