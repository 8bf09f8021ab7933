#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;
class QTimer;

namespace zivora {

// The transient message bar: one floating message at the bottom of a window, which
// replaces the one already shown there and disappears after its time.
class MessageBar : public QFrame {
    Q_OBJECT
public:
    static constexpr int kDefaultMs = 4000;
    static constexpr int kLongMs = 5000;
    static constexpr int kUntilDismissed = -1;  // stays until its close button is pressed

    // Shows `text` over the window of `anywhere`; returns the bar (owned by the window).
    static MessageBar* show(QWidget* anywhere, const QString& text, int durationMs = kDefaultMs);
    // The bar shown over the window of `anywhere`, or nullptr.
    static MessageBar* current(QWidget* anywhere);
    // Text of the last message shown anywhere in the process (for tests and tools).
    static QString lastText();

    QString text() const;
    int durationMs() const { return m_durationMs; }
    void dismiss();

Q_SIGNALS:
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MessageBar(QWidget* window, const QString& text, int durationMs);
    void reposition();

    QLabel* m_label = nullptr;
    QTimer* m_timer = nullptr;
    int m_durationMs = kDefaultMs;
    bool m_dismissed = false;
};

}  // namespace zivora
