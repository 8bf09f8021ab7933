#pragma once

#include "modules/auth/login_backend.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zivora {

class Card;
class CircularProgress;

// The login screen: a brand panel and the form, side by side on desktop, the form
// card over a compact brand header on phones and tablets.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    LoginScreen(std::shared_ptr<LoginBackend> backend, std::function<void()> onLoggedIn,
                QWidget* parent = nullptr);
    ~LoginScreen() override;

    bool isDesktopLayout() const { return m_desktop; }
    bool isBusy() const { return m_busy; }
    bool isPasswordHidden() const { return m_passwordHidden; }

    // Reached by tests and the screenshot tour.
    QLineEdit* identifierField() const { return m_identifier; }
    QLineEdit* passwordField() const { return m_password; }
    QLabel* identifierError() const { return m_identifierError; }
    QLabel* passwordError() const { return m_passwordError; }
    QPushButton* loginButton() const { return m_loginButton; }
    QPushButton* forgotPasswordButton() const { return m_forgotButton; }
    QAction* passwordToggle() const { return m_toggle; }
    CircularProgress* busyIndicator() const { return m_busyIndicator; }

    // Runs the form's submit (validation, then login); completes when it is done.
    QCoro::Task<void> _submit();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _buildLoginForm();
    void _buildDesktopLayout();
    void _buildMobileLayout();
    QWidget* _buildBrandPanel(bool compact);
    void _relayoutIfNeeded();
    void _setBusy(bool busy);
    void _setPasswordHidden(bool hidden);
    void _showError(QLabel* label, const std::optional<QString>& message);
    QCoro::Task<void> _showMessageDialog();
    void _showForgotPasswordHint();

    std::shared_ptr<LoginBackend> m_backend;
    std::function<void()> m_onLoggedIn;
    bool m_desktop = false;
    bool m_built = false;
    bool m_busy = false;
    bool m_passwordHidden = true;

    QWidget* m_layoutRoot = nullptr;
    Card* m_formCard = nullptr;
    QLineEdit* m_identifier = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_identifierError = nullptr;
    QLabel* m_passwordError = nullptr;
    QAction* m_toggle = nullptr;
    QPushButton* m_forgotButton = nullptr;
    QPushButton* m_loginButton = nullptr;
    QWidget* m_idleArea = nullptr;
    CircularProgress* m_busyIndicator = nullptr;
};

}  // namespace zivora
