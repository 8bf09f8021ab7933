#pragma once

#include "app/app_services.h"

#include <QPalette>
#include <QString>

class QApplication;
class QCoreApplication;
class QWidget;

namespace zivora {

// The root of the application: installs the theme once and builds the root
// widget, whose home is the access gate. Holds no state of its own.
class ZivoraApp {
public:
    static constexpr const char* kTitle = "ZivoraPos";

    // Fonts, style, palette and style sheet; later calls do nothing.
    static void installTheme(QApplication& app);
    // Qt's own texts in French (standard buttons, file and print dialogs, the text
    // fields' menus): "qtbase_fr.qm" from the "translations" folder beside the
    // program (the Windows build ships it there), else from Qt's own folder. The
    // file loaded, or an empty text when none was found (the texts stay English).
    static QString installQtTranslations(QCoreApplication& app);
    static QPalette palette();
    static QString styleSheet();

    // The root of the window: the access gate on the real services, which it owns.
    static QWidget* build(QWidget* parent = nullptr);
    static QWidget* build(AppServices::Options options, QWidget* parent = nullptr);
};

}  // namespace zivora
