/*
 * Sends ESC/POS bytes to a network thermal printer over a fresh TCP connection for each job, and
 * keeps the printer address, print mode and cash drawer settings in the preference store. The
 * print calls read the host and port from the preferences and build the bytes with the receipt
 * builder and the saved receipt settings. They prepend the drawer pulse when it applies and hand
 * the result to sendRawBytes. sendRawBytes connects, writes once, waits until every byte is
 * reported written, pauses, and closes. It records a single outcome and throws only after the
 * socket has been closed and released. The test calls use an address passed in instead of the
 * saved one.
 */
#include "services/network_thermal_print_service.h"

#include "core/errors.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "data/preferences/preferences.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>

#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <memory>

namespace zivora {

namespace {

bool validPort(qint64 port) {
    return port >= 1 && port <= 65535;
}

QString address(const QString& host, int port) {
    return host + QLatin1Char(':') + QString::number(port);
}

QString connectionMessage(const QString& host, int port, const QString& detail) {
    return QStringLiteral("Connexion imprimante réseau impossible (") + address(host, port) +
           QStringLiteral("). Vérifiez le Wi‑Fi et l’IP. Détail: ") + detail;
}

QString noNetworkPrinterMessage() {
    return QStringLiteral(
        "Aucune imprimante réseau configurée. Indiquez l’adresse IP (et le port) dans "
        "Paramètres > Imprimante.");
}

QString timeoutMessage(const QString& host, int port) {
    return QStringLiteral("Délai dépassé lors de l’envoi à ") + address(host, port) +
           QStringLiteral(". Imprimante hors ligne ou réseau lent.");
}

// Time left before a deadline, rounded up so a wait never ends just short of it.
std::chrono::milliseconds remaining(const QDeadlineTimer& deadline) {
    // Never waits less than 1 ms. For example, with 0 ms left it still waits 1 ms, so the next
    // check falls after the deadline rather than just before it.
    return std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime() + 1));
}

// A socket is released with deleteLater: the coroutine may be resumed from one of
// its own signals, where deleting it at once would be unsafe.
struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Disconnects when the call ends, also when a caller drops it half way: the
// counter it feeds lives in the call's frame, the socket may outlive it.
struct ScopedConnection {
    // The bytesWritten link that feeds the `written` counter in sendRawBytes.
    QMetaObject::Connection connection;
    ScopedConnection() = default;
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    ~ScopedConnection() { release(); }
    // Disconnecting an empty or already-broken connection does nothing, so this may run both
    // explicitly and from the destructor.
    void release() { QObject::disconnect(connection); }
};

}  // namespace

QString thermalPrintModeName(ThermalPrintMode mode) {
    switch (mode) {
        case ThermalPrintMode::bluetooth:
            return QStringLiteral("bluetooth");
        case ThermalPrintMode::network:
            return QStringLiteral("network");
        case ThermalPrintMode::automatic:
            break;
    }
    // `automatic`, and any value not listed above, is stored as "auto".
    return QStringLiteral("auto");
}

NetworkThermalPrintService::NetworkThermalPrintService(PreferenceStore& preferences,
                                                       NetworkPrintLimits limits)
    : m_preferences(preferences), m_limits(limits), m_settings(preferences) {}

QCoro::Task<std::optional<QString>> NetworkThermalPrintService::getHost() const {
    co_return prefs::networkPrinterHost(m_preferences);
}

QCoro::Task<int> NetworkThermalPrintService::getPort() const {
    co_return prefs::networkPrinterPort(m_preferences);
}

QCoro::Task<bool> NetworkThermalPrintService::hasConfiguredPrinter() const {
    co_return prefs::networkPrinterHost(m_preferences).has_value();
}

QCoro::Task<> NetworkThermalPrintService::saveNetworkPrinter(QString host, int port) const {
    PreferenceStore& store = m_preferences;
    // A blank or whitespace-only host removes the key, so hasConfiguredPrinter then reports false.
    const QString trimmed = host.trimmed();
    if (trimmed.isEmpty()) {
        store.remove(prefkeys::networkPrinterHost);
    } else {
        store.setString(prefkeys::networkPrinterHost, trimmed);
    }
    // An out-of-range port is saved as 9100; for example, 0 or 70000 becomes 9100.
    store.setInt(prefkeys::networkPrinterPort, validPort(port) ? port : defaultPort);
    co_return;
}

QCoro::Task<> NetworkThermalPrintService::clearNetworkPrinter() const {
    PreferenceStore& store = m_preferences;
    store.remove(prefkeys::networkPrinterHost);
    store.remove(prefkeys::networkPrinterPort);
    co_return;
}

QCoro::Task<ThermalPrintMode> NetworkThermalPrintService::getPrintMode() const {
    const QString name = prefs::printModeName(m_preferences);
    if (name == QLatin1String("bluetooth")) co_return ThermalPrintMode::bluetooth;
    if (name == QLatin1String("network")) co_return ThermalPrintMode::network;
    // Any other stored name reads as automatic.
    co_return ThermalPrintMode::automatic;
}

QCoro::Task<> NetworkThermalPrintService::savePrintMode(ThermalPrintMode mode) const {
    m_preferences.setString(prefkeys::thermalPrintMode, thermalPrintModeName(mode));
    co_return;
}

QCoro::Task<CashDrawerSettings> NetworkThermalPrintService::getCashDrawer() const {
    co_return cash_drawer::read(m_preferences);
}

QCoro::Task<> NetworkThermalPrintService::saveCashDrawer(CashDrawerSettings settings) const {
    cash_drawer::save(m_preferences, settings);
    co_return;
}

QCoro::Task<> NetworkThermalPrintService::printSaleReceipt(EscPosReceiptData receipt) const {
    const auto host = co_await getHost();
    if (!host) throw AppException(noNetworkPrinterMessage());
    const int port = co_await getPort();
    const ReceiptPrintSettings settings = co_await m_settings.getReceiptSettings();
    const CashDrawerSettings drawer = cash_drawer::read(m_preferences);
    // Read before `receipt` is moved into the builder on the next line.
    const bool opensDrawer = receipt.openCashDrawer && drawer.enabled;
    QByteArray bytes = co_await m_builder.buildBytes(std::move(receipt), settings);
    // First, so that the drawer opens while the ticket prints.
    if (opensDrawer) bytes.prepend(cash_drawer::pulse(drawer.pin));
    co_await sendRawBytes(bytes, *host, port);
}

QCoro::Task<> NetworkThermalPrintService::openCashDrawer() const {
    const CashDrawerSettings drawer = cash_drawer::read(m_preferences);
    // A disabled drawer is a silent no-op. It is checked before the host, so a missing printer
    // raises no error here.
    if (!drawer.enabled) co_return;
    const auto host = co_await getHost();
    if (!host) throw AppException(noNetworkPrinterMessage());
    const int port = co_await getPort();
    co_await sendRawBytes(cash_drawer::pulse(drawer.pin), *host, port);
}

QCoro::Task<> NetworkThermalPrintService::testCashDrawer(QString host, int port, int pin) const {
    const QString trimmed = host.trimmed();
    if (trimmed.isEmpty()) throw AppException(QStringLiteral("Adresse IP manquante."));
    // Neither the pin nor the port is checked here; sendRawBytes rejects a bad port.
    co_await sendRawBytes(cash_drawer::pulse(pin), trimmed, port);
}

QCoro::Task<> NetworkThermalPrintService::testPrint(QString host, int port) const {
    const QString trimmed = host.trimmed();
    if (trimmed.isEmpty()) throw AppException(QStringLiteral("Adresse IP manquante."));
    const ReceiptPrintSettings settings = co_await m_settings.getReceiptSettings();
    // A one-line ticket at zero price, built with the saved receipt settings.
    EscPosReceiptData test{
        .saleLabel = QStringLiteral("Test"),
        .lines = {SaleReceiptLine{.productName = QStringLiteral("Test impression reseau"),
                                  .quantity = 1,
                                  .lineTotal = 0}},
        .total = 0,
    };
    const QByteArray bytes = co_await m_builder.buildBytes(std::move(test), settings);
    co_await sendRawBytes(bytes, trimmed, port);
}

QCoro::Task<> NetworkThermalPrintService::sendRawBytes(QByteArray bytes, QString host,
                                                       int port) const {
    // Failures only set `outcome` and `detail`. The throw waits until after the socket has been
    // closed, so no error path skips the cleanup.
    enum class Outcome { sent, connectionFailed, timedOut, otherFailure };
    Outcome outcome = Outcome::sent;
    QString detail;

    std::unique_ptr<QTcpSocket, LaterDeleter> socket(new QTcpSocket);
    qint64 written = 0;
    ScopedConnection counting;
    // UnknownSocketError is what QAbstractSocket reports while no error has occurred.
    const auto socketFailed = [&socket] {
        return socket->error() != QAbstractSocket::UnknownSocketError;
    };

    try {
        // A bad port skips connecting entirely and ends as otherFailure, with the port in the
        // detail.
        if (!validPort(port)) {
            outcome = Outcome::otherFailure;
            detail =
                QStringLiteral("port invalide (") + QString::number(port) + QStringLiteral(").");
        } else {
            // Ends on the first of connected, refused (or any error) and time-out,
            // so a printer that is switched off is reported at once.
            socket->connectToHost(host, static_cast<quint16>(port));
            const QDeadlineTimer connectDeadline(m_limits.connect);
            while (socket->state() != QAbstractSocket::ConnectedState &&
                   socket->state() != QAbstractSocket::UnconnectedState &&
                   !connectDeadline.hasExpired()) {
                // Resumes on any state change (e.g. HostLookup to Connecting) or when the
                // remaining time runs out. The loop then checks the state again.
                co_await qCoro(socket.get(), &QAbstractSocket::stateChanged,
                               remaining(connectDeadline));
            }
            const bool connected = socket->state() == QAbstractSocket::ConnectedState;
            if (!connected) {
                outcome = Outcome::connectionFailed;
                // When the deadline expired without a socket error, Qt's own translated time-out
                // text is used as the detail.
                detail = socketFailed() ? socket->errorString()
                                        : QCoreApplication::translate("QAbstractSocket",
                                                                      "Socket operation timed out");
            } else {
                // Connected only once the socket is up. The lambda adds each reported count to the
                // frame's `written`.
                counting.connection =
                    QObject::connect(socket.get(), &QIODevice::bytesWritten, socket.get(),
                                     [&written](qint64 count) { written += count; });
                // A return of -1, or fewer bytes than given, is treated as a broken connection.
                if (socket->write(bytes) != bytes.size()) {
                    outcome = Outcome::connectionFailed;
                    detail = socket->errorString();
                }
            }
            if (outcome == Outcome::sent) {
                const QDeadlineTimer deadline(m_limits.flush);
                // Counted from the signal: a socket that fails drops its buffer, so an
                // empty buffer alone does not mean the printer got everything.
                while (written < bytes.size()) {
                    // Checked before each wait, so a socket that dropped its buffer is not taken
                    // for a finished flush.
                    if (socketFailed() || socket->state() != QAbstractSocket::ConnectedState) {
                        outcome = Outcome::connectionFailed;
                        detail = socket->errorString();
                        break;
                    }
                    if (deadline.hasExpired()) {
                        outcome = Outcome::timedOut;
                        break;
                    }
                    // Resumes when bytes are reported written or the remaining time runs out.
                    co_await qCoro(socket.get()).waitForBytesWritten(remaining(deadline));
                }
                // The pause happens only after a complete, successful send.
                if (outcome == Outcome::sent) co_await QCoro::sleepFor(m_limits.settle);
            }
        }
    } catch (const std::exception& e) {
        // Exceptions thrown by the awaited calls become otherFailure, carrying their text as the
        // detail.
        outcome = Outcome::otherFailure;
        detail = errorText(e);
    }

    // Cut before the closing awaits, during which the caller could drop this coroutine and the
    // frame that holds `written`.
    counting.release();

    // Always close, whatever happened; a failing close changes nothing.
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        // A graceful disconnect is tried only after a successful send; failure paths go straight
        // to abort, which discards pending data.
        if (outcome == Outcome::sent) {
            socket->disconnectFromHost();
            if (socket->state() != QAbstractSocket::UnconnectedState) {
                co_await qCoro(socket.get()).waitForDisconnected(m_limits.close);
            }
        }
        // Forces the socket to the unconnected state even if waitForDisconnected ran out of time.
        socket->abort();
    }
    // Schedules the deleteLater now, before any exception leaves the coroutine.
    socket.reset();

    switch (outcome) {
        case Outcome::sent:
            co_return;
        case Outcome::connectionFailed:
            throw AppException(connectionMessage(host, port, detail));
        case Outcome::timedOut:
            throw AppException(timeoutMessage(host, port));
        case Outcome::otherFailure:
            throw AppException(QStringLiteral("Erreur impression réseau: ") + detail);
    }
}

}  // namespace zivora
