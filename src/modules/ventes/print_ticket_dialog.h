#pragma once

#include <QDialog>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zivora {

class CircularProgress;

enum class PrintTicketPhase { ask, printing, success, error };

// Offered after each recorded sale: asks, prints through the given operations,
// shows progress, lets the user cancel, and reports success or the failure's
// text. It knows nothing of channels. A click outside does not close it.
class PrintTicketDialog : public QDialog {
    Q_OBJECT
public:
    struct Inputs {
        bool canPrint = true;
        bool usesSystemDialog = true;
        QString channelLabel;
        std::function<QCoro::Task<void>()> onPrint;
        std::function<QCoro::Task<void>()> onCancel;
        std::function<void()> onConfigure;
    };

    explicit PrintTicketDialog(Inputs inputs, QWidget* parent = nullptr);

    PrintTicketPhase phase() const { return m_phase; }
    QString errorText() const { return m_error; }
    QString titleText() const;
    QString contentText() const;
    // Buttons of the current phase, left to right (tests press them).
    QList<QPushButton*> buttons() const { return m_buttons; }
    QPushButton* button(const QString& label) const;

    QCoro::Task<void> _startPrint();
    QCoro::Task<void> _onCancelPrinting();

protected:
    void reject() override;

private:
    void _render();
    QPushButton* _addButton(const QString& label, bool emphasised);

    Inputs m_in;
    PrintTicketPhase m_phase = PrintTicketPhase::ask;
    QString m_error;
    bool m_configureAfterClose = false;
    QLabel* m_title = nullptr;
    QLabel* m_text = nullptr;
    CircularProgress* m_progress = nullptr;
    QWidget* m_buttonRow = nullptr;
    QList<QPushButton*> m_buttons;
};

}  // namespace zivora
