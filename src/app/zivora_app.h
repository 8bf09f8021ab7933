#pragma once

#include "app/app_services.h"

#include <QPalette>
#include <QString>

class QApplication;
class QWidget;

namespace zivora {

// The root of the application: installs the theme once and builds the root
// widget, whose home is the access gate. Holds no state of its own.
class ZivoraApp {
public:
    static constexpr const char* kTitle = "ZivoraPos";

    // Fonts, style, palette and style sheet; later calls do nothing.
    static void installTheme(QApplication& app);
    static QPalette palette();
    static QString styleSheet();

    // The root of the window: the access gate on the real services, which it owns.
    static QWidget* build(QWidget* parent = nullptr);
    static QWidget* build(AppServices::Options options, QWidget* parent = nullptr);
};

}  // namespace zivora
