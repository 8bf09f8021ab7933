// The two whole-database exports on the busy-shop file, the SQL script paired
// with `sqlite3 .dump` of the same file, with the peak memory of each. Run one
// benchmark per process (--benchmark_filter) for a peak that is its own.
#include "busy_shop.h"

#include "core/app_paths.h"
#include "data/database/app_database.h"
#include "services/export_service.h"

#include "bench_main.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <benchmark/benchmark.h>
#include <QCoroTask>

namespace {

using namespace zivora;
using namespace zivora::bench;

struct Shop {
    BusyShopShape shape = busyShopShapeFromEnvironment();
    AppDatabase database{busyShopFile(shape)};
    QTemporaryDir documents;

    Shop() {
        database.database();  // opening makes the indexes once, outside the timings
        AppPaths::setDocumentsDirOverride(documents.path());
    }
};

Shop& shop() {
    static Shop instance;
    return instance;
}

double peakMegabytes(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

template <QCoro::Task<QString> (ExportService::*Export)()>
void BM_Export(benchmark::State& state) {
    ExportService service(shop().database);
    qint64 bytes = 0;
    for (auto _ : state) {
        const QString path = QCoro::waitFor((service.*Export)());
        bytes = QFile(path).size();
        QFile::remove(path);
    }
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_rss_MB"] = peakMegabytes(RUSAGE_SELF);
}
BENCHMARK(BM_Export<&ExportService::exportAsSql>)
    ->Name("BM_ExportAsSql")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Export<&ExportService::exportAsExcel>)
    ->Name("BM_ExportAsExcel")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The reference: the sqlite3 shell dumping the same file into the same folder.
void BM_SqliteDump(benchmark::State& state) {
    const QString source = shop().database.getDatabaseFilePath();
    const QString target = shop().documents.filePath(QStringLiteral("dump.sql"));
    qint64 bytes = 0;
    for (auto _ : state) {
        QProcess sqlite;
        sqlite.setStandardOutputFile(target);
        sqlite.start(QStringLiteral("sqlite3"),
                     {QStringLiteral("-readonly"), source, QStringLiteral(".dump")});
        if (!sqlite.waitForFinished(-1) || sqlite.exitCode() != 0) {
            state.SkipWithError("sqlite3 .dump failed (is the sqlite3 package installed?)");
            break;
        }
        bytes = QFile(target).size();
        QFile::remove(target);
    }
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_rss_MB"] = peakMegabytes(RUSAGE_CHILDREN);
}
BENCHMARK(BM_SqliteDump)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return zivora::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
