#pragma once

#include "app/auth_gate_controller.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

namespace zivora {

class AppServices;

// The home of the application: shows the opening, login, first-synchronisation,
// blocked or home screen as its controller decides, for the whole life of the app.
class AuthGate : public QWidget {
    Q_OBJECT
public:
    // `services` is handed to the screens of the home shell; null only in tests
    // whose screens need nothing from it.
    explicit AuthGate(std::shared_ptr<AppBackend> backend, AppServices* services = nullptr,
                      QWidget* parent = nullptr);
    ~AuthGate() override;

    AuthGateController* controller() const { return m_controller; }
    // Starts the gate: done by itself once the opening screen has been drawn on
    // screen, so the first frame never waits for the database or the session.
    void start();
    GateScreen shownScreen() const { return m_shown; }
    QWidget* currentScreen() const { return m_current; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _render();
    QWidget* _createScreen(GateScreen screen);
    // The file is checked before anything opens it: a damaged one is not opened (the
    // opening screen offers a backup), an older one is backed up before its
    // preparation, then prepared on a worker.
    QCoro::Task<void> _openFile();
    QCoro::Task<void> _offerRestore();
    QCoro::Task<void> _replaceDamaged(QString backupPath);
    void _startController();

    AuthGateController* m_controller;
    AppServices* m_services;
    QWidget* m_current = nullptr;
    GateScreen m_shown = GateScreen::opening;
    bool m_started = false;
    bool m_startQueued = false;
};

}  // namespace zivora
