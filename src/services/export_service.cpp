#include "services/export_service.h"

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/errors.h"
#include "data/database/app_database.h"
#include "data/database/sql.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>
#include <xlsxwriter.h>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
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

[[noreturn]] void throwFileError(const QString& message, const QString& path) {
    throw std::filesystem::filesystem_error("FileSystemException: " + message.toStdString(),
                                            std::filesystem::path(path.toStdString()),
                                            std::make_error_code(std::errc::io_error));
}

// Progress as the worker sees it, handed to the starting thread's event loop at
// most a few hundred times per export so a long table cannot flood it.
class ProgressRelay {
public:
    explicit ProgressRelay(ExportProgress progress) {
        if (!progress) return;
        m_progress = std::make_shared<const ExportProgress>(std::move(progress));
        // Lives on the starting thread; calls queued to it are dropped once it goes.
        m_context = std::shared_ptr<QObject>(new QObject, [](QObject* o) { o->deleteLater(); });
    }

    void start(qint64 total) {
        m_total = total;
        m_step = std::max<qint64>(1, total / 400);
        _post();
    }
    void advance() {
        if (++m_done - m_posted >= m_step) _post();
    }
    void finish() {
        if (m_done != m_posted) _post();
    }

private:
    void _post() {
        m_posted = m_done;
        if (!m_context) return;
        QMetaObject::invokeMethod(
            m_context.get(),
            [progress = m_progress, done = m_done, total = m_total] { (*progress)(done, total); },
            Qt::QueuedConnection);
    }

    std::shared_ptr<const ExportProgress> m_progress;
    std::shared_ptr<QObject> m_context;
    qint64 m_total = 0;
    qint64 m_done = 0;
    qint64 m_posted = -1;
    qint64 m_step = 1;
};

// What a worker needs, gathered on the starting thread.
struct ExportJob {
    QString databasePath;
    QString path;  // the final file
    std::string generatedAt;
    qint64 sheetRowLimit = ExportService::kSheetRowLimit;
    ProgressRelay progress;
};

// A read-only connection of the worker's own, inside one read transaction so every
// table comes from the same state of the file while sales go on being written.
class Snapshot {
public:
    explicit Snapshot(const QString& path)
        : m_db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READONLY) {
        m_db.setBusyTimeout(10000);
        m_db.exec("BEGIN");
    }
    ~Snapshot() {
        try {
            m_db.exec("COMMIT");
        } catch (...) {  // closing the connection ends the read anyway
        }
    }
    SQLite::Database& db() { return m_db; }

private:
    SQLite::Database m_db;
};

// A prepared statement on the raw handle: the loops below touch every cell of
// the database, so no per-column objects.
class RawStatement {
public:
    RawStatement(SQLite::Database& db, const std::string& text) : m_db(db.getHandle()) {
        const int rc = sqlite3_prepare_v2(m_db, text.c_str(), -1, &m_stmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            throw SQLite::Exception(m_db, rc);
        }
    }
    ~RawStatement() { sqlite3_finalize(m_stmt); }
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;

    bool step() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw SQLite::Exception(m_db, rc);
    }
    sqlite3_stmt* get() const { return m_stmt; }
    int columnCount() const { return sqlite3_column_count(m_stmt); }
    std::string_view bytes(int i) const {
        // The pointer first, then the size (SQLite's documented order).
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, i));
        return {data ? data : "", static_cast<size_t>(sqlite3_column_bytes(m_stmt, i))};
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

struct TableInfo {
    std::string name;
    std::optional<std::string> create;  // the stored "sql", when present
    qint64 rows = 0;
};

std::vector<TableInfo> listTables(SQLite::Database& db) {
    std::vector<TableInfo> tables;
    // The device's own bookkeeping (the sales summary, the change log of the
    // synchronisation) is derived or transient: the owner's copy holds the shop's data.
    RawStatement list(db,
                      "SELECT name, sql FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                      "'sqlite_%' AND name NOT LIKE 'local\\_%' ESCAPE '\\' "
                      "AND name <> 'sync_change_log' ORDER BY name ASC");
    while (list.step()) {
        TableInfo t;
        t.name = std::string(list.bytes(0));
        if (sqlite3_column_type(list.get(), 1) != SQLITE_NULL)
            t.create = std::string(list.bytes(1));
        tables.push_back(std::move(t));
    }
    for (TableInfo& t : tables)
        t.rows = db.execAndGet("SELECT count(*) FROM " + sql::quoteIdentifier(t.name)).getInt64();
    return tables;
}

void appendInteger(std::string& out, sqlite3_int64 v) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

// The script file, written through a buffer of about a megabyte. QSaveFile writes
// aside, flushes to disk and renames over any earlier file of that name on
// commit; dropped uncommitted (any failure), it leaves nothing behind.
class ScriptFile {
public:
    explicit ScriptFile(const QString& path) : m_file(path) {
        if (!m_file.open(QIODevice::WriteOnly)) throwFileError(m_file.errorString(), path);
        m_buffer.reserve(kFlushAt + 64 * 1024);
    }
    std::string& buffer() { return m_buffer; }
    void flushIfFull() {
        if (m_buffer.size() >= kFlushAt) _flush();
    }
    void commit() {
        _flush();
        if (!m_file.commit()) throwFileError(m_file.errorString(), m_file.fileName());
    }

private:
    static constexpr size_t kFlushAt = 1 << 20;
    void _flush() {
        const auto size = static_cast<qint64>(m_buffer.size());
        if (size > 0 && m_file.write(m_buffer.data(), size) != size)
            throwFileError(m_file.errorString(), m_file.fileName());
        m_buffer.clear();
    }

    QSaveFile m_file;
    std::string m_buffer;
};

QString writeSqlScript(ExportJob& job) {
    Snapshot snapshot(job.databasePath);
    SQLite::Database& db = snapshot.db();
    std::vector<TableInfo> tables = listTables(db);
    // Tables without a stored statement are left out, their rows with them.
    std::erase_if(tables, [](const TableInfo& t) {
        return !t.create || qstr(*t.create).trimmed().isEmpty();
    });
    qint64 total = 0;
    for (const TableInfo& t : tables) total += t.rows;
    job.progress.start(total);

    ScriptFile file(job.path);
    std::string& out = file.buffer();
    out += "-- Gestion Zivora SQL export\n";
    out += "-- Generated at " + job.generatedAt + "\n";
    out += "PRAGMA foreign_keys=OFF;\n";
    out += "BEGIN TRANSACTION;\n";
    for (const TableInfo& table : tables) {
        out += *table.create;
        out += ";\n";
        RawStatement rows(db, "SELECT * FROM " + sql::quoteIdentifier(table.name));
        const int columnCount = rows.columnCount();
        std::string head = "INSERT INTO " + sql::quoteIdentifier(table.name) + " (";
        for (int i = 0; i < columnCount; ++i) {
            if (i > 0) head += ", ";
            head += sql::quoteIdentifier(sqlite3_column_name(rows.get(), i));
        }
        head += ") VALUES (";
        while (rows.step()) {
            out += head;
            for (int i = 0; i < columnCount; ++i) {
                if (i > 0) out += ", ";
                switch (sqlite3_column_type(rows.get(), i)) {
                    case SQLITE_INTEGER:
                        appendInteger(out, sqlite3_column_int64(rows.get(), i));
                        break;
                    case SQLITE_FLOAT:
                        appendReal(out, sqlite3_column_double(rows.get(), i));
                        break;
                    case SQLITE_TEXT:
                    case SQLITE_BLOB:
                        appendQuoted(out, rows.bytes(i));
                        break;
                    default:
                        out += "NULL";
                        break;
                }
            }
            out += ");\n";
            file.flushIfFull();
            job.progress.advance();
        }
        out += "\n";
    }
    out += "COMMIT;\n";
    out += "PRAGMA foreign_keys=ON;\n";
    file.commit();
    job.progress.finish();
    return job.path;
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool isValidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char* end = p + s.size();
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        unsigned cp = 0;
        if ((c & 0xE0) == 0xC0) {
            more = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= more) return false;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        static constexpr unsigned kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        p += more + 1;
    }
    return true;
}

// One cell's text, as ExportService::cellText gives it for the same value.
void cellTextInto(std::string& out, const RawStatement& rows, int i) {
    out.clear();
    switch (sqlite3_column_type(rows.get(), i)) {
        case SQLITE_INTEGER:
            appendInteger(out, sqlite3_column_int64(rows.get(), i));
            break;
        case SQLITE_FLOAT:
            out = realText(sqlite3_column_double(rows.get(), i));
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const std::string_view text = rows.bytes(i);
            // Invalid sequences become U+FFFD, as the text goes through a QString elsewhere.
            if (isValidUtf8(text))
                out.assign(text);
            else
                out = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                          .toUtf8()
                          .toStdString();
            break;
        }
        default:
            break;
    }
}

QString lowerName(const QString& sheet) {
    return sheet.toCaseFolded();
}

// The workbook, written by libxlsxwriter in constant-memory mode (each row goes to
// a temporary file as soon as the next starts) straight into a scratch file beside
// the final one, renamed over it only once complete and flushed to disk.
class WorkbookFile {
public:
    WorkbookFile(const QString& path, qint64 sheetRowLimit, std::set<QString> tableSheets)
        : m_path(path),
          m_limit(sheetRowLimit),
          m_scratch(QFileInfo(path).dir().filePath(QStringLiteral(".zivora_export_XXXXXX.part"))),
          m_reserved(std::move(tableSheets)) {
        if (!m_scratch.open()) throwFileError(m_scratch.errorString(), path);
        m_scratch.close();
        m_scratchName = QFile::encodeName(m_scratch.fileName());
        m_tmpdir = QFile::encodeName(QFileInfo(path).absolutePath());
        lxw_workbook_options options = {};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = m_tmpdir.data();
        m_workbook = workbook_new_opt(m_scratchName.constData(), &options);
        if (!m_workbook) _fail();
    }
    ~WorkbookFile() {
        if (m_workbook) workbook_close(m_workbook);  // only on failure; the scratch goes too
    }
    WorkbookFile(const WorkbookFile&) = delete;
    WorkbookFile& operator=(const WorkbookFile&) = delete;

    // Starts a table on the sheet of that name, below what is already there.
    void beginTable(const QString& sheet, std::vector<std::string> header) {
        m_header = std::move(header);
        const QString key = lowerName(sheet);
        auto it = m_chains.find(key);
        if (it == m_chains.end()) {
            Chain chain;
            chain.name = sheet;
            chain.sheet = _addSheet(sheet);
            it = m_chains.emplace(key, chain).first;
        }
        m_chain = &it->second;
        if (m_chain->nextRow >= m_limit) _continueSheet();
        if (!m_header.empty()) _writeRow(m_header);
    }

    // One row of the current table; a full sheet continues on the next one, under
    // the table's header again so each sheet reads on its own.
    void writeRow(const std::vector<std::string>& cells, size_t used) {
        if (m_chain->nextRow >= m_limit) {
            _continueSheet();
            if (!m_header.empty()) _writeRow(m_header);
        }
        _writeRow(cells, used);
    }

    void commit() {
        // libxlsxwriter does not look at its own writes to the sheets' temporary
        // files: a full disk would give a short workbook that closes without error.
        for (lxw_worksheet* sheet : m_sheets) {
            FILE* rows = sheet->optimize_tmpfile;
            if (rows && (std::fflush(rows) != 0 || std::ferror(rows))) _fail();
        }
        lxw_workbook* workbook = std::exchange(m_workbook, nullptr);
        // A cell the format cannot hold (too long, too many columns) fails the whole
        // export rather than leaving a workbook with silently missing values.
        if (workbook_close(workbook) != LXW_NO_ERROR) _fail();
        QFile written(m_scratch.fileName());
        if (!written.open(QIODevice::ReadWrite) || written.size() == 0) _fail();
        if (!syncToDisk(written)) throwFileError(written.errorString(), m_path);
        written.close();
        std::error_code error;
        std::filesystem::rename(std::filesystem::path(m_scratchName.toStdString()),
                                std::filesystem::path(QFile::encodeName(m_path).toStdString()),
                                error);
        if (error) throwFileError(QString::fromStdString(error.message()), m_path);
        m_scratch.setAutoRemove(false);
    }

private:
    struct Chain {
        QString name;  // the table's own sheet name
        lxw_worksheet* sheet = nullptr;
        qint64 nextRow = 0;
        int sheets = 1;
    };

    [[noreturn]] static void _fail() { throw AppException(QString::fromLatin1(kExcelFailure)); }

    static bool syncToDisk(QFile& file) {
#ifdef Q_OS_WIN
        return _commit(file.handle()) == 0;
#else
        return ::fsync(file.handle()) == 0;
#endif
    }

    lxw_worksheet* _addSheet(const QString& name) {
        m_reserved.insert(lowerName(name));
        const QByteArray utf8 = name.toUtf8();
        lxw_worksheet* sheet = workbook_add_worksheet(m_workbook, utf8.constData());
        if (!sheet) _fail();
        m_sheets.push_back(sheet);
        return sheet;
    }

    void _continueSheet() {
        m_chain->sheet = _addSheet(_nextName(*m_chain));
        m_chain->nextRow = 0;
    }

    // The first "name (n)" not used by a table's sheet or another continuation.
    QString _nextName(Chain& chain) {
        for (;;) {
            const QString name = ExportService::continuedSheetName(chain.name, ++chain.sheets);
            if (!m_reserved.contains(lowerName(name))) return name;
        }
    }

    void _writeRow(const std::vector<std::string>& cells) {
        _writeRow(cells, cells.size());
    }
    void _writeRow(const std::vector<std::string>& cells, size_t used) {
        const auto row = static_cast<lxw_row_t>(m_chain->nextRow);
        for (size_t col = 0; col < used; ++col) {
            if (cells[col].empty()) continue;  // null and empty text: no cell, as ever
            if (col > LXW_COL_MAX - 1 ||
                worksheet_write_string(m_chain->sheet, row, static_cast<lxw_col_t>(col),
                                       cells[col].c_str(), nullptr) != LXW_NO_ERROR)
                _fail();
        }
        ++m_chain->nextRow;
    }

    QString m_path;
    qint64 m_limit;
    QTemporaryFile m_scratch;
    QByteArray m_scratchName;
    QByteArray m_tmpdir;
    lxw_workbook* m_workbook = nullptr;
    std::set<QString> m_reserved;       // case-folded names taken or to be taken
    std::map<QString, Chain> m_chains;  // by case-folded sheet name
    Chain* m_chain = nullptr;
    std::vector<std::string> m_header;
    std::vector<lxw_worksheet*> m_sheets;
};

QString writeWorkbook(ExportJob& job) {
    Snapshot snapshot(job.databasePath);
    SQLite::Database& db = snapshot.db();
    const std::vector<TableInfo> tables = listTables(db);
    qint64 total = 0;
    std::set<QString> tableSheets;
    for (const TableInfo& t : tables) {
        total += t.rows;
        tableSheets.insert(lowerName(ExportService::sheetName(qstr(t.name))));
    }
    job.progress.start(total);

    WorkbookFile book(job.path, job.sheetRowLimit, std::move(tableSheets));
    std::vector<std::string> cells;
    for (const TableInfo& table : tables) {
        const QString sheet = ExportService::sheetName(qstr(table.name));
        RawStatement rows(db, "SELECT * FROM " + sql::quoteIdentifier(table.name));
        const int columnCount = rows.columnCount();
        if (!rows.step()) {
            // An empty table: its header only, from the table's columns.
            book.beginTable(sheet, sql::tableColumns(db, table.name));
            continue;
        }
        std::vector<std::string> header;
        for (int i = 0; i < columnCount; ++i)
            header.emplace_back(sqlite3_column_name(rows.get(), i));
        book.beginTable(sheet, std::move(header));
        cells.resize(static_cast<size_t>(columnCount));
        do {
            for (int i = 0; i < columnCount; ++i)
                cellTextInto(cells[static_cast<size_t>(i)], rows, i);
            book.writeRow(cells, static_cast<size_t>(columnCount));
            job.progress.advance();
        } while (rows.step());
    }
    book.commit();
    job.progress.finish();
    return job.path;
}

struct WorkerOutcome {
    QString path;
    std::exception_ptr error;
};

using Writer = QString (*)(ExportJob&);

QFuture<WorkerOutcome> startExport(std::shared_ptr<ExportJob> job, Writer write) {
    return QtConcurrent::run([job = std::move(job), write]() -> WorkerOutcome {
        try {
            return {write(*job), nullptr};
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

QString ExportService::continuedSheetName(const QString& sheet, int number) {
    const QString suffix = QStringLiteral(" (%1)").arg(number);
    QString base = sheet;
    const qsizetype room = 31 - suffix.size();
    if (base.size() > room) base.truncate(base.at(room - 1).isHighSurrogate() ? room - 1 : room);
    return base + suffix;
}

void ExportService::setSheetRowLimit(qint64 rows) {
    m_sheetRowLimit = std::clamp<qint64>(rows, 2, kSheetRowLimit);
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

std::shared_ptr<ExportJob> makeJob(AppDatabase& database, QString path, qint64 sheetRowLimit,
                                   ExportProgress progress) {
    (void)database.database();  // opened (created, upgraded) here, before the worker reads it
    auto job = std::make_shared<ExportJob>(ExportJob{database.getDatabaseFilePath(),
                                                     std::move(path), str(nowText()), sheetRowLimit,
                                                     ProgressRelay(std::move(progress))});
    return job;
}

}  // namespace

QCoro::Task<QString> ExportService::exportAsSql() {
    return exportAsSql(ExportProgress());
}

QCoro::Task<QString> ExportService::exportAsExcel() {
    return exportAsExcel(ExportProgress());
}

QCoro::Task<QString> ExportService::exportAsSql(ExportProgress progress) {
    QFuture<WorkerOutcome> written =
        startExport(makeJob(*m_database, _exportPath(".sql"), m_sheetRowLimit, std::move(progress)),
                    &writeSqlScript);
    co_return finish(co_await written);
}

QCoro::Task<QString> ExportService::exportAsExcel(ExportProgress progress) {
    QFuture<WorkerOutcome> written = startExport(
        makeJob(*m_database, _exportPath(".xlsx"), m_sheetRowLimit, std::move(progress)),
        &writeWorkbook);
    co_return finish(co_await written);
}

}  // namespace zivora
