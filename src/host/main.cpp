#include "app/startup.h"
#include "app/zivora_app.h"
#include "core/config.h"
#include "core/errors.h"
#include "host/main_window.h"
#include "host/win_host.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // Console and COM first: --version must reach a terminal on Windows too.
    const zivora::HostPlatformScope platform;

    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", zivora::versionText().toUtf8().constData());
            return 0;
        }
    }

    QApplication app(argc, argv);
    zivora::registerPlatformServices(zivora::defaultPlatformRegistrations());
    try {
        zivora::_initDesktopSqliteIfNeeded();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("ZivoraPos"),
                              QStringLiteral("Démarrage impossible : ") + zivora::errorText(e));
        return 1;
    }

    zivora::ZivoraApp::installTheme(app);
    // The root owns the services; desktop receipts without a network printer go
    // through the system print dialog it builds.
    zivora::MainWindow window(zivora::ZivoraApp::build());
    if (!window.createNativeWindow()) {
        std::fprintf(stderr, "Failed to create the main window.\n");
        return 1;
    }
    zivora::followSystemTitleBarTheme(window);
    window.showWhenFirstFrameReady();
    return app.exec();
}
