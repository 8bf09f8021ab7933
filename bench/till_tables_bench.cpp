// Turning cash sessions on over a long history (see busy_shop.h): the sales' session index
// reads every sale. Measured as the interface thread sees it: its longest pause while the
// file is prepared on a worker (installTillTables), paired with the reference, the same
// preparation on the interface thread itself. ZIVORA_BENCH_SALES=1000000 for the
// million-sale file; each run works on a fresh copy of it.
#include "busy_shop.h"

#include "data/database/app_database.h"
#include "data/database/cash_session_schema.h"
#include "data/database/unit_of_work.h"
#include "services/till_tables.h"

#include "bench_main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace zivora;
using namespace zivora::bench;

const QString& historyFile() {
    static const QString path = busyShopFile(busyShopShapeFromEnvironment());
    return path;
}

// A copy of the history without the till's tables, opened as the program opens it.
std::unique_ptr<AppDatabase> freshCopy() {
    const QString copy = historyFile() + QStringLiteral(".till-copy.db");
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(copy + QLatin1String(suffix));
    QFile::copy(historyFile(), copy);
    auto database = std::make_unique<AppDatabase>(copy);
    database->database();
    return database;
}

// The interface thread's longest pause while `work` runs: a 5 ms timer's largest gap.
template <typename Work>
qint64 longestPause(Work work) {
    QElapsedTimer since;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longest = std::max(longest, since.restart()); });
    since.start();
    tick.start();
    work();
    longest = std::max(longest, since.elapsed());
    return longest;
}

void BM_TurnOnOnAWorker(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto database = freshCopy();
        state.ResumeTiming();
        const qint64 pause = longestPause([&] {
            QEventLoop loop;
            bool done = false;
            auto task = [](AppDatabase& db, QEventLoop& l, bool& d) -> QCoro::Task<void> {
                co_await installTillTables(db);
                d = true;
                l.quit();
            }(*database, loop, done);
            if (!done) loop.exec();
        });
        state.counters["longest_pause_ms"] = static_cast<double>(pause);
        if (!cash_schema::isInstalled(database->database()))
            state.SkipWithError("the till's tables are missing");
    }
}
BENCHMARK(BM_TurnOnOnAWorker)->Unit(benchmark::kMillisecond)->Iterations(1);

// The reference: the same work on the interface thread, as before.
void BM_TurnOnOnTheInterfaceThread(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto database = freshCopy();
        state.ResumeTiming();
        const qint64 pause = longestPause([&] {
            UnitOfWork work(*database);
            cash_schema::ensure(work.db());
            work.commit();
        });
        state.counters["longest_pause_ms"] = static_cast<double>(pause);
    }
}
BENCHMARK(BM_TurnOnOnTheInterfaceThread)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return zivora::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
