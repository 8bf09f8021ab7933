// fake_printer: listens like a network receipt printer and keeps every ticket it
// receives, so a print can be checked without paper (see escpos_decode).
//
//   fake_printer [--host 127.0.0.1] [--port 9100] [--out DIR] [--stall-after N] [--refuse]

#include "support/fake_printer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QTextStream>

using zivora::testing::FakePrinter;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fake_printer"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Fake ESC/POS network printer: saves each connection's bytes as "
                       "DIR/ticket_<n>.bin."));
    parser.addHelpOption();
    const QCommandLineOption hostOpt(QStringLiteral("host"),
                                     QStringLiteral("Address to listen on."),
                                     QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("TCP port (0: any)."),
                                     QStringLiteral("port"), QStringLiteral("9100"));
    const QCommandLineOption outOpt(QStringLiteral("out"), QStringLiteral("Folder for tickets."),
                                    QStringLiteral("dir"), QStringLiteral("tickets"));
    const QCommandLineOption stallOpt(
        QStringLiteral("stall-after"),
        QStringLiteral("Stop reading each connection after N bytes (a jammed printer)."),
        QStringLiteral("bytes"));
    const QCommandLineOption refuseOpt(
        QStringLiteral("refuse"), QStringLiteral("Refuse connections (a printer switched off)."));
    parser.addOptions({hostOpt, portOpt, outOpt, stallOpt, refuseOpt});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    bool portOk = false;
    // toUInt fails on text and on negative numbers. The range check then rejects values a quint16
    // cannot hold, e.g. 70000, before the cast below. Exit code 2 means bad arguments, and 1 means
    // the printer could not listen.
    const uint port = parser.value(portOpt).toUInt(&portOk);
    if (!portOk || port > 65535) {
        err << "invalid port: " << parser.value(portOpt) << Qt::endl;
        return 2;
    }

    FakePrinter printer;
    // QHostAddress parses only literal addresses, so a host name gives a null address. That is
    // reported the same way as a failed listen.
    const QHostAddress address(parser.value(hostOpt));
    if (address.isNull() || !printer.listen(static_cast<quint16>(port), address)) {
        err << "cannot listen on " << parser.value(hostOpt) << ':' << port << Qt::endl;
        return 1;
    }
    // The folder is made absolute once, so both the startup line and each ticket line print a full
    // path.
    const QString dir = QDir(parser.value(outOpt)).absolutePath();
    printer.setSaveDir(dir);
    // When both --refuse and --stall-after are given, --refuse wins. A --stall-after value that
    // does not parse becomes 0 through toLongLong.
    if (parser.isSet(refuseOpt)) {
        printer.setMode(FakePrinter::Mode::refuse);
        // host() and port() are read after listen succeeded, so with --port 0 the line shows the
        // port the printer reports once it is bound.
        out << "refusing connections on " << printer.host() << ':' << printer.port() << Qt::endl;
    } else if (parser.isSet(stallOpt)) {
        printer.setMode(FakePrinter::Mode::stall, parser.value(stallOpt).toLongLong());
        out << "stalling after " << parser.value(stallOpt) << " bytes on " << printer.host() << ':'
            << printer.port() << Qt::endl;
    } else {
        out << "listening on " << printer.host() << ':' << printer.port() << ", tickets in " << dir
            << Qt::endl;
    }

    // ticketReceived carries a zero-based index, so the printed number and file name add one,
    // giving ticket_1.bin for the first ticket. The path shown is rebuilt here from dir and the
    // index, not reported by the printer.
    QObject::connect(&printer, &FakePrinter::ticketReceived, &app,
                     [&out, dir](int index, const QByteArray& bytes) {
                         out << "ticket " << index + 1 << ": " << bytes.size() << " bytes -> "
                             << QDir(dir).filePath(QStringLiteral("ticket_%1.bin").arg(index + 1))
                             << Qt::endl;
                     });
    // The event loop has no quit path, so the printer serves until the process is stopped.
    return app.exec();
}
