/*
 * Installs an application-wide event filter that feeds the key presses meant for one host screen
 * into a ScanDetector. Only keys that reach the focused widget inside the host are kept, and the
 * copies handed on to its parents are dropped. Printable characters extend the burst, and other
 * keys end it. When Enter completes a scan, the code is removed from the receiving line edit,
 * scanned is emitted and the Enter is swallowed.
 */
#include "shared_ui/scan_listener.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>

namespace zivora {

ScanListener::ScanListener(QWidget* host) : QObject(host), m_host(host) {
    qApp->installEventFilter(this);
}

ScanListener::~ScanListener() {
    if (qApp) qApp->removeEventFilter(this);
}

qint64 ScanListener::_now(const QKeyEvent* key) const {
    if (m_clock) return m_clock();
    // The event's own stamp is preferred. A zero stamp falls back to one steady timer shared
    // across the whole process.
    if (key->timestamp() != 0) return static_cast<qint64>(key->timestamp());
    static QElapsedTimer steady;
    if (!steady.isValid()) steady.start();
    return steady.elapsed();
}

bool ScanListener::_isOurs(QWidget* receiver) const {
    if (!m_host || !m_host->isVisible() || !receiver) return false;
    if (receiver != m_host && !m_host->isAncestorOf(receiver)) return false;
    // A key goes to the focused widget first; a widget that ignores it hands a copy on
    // to its parents, which must not count twice.
    QWidget* focus = QApplication::focusWidget();
    if (focus && m_host->window()->isAncestorOf(focus)) return receiver == focus;
    return true;
}

bool ScanListener::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* receiver = static_cast<QWidget*>(watched);
    if (!_isOurs(receiver)) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // A copy handed on to a parent keeps the same key and stamp and goes to a receiver that
    // contains the previous one, so it is skipped.
    if (m_lastReceiver && m_lastReceiver != receiver && receiver->isAncestorOf(m_lastReceiver) &&
        key->key() == m_lastKey && key->timestamp() == m_lastStamp)
        return false;
    m_lastReceiver = receiver;
    m_lastKey = key->key();
    m_lastStamp = key->timestamp();

    const qint64 now = _now(key);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Shift and keypad are masked off, so capitals typed with Shift and the keypad Enter still
    // count.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (enter && mods == Qt::NoModifier) {
        const std::optional<QString> code = m_detector.enter(now);
        if (!code) return false;
        // The field that received the code gives it back.
        if (auto* field = qobject_cast<QLineEdit*>(receiver);
            field && field->text().endsWith(*code))
            field->setText(field->text().chopped(code->size()));
        Q_EMIT scanned(*code);
        return true;
    }
    const QString text = key->text();
    if (mods == Qt::NoModifier && text.size() == 1 && text.front().isPrint())
        m_detector.character(text.front(), now);
    else if (key->key() != Qt::Key_Shift)
        m_detector.interrupt();
    return false;
}

}  // namespace zivora
