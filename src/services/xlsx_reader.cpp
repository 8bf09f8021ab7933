/*
 * Reads one sheet of an .xlsx file as rows of text. minizip opens the zip through QFile callbacks,
 * and ZipEntryDevice inflates one part at a time for QXmlStreamReader. The constructor reads the
 * sheet list and the relationships, loads the shared strings, and then leaves the reader at the
 * start of the chosen sheet's XML. next() pulls the sheet's non-empty rows one at a time from that
 * stream. Each change of part goes through _openPart, which replaces the device and the reader's
 * input together.
 */
#include "services/xlsx_reader.h"

#include "core/errors.h"

#include <QFile>
#include <QHash>
#include <QIODevice>

#include <unzip.h>

#include <charconv>
#include <cmath>

namespace zivora {

namespace {

// Every structural failure ends here: a zip that does not open, a missing part, broken XML, no
// sheet, or an unknown relation.
[[noreturn]] void notAWorkbook() {
    throw AppException(QStringLiteral("Le fichier n'est pas un classeur .xlsx lisible."));
}

[[noreturn]] void tooLarge() {
    throw AppException(QStringLiteral("Le fichier est trop volumineux pour être importé."));
}

// minizip reads through QFile: a path with accents opens on Windows too, where the
// C library's fopen would read it in the ANSI code page.
voidpf ZCALLBACK openFile(voidpf, const void* path, int) {
    // minizip keeps the handle and deletes it through closeFile. A null answer makes unzOpen2_64
    // fail, and the constructor then refuses the file.
    auto* file = new QFile(*static_cast<const QString*>(path));
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        return nullptr;
    }
    return file;
}
// A read error is reported to minizip as zero bytes read.
uLong ZCALLBACK readFile(voidpf, voidpf stream, void* buf, uLong size) {
    const qint64 n =
        static_cast<QFile*>(stream)->read(static_cast<char*>(buf), static_cast<qint64>(size));
    return n < 0 ? 0 : static_cast<uLong>(n);
}
// The zip is only read, so a write reports nothing written.
uLong ZCALLBACK writeFile(voidpf, voidpf, const void*, uLong) {
    return 0;
}
ZPOS64_T ZCALLBACK tellFile(voidpf, voidpf stream) {
    return static_cast<ZPOS64_T>(static_cast<QFile*>(stream)->pos());
}
// The offset is turned into an absolute position: for example, position 100 with SEEK_CUR and
// offset 50 seeks to 150.
long ZCALLBACK seekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* file = static_cast<QFile*>(stream);
    qint64 target = static_cast<qint64>(offset);
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) target += file->pos();
    if (origin == ZLIB_FILEFUNC_SEEK_END) target += file->size();
    return file->seek(target) ? 0 : -1;
}
int ZCALLBACK closeFile(voidpf, voidpf stream) {
    delete static_cast<QFile*>(stream);
    return 0;
}
int ZCALLBACK errorFile(voidpf, voidpf stream) {
    return static_cast<QFile*>(stream)->error() == QFileDevice::NoError ? 0 : 1;
}

// A column's number from a cell reference ("C7" -> 2), -1 when there is none.
int columnOf(QStringView ref) {
    // "AB12" gives A = 1, then 1 × 26 + 2 = 28, then 27 after subtracting one; "C7" gives 2.
    // Reading stops at the first non-letter, and a fourth letter answers -1.
    int col = 0;
    int letters = 0;
    for (const QChar c : ref) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z') break;
        col = col * 26 + (u - u'A' + 1);
        if (++letters > 3) return -1;
    }
    return letters == 0 ? -1 : col - 1;
}

// A number cell as the shortest text that reads back as the same value, never in
// exponent form ("1.5E-2" is "0.015", a phone number stays whole).
QString numberText(const QString& raw) {
    bool ok = false;
    const double v = raw.toDouble(&ok);
    // Text that is not a finite number comes back unchanged.
    if (!ok || !std::isfinite(v)) return raw;
    // Fixed notation of extreme doubles runs to hundreds of characters. The smallest subnormal
    // needs 326, and 400 holds any of them.
    char buffer[400];
    // With no precision given, to_chars writes the shortest text that reads back as the same
    // value: "1e20" becomes "100000000000000000000".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    if (result.ec != std::errc()) return raw;
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

// The relation target of a part, as a path inside the zip.
QString partPath(const QString& target) {
    // A leading slash is a path from the package root; any other target is relative to xl/.
    if (target.startsWith(u'/')) return target.mid(1);
    QString path = QStringLiteral("xl/") + target;
    // "xl/../x" would be unusual; resolve it rather than fail.
    while (path.contains(QStringLiteral("/../"))) {
        const qsizetype up = path.indexOf(QStringLiteral("/../"));
        const qsizetype start = path.lastIndexOf(u'/', up - 1);
        path.remove(start + 1, up + 4 - start - 1);
    }
    return path;
}

}  // namespace

// One part of the zip as a sequential device that inflates on demand.
class ZipEntryDevice : public QIODevice {
public:
    // Case sensitivity 2 asks minizip to match the name ignoring case. Any failure below leaves
    // m_open false, so found() answers false and _openPart refuses the file.
    ZipEntryDevice(unzFile zip, const QString& name) : m_zip(zip) {
        const QByteArray utf8 = name.toUtf8();
        if (unzLocateFile(m_zip, utf8.constData(), 2) != UNZ_OK) return;
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return;
        m_size = static_cast<qint64>(info.uncompressed_size);
        if (unzOpenCurrentFile(m_zip) != UNZ_OK) return;
        m_open = true;
        QIODevice::open(QIODevice::ReadOnly);
    }
    // Only the entry is closed; the zip itself belongs to XlsxReader.
    ~ZipEntryDevice() override {
        if (m_open) unzCloseCurrentFile(m_zip);
    }
    bool found() const { return m_open; }
    bool failed() const { return m_failed; }
    bool tooLarge() const { return m_tooLarge; }
    double fraction() const {
        // 250 of 1,000 inflated bytes gives 0.25. The result is capped at 1, and an entry of size
        // zero answers 0.
        return m_size > 0 ? std::min(1.0, static_cast<double>(m_read) / static_cast<double>(m_size))
                          : 0.0;
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (!m_open) return -1;
        // At most 1 MiB is asked for in one call, which fits the unsigned count minizip takes.
        const auto want = static_cast<unsigned>(std::min<qint64>(maxSize, 1 << 20));
        const int n = unzReadCurrentFile(m_zip, data, want);
        if (n < 0) {
            m_failed = true;
            return -1;
        }
        m_read += n;
        // The bound is checked after the read that crosses it. Answering -1 stops the XML reader
        // with an error, which _checkXml reports as too large.
        if (m_read > XlsxReader::kMaxPartBytes) {
            m_tooLarge = true;
            return -1;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    unzFile m_zip;
    qint64 m_size = 0;
    qint64 m_read = 0;
    bool m_open = false;
    bool m_failed = false;
    bool m_tooLarge = false;
};

XlsxReader::XlsxReader(const QString& path, const QString& sheet, const QString& preferredSheet)
    : m_path(path) {
    // &m_path is what openFile receives as its path. It is a member, so it outlives the zip
    // handle.
    zlib_filefunc64_def io{};
    io.zopen64_file = openFile;
    io.zread_file = readFile;
    io.zwrite_file = writeFile;
    io.ztell64_file = tellFile;
    io.zseek64_file = seekFile;
    io.zclose_file = closeFile;
    io.zerror_file = errorFile;
    m_zip = unzOpen2_64(&m_path, &io);
    if (!m_zip) notAWorkbook();
    _readWorkbook(sheet, preferredSheet);
}

// The reader and the entry are dropped before the zip is closed, since the entry closes itself
// inside that zip.
XlsxReader::~XlsxReader() {
    m_xml.clear();
    m_part.reset();
    if (m_zip) unzClose(static_cast<unzFile>(m_zip));
}

void XlsxReader::_openPart(const QString& part) {
    // The reader lets go of the old device before that device is destroyed.
    m_xml.clear();
    m_part.reset();
    m_part = std::make_unique<ZipEntryDevice>(static_cast<unzFile>(m_zip), part);
    if (!m_part->found()) notAWorkbook();
    m_xml.setDevice(m_part.get());
}

void XlsxReader::_checkXml() const {
    // Size is tested first: a part cut short for its size also leaves the XML in error, and would
    // otherwise be reported as unreadable.
    if (m_part && m_part->tooLarge()) tooLarge();
    if (m_xml.hasError()) notAWorkbook();
}

void XlsxReader::_readWorkbook(const QString& sheet, const QString& preferredSheet) {
    std::vector<Sheet> sheets;
    _openPart(QStringLiteral("xl/workbook.xml"));
    while (!m_xml.atEnd()) {
        if (m_xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (m_xml.name() != u"sheet") continue;
        Sheet s;
        for (const QXmlStreamAttribute& a : m_xml.attributes()) {
            if (a.name() == u"name") s.name = a.value().toString();
            // r:id, whatever prefix the relationships' namespace was given.
            if (a.name() == u"id" && !a.namespaceUri().isEmpty())
                s.relationId = a.value().toString();
        }
        sheets.push_back(s);
    }
    _checkXml();
    if (sheets.empty()) notAWorkbook();

    QHash<QString, QString> targets;
    QString sharedStrings;
    _openPart(QStringLiteral("xl/_rels/workbook.xml.rels"));
    while (!m_xml.atEnd()) {
        if (m_xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (m_xml.name() != u"Relationship") continue;
        const QXmlStreamAttributes a = m_xml.attributes();
        const QString target = partPath(a.value(QLatin1StringView("Target")).toString());
        targets.insert(a.value(QLatin1StringView("Id")).toString(), target);
        if (a.value(QLatin1StringView("Type")).endsWith(u"/sharedStrings")) sharedStrings = target;
    }
    _checkXml();

    for (const Sheet& s : sheets) m_sheetNames.append(s.name);
    // Names match ignoring case, and an empty name never matches. The order of choice is the asked
    // sheet, then the preferred one, then the workbook's first sheet.
    const auto find = [&](const QString& name) -> const Sheet* {
        if (name.isEmpty()) return nullptr;
        for (const Sheet& s : sheets)
            if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
        return nullptr;
    };
    const Sheet* chosen = find(sheet);
    if (!chosen) chosen = find(preferredSheet);
    if (!chosen) chosen = &sheets.front();
    m_sheetName = chosen->name;
    const QString sheetPart = targets.value(chosen->relationId);
    if (sheetPart.isEmpty()) notAWorkbook();

    // The shared strings are read before the sheet, since cells refer to them by index. Both use
    // m_xml, so the sheet has to be opened last.
    if (!sharedStrings.isEmpty()) _readSharedStrings(sharedStrings);
    _openPart(sheetPart);
}

QString XlsxReader::_textOfRun(const QString& endName) {
    // The text of every <t> inside the element, phonetic guides (<rPh>) left out.
    QString text;
    while (!m_xml.atEnd()) {
        const auto token = m_xml.readNext();
        if (token == QXmlStreamReader::EndElement && m_xml.name() == endName) break;
        if (token != QXmlStreamReader::StartElement) continue;
        if (m_xml.name() == u"rPh") {
            m_xml.skipCurrentElement();
        } else if (m_xml.name() == u"t") {
            text += m_xml.readElementText();
            // Truncating after each <t> keeps a run of many pieces within kMaxCellLength.
            if (text.size() > kMaxCellLength) text.truncate(kMaxCellLength);
        }
    }
    return text;
}

void XlsxReader::_readSharedStrings(const QString& part) {
    _openPart(part);
    qint64 characters = 0;
    while (!m_xml.atEnd()) {
        if (m_xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (m_xml.name() != u"si") continue;
        QString text = _textOfRun(QStringLiteral("si"));
        characters += text.size();
        // Both bounds are checked before the string is kept, so at most kMaxSharedStrings entries
        // are ever stored.
        if (characters > kMaxSharedCharacters ||
            static_cast<qint64>(m_shared.size()) >= kMaxSharedStrings)
            tooLarge();
        m_shared.push_back(std::move(text));
    }
    _checkXml();
}

QString XlsxReader::_cellText(const QString& type, const QString& value,
                              const QString& inlineText) const {
    // A bad or out-of-range index gives empty text, and next() then drops the cell.
    if (type == u"s") {
        bool ok = false;
        const qint64 index = value.trimmed().toLongLong(&ok);
        if (!ok || index < 0 || index >= static_cast<qint64>(m_shared.size())) return QString();
        return m_shared[static_cast<size_t>(index)];
    }
    if (type == u"inlineStr") return inlineText;
    // Any other type, including none or "n", is read as a number.
    if (type == u"str" || type == u"e" || type == u"b" || type == u"d") return value;
    return numberText(value.trimmed());
}

bool XlsxReader::next(SheetRow& row) {
    while (!m_xml.atEnd()) {
        if (m_xml.readNext() != QXmlStreamReader::StartElement || m_xml.name() != u"row") continue;
        bool ok = false;
        // A missing or invalid row number continues from the previous row: r = 3, then a row
        // without r, gives 4.
        const qint64 r = m_xml.attributes().value(QLatin1StringView("r")).toLongLong(&ok);
        const qint64 line = ok && r > 0 ? r : m_lastLine + 1;
        m_lastLine = line;
        QStringList cells;
        bool any = false;
        int nextColumn = 0;
        while (!m_xml.atEnd()) {
            const auto token = m_xml.readNext();
            if (token == QXmlStreamReader::EndElement && m_xml.name() == u"row") break;
            if (token != QXmlStreamReader::StartElement || m_xml.name() != u"c") continue;
            const QXmlStreamAttributes a = m_xml.attributes();
            // A cell without a usable reference goes one column past the previous cell.
            int column = columnOf(a.value(QLatin1StringView("r")));
            if (column < 0) column = nextColumn;
            nextColumn = column + 1;
            const QString type = a.value(QLatin1StringView("t")).toString();
            QString value;
            QString inlineText;
            while (!m_xml.atEnd()) {
                const auto t = m_xml.readNext();
                if (t == QXmlStreamReader::EndElement && m_xml.name() == u"c") break;
                if (t != QXmlStreamReader::StartElement) continue;
                if (m_xml.name() == u"v")
                    value = m_xml.readElementText().left(kMaxCellLength);
                else if (m_xml.name() == u"is")
                    inlineText = _textOfRun(QStringLiteral("is"));
                else
                    m_xml.skipCurrentElement();  // a formula, an extension
            }
            // The cell was still read to its end, so the stream is past it even when its column is
            // dropped.
            if (column >= kMaxColumns) continue;
            QString text = _cellText(type, value, inlineText);
            // Empty cells add no column, and gaps are filled with empty strings: text at A and C
            // gives ["x", "", "y"].
            if (text.isEmpty()) continue;
            while (cells.size() < column) cells.append(QString());
            // A cell repeating an earlier column replaces that column's text.
            if (cells.size() == column)
                cells.append(std::move(text));
            else
                cells[column] = std::move(text);
            if (!cells[column].trimmed().isEmpty()) any = true;
        }
        _checkXml();
        // A row whose cells are all blank or whitespace is skipped; its number still counts for
        // the next row without one.
        if (!any) continue;
        row.line = line;
        row.cells = std::move(cells);
        return true;
    }
    // The stream ended, or stopped on an error that this check turns into an exception rather than
    // a quiet end of sheet.
    _checkXml();
    return false;
}

double XlsxReader::fraction() const {
    return m_part ? m_part->fraction() : 0.0;
}

}  // namespace zivora
