/*
 * Picks the reader for a file by its first bytes rather than its name. A zip signature gives an
 * XlsxReader. The signature the message names as a 97-2003 workbook is refused. Anything else is
 * read as CSV, unless it looks binary or is named .xlsx.
 */
#include "services/spreadsheet_reader.h"

#include "core/errors.h"
#include "services/csv_reader.h"
#include "services/xlsx_reader.h"

#include <QFile>
#include <QFileInfo>

namespace zivora {

std::unique_ptr<SpreadsheetReader> SpreadsheetReader::open(const QString& path,
                                                           const QString& sheet,
                                                           const QString& preferredSheet) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppException(
            QStringLiteral("Impossible d'ouvrir le fichier %1.").arg(QFileInfo(path).fileName()));
    // Only the first 4096 bytes are read, and the file is closed before the chosen reader opens it
    // again by path.
    const QByteArray head = file.read(4096);
    file.close();
    // By content: a workbook renamed .csv is still read as one, and the reverse.
    if (head.startsWith("PK\x03\x04"))
        return std::make_unique<XlsxReader>(path, sheet, preferredSheet);
    if (head.startsWith("\xD0\xCF\x11\xE0"))
        throw AppException(QStringLiteral(
            "Les classeurs .xls (Excel 97-2003) ne sont pas lus : enregistrez-le au format "
            ".xlsx ou .csv."));
    // A NUL byte in the head marks binary content, and a file named .xlsx without the zip
    // signature is not a workbook; both are refused rather than read as CSV.
    if (head.contains('\0') ||
        QFileInfo(path).suffix().compare(QStringLiteral("xlsx"), Qt::CaseInsensitive) == 0)
        throw AppException(
            QStringLiteral("Ce fichier n'est ni un classeur .xlsx ni un fichier .csv."));
    return std::make_unique<CsvReader>(path);
}

}  // namespace zivora
