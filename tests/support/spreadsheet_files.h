#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <xlsxwriter.h>

#include <utility>
#include <variant>
#include <vector>

namespace zivora::testing {

// A cell of a test workbook: text, or a number stored as a spreadsheet number.
using TestCell = std::variant<QString, double>;
using TestRow = std::vector<TestCell>;
struct TestSheet {
    QString name;
    std::vector<TestRow> rows;  // row 1 first; an empty row leaves a blank line
};

// Writes a real workbook with libxlsxwriter: shared strings by default, inline
// strings in its constant-memory mode (what the product's export writes).
inline bool writeTestWorkbook(const QString& path, const std::vector<TestSheet>& sheets,
                              bool constantMemory = false) {
    lxw_workbook_options options = {};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    const QByteArray name = QFile::encodeName(path);
    lxw_workbook* book = workbook_new_opt(name.constData(), &options);
    if (!book) return false;
    for (const TestSheet& s : sheets) {
        lxw_worksheet* sheet = workbook_add_worksheet(book, s.name.toUtf8().constData());
        for (size_t r = 0; r < s.rows.size(); ++r)
            for (size_t c = 0; c < s.rows[r].size(); ++c) {
                const auto row = static_cast<lxw_row_t>(r);
                const auto col = static_cast<lxw_col_t>(c);
                if (const auto* text = std::get_if<QString>(&s.rows[r][c])) {
                    if (!text->isEmpty())
                        worksheet_write_string(sheet, row, col, text->toUtf8().constData(),
                                               nullptr);
                } else {
                    worksheet_write_number(sheet, row, col, std::get<double>(s.rows[r][c]),
                                           nullptr);
                }
            }
    }
    return workbook_close(book) == LXW_NO_ERROR;
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace zivora::testing
