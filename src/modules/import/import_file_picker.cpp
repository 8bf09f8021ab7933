/*
 * Opens the platform file dialogs used by the import to pick a spreadsheet to read or a place to
 * save the template, unless answers are queued. Both pick functions add one to g_picks. When
 * g_answers is not empty, they return its oldest entry and show nothing. Otherwise they build a
 * heap QFileDialog and await it through run(). setNextAnswer appends to that queue, and
 * clearAnswers empties it and resets the count.
 */
#include "modules/import/import_file_picker.h"

#include "core/app_paths.h"
#include "shared_ui/dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QList>

namespace zivora {

namespace {
QList<std::optional<QString>> g_answers;
int g_picks = 0;

QCoro::Task<std::optional<QString>> run(QFileDialog* dialog) {
    // Read the choice before the dialog is handed over (and deleted) by run().
    std::optional<QString> chosen;
    // The dialog is the connection's context, so the lambda is dropped with it; `chosen` lives in
    // the coroutine frame, so it still exists when the co_await resumes.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [&chosen](const QString& file) { chosen = file; });
    const int result = co_await Dialogs::run(dialog);
    // Any result other than Accepted, such as a rejected or closed dialog, counts as a cancel.
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return chosen;
}
}  // namespace

QCoro::Task<std::optional<QString>> ImportFilePicker::pickSpreadsheet(QWidget* parent) {
    ++g_picks;
    // A queued std::nullopt is returned as is, so tests can also queue a cancel.
    if (!g_answers.isEmpty()) co_return g_answers.takeFirst();
    // The dialog is parented to the caller's top-level window; a null parent gives a dialog
    // without one.
    auto* dialog = new QFileDialog(parent ? parent->window() : nullptr,
                                   QStringLiteral("Choisir un fichier"), AppPaths::documentsDir());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters({QStringLiteral("Classeurs et fichiers CSV (*.xlsx *.csv *.txt)"),
                            QStringLiteral("Tous les fichiers (*)")});
    co_return co_await run(dialog);
}

QCoro::Task<std::optional<QString>> ImportFilePicker::pickTemplatePath(QWidget* parent,
                                                                       QString suggested) {
    ++g_picks;
    if (!g_answers.isEmpty()) co_return g_answers.takeFirst();
    auto* dialog = new QFileDialog(parent ? parent->window() : nullptr,
                                   QStringLiteral("Enregistrer le modèle"),
                                   QDir(AppPaths::documentsDir()).filePath(suggested));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("xlsx"));
    dialog->setNameFilter(QStringLiteral("Classeur Excel (*.xlsx)"));
    co_return co_await run(dialog);
}

void ImportFilePicker::setNextAnswer(std::optional<QString> path) {
    g_answers.append(std::move(path));
}

void ImportFilePicker::clearAnswers() {
    g_answers.clear();
    g_picks = 0;
}

int ImportFilePicker::pickCount() {
    return g_picks;
}

}  // namespace zivora
