#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QPushButton;

namespace zivora {

class HomeShellBackend;

// Settings until the full settings screen arrives: who is logged in and the logout.
class SettingsPlaceholderPage : public QWidget {
    Q_OBJECT
public:
    // `backend` belongs to the shell and outlives its pages.
    SettingsPlaceholderPage(HomeShellBackend* backend, std::function<void()> onLoggedOut,
                            QWidget* parent = nullptr);

    QPushButton* logoutButton() const { return m_logout; }
    // Logs out, closes the pages above the shell and tells the gate.
    QCoro::Task<void> logout();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HomeShellBackend* m_backend;
    std::function<void()> m_onLoggedOut;
    QPushButton* m_logout;
    bool m_busy = false;
};

}  // namespace zivora
