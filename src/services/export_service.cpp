#include "services/export_service.h"

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/errors.h"
#include "data/database/app_database.h"
#include "data/database/sql.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

#include <sqlite3.h>
#include <xlsxwriter.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zivora {

namespace {

const char* const kExcelFailure = "Impossible de generer le fichier Excel.";

// Shortest digits that read back to the same double, laid out as the product
// always has: fixed notation up to 21 integer digits, exponent beyond, and a
// decimal point in every case (12.0, 0.1, 1.0e+21).
std::string realText(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";

    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, res.ptr);
    const bool negative = s.front() == '-';
    if (negative) s.erase(0, 1);
    const size_t e = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e))
        if (c != '.') digits += c;
    const int exponent = std::atoi(s.c_str() + e + 1);
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;  // position of the decimal point after the first digit

    std::string out;
    if (k <= n && n <= 21) {
        out = digits + std::string(static_cast<size_t>(n - k), '0') + ".0";
    } else if (0 < n && n <= 21) {
        out =
            digits.substr(0, static_cast<size_t>(n)) + "." + digits.substr(static_cast<size_t>(n));
    } else if (-6 < n && n <= 0) {
        out = "0." + std::string(static_cast<size_t>(-n), '0') + digits;
    } else {
        out = digits.substr(0, 1) + "." + (k > 1 ? digits.substr(1) : std::string("0")) + "e" +
              (n - 1 >= 0 ? "+" : "-") + std::to_string(std::abs(n - 1));
    }
    return negative ? "-" + out : out;
}

void appendQuoted(std::string& out, std::string_view text) {
    out += '\'';
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
}

void appendReal(std::string& out, double v) {
    // SQLite keeps infinities; this is the literal it reads back as one.
    if (std::isinf(v))
        out += v > 0 ? "1.0e999" : "-1.0e999";
    else if (std::isnan(v))
        out += "NULL";
    else
        out += realText(v);
}

// Files appear under their final name only when complete: QSaveFile writes
// aside, flushes to disk and renames over any earlier file of that name.
void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw std::filesystem::filesystem_error(
            "FileSystemException: " + file.errorString().toStdString(),
            std::filesystem::path(path.toStdString()), std::make_error_code(std::errc::io_error));
    }
}

struct WorkerOutcome {
    QString path;
    std::exception_ptr error;
};

// One table as the workbook shows it: header then rows, every cell as text.
struct TableSheet {
    QString sheet;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

std::vector<std::string> tableNames(SQLite::Database& db) {
    std::vector<std::string> names;
    for (const RowMap& row :
         sql::query(db,
                    "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                    "'sqlite_%' ORDER BY name ASC"))
        names.push_back(row["name"].get<std::string>());
    return names;
}

// Runs in the worker: libxlsxwriter writes its zip to a scratch file, whose bytes
// then go to the final path in one piece.
QString writeWorkbook(const std::vector<TableSheet>& tables, const QString& path) {
    QTemporaryFile scratch(QDir::tempPath() + QStringLiteral("/zivora_export_XXXXXX.xlsx"));
    if (!scratch.open()) {
        throw std::filesystem::filesystem_error(
            "FileSystemException: " + scratch.errorString().toStdString(),
            std::filesystem::path(scratch.fileTemplate().toStdString()),
            std::make_error_code(std::errc::io_error));
    }
    scratch.close();
    const QByteArray scratchName = QFile::encodeName(scratch.fileName());

    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(scratchName.constData(), &options);
    if (!workbook) throw AppException(QString::fromLatin1(kExcelFailure));

    bool ok = true;
    std::map<lxw_worksheet*, lxw_row_t> nextRow;
    for (const TableSheet& table : tables) {
        const QByteArray name = table.sheet.toUtf8();
        lxw_worksheet* sheet = workbook_get_worksheet_by_name(workbook, name.constData());
        if (!sheet) sheet = workbook_add_worksheet(workbook, name.constData());
        if (!sheet) {
            ok = false;
            break;
        }
        lxw_row_t& row = nextRow[sheet];
        auto writeRow = [&](const std::vector<std::string>& cells) {
            for (size_t col = 0; col < cells.size() && ok; ++col) {
                if (col > LXW_COL_MAX - 1 ||
                    worksheet_write_string(sheet, row, static_cast<lxw_col_t>(col),
                                           cells[col].c_str(), nullptr) != LXW_NO_ERROR)
                    ok = false;
            }
            ++row;
        };
        if (!table.header.empty()) writeRow(table.header);
        for (const auto& cells : table.rows) {
            if (!ok) break;
            writeRow(cells);
        }
        if (!ok) break;
    }
    // A cell the format cannot hold (too long, too many rows) fails the whole export
    // rather than leaving a workbook with silently missing values.
    const lxw_error closed = workbook_close(workbook);
    if (!ok || closed != LXW_NO_ERROR) throw AppException(QString::fromLatin1(kExcelFailure));

    QFile encoded(scratch.fileName());
    if (!encoded.open(QIODevice::ReadOnly)) throw AppException(QString::fromLatin1(kExcelFailure));
    const QByteArray bytes = encoded.readAll();
    encoded.close();
    if (bytes.isEmpty()) throw AppException(QString::fromLatin1(kExcelFailure));

    writeFileAtomically(path, bytes);
    return path;
}

}  // namespace

ExportService::ExportService(AppDatabase& database) : m_database(&database) {}

QString ExportService::_sqlValue(const RowMap& value) {
    std::string out;
    if (value.is_null()) {
        out = "NULL";
    } else if (value.is_boolean()) {
        out = value.get<bool>() ? "1" : "0";
    } else if (value.is_number_unsigned()) {
        out = std::to_string(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        out = std::to_string(value.get<std::int64_t>());
    } else if (value.is_number_float()) {
        appendReal(out, value.get<double>());
    } else {
        appendQuoted(out, value.is_string() ? value.get_ref<const std::string&>() : value.dump());
    }
    return QString::fromStdString(out);
}

QString ExportService::cellText(const RowMap& value) {
    if (value.is_null()) return QString();
    if (value.is_string()) return qstr(value.get<std::string>());
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_number_integer()) return _sqlValue(value);
    if (value.is_number_float()) return QString::fromStdString(realText(value.get<double>()));
    return qstr(value.dump());
}

QString ExportService::sheetName(const QString& tableName) {
    static const QRegularExpression forbidden(QStringLiteral("[\\[\\]\\*:/\\\\\\?]"));
    QString name = tableName;
    name.replace(forbidden, QStringLiteral("_"));
    if (name.size() > 31) {
        // Never cut between the two halves of a character outside the basic plane.
        name.truncate(name.at(30).isHighSurrogate() ? 30 : 31);
    }
    // The format refuses a sheet name that begins or ends with an apostrophe.
    if (name.startsWith(QLatin1Char('\''))) name[0] = QLatin1Char('_');
    if (name.endsWith(QLatin1Char('\''))) name[name.size() - 1] = QLatin1Char('_');
    if (name.isEmpty()) name = QStringLiteral("Sheet");
    return name;
}

QString ExportService::exportDirectory() {
    const QString dir = QDir(AppPaths::documentsDir()).filePath(QStringLiteral("exports"));
    if (!QDir().mkpath(dir)) {
        throw std::filesystem::filesystem_error("FileSystemException: Creation failed",
                                                std::filesystem::path(dir.toStdString()),
                                                std::make_error_code(std::errc::io_error));
    }
    return dir;
}

QString ExportService::_exportPath(const char* extension) const {
    const qint64 micros = nowMicros();
    const qint64 millis = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    return QDir(exportDirectory())
        .filePath(QStringLiteral("zivora_export_") + QString::number(millis) +
                  QString::fromLatin1(extension));
}

namespace {

// Plain functions do the work; the coroutines only await the worker. Keeping
// locals out of coroutine frames also keeps clear of g++ 12 frame bugs.
QByteArray sqlScript(SQLite::Database& db) {
    std::string script;
    script += "-- Gestion Zivora SQL export\n";
    script += "-- Generated at " + str(nowText()) + "\n";
    script += "PRAGMA foreign_keys=OFF;\n";
    script += "BEGIN TRANSACTION;\n";

    const std::vector<RowMap> tables =
        sql::query(db,
                   "SELECT name, sql FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                   "'sqlite_%' ORDER BY name ASC");
    for (const RowMap& table : tables) {
        const RowMap& create = table["sql"];
        if (!create.is_string() || qstr(create.get<std::string>()).trimmed().isEmpty()) continue;
        const std::string name = table["name"].get<std::string>();
        script += create.get<std::string>() + ";\n";

        // Values are written straight from the statement: this runs over every row
        // of the database on the interface thread, so no per-row maps.
        SQLite::Statement rows(db, "SELECT * FROM " + sql::quoteIdentifier(name));
        const int columnCount = rows.getColumnCount();
        std::string head = "INSERT INTO " + sql::quoteIdentifier(name) + " (";
        for (int i = 0; i < columnCount; ++i) {
            if (i > 0) head += ", ";
            head += sql::quoteIdentifier(rows.getColumnName(i));
        }
        head += ") VALUES (";
        while (rows.executeStep()) {
            script += head;
            for (int i = 0; i < columnCount; ++i) {
                if (i > 0) script += ", ";
                const SQLite::Column column = rows.getColumn(i);
                switch (column.getType()) {
                    case SQLITE_INTEGER:
                        script += std::to_string(column.getInt64());
                        break;
                    case SQLITE_FLOAT:
                        appendReal(script, column.getDouble());
                        break;
                    case SQLITE_TEXT:
                    case SQLITE_BLOB:
                        appendQuoted(script,
                                     std::string_view(static_cast<const char*>(column.getBlob()),
                                                      static_cast<size_t>(column.getBytes())));
                        break;
                    default:
                        script += "NULL";
                        break;
                }
            }
            script += ");\n";
        }
        script += "\n";
    }
    script += "COMMIT;\n";
    script += "PRAGMA foreign_keys=ON;\n";
    return QByteArray::fromStdString(script);
}

std::vector<TableSheet> workbookTables(SQLite::Database& db) {
    std::vector<TableSheet> tables;
    for (const std::string& name : tableNames(db)) {
        TableSheet table;
        table.sheet = ExportService::sheetName(qstr(name));
        SQLite::Statement rows(db, "SELECT * FROM " + sql::quoteIdentifier(name));
        bool first = true;
        while (rows.executeStep()) {
            const RowMap row = sql::readRow(rows);
            if (first) {
                for (const auto& item : row.items()) table.header.push_back(item.key());
                first = false;
            }
            std::vector<std::string> cells;
            cells.reserve(table.header.size());
            for (const std::string& column : table.header) {
                const auto it = row.find(column);
                cells.push_back(it == row.end() ? std::string()
                                                : str(ExportService::cellText(*it)));
            }
            table.rows.push_back(std::move(cells));
        }
        if (first) table.header = sql::tableColumns(db, name);
        tables.push_back(std::move(table));
    }
    return tables;
}

QFuture<WorkerOutcome> startSqlWrite(const QString& path, QByteArray bytes) {
    return QtConcurrent::run([path, bytes = std::move(bytes)]() -> WorkerOutcome {
        try {
            writeFileAtomically(path, bytes);
            return {path, nullptr};
        } catch (...) {
            return {QString(), std::current_exception()};
        }
    });
}

QFuture<WorkerOutcome> startWorkbookWrite(const QString& path, std::vector<TableSheet> tables) {
    return QtConcurrent::run([path, tables = std::move(tables)]() -> WorkerOutcome {
        try {
            return {writeWorkbook(tables, path), nullptr};
        } catch (...) {
            return {QString(), std::current_exception()};
        }
    });
}

QString finish(const WorkerOutcome& outcome) {
    if (outcome.error) std::rethrow_exception(outcome.error);
    return outcome.path;
}

}  // namespace

QCoro::Task<QString> ExportService::exportAsSql() {
    QFuture<WorkerOutcome> written =
        startSqlWrite(_exportPath(".sql"), sqlScript(m_database->database()));
    co_return finish(co_await written);
}

QCoro::Task<QString> ExportService::exportAsExcel() {
    QFuture<WorkerOutcome> written =
        startWorkbookWrite(_exportPath(".xlsx"), workbookTables(m_database->database()));
    co_return finish(co_await written);
}

}  // namespace zivora
