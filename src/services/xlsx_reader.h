#pragma once

#include "services/spreadsheet_reader.h"

#include <QXmlStreamReader>

#include <memory>
#include <vector>

namespace zivora {

class ZipEntryDevice;

// An .xlsx workbook's sheet, row by row: the zip container through minizip and its
// XML parts through QXmlStreamReader, both streamed, so a sheet of any length is
// read in the same memory. The shared strings (the text cells the sheet points to)
// are kept, up to a bound past which the file is refused as too large.
class XlsxReader : public SpreadsheetReader {
public:
    // Shared strings kept at most, in number and in characters.
    static constexpr qint64 kMaxSharedStrings = 1'000'000;
    static constexpr qint64 kMaxSharedCharacters = 32'000'000;
    // An XML part that inflates beyond this is refused (a zip bomb would take hours).
    static constexpr qint64 kMaxPartBytes = 1'000'000'000;

    XlsxReader(const QString& path, const QString& sheet, const QString& preferredSheet);
    ~XlsxReader() override;

    QStringList sheetNames() const override { return m_sheetNames; }
    QString sheetName() const override { return m_sheetName; }
    bool next(SheetRow& row) override;
    double fraction() const override;

private:
    struct Sheet {
        QString name;
        QString relationId;
    };
    void _readWorkbook(const QString& sheet, const QString& preferredSheet);
    void _readSharedStrings(const QString& part);
    void _openPart(const QString& part);
    void _checkXml() const;
    QString _textOfRun(const QString& endName);
    QString _cellText(const QString& type, const QString& value, const QString& inlineText) const;

    QString m_path;
    void* m_zip = nullptr;
    std::unique_ptr<ZipEntryDevice> m_part;
    QXmlStreamReader m_xml;
    QStringList m_sheetNames;
    QString m_sheetName;
    std::vector<QString> m_shared;
    qint64 m_lastLine = 0;
};

}  // namespace zivora
