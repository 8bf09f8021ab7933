#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace zivora {

// The platform image picker. Tests answer it without showing anything by queueing
// answers; each pick takes the oldest.
class ImagePicker {
public:
    // Full path of the chosen image, nothing when the user cancels.
    static QCoro::Task<std::optional<QString>> pickImage(QWidget* parent);

    static void setNextAnswer(std::optional<QString> path);
    static void clearAnswers();
    static int pickCount();  // picks asked for since the last clearAnswers()
};

}  // namespace zivora
