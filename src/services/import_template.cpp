/*
 * Writes an import template workbook with libxlsxwriter: a sheet holding the bold header row with
 * its top row frozen, and a sheet pairing each column name with its explanation. The workbook is
 * first written to a scratch file beside `path` and then renamed onto it, so a half-written
 * workbook never sits under the target name. The status of each libxlsxwriter call is folded into
 * one flag, and any failure ends in the same user-readable AppException.
 */
#include "services/import_template.h"

#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

namespace zivora {

namespace {

[[noreturn]] void failed() {
    throw AppException(QStringLiteral("Impossible d'écrire le modèle."));
}

}  // namespace

void writeImportTemplate(const QString& path, const QString& sheet, const QStringList& headers,
                         const std::vector<std::pair<QString, QString>>& explanations) {
    // The scratch file sits in the target's own folder, so the final rename stays in that folder.
    // QTemporaryFile replaces the XXXXXX with a unique suffix.
    QTemporaryFile scratch(QFileInfo(path).dir().filePath(QStringLiteral(".zivora_model_XXXXXX")));
    if (!scratch.open()) failed();
    // Opened only to reserve a unique name, then closed so that libxlsxwriter can create the file
    // itself under that name.
    scratch.close();
    const QByteArray scratchName = QFile::encodeName(scratch.fileName());
    lxw_workbook* book = workbook_new(scratchName.constData());
    if (!book) failed();
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* text = workbook_add_format(book);
    format_set_text_wrap(text);
    format_set_align(text, LXW_ALIGN_VERTICAL_TOP);

    lxw_worksheet* rows = workbook_add_worksheet(book, sheet.toUtf8().constData());
    lxw_worksheet* help = workbook_add_worksheet(book, "Explications");
    // `ok` carries the first failure forward. Once it is false, the remaining writes are skipped,
    // but the workbook is still closed below.
    bool ok = rows && help;
    for (int c = 0; ok && c < headers.size(); ++c) {
        // The first column is 32 wide and the others 18.
        ok = worksheet_write_string(rows, 0, static_cast<lxw_col_t>(c),
                                    headers[c].toUtf8().constData(), bold) == LXW_NO_ERROR &&
             worksheet_set_column(rows, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                  c == 0 ? 32 : 18, nullptr) == LXW_NO_ERROR;
    }
    if (ok) worksheet_freeze_panes(rows, 1, 0);
    ok = ok && worksheet_set_column(help, 0, 0, 22, bold) == LXW_NO_ERROR &&
         worksheet_set_column(help, 1, 1, 80, text) == LXW_NO_ERROR;
    lxw_row_t r = 0;
    for (const auto& [column, explanation] : explanations) {
        if (!ok) break;
        ok =
            worksheet_write_string(help, r, 0, column.toUtf8().constData(), bold) == LXW_NO_ERROR &&
            worksheet_write_string(help, r, 1, explanation.toUtf8().constData(), text) ==
                LXW_NO_ERROR;
        ++r;
    }
    // Runs even after a failure, because closing is what writes the file and releases the
    // workbook. A failing close counts as a failure too.
    const bool closed = workbook_close(book) == LXW_NO_ERROR;
    if (!ok || !closed) failed();
    // Removed first because QFile::rename does not overwrite an existing destination.
    QFile::remove(path);
    if (!QFile::rename(scratch.fileName(), path)) failed();
    // Set only after the file has moved to `path`, so the scratch object makes no attempt to
    // remove it.
    scratch.setAutoRemove(false);
}

}  // namespace zivora
