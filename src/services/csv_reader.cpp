/*
 * Reads a CSV file one record at a time while holding only one decoded chunk in memory. The
 * constructor opens the file and runs _detect, which reads the whole file once to choose UTF-8 or
 * Windows-1252, counts separators on the first non-blank line, and then rewinds. next pulls
 * records through _readRecord, which takes characters from the current chunk and calls _fill when
 * it runs out. Blank records are skipped but still counted, so row.line keeps the record's own
 * number. Any read failure throws AppException.
 */
#include "services/csv_reader.h"

#include "core/errors.h"

#include <array>

namespace zivora {

namespace {

// Bytes read per chunk, both while detecting and while parsing.
constexpr qint64 kChunk = 256 * 1024;

// What Windows-1252 puts at 0x80-0x9F; the five codes it leaves free stay as they are.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

[[noreturn]] void unreadable() {
    throw AppException(QStringLiteral("Impossible de lire le fichier."));
}

}  // namespace

// A byte below 0x80 or from 0xA0 up keeps its own code point. A byte in 0x80-0x9F, say 0x85, takes
// kHigh[0x85 - 0x80], which is kHigh[5]. One byte always gives one character, so the string is
// sized to the input beforehand.
QString CsvReader::fromWindows1252(QByteArrayView bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char b : bytes) {
        const auto c = static_cast<unsigned char>(b);
        *out++ = (c >= 0x80 && c < 0xA0) ? QChar(kHigh[c - 0x80]) : QChar(c);
    }
    return text;
}

CsvReader::CsvReader(const QString& path) : m_file(path), m_utf8(QStringConverter::Utf8) {
    if (!m_file.open(QIODevice::ReadOnly)) unreadable();
    m_size = m_file.size();
    _detect();
}

void CsvReader::_detect() {
    // UTF-8 only if every byte of the file decodes as such: one accent far down
    // decides it as surely as one in the header.
    QStringDecoder probe(QStringConverter::Utf8);
    QString firstText;
    while (!m_file.atEnd()) {
        const QByteArray chunk = m_file.read(kChunk);
        // An empty read is an error only when the device reports one. Otherwise the loop ends
        // through atEnd.
        if (chunk.isEmpty() && m_file.error() != QFileDevice::NoError) unreadable();
        // The probe keeps its state between chunks, so a multi-byte sequence cut at a chunk
        // boundary is not counted as an error.
        const QString decoded = probe.decode(chunk);
        if (probe.hasError()) break;
        // Text stops being gathered once it reaches 64 Ki characters. Only the first line with
        // content is needed.
        if (firstText.size() < 64 * 1024) firstText += decoded;
    }
    m_encoding = probe.hasError() ? Encoding::windows1252 : Encoding::utf8;
    if (m_encoding == Encoding::windows1252) {
        // Reading from the start replaces the UTF-8 text gathered before the error with the
        // Windows-1252 reading.
        m_file.seek(0);
        firstText = fromWindows1252(m_file.read(64 * 1024));
    }

    // The separator: the more frequent of ; and , (then tab) on the first line
    // that holds anything, quoted text left out.
    int commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    bool seenText = false;
    for (const QChar c : firstText) {
        // Each quote flips the state, so separators and line breaks inside a quoted header cell
        // are not counted.
        if (c == u'"') quoted = !quoted;
        if (quoted) continue;
        if (c == u'\n' || c == u'\r') {
            // Leading blank lines are skipped. The first line break after visible text ends the
            // count.
            if (seenText) break;
            continue;
        }
        if (!c.isSpace()) seenText = true;
        if (c == u',') ++commas;
        if (c == u';') ++semicolons;
        if (c == u'\t') ++tabs;
    }
    // Semicolon wins ties: "a;b,c" has one of each and picks ';'. When none of the three appears,
    // the default ',' stays.
    if (semicolons > 0 && semicolons >= commas)
        m_delimiter = u';';
    else if (commas > 0)
        m_delimiter = u',';
    else if (tabs > 0)
        m_delimiter = u'\t';

    m_file.seek(0);
    m_text.clear();
    m_pos = 0;
}

bool CsvReader::_fill() {
    if (m_file.atEnd()) return false;
    const QByteArray chunk = m_file.read(kChunk);
    if (chunk.isEmpty()) {
        if (m_file.error() != QFileDevice::NoError) unreadable();
        return false;
    }
    // What was read is dropped: only the current chunk stays in memory.
    m_text = m_encoding == Encoding::utf8 ? m_utf8.decode(chunk) : fromWindows1252(chunk);
    m_pos = 0;
    return true;
}

bool CsvReader::_readRecord(QStringList& cells) {
    cells.clear();
    QString cell;
    bool inQuotes = false;
    bool afterQuote = false;  // a closing quote was seen in this cell
    bool any = false;         // something of this record was read
    // Characters beyond kMaxCellLength and cells beyond kMaxColumns are dropped, yet the record is
    // still read to its end.
    const auto put = [&](QChar c) {
        if (cell.size() < kMaxCellLength) cell.append(c);
    };
    const auto endCell = [&] {
        if (cells.size() < kMaxColumns) cells.append(cell);
        cell.clear();
        afterQuote = false;
    };
    for (;;) {
        // At end of file, a record with no trailing line break is still closed and returned. False
        // comes only when nothing at all was read.
        if (m_pos >= m_text.size() && !_fill()) {
            if (!any) return false;
            endCell();
            return true;
        }
        const QChar c = m_text.at(m_pos++);
        any = true;
        if (inQuotes) {
            if (c == u'"') {
                // At a chunk's end the next chunk must be loaded to tell a doubled quote from a
                // closing one. _fill resets m_pos to 0, so the peek reads the new chunk's first
                // character.
                if (m_pos >= m_text.size()) _fill();
                if (m_pos < m_text.size() && m_text.at(m_pos) == u'"') {
                    put(c);
                    ++m_pos;
                } else {
                    inQuotes = false;
                    afterQuote = true;
                }
            } else {
                put(c);
            }
            continue;
        }
        if (c == m_delimiter) {
            endCell();
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r') {
                // The same peek makes a "\r\n" split across chunks one line break instead of an
                // extra blank record.
                if (m_pos >= m_text.size()) _fill();
                if (m_pos < m_text.size() && m_text.at(m_pos) == u'\n') ++m_pos;
            }
            endCell();
            return true;
        } else if (c == u'"' && cell.isEmpty() && !afterQuote) {
            inQuotes = true;
        } else {
            put(c);
        }
    }
}

bool CsvReader::next(SheetRow& row) {
    QStringList cells;
    while (_readRecord(cells)) {
        ++m_record;
        bool blank = true;
        for (const QString& c : cells)
            if (!c.trimmed().isEmpty()) blank = false;
        if (blank) continue;
        row.line = m_record;
        row.cells = std::move(cells);
        return true;
    }
    return false;
}

double CsvReader::fraction() const {
    // Progress goes by bytes read, which can run up to one chunk ahead of parsing. An empty file
    // reports 1.0.
    return m_size > 0 ? static_cast<double>(m_file.pos()) / static_cast<double>(m_size) : 1.0;
}

}  // namespace zivora
