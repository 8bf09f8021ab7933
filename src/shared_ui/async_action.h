#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

namespace zivora {

// One asynchronous action of a screen (save, pay, sync, print): runs `action`;
// when it throws, logs the error once and, if the screen is still shown, puts
// `errorPrefix` + the error's text in the message bar. True when it succeeded.
//
// The screen must still check its own QPointer after awaiting this before it
// touches its state: the action may outlive it.
QCoro::Task<bool> runScreenAction(QWidget* screen, QString errorPrefix,
                                  std::function<QCoro::Task<void>()> action);

// Keeps an action from running twice at once (a double click): holds the
// screen's flag and disables the control for its lifetime. `busy` must be a
// member of `screen`; it is left alone once the screen is gone.
class BusyScope {
public:
    BusyScope(QWidget* screen, bool& busy, QWidget* control = nullptr);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    QPointer<QWidget> m_screen;
    bool& m_busy;
    QPointer<QWidget> m_control;
};

}  // namespace zivora
