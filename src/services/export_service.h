#pragma once

#include "data/database/row_map.h"

#include <QString>

#include <QCoroTask>

namespace zivora {

class AppDatabase;

// Writes the whole local database, as SQLite describes it, to a file the user can
// keep: an SQL script that recreates every table, or a workbook with one sheet
// per table. Files land in "exports" under the documents folder.
class ExportService {
public:
    explicit ExportService(AppDatabase& database);  // not owned

    // Full path of the written file. The database is read on the calling thread;
    // encoding and writing happen on a worker, and the file appears under its final
    // name only once complete.
    QCoro::Task<QString> exportAsSql();
    QCoro::Task<QString> exportAsExcel();

    // A value as an SQL literal: NULL, plain integers, reals in their shortest
    // exact form with a decimal point, text in single quotes with quotes doubled.
    static QString _sqlValue(const RowMap& value);
    // The text a workbook cell holds for a value (empty for null).
    static QString cellText(const RowMap& value);
    // A table name made acceptable as a sheet name.
    static QString sheetName(const QString& tableName);
    // "exports" under the documents folder, created when missing.
    static QString exportDirectory();

private:
    QString _exportPath(const char* extension) const;

    AppDatabase* m_database;
};

}  // namespace zivora
