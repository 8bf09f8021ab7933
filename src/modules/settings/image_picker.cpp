/*
 * Opens the platform image chooser, or hands back queued answers when tests have set some. Each
 * pick bumps the shared counter and takes the oldest queued answer if there is one. Otherwise it
 * shows an existing-file dialog that starts in the user's pictures folder and is filtered to
 * common image types. It yields the path only when the dialog was accepted.
 */
#include "modules/settings/image_picker.h"

#include "shared_ui/dialogs.h"

#include <QFileDialog>
#include <QList>
#include <QStandardPaths>

namespace zivora {

namespace {
QList<std::optional<QString>> g_answers;
int g_picks = 0;
}  // namespace

QCoro::Task<std::optional<QString>> ImagePicker::pickImage(QWidget* parent) {
    ++g_picks;
    if (!g_answers.isEmpty()) co_return g_answers.takeFirst();
    auto* dialog =
        new QFileDialog(parent ? parent->window() : nullptr, QStringLiteral("Choisir image"),
                        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                        QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Read the choice before the dialog is handed over (and deleted) by run().
    std::optional<QString> chosen;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [&chosen](const QString& file) { chosen = file; });
    const int result = co_await Dialogs::run(dialog);
    // Only an accepted dialog returns the path caught by the fileSelected connection; any other
    // result counts as a cancel.
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return chosen;
}

void ImagePicker::setNextAnswer(std::optional<QString> path) {
    g_answers.append(std::move(path));
}

void ImagePicker::clearAnswers() {
    g_answers.clear();
    g_picks = 0;
}

int ImagePicker::pickCount() {
    return g_picks;
}

}  // namespace zivora
