#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QTcpServer;
class QTcpSocket;

namespace zivora::testing {

// A network receipt printer that keeps what it receives, on 127.0.0.1 by default.
// It can also stop reading after some bytes (a jammed or busy printer) or refuse
// connections (a printer switched off). Used in-process by the tests and by the
// fake_printer tool.
class FakePrinter : public QObject {
    Q_OBJECT
public:
    enum class Mode { accept, stall, refuse };

    explicit FakePrinter(QObject* parent = nullptr);
    ~FakePrinter() override;

    // Port 0 picks a free one. False when the address cannot be bound.
    bool listen(quint16 port = 0, const QHostAddress& address = QHostAddress::LocalHost);
    quint16 port() const { return m_port; }
    QString host() const { return m_address.toString(); }

    // stall: each connection reads at most `stallAfter` bytes, then stops reading.
    // refuse: stops listening, so connections are refused by the system.
    void setMode(Mode mode, qint64 stallAfter = 0);

    // Back to reading everything, on open connections too (so a stalled
    // connection that the sender gave up on is seen to close).
    void resume();

    // When set, each finished connection's bytes are written to
    // <dir>/ticket_<n>.bin (n counting from 1).
    void setSaveDir(const QString& dir) { m_saveDir = dir; }

    // Bytes of each connection in order of arrival (the last may still be open).
    QList<QByteArray> tickets() const;
    QByteArray allBytes() const;
    int connectionCount() const { return static_cast<int>(m_connections.size()); }
    int closedCount() const { return m_closed; }

    // Runs the event loop until `closed` connections have ended or the time is up.
    bool waitForClosed(int closed, int timeoutMs = 5000);

Q_SIGNALS:
    void ticketReceived(int index, const QByteArray& bytes);

private:
    struct Connection {
        QTcpSocket* socket = nullptr;
        QByteArray bytes;
        bool done = false;
    };

    void onNewConnection();
    void onReadyRead(int index);
    void onDisconnected(int index);

    QTcpServer* m_server = nullptr;
    QHostAddress m_address = QHostAddress::LocalHost;
    quint16 m_port = 0;
    Mode m_mode = Mode::accept;
    qint64 m_stallAfter = 0;
    QString m_saveDir;
    QList<Connection> m_connections;
    int m_closed = 0;
};

}  // namespace zivora::testing
