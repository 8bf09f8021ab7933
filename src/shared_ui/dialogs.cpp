/*
 * Builds and runs message dialogs and caller-built dialogs as awaitable tasks. Every request is
 * first recorded in a list; if a test has queued answers, the oldest is returned at once and
 * nothing is shown. Otherwise the dialog is opened application-modal, its finished signal is
 * awaited, and it is deleted later. Message dialogs return the pressed button's index, which is
 * the order of DialogSpec::buttons. Escape gives -1.
 */
#include "shared_ui/dialogs.h"

#include "shared_ui/card.h"
#include "shared_ui/card_window.h"
#include "shared_ui/fonts.h"
#include "shared_ui/theme.h"

#include <qcoro/qcorosignal.h>

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QQueue>
#include <QVBoxLayout>

namespace zivora {

namespace {
// Answers queued by tests, taken oldest first by message() and run().
QQueue<int> g_answers;
// Every dialog requested, including those answered from the queue, oldest first, until clearShown.
QList<DialogSpec> g_shown;

// A message dialog whose Escape gives -1, so it is not taken for the first button.
class MessageDialog : public QDialog {
public:
    using QDialog::QDialog;
    // QDialog::reject would finish with 0, the same code as the first button, so Escape and the
    // window's close are mapped to -1.
    void reject() override { done(-1); }
};

// open() returns at once; the coroutine resumes when finished is emitted. The QPointer covers a
// dialog that something else deleted in the meantime.
QCoro::Task<int> runShown(QDialog* dialog) {
    dialog->setWindowModality(Qt::ApplicationModal);
    QPointer<QDialog> guard(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    if (guard) guard->deleteLater();
    co_return result;
}

// Filled buttons take the accent colour and a 15% darker hover colour. Destructive buttons use a
// fixed red whatever the accent. Text buttons and any other kind are transparent with
// accent-coloured text.
QString buttonStyle(const DialogButton& b, const QColor& accent) {
    switch (b.kind) {
        case DialogButton::Kind::filled:
            return QStringLiteral(
                       "QPushButton { background: %1; color: white; border: none;"
                       " border-radius: 12px; padding: 10px 20px; font-weight: 600; }"
                       "QPushButton:hover { background: %2; }")
                .arg(accent.name(), accent.darker(115).name());
        case DialogButton::Kind::destructive:
            return QStringLiteral(
                "QPushButton { background: #B91C1C; color: white; border: none;"
                " border-radius: 12px; padding: 10px 20px; font-weight: 600; }");
        case DialogButton::Kind::text:
            break;
    }
    return QStringLiteral(
               "QPushButton { background: transparent; color: %1; border: none;"
               " border-radius: 12px; padding: 10px 14px; font-weight: 600; }"
               "QPushButton:hover { background: rgba(0,0,0,0.05); }")
        .arg(accent.name());
}
}  // namespace

QDialog* Dialogs::buildMessageDialog(QWidget* parent, const DialogSpec& spec) {
    auto* dialog = new MessageDialog(parent ? parent->window() : nullptr,
                                     Qt::Dialog | Qt::FramelessWindowHint);
    // An empty objectName falls back to "messageDialog", so tests can always find the dialog by
    // name.
    dialog->setObjectName(spec.objectName.isEmpty() ? QStringLiteral("messageDialog")
                                                    : spec.objectName);
    dialog->setWindowTitle(spec.title);
    auto* outer = new QVBoxLayout(dialog);
    auto* card = new Card(dialog, spec.cornerRadius);
    card_window::dress(dialog, outer, card, spec.cornerRadius);
    outer->addWidget(card);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 18);
    column->setSpacing(14);
    auto* title = new QLabel(spec.title, card);
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setFont(Fonts::text(20, 800));
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, spec.titleColor);
    title->setPalette(titlePalette);
    column->addWidget(title);
    auto* text = new QLabel(card);
    text->setObjectName(QStringLiteral("dialogText"));
    text->setWordWrap(true);
    text->setFont(Fonts::text(15, 400));
    text->setTextFormat(Qt::RichText);
    // Line height via rich text; the plain text is escaped first.
    text->setText(
        QStringLiteral("<div style=\"line-height: 135%;\">%1</div>")
            .arg(spec.text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    text->setProperty("tone", QStringLiteral("body"));
    text->setMinimumWidth(280);
    text->setMaximumWidth(420);
    column->addWidget(text);

    // Side by side when they fit in the window, stacked on a narrow phone.
    QList<QPushButton*> made;
    for (int i = 0; i < spec.buttons.size(); ++i) {
        auto* b = new QPushButton(spec.buttons[i].label, card);
        b->setObjectName(QStringLiteral("dialogButton%1").arg(i));
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(buttonStyle(spec.buttons[i], spec.buttonColor));
        b->setFont(Fonts::text(14, 600));
        // Each button finishes the dialog with its own index, captured by value.
        QObject::connect(b, &QPushButton::clicked, dialog, [dialog, i] { dialog->done(i); });
        // The last button, the rightmost in the row, is the default one that Enter presses.
        if (i == spec.buttons.size() - 1) b->setDefault(true);
        made << b;
    }
    // Estimated row width: both outer and card margins on each side (80) plus each button's hint
    // and 8 of spacing. With three 100-pixel buttons that gives 404, which stacks them in a
    // 400-wide window because 404 > 400 - 16.
    int rowWidth = 2 * (16 + 24);
    for (QPushButton* b : made) rowWidth += b->sizeHint().width() + 8;
    // Without a parent, or before its window has a width, the buttons are never stacked.
    const bool stacked =
        parent && parent->window()->width() > 0 && rowWidth > parent->window()->width() - 16;
    QBoxLayout* buttons = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout)
                                  : static_cast<QBoxLayout*>(new QHBoxLayout);
    buttons->setSpacing(8);
    // The stretch pushes the buttons in a row to the right edge.
    if (!stacked) buttons->addStretch(1);
    for (QPushButton* b : made) buttons->addWidget(b);
    // A stacked dialog is capped at the window's width so it does not overflow a narrow screen.
    if (stacked) dialog->setMaximumWidth(parent->window()->width());
    column->addSpacing(4);
    column->addLayout(buttons);
    return dialog;
}

QCoro::Task<int> Dialogs::message(QWidget* parent, DialogSpec spec) {
    // Recorded before the queue is checked, so tests see the dialog even when it is answered
    // without being shown.
    g_shown.append(spec);
    if (!g_answers.isEmpty()) co_return g_answers.dequeue();
    QDialog* dialog = buildMessageDialog(parent, spec);
    const int result = co_await runShown(dialog);
    co_return result;
}

QCoro::Task<int> Dialogs::run(QDialog* dialog) {
    DialogSpec spec;
    spec.title = dialog->windowTitle();
    spec.objectName = dialog->objectName();
    g_shown.append(spec);
    if (!g_answers.isEmpty()) {
        const int answer = g_answers.dequeue();
        // The caller handed the dialog over, so it is deleted even though it was never shown.
        dialog->deleteLater();
        co_return answer;
    }
    co_return co_await runShown(dialog);
}

void Dialogs::setNextAnswer(int answer) {
    g_answers.enqueue(answer);
}
void Dialogs::clearAnswers() {
    g_answers.clear();
}
const QList<DialogSpec>& Dialogs::shown() {
    return g_shown;
}
void Dialogs::clearShown() {
    g_shown.clear();
}

}  // namespace zivora
