/*
 * Runs one asynchronous screen action and reports its failure, and keeps an action from running
 * twice. runScreenAction turns any exception into text, logs it and shows it in the message bar
 * only while the screen still exists. BusyScope raises a busy flag and disables a control until it
 * is destroyed.
 */
#include "shared_ui/async_action.h"

#include "core/errors.h"
#include "core/logging.h"
#include "shared_ui/message_bar.h"

namespace zivora {

QCoro::Task<bool> runScreenAction(QWidget* screen, QString errorPrefix,
                                  std::function<QCoro::Task<void>()> action) {
    // Tracks the screen across the await, so the log line and the message bar never touch a widget
    // deleted while the action ran.
    QPointer<QWidget> self(screen);
    QString error;
    try {
        co_await action();
        co_return true;
    } catch (...) {
        error = errorText(std::current_exception());
    }
    qCWarning(lcUi).noquote() << (self ? self->objectName() : QStringLiteral("(closed screen)"))
                              << errorPrefix << error;
    if (self) MessageBar::show(self, errorPrefix + error);
    co_return false;
}

BusyScope::BusyScope(QWidget* screen, bool& busy, QWidget* control)
    : m_screen(screen), m_busy(busy), m_control(control) {
    m_busy = true;
    if (m_control) m_control->setEnabled(false);
}

BusyScope::~BusyScope() {
    // Once the screen is gone, `m_busy` refers into it, so neither the flag nor the control is
    // touched.
    if (!m_screen) return;
    m_busy = false;
    if (m_control) m_control->setEnabled(true);
}

}  // namespace zivora
