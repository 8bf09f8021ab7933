#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class QDialog;
class QWidget;

namespace zivora {

struct DialogButton {
    enum class Kind { filled, text, destructive };
    QString label;
    Kind kind = Kind::filled;
};

// A message dialog: title, text, buttons from left to right.
struct DialogSpec {
    QString title;
    QString text;
    QList<DialogButton> buttons;
    QColor titleColor = QColor(0x11, 0x18, 0x27);
    QColor buttonColor = QColor(0x1F, 0x6F, 0xEB);
    int cornerRadius = 20;
    QString objectName;  // lets tests and tools find the dialog
};

// Modal dialogs awaited with co_await. Tests answer them without showing anything
// by queueing answers with setNextAnswer(); every dialog asked for is recorded.
class Dialogs {
public:
    // Shows a message dialog over the window of `parent`; completes with the index
    // of the pressed button, or -1 when the dialog was closed another way.
    static QCoro::Task<int> message(QWidget* parent, DialogSpec spec);

    // Runs a dialog the caller built (taken over, deleted afterwards); completes
    // with its result code.
    static QCoro::Task<int> run(QDialog* dialog);

    // Builds the widget of a message dialog without showing it (tools render it).
    static QDialog* buildMessageDialog(QWidget* parent, const DialogSpec& spec);

    // Test hooks.
    static void setNextAnswer(int answer);  // queued: each dialog takes the oldest
    static void clearAnswers();
    static const QList<DialogSpec>& shown();  // every dialog asked for, oldest first
    static void clearShown();
};

}  // namespace zivora
