// A backup of the busy-shop file through the backup service (online backup API on
// its worker, the copy checked whole, then renamed), with the longest pause of the
// interface thread's event loop while it runs; paired with a plain copy of the same
// bytes, the least any backup costs. Also the quick check every start makes.
#include "busy_shop.h"

#include "core/app_paths.h"
#include "data/database/app_database.h"
#include "data/database/database_backup.h"
#include "data/preferences/preference_store.h"
#include "services/backup_service.h"

#include "bench_main.h"
#include "event_loop_gap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <QCoroTask>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace {

using namespace zivora;
using namespace zivora::bench;

struct Shop {
    BusyShopShape shape = busyShopShapeFromEnvironment();
    QString path = busyShopFile(shape);
    AppDatabase database{path};
    QTemporaryDir folders;

    Shop() {
        database.database();  // opening makes the indexes once, outside the timings
        AppPaths::setDocumentsDirOverride(folders.filePath(QStringLiteral("documents")));
        AppPaths::setAppSupportDirOverride(folders.filePath(QStringLiteral("app")));
    }
};

Shop& shop() {
    static Shop instance;
    return instance;
}

void BM_BackupWhileTheWindowRuns(benchmark::State& state) {
    PreferenceStore preferences;
    BackupService service(shop().database, preferences);
    double longestPauseMs = 0;
    int overAFrame = 0;
    qint64 bytes = 0;
    // When the copy of the pages ended (the full check of the copy follows).
    QElapsedTimer sinceStart;
    double copiedAtMs = 0;
    QObject::connect(&service, &BackupService::progress, [&](qint64 done, qint64 total) {
        if (done == total) copiedAtMs = static_cast<double>(sinceStart.nsecsElapsed()) / 1e6;
    });
    for (auto _ : state) {
        EventLoopGapMeter window;
        sinceStart.start();
        window.start();
        const BackupInfo taken = QCoro::waitFor(service.backupNow());
        window.stop();
        longestPauseMs = std::max(longestPauseMs, window.longestMs());
        overAFrame += window.overAFrame();
        bytes = taken.sizeBytes;
        std::fprintf(stderr,
                     "backup: %.0f ms, pages copied at %.0f ms; longest pause %.1f ms ending at "
                     "%.0f ms; %d pauses over 16 ms; interface thread: %ld page faults read "
                     "from disk, %ld times taken off a core, %.0f ms waiting for a core\n",
                     static_cast<double>(sinceStart.nsecsElapsed()) / 1e6, copiedAtMs,
                     window.longestMs(), window.longestAtMs(), window.overAFrame(),
                     window.pageFaultsWaited(), window.preempted(), window.waitedForACoreMs());
        // A million sales make a file of several gigabytes: one copy on the disk at a time.
        state.PauseTiming();
        QFile::remove(taken.path);
        state.ResumeTiming();
    }
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["longest_pause_ms"] = longestPauseMs;
    state.counters["pauses_over_16ms"] = overAFrame;
}
// A backup of a million sales takes minutes: ZIVORA_BENCH_ITERATIONS=1 there.
BENCHMARK(BM_BackupWhileTheWindowRuns)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(qEnvironmentVariableIntValue("ZIVORA_BENCH_ITERATIONS") > 0
                     ? qEnvironmentVariableIntValue("ZIVORA_BENCH_ITERATIONS")
                     : 3);

// The reference for the pause: the same timer for as long, with nothing else running,
// on this machine as loaded as it is now.
void BM_EventLoopAlone(benchmark::State& state) {
    double longestPauseMs = 0;
    int overAFrame = 0;
    for (auto _ : state) {
        EventLoopGapMeter alone;
        alone.measureIdle(static_cast<int>(state.range(0)));
        longestPauseMs = std::max(longestPauseMs, alone.longestMs());
        overAFrame += alone.overAFrame();
        std::fprintf(stderr,
                     "alone: longest pause %.1f ms; %d pauses over 16 ms; %ld page faults read "
                     "from disk, %ld times taken off a core, %.0f ms waiting for a core\n",
                     alone.longestMs(), alone.overAFrame(), alone.pageFaultsWaited(),
                     alone.preempted(), alone.waitedForACoreMs());
    }
    state.counters["longest_pause_ms"] = longestPauseMs;
    state.counters["pauses_over_16ms"] = overAFrame;
}
BENCHMARK(BM_EventLoopAlone)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The second reference: the same timer while a worker thread of the program only
// computes, touching no file. What any busy worker costs the interface thread on this
// machine, apart from what the backup itself does.
void BM_EventLoopBesideABusyWorker(benchmark::State& state) {
    double longestPauseMs = 0;
    int overAFrame = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::thread busy([&stop] {
            volatile std::uint64_t x = 0;
            while (!stop.load(std::memory_order_relaxed)) x = x + 1;
        });
        EventLoopGapMeter beside;
        beside.measureIdle(static_cast<int>(state.range(0)));
        stop = true;
        busy.join();
        longestPauseMs = std::max(longestPauseMs, beside.longestMs());
        overAFrame += beside.overAFrame();
        std::fprintf(stderr,
                     "beside a busy worker: longest pause %.1f ms; %d pauses over 16 ms; %ld "
                     "times taken off a core, %.0f ms waiting for a core\n",
                     beside.longestMs(), beside.overAFrame(), beside.preempted(),
                     beside.waitedForACoreMs());
    }
    state.counters["longest_pause_ms"] = longestPauseMs;
    state.counters["pauses_over_16ms"] = overAFrame;
}
BENCHMARK(BM_EventLoopBesideABusyWorker)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The reference: the same bytes copied by the file system, the program closed.
void BM_PlainFileCopy(benchmark::State& state) {
    shop().database.close();  // folds the write-ahead log into the file
    const QString target = shop().folders.filePath(QStringLiteral("plain-copy.db"));
    for (auto _ : state) {
        QFile::remove(target);
        if (!QFile::copy(shop().path, target)) state.SkipWithError("copy failed");
    }
    QFile::remove(target);
}
BENCHMARK(BM_PlainFileCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_QuickCheckAtStart(benchmark::State& state) {
    shop().database.close();
    for (auto _ : state) {
        const auto check =
            database_backup::checkFile(shop().path, database_backup::CheckDepth::quick);
        if (!check.sound) state.SkipWithError("the busy-shop file fails its check");
    }
}
BENCHMARK(BM_QuickCheckAtStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return zivora::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
