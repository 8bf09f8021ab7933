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
    qint64 bytes = 0;
    for (auto _ : state) {
        EventLoopGapMeter window;
        window.start();
        const BackupInfo taken = QCoro::waitFor(service.backupNow());
        window.stop();
        longestPauseMs = std::max(longestPauseMs, window.longestMs());
        bytes = taken.sizeBytes;
        // A million sales make a file of several gigabytes: one copy on the disk at a time.
        state.PauseTiming();
        QFile::remove(taken.path);
        state.ResumeTiming();
    }
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["longest_pause_ms"] = longestPauseMs;
}
BENCHMARK(BM_BackupWhileTheWindowRuns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The reference for the pause: the same timer for as long, with nothing else running,
// on this machine as loaded as it is now.
void BM_EventLoopAlone(benchmark::State& state) {
    double longestPauseMs = 0;
    for (auto _ : state)
        longestPauseMs = std::max(
            longestPauseMs, EventLoopGapMeter::idleLongestMs(static_cast<int>(state.range(0))));
    state.counters["longest_pause_ms"] = longestPauseMs;
}
BENCHMARK(BM_EventLoopAlone)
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
