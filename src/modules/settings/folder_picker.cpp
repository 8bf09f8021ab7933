/*
 * Opens the platform folder dialog, or hands back queued answers when tests have set some. The
 * file-scope queue and counter are shared by every call. Each pick bumps the counter, then takes
 * the oldest queued answer if there is one. Otherwise it shows a directories-only dialog that
 * starts at the file system root and reports the folder only when the dialog is accepted.
 */
#include "modules/settings/folder_picker.h"

#include "shared_ui/dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QList>

namespace zivora {

namespace {
QList<std::optional<QString>> g_answers;
int g_picks = 0;
}  // namespace

QCoro::Task<std::optional<QString>> FolderPicker::pickFolder(QWidget* parent, QString title) {
    ++g_picks;
    // A queued nullopt stands for a cancel, and no dialog is built.
    if (!g_answers.isEmpty()) co_return g_answers.takeFirst();
    auto* dialog = new QFileDialog(parent ? parent->window() : nullptr, title, QDir::rootPath());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Read the choice before the dialog is handed over (and deleted) by run().
    std::optional<QString> chosen;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [&chosen](const QString& folder) { chosen = folder; });
    const int result = co_await Dialogs::run(dialog);
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return chosen;
}

void FolderPicker::setNextAnswer(std::optional<QString> path) {
    g_answers.append(std::move(path));
}

void FolderPicker::clearAnswers() {
    g_answers.clear();
    g_picks = 0;
}

int FolderPicker::pickCount() {
    return g_picks;
}

}  // namespace zivora
