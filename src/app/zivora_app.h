#pragma once

#include <QPalette>
#include <QString>

#include <memory>

class QApplication;
class QWidget;

namespace zivora {

class AuthGateBackend;
class HomeShellBackend;
class LoginBackend;

// The root of the application: installs the theme once and builds the root
// widget, whose home is the access gate. Holds no state of its own.
class ZivoraApp {
public:
    static constexpr const char* kTitle = "ZivoraPos";

    // Fonts, style, palette and style sheet; later calls do nothing.
    static void installTheme(QApplication& app);
    static QPalette palette();
    static QString styleSheet();

    // The access gate wired to the real services.
    static QWidget* build(QWidget* parent = nullptr);
};

}  // namespace zivora
