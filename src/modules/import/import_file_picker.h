#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace zivora {

// The platform file pickers of the import: a spreadsheet to read, a place for the
// template. Tests answer them without showing anything by queueing answers; each
// pick takes the oldest.
class ImportFilePicker {
public:
    // Full path of the chosen .xlsx or .csv, nothing when the user cancels.
    static QCoro::Task<std::optional<QString>> pickSpreadsheet(QWidget* parent);
    // Where to save the template, `suggested` (a file name) in the documents folder
    // to begin with; nothing when the user cancels.
    static QCoro::Task<std::optional<QString>> pickTemplatePath(QWidget* parent, QString suggested);

    static void setNextAnswer(std::optional<QString> path);
    static void clearAnswers();
    static int pickCount();  // picks asked for since the last clearAnswers()
};

}  // namespace zivora
