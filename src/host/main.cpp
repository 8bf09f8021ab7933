#include "app/startup.h"
#include "core/config.h"
#include "core/errors.h"
#include "host/win_host.h"

#include <QApplication>
#include <QMainWindow>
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

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("ZivoraPos"));
    window.setGeometry(10, 10, 1280, 720);
    zivora::followSystemTitleBarTheme(window);
    window.show();
    return app.exec();
}
