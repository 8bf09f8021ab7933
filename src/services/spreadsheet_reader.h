#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace zivora {

// One row of a sheet: its number as the spreadsheet program shows it (the header
// is line 1) and its cells from the first column, blanks where a cell is missing.
struct SheetRow {
    qint64 line = 0;
    QStringList cells;
};

// Reads the rows of an .xlsx workbook's sheet or of a .csv file one at a time, so
// that memory stays the same whatever the file's length. Errors the user must read
// (not a spreadsheet, damaged, too large) are AppExceptions in French.
class SpreadsheetReader {
public:
    // Cells beyond this column are ignored, and a cell longer than a spreadsheet
    // program's own limit is cut: a damaged or hostile file cannot grow a row.
    static constexpr int kMaxColumns = 256;
    static constexpr int kMaxCellLength = 32767;

    virtual ~SpreadsheetReader() = default;

    // By the file's content (a zip is a workbook), not only its name. `sheet`: the
    // workbook's sheet of that name (case ignored), else `preferredSheet` when it
    // has one, else its first sheet; a .csv has one and ignores both.
    static std::unique_ptr<SpreadsheetReader> open(const QString& path,
                                                   const QString& sheet = QString(),
                                                   const QString& preferredSheet = QString());

    // The workbook's sheets in order; empty for a .csv.
    virtual QStringList sheetNames() const = 0;
    virtual QString sheetName() const = 0;
    // The next row that holds anything; false at the end.
    virtual bool next(SheetRow& row) = 0;
    // How far through the file the reading is, 0 to 1 (progress).
    virtual double fraction() const = 0;
};

}  // namespace zivora
