#pragma once

#include "services/spreadsheet_reader.h"

#include <QFile>
#include <QStringDecoder>

namespace zivora {

// A .csv as spreadsheet programs write it: comma or semicolon between cells
// (whichever the first line holds more of, outside quotes), UTF-8 (with or without
// its mark) or, when the bytes are not UTF-8, Windows-1252 as a French Windows
// Excel saves it; quoted cells may hold separators, doubled quotes and line breaks.
// A row's number is its record's, as the spreadsheet program numbers its rows.
class CsvReader : public SpreadsheetReader {
public:
    enum class Encoding { utf8, windows1252 };

    explicit CsvReader(const QString& path);  // throws AppException

    Encoding encoding() const { return m_encoding; }
    QChar delimiter() const { return m_delimiter; }

    QStringList sheetNames() const override { return {}; }
    QString sheetName() const override { return {}; }
    bool next(SheetRow& row) override;
    double fraction() const override;

    // Windows-1252 bytes as text (0x80-0x9F are its own letters, not Latin-1's controls).
    static QString fromWindows1252(QByteArrayView bytes);

private:
    void _detect();
    bool _fill();  // more text from the file; false at its end
    bool _readRecord(QStringList& cells);

    QFile m_file;
    qint64 m_size = 0;
    Encoding m_encoding = Encoding::utf8;
    QChar m_delimiter = u',';
    QStringDecoder m_utf8;
    QString m_text;
    qsizetype m_pos = 0;
    qint64 m_record = 0;
};

}  // namespace zivora
