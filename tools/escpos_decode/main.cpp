// escpos_decode: prints an ESC/POS byte stream (a file, or standard input) as
// readable lines with the commands named, to check a ticket without paper.
//
//   escpos_decode [--images] [FILE]

#include "support/escpos_decoder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

// With no FILE argument the tool reads standard input. Only the first positional argument is used,
// and any further ones are ignored.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("escpos_decode"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Decodes an ESC/POS stream into readable lines."));
    parser.addHelpOption();
    const QCommandLineOption images(QStringLiteral("images"),
                                    QStringLiteral("Draw bit images with '#' and '.'."));
    parser.addOption(images);
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("Ticket bytes (standard input when absent)."));
    parser.process(app);

    QFile file;
    const QStringList args = parser.positionalArguments();
    if (args.isEmpty()) {
        if (!file.open(stdin, QIODevice::ReadOnly)) return 1;
    } else {
        file.setFileName(args.first());
        if (!file.open(QIODevice::ReadOnly)) {
            QTextStream(stderr) << "cannot read " << args.first() << Qt::endl;
            return 1;
        }
    }
    // The whole input is read before anything is decoded, so piped bytes are printed only after
    // the writer closes its end.
    const QByteArray bytes = file.readAll();
    QTextStream out(stdout);
    // decodeEscPos returns one string per output line. --images switches on the drawing of bit
    // images.
    for (const QString& line :
         zivora::testing::decodeEscPos(bytes, {.drawImages = parser.isSet(images)})) {
        out << line << '\n';
    }
    return 0;
}
