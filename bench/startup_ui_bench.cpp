// Start to first window: the program as main runs it, against an empty
// QMainWindow of the same size, each started as a fresh process of this same
// binary (so both pay the same loading of libraries) and timed until its window
// has painted once: the child says so on its output the moment it has, so what the
// program does after its first frame (and its exit) is not counted.
#include "core/window_placement.h"
#include "host/first_paint.h"
#include "host/host_start.h"
#include "host/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

int runChild(int argc, char** argv, bool real) {
    QApplication app(argc, argv);
    if (real) {
        const std::unique_ptr<zivora::MainWindow> window = zivora::openMainWindow();
        if (!window) return 1;
        new zivora::FirstPaintQuit(*window);
        return app.exec();
    }
    QMainWindow window;
    namespace place = zivora::window_placement;
    window.setGeometry(place::kX, place::kY, place::kWidth, place::kHeight);
    new zivora::FirstPaintQuit(window);
    window.show();
    return app.exec();
}

QString g_self;

// One folder per benchmark, kept over its iterations: the second start on is
// the usual one, with the database already there.
void BM_Start(benchmark::State& state, const char* mode) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (auto _ : state) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        child.start(g_self, {QString::fromLatin1(mode)});
        while (!child.canReadLine() && child.waitForReadyRead(60000)) {
        }
        const qint64 painted = clock.nsecsElapsed();
        if (!child.readLine().startsWith("painted") || !child.waitForFinished(60000) ||
            child.exitCode() != 0) {
            state.SkipWithError("the child did not start cleanly");
            break;
        }
        state.SetIterationTime(static_cast<double>(painted) / 1e9);
    }
}
BENCHMARK_CAPTURE(BM_Start, EmptyMainWindow, "--child-empty")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Start, ZivoraPos, "--child-app")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child-empty") == 0) return runChild(argc, argv, false);
    if (argc > 1 && std::strcmp(argv[1], "--child-app") == 0) return runChild(argc, argv, true);
    g_self = QString::fromLocal8Bit(argv[0]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
