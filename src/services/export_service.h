#pragma once

#include "data/database/row_map.h"

#include <QString>

#include <QCoroTask>

#include <functional>

namespace zivora {

class AppDatabase;

// Rows written so far and rows in all; called on the thread that started the
// export, with `done` never going back.
using ExportProgress = std::function<void(qint64 done, qint64 total)>;

// Writes the whole local database, as SQLite describes it, to a file the user can
// keep: an SQL script that recreates every table, or a workbook with one sheet
// per table. Files land in "exports" under the documents folder.
class ExportService {
public:
    // Rows a workbook sheet holds, its header included.
    static constexpr qint64 kSheetRowLimit = 1048576;

    explicit ExportService(AppDatabase& database);  // not owned

    // Full path of the written file. A worker reads the database through a
    // read-only connection of its own (one snapshot for the whole file) and writes
    // row by row; the file appears under its final name only once complete.
    QCoro::Task<QString> exportAsSql();
    QCoro::Task<QString> exportAsSql(ExportProgress progress);
    QCoro::Task<QString> exportAsExcel();
    QCoro::Task<QString> exportAsExcel(ExportProgress progress);

    // A table longer than this many rows (header included) continues on further
    // sheets; smaller than the format's limit only in tests. At least 2.
    void setSheetRowLimit(qint64 rows);

    // A value as an SQL literal: NULL, plain integers, reals in their shortest
    // exact form with a decimal point, text in single quotes with quotes doubled.
    static QString _sqlValue(const RowMap& value);
    // The text a workbook cell holds for a value (empty for null).
    static QString cellText(const RowMap& value);
    // A table name made acceptable as a sheet name.
    static QString sheetName(const QString& tableName);
    // The name of the `number`th sheet (2, 3, ...) of a sheet that overflows:
    // "vente_details (2)", cut to fit 31 characters.
    static QString continuedSheetName(const QString& sheet, int number);
    // "exports" under the documents folder, created when missing.
    static QString exportDirectory();

private:
    QString _exportPath(const char* extension) const;

    AppDatabase* m_database;
    qint64 m_sheetRowLimit = kSheetRowLimit;
};

}  // namespace zivora
