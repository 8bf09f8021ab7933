#include "host/host_start.h"

#include "app/startup.h"
#include "app/zivora_app.h"
#include "core/errors.h"
#include "data/preferences/preference_store.h"
#include "host/main_window.h"
#include "host/win_host.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace zivora {

namespace {
constexpr int kLaterRegistrationsMs = 1000;
}  // namespace

std::unique_ptr<MainWindow> openMainWindow() {
    // Probing the image formats loads every image plugin: a second after the first
    // frame rather than before it (the probe only warns).
    std::vector<PlatformRegistration> first;
    std::vector<PlatformRegistration> later;
    for (PlatformRegistration& r : defaultPlatformRegistrations())
        (r.name == QLatin1String("image_picker") ? later : first).push_back(std::move(r));
    registerPlatformServices(first);
    QTimer::singleShot(kLaterRegistrationsMs, [later] { registerPlatformServices(later); });
    try {
        _initDesktopSqliteIfNeeded();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("ZivoraPos"),
                              QStringLiteral("Démarrage impossible : ") + errorText(e));
        return nullptr;
    }

    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ZivoraApp::installTheme(*app);
    ZivoraApp::installQtTranslations(*app);
    // The root owns the services; desktop receipts without a network printer go
    // through the system print dialog it builds.
    auto window =
        std::make_unique<MainWindow>(ZivoraApp::build(), std::make_unique<PreferenceStore>());
    if (!window->createNativeWindow()) {
        std::fprintf(stderr, "Failed to create the main window.\n");
        return nullptr;
    }
    window->placeOnScreen();
    followSystemTitleBarTheme(*window);
    window->showWhenFirstFrameReady();
    return window;
}

}  // namespace zivora
