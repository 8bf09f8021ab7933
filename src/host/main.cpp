#include "core/config.h"
#include "host/host_start.h"
#include "host/main_window.h"
#include "host/win_host.h"

#include <QApplication>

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
    const std::unique_ptr<zivora::MainWindow> window = zivora::openMainWindow();
    if (!window) return 1;
    return app.exec();
}
