#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace zivora {

// The platform folder picker (a USB key for a copy). Tests answer it without
// showing anything by queueing answers; each pick takes the oldest.
class FolderPicker {
public:
    // Full path of the chosen folder, nothing when the user cancels.
    static QCoro::Task<std::optional<QString>> pickFolder(QWidget* parent, QString title);

    static void setNextAnswer(std::optional<QString> path);
    static void clearAnswers();
    static int pickCount();  // picks asked for since the last clearAnswers()
};

}  // namespace zivora
