#include "host/host_start.h"

#include "app/startup.h"
#include "app/zivora_app.h"
#include "core/errors.h"
#include "host/main_window.h"
#include "host/win_host.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace zivora {

std::unique_ptr<MainWindow> openMainWindow() {
    registerPlatformServices(defaultPlatformRegistrations());
    try {
        _initDesktopSqliteIfNeeded();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("ZivoraPos"),
                              QStringLiteral("Démarrage impossible : ") + errorText(e));
        return nullptr;
    }

    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ZivoraApp::installTheme(*app);
    // The root owns the services; desktop receipts without a network printer go
    // through the system print dialog it builds.
    auto window = std::make_unique<MainWindow>(ZivoraApp::build());
    if (!window->createNativeWindow()) {
        std::fprintf(stderr, "Failed to create the main window.\n");
        return nullptr;
    }
    followSystemTitleBarTheme(*window);
    window->showWhenFirstFrameReady();
    return window;
}

}  // namespace zivora
