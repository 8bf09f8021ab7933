#include "core/config.h"
#include "core/thread_runtime.h"
#include "host/first_paint.h"
#include "host/host_start.h"
#include "host/main_window.h"
#include "host/win_host.h"

#include <QApplication>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    zivora::setUpThreadRuntime();
    // Console and COM first: --version must reach a terminal on Windows too.
    const zivora::HostPlatformScope platform;

    bool quitAfterFirstFrame = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", zivora::versionText().toUtf8().constData());
            return 0;
        }
        // Start-up check: the product starts, draws its window once and ends.
        if (std::strcmp(argv[i], "--quit-after-first-frame") == 0) quitAfterFirstFrame = true;
    }

    // Before any connection: SQLite's allocation statistics take one lock for every
    // thread's allocations, which a lowered worker could hold while the window waits.
    (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

    QApplication app(argc, argv);
    const std::unique_ptr<zivora::MainWindow> window = zivora::openMainWindow();
    if (!window) return 1;
    if (quitAfterFirstFrame) new zivora::FirstPaintQuit(*window);
    return app.exec();
}
