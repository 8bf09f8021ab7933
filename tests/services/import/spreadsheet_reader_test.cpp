/*
 * Checks that SpreadsheetReader and CsvReader turn CSV and .xlsx files into numbered rows of text
 * cells. Each test writes bytes or a generated workbook into a temporary directory, opens it, and
 * drains next() into a vector so that whole results can be compared at once. CSV cases check the
 * detected delimiter and encoding as well as the rows. Workbook cases check which sheet is chosen
 * and how numbers and gaps come out. A last test checks the French refusal messages for files that
 * are not spreadsheets.
 */
#include "services/spreadsheet_reader.h"
#include "core/errors.h"
#include "services/csv_reader.h"
#include "support/spreadsheet_files.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zivora {
namespace {

using testing::TestSheet;
using testing::writeBytes;
using testing::writeTestWorkbook;

// Everything one pass over a file yields: all sheet names, the sheet that was actually chosen, and
// its rows in reading order.
struct ReadRows {
    QStringList sheets;
    QString sheet;
    std::vector<SheetRow> rows;
};

// Captures the sheet list and chosen sheet before reading, then calls next() until it returns
// false. The same SheetRow is refilled on each call, and push_back stores a copy of its state at
// that moment.
ReadRows readAll(const QString& path, const QString& sheet = {}, const QString& preferred = {}) {
    auto reader = SpreadsheetReader::open(path, sheet, preferred);
    ReadRows out{reader->sheetNames(), reader->sheetName(), {}};
    SheetRow row;
    while (reader->next(row)) out.rows.push_back(row);
    return out;
}

class SpreadsheetReaderTest : public ::testing::Test {
protected:
    // Every file lives in the fixture's own temporary directory, which is removed with the
    // fixture. Cases that reuse a name overwrite the previous file.
    QString file(const QString& name) { return dir.filePath(name); }
    QTemporaryDir dir;
};

// One CSV sample: raw bytes, the delimiter and encoding the reader must detect, and the (line,
// cells) pairs it must yield. An empty rows list means only detection is checked.
struct CsvCase {
    const char* what;
    QByteArray bytes;
    QChar delimiter;
    CsvReader::Encoding encoding;
    std::vector<std::pair<qint64, QStringList>> rows;
};

TEST_F(SpreadsheetReaderTest, CsvFilesAsSpreadsheetProgramsWriteThem) {
    using E = CsvReader::Encoding;
    // Expected line numbers count physical lines from 1. A quoted record that spans lines keeps
    // the number of the line where it starts. Rows whose cells are all empty or spaces are
    // dropped, and the rows after them keep their own numbers.
    const std::vector<CsvCase> cases = {
        {"comma, UTF-8",
         "Nom,Prix\nRiz,1500\n",
         u',',
         E::utf8,
         {{1, {"Nom", "Prix"}}, {2, {"Riz", "1500"}}}},
        {"semicolon with decimal commas",
         "Nom;Prix\r\nRiz;12,5\r\n",
         u';',
         E::utf8,
         {{1, {"Nom", "Prix"}}, {2, {"Riz", "12,5"}}}},
        {"UTF-8 with its mark",
         "\xEF\xBB\xBFNom;Prix\nCaf\xC3\xA9;5\n",
         u';',
         E::utf8,
         {{1, {"Nom", "Prix"}}, {2, {QStringLiteral("Café"), "5"}}}},
        // French Windows Excel: é è in Latin range, € and œ from 0x80-0x9F.
        {"Windows-1252",
         "Nom;Prix\nCr\xE8me br\xFBl\xE9"
         "e;5\n\x80uf \x9C"
         "uf;2\n",
         u';',
         E::windows1252,
         {{1, {"Nom", "Prix"}},
          {2, {QStringLiteral("Crème brûlée"), "5"}},
          {3, {QStringLiteral("€uf œuf"), "2"}}}},
        {"one accent far down decides",
         QByteArray("Nom,Prix\n") + QByteArray(300000, 'a') + ",1\n" + "\xE9t\xE9,2\n",
         u',',
         E::windows1252,
         {}},
        {"quotes hold separators, quotes and line breaks",
         "Nom,Note\n\"Riz, long\",\"dit \"\"extra\"\"\"\n\"Sac\n25 lb\",x\n",
         u',',
         E::utf8,
         {{1, {"Nom", "Note"}}, {2, {"Riz, long", "dit \"extra\""}}, {3, {"Sac\n25 lb", "x"}}}},
        {"blank lines are skipped but keep their number",
         "Nom,Prix\n\n , \n,\nRiz,1\n",
         u',',
         E::utf8,
         {{1, {"Nom", "Prix"}}, {5, {"Riz", "1"}}}},
        {"last line without its end",
         "Nom;Prix\nRiz;1",
         u';',
         E::utf8,
         {{1, {"Nom", "Prix"}}, {2, {"Riz", "1"}}}},
    };
    for (const CsvCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = file(QStringLiteral("case.csv"));
        ASSERT_TRUE(writeBytes(path, c.bytes));
        CsvReader reader(path);
        EXPECT_EQ(reader.delimiter(), c.delimiter);
        EXPECT_EQ(reader.encoding(), c.encoding);
        // The far-down accent case has no rows to compare. It only proves that detection reaches a
        // non-ASCII byte sitting after about 300000 plain ASCII bytes.
        if (c.rows.empty()) continue;
        std::vector<std::pair<qint64, QStringList>> rows;
        SheetRow row;
        while (reader.next(row)) rows.push_back({row.line, row.cells});
        EXPECT_EQ(rows, c.rows);
    }
}

TEST_F(SpreadsheetReaderTest, AnUnclosedQuoteCannotGrowACellWithoutBound) {
    // An opening quote that never closes would otherwise swallow the rest of the file into one
    // cell. The 200000 x's must come back as the second row, cut to exactly kMaxCellLength
    // characters.
    QByteArray bytes = "Nom,Prix\n\"";
    bytes += QByteArray(200000, 'x');
    const QString path = file(QStringLiteral("quote.csv"));
    ASSERT_TRUE(writeBytes(path, bytes));
    const ReadRows read = readAll(path);
    ASSERT_EQ(read.rows.size(), 2u);
    EXPECT_EQ(read.rows[1].cells.front().size(), SpreadsheetReader::kMaxCellLength);
}

TEST_F(SpreadsheetReaderTest, WorkbooksWithSharedOrInlineStringsNumbersAndGaps) {
    // Writes the workbook once with constant-memory mode, where text is stored inline, and once
    // without it, where text goes to the shared-string table. Both must read back identically.
    for (const bool constantMemory : {false, true}) {
        SCOPED_TRACE(constantMemory ? "inline strings" : "shared strings");
        const QString path = file(QStringLiteral("book.xlsx"));
        ASSERT_TRUE(writeTestWorkbook(
            path,
            {{QStringLiteral("Notes"), {{QStringLiteral("ignorée")}}},
             {QStringLiteral("Produits"),
              {{QStringLiteral("Nom"), QStringLiteral("Prix"), QStringLiteral("Unité")},
               {QStringLiteral("Riz"), 1500.0, QStringLiteral("sac")},
               {},
               {QStringLiteral("Huile"), 0.015, QString()},
               {QString(), QString(), QStringLiteral("seule")},
               {QStringLiteral("Téléphone"), 50937123456.0}}}},
            constantMemory));
        // The preferred name matches regardless of case: produits selects Produits. The empty
        // third row is absent, and the trailing empty cell of the Huile row does not appear. The
        // leading empty cells of the fifth row are kept so the columns stay aligned.
        const ReadRows read = readAll(path, QString(), QStringLiteral("produits"));
        EXPECT_EQ(read.sheets, QStringList({QStringLiteral("Notes"), QStringLiteral("Produits")}));
        EXPECT_EQ(read.sheet, QStringLiteral("Produits"));
        std::vector<std::pair<qint64, QStringList>> rows;
        for (const SheetRow& r : read.rows) rows.push_back({r.line, r.cells});
        // Numbers come back as plain decimal text, with no .0 on whole values and no exponent for
        // the eleven-digit phone number.
        const std::vector<std::pair<qint64, QStringList>> expected = {
            {1, {"Nom", "Prix", QStringLiteral("Unité")}},
            {2, {"Riz", "1500", "sac"}},
            {4, {"Huile", "0.015"}},
            {5, {"", "", "seule"}},
            {6, {QStringLiteral("Téléphone"), "50937123456"}},
        };
        EXPECT_EQ(rows, expected);
        // The sheet asked for by name wins over the preferred one; unknown: the first.
        EXPECT_EQ(readAll(path, QStringLiteral("NOTES"), QStringLiteral("Produits")).sheet,
                  QStringLiteral("Notes"));
        EXPECT_EQ(readAll(path).sheet, QStringLiteral("Notes"));
    }
}

TEST_F(SpreadsheetReaderTest, FilesThatAreNotSpreadsheetsAreRefusedInFrench) {
    struct Case {
        const char* what;
        const char* name;
        QByteArray bytes;
        QString message;
    };
    // The extensions do not reliably tell the kind of file, so the reader must judge from the
    // bytes. The text case is refused even though its content would be valid CSV, because it is
    // named .xlsx. The old-workbook signature, the image header, and the archive-like start
    // followed by filler each map to their own message.
    const std::vector<Case> cases = {
        {"old Excel", "old.xls",
         QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\0'),
         QStringLiteral("Les classeurs .xls (Excel 97-2003) ne sont pas lus : enregistrez-le au "
                        "format .xlsx ou .csv.")},
        {"text named .xlsx", "fake.xlsx", "Nom,Prix\n",
         QStringLiteral("Ce fichier n'est ni un classeur .xlsx ni un fichier .csv.")},
        {"binary", "image.csv", QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11),
         QStringLiteral("Ce fichier n'est ni un classeur .xlsx ni un fichier .csv.")},
        {"damaged zip", "broken.xlsx", QByteArray("PK\x03\x04", 4) + QByteArray(100, 'x'),
         QStringLiteral("Le fichier n'est pas un classeur .xlsx lisible.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = file(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeBytes(path, c.bytes));
        // readAll must throw AppException, and returning normally is recorded as a failure. An
        // exception of any other type escapes the catch and fails the test.
        try {
            readAll(path);
            ADD_FAILURE() << "read without complaint";
        } catch (const AppException& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

}  // namespace
}  // namespace zivora
