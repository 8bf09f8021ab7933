// The first open of a busy shop's file left by an earlier release (schema version 10,
// written with plain SQL: no secondary index, no summary, no search index, no change
// log), as the opening screen runs it: the file's check and its preparation on a
// worker, then its opening on the interface thread with the summary's upkeep, while a
// 1 ms timer there records the longest pause. Paired in the same run with the same
// statements run bare on a copy of the same file, one transaction, nothing else.
// ZIVORA_BENCH_SALES=1000000 for the size that matters; each iteration works on a
// fresh copy of the generated file (made outside the timing).
#include "busy_shop.h"
#include "event_loop_gap.h"

#include "data/database/app_database.h"
#include "data/database/database_backup.h"
#include "data/database/file_preparation.h"
#include "data/database/schema.h"
#include "services/summary_upkeep.h"

#include "bench_main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

namespace {

using namespace zivora;
using namespace zivora::bench;

// Waits for a worker's result with the event loop running, as the gate's co_await does.
template <typename T>
T runWhileTheLoopTurns(QFuture<T> future) {
    QFutureWatcher<T> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished()) loop.exec();
    if constexpr (!std::is_void_v<T>) return future.result();
}

struct Shop {
    BusyShopShape shape = busyShopShapeFromEnvironment();
    QString older = busyShopFile(shape);
    QString work = older + QStringLiteral(".first-open.db");

    // A fresh copy of the older file to prepare.
    bool freshCopy() {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(work + QLatin1String(suffix));
        return QFile::copy(older, work);
    }
    ~Shop() {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(work + QLatin1String(suffix));
    }
};

Shop& shop() {
    static Shop instance;
    return instance;
}

void BM_FirstOpenOfAnOlderFile(benchmark::State& state) {
    EventLoopGapMeter gaps;
    double checkGapMs = 0, workerGapMs = 0, openingGapMs = 0, checkSeconds = 0, prepareSeconds = 0;
    std::atomic<int> steps{0};
    for (auto _ : state) {
        state.PauseTiming();
        if (!shop().freshCopy()) state.SkipWithError("copy failed");
        steps = 0;
        state.ResumeTiming();
        gaps.start();
        QElapsedTimer clock;
        clock.start();
        const QString path = shop().work;
        // What the gate runs before anything opens the file: the check of a file this
        // program never closed, then the preparation.
        const bool sound = runWhileTheLoopTurns(QtConcurrent::run([path] {
            return database_backup::checkFile(path, database_backup::CheckDepth::quick).sound;
        }));
        if (!sound) state.SkipWithError("the older file fails its check");
        checkSeconds = static_cast<double>(clock.restart()) / 1000;
        gaps.stop();
        checkGapMs = std::max(checkGapMs, gaps.longestMs());
        gaps.start();
        QElapsedTimer sinceStart;
        sinceStart.start();
        runWhileTheLoopTurns(QtConcurrent::run([path, &steps, &sinceStart, &gaps] {
            // Each step's start, with the time it was expected to take: where the time goes.
            prepareFileInSteps(path, [&](const Preparation& p) {
                steps = p.steps;
                std::fprintf(stderr,
                             "  %7.1f s  longest pause so far %6.1f ms  step %d/%d (expected "
                             "%.1f s) %s\n",
                             static_cast<double>(sinceStart.elapsed()) / 1000, gaps.longestMs(),
                             p.step, p.steps, p.stepSeconds, p.label.toUtf8().constData());
            });
        }));
        gaps.stop();
        workerGapMs = std::max(workerGapMs, gaps.longestMs());
        // The interface thread's own opening, with the upkeep the application starts.
        gaps.start();
        AppDatabase database(path);
        SummaryUpkeep upkeep(database);
        database.setOnOpened([&upkeep] { upkeep.start(); });
        database.database();
        while (upkeep.isRunning()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        prepareSeconds = static_cast<double>(clock.elapsed()) / 1000;
        gaps.stop();
        openingGapMs = std::max(openingGapMs, gaps.longestMs());
        state.PauseTiming();
        database.close();
        state.ResumeTiming();
    }
    state.counters["check_s"] = checkSeconds;
    state.counters["prepare_s"] = prepareSeconds;
    state.counters["steps"] = steps.load();
    // The longest pause while the worker checked the file, while it prepared it, then
    // while the interface thread opened it.
    state.counters["gap_check_ms"] = checkGapMs;
    state.counters["gap_worker_ms"] = workerGapMs;
    state.counters["gap_opening_ms"] = openingGapMs;
}
BENCHMARK(BM_FirstOpenOfAnOlderFile)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);

// The reference: the statements that make the same indexes, sums, search index and
// change log, run bare in one transaction on one connection, no check, no steps, no triggers kept.
void BM_SameStatementsBare(benchmark::State& state) {
    const char* const micro = "CAST(ROUND((%1) * 1000000.0) AS INTEGER)";
    const auto m = [micro](const char* amount) {
        return QString::fromLatin1(micro).arg(QLatin1String(amount)).toStdString();
    };
    for (auto _ : state) {
        state.PauseTiming();
        if (!shop().freshCopy()) state.SkipWithError("copy failed");
        state.ResumeTiming();
        SQLite::Database db(shop().work.toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Transaction tx(db);
        for (const auto& added : schema::addedColumns())
            db.exec(std::string("ALTER TABLE ") + added.table + " ADD COLUMN " + added.column +
                    " " + added.declaration);
        for (const char* index : schema::indexes()) db.exec(index);
        db.exec(
            "CREATE VIEW local_sales_lookup_source AS SELECT rowid AS rid, id, "
            "substr(date, 11) AS heure FROM ventes");
        db.exec(
            "CREATE VIRTUAL TABLE local_sales_lookup USING fts5(id, heure, "
            "content='local_sales_lookup_source', content_rowid='rid', tokenize='trigram', "
            "detail='none', columnsize=0)");
        db.exec("INSERT INTO local_sales_lookup (local_sales_lookup) VALUES ('rebuild')");
        db.exec("INSERT INTO local_sales_lookup (local_sales_lookup) VALUES ('optimize')");
        db.exec(
            "CREATE TABLE local_sales_days (day TEXT NOT NULL, type TEXT NOT NULL, sales_count "
            "INTEGER NOT NULL, total_micro INTEGER NOT NULL, remaining_micro INTEGER NOT NULL, "
            "PRIMARY KEY (day, type)) WITHOUT ROWID");
        db.exec(
            "CREATE TABLE local_sales_day_products (day TEXT NOT NULL, type TEXT NOT NULL, "
            "produit_id TEXT NOT NULL, line_count INTEGER NOT NULL, quantity INTEGER NOT NULL, "
            "revenue_micro INTEGER NOT NULL, PRIMARY KEY (day, type, produit_id)) WITHOUT ROWID");
        db.exec(
            "CREATE TABLE local_sales_month_products (month TEXT NOT NULL, type TEXT NOT NULL, "
            "produit_id TEXT NOT NULL, line_count INTEGER NOT NULL, quantity INTEGER NOT NULL, "
            "revenue_micro INTEGER NOT NULL, PRIMARY KEY (month, type, produit_id)) WITHOUT "
            "ROWID");
        db.exec(
            "CREATE TABLE local_sales_day_clients (day TEXT NOT NULL, type TEXT NOT NULL, "
            "client_id TEXT NOT NULL, sales_count INTEGER NOT NULL, total_micro INTEGER NOT NULL, "
            "remaining_micro INTEGER NOT NULL, PRIMARY KEY (day, type, client_id)) WITHOUT ROWID");
        db.exec(
            "INSERT INTO local_sales_days SELECT substr(v.date, 1, 10), v.type, COUNT(*), SUM(" +
            m("v.total") + "), SUM(" + m("v.solde_restant") +
            ") FROM ventes v GROUP BY substr(v.date, 1, 10), v.type");
        db.exec(
            "INSERT INTO local_sales_day_products SELECT substr(v.date, 1, 10), v.type, "
            "d.produit_id, COUNT(*), SUM(d.quantite), SUM(" +
            m("d.quantite * d.prix_unitaire") +
            ") FROM ventes v CROSS JOIN vente_details d ON d.vente_id = v.id GROUP BY "
            "substr(v.date, 1, 10), v.type, d.produit_id");
        db.exec(
            "INSERT INTO local_sales_month_products SELECT substr(day, 1, 7), type, produit_id, "
            "SUM(line_count), SUM(quantity), SUM(revenue_micro) FROM local_sales_day_products "
            "GROUP BY substr(day, 1, 7), type, produit_id");
        db.exec(
            "INSERT INTO local_sales_day_clients SELECT substr(v.date, 1, 10), v.type, "
            "c.client_id, COUNT(*), SUM(" +
            m("v.total") + "), SUM(" + m("v.solde_restant") +
            ") FROM ventes v CROSS JOIN dettes_clients c ON c.vente_id = v.id GROUP BY "
            "substr(v.date, 1, 10), v.type, c.client_id");
        db.exec(
            "CREATE TABLE sync_change_log (seq INTEGER PRIMARY KEY AUTOINCREMENT, table_name TEXT "
            "NOT NULL, row_id TEXT NOT NULL)");
        db.exec(
            "INSERT INTO sync_change_log (table_name, row_id) SELECT 'vente_details', id FROM "
            "vente_details WHERE NOT EXISTS (SELECT 1 FROM ventes v WHERE v.id = "
            "vente_details.vente_id AND v.is_synced = 1) ORDER BY rowid");
        db.exec(
            "CREATE INDEX idx_sync_change_log_row ON sync_change_log (table_name, row_id, seq)");
        db.exec("CREATE INDEX idx_sync_change_log_table_seq ON sync_change_log (table_name, seq)");
        tx.commit();
    }
}
BENCHMARK(BM_SameStatementsBare)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);

// The reference for the pauses: the same timer for as long as a preparation, nothing
// else running in this program, on this machine as loaded as it is now.
void BM_EventLoopAlone(benchmark::State& state) {
    double longestPauseMs = 0;
    for (auto _ : state) {
        EventLoopGapMeter gaps;
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(state.range(0)), &loop, &QEventLoop::quit);
        gaps.start();
        loop.exec();
        gaps.stop();
        longestPauseMs = std::max(longestPauseMs, gaps.longestMs());
    }
    state.counters["longest_gap_ms"] = longestPauseMs;
}
BENCHMARK(BM_EventLoopAlone)->Arg(20000)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The same timer while a worker thread of this program only counts, touching no file
// and no memory: what a busy worker costs the interface thread on this machine by its
// mere presence, whatever it does.
void BM_EventLoopBesideABusyThread(benchmark::State& state) {
    double longestPauseMs = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        QFuture<void> busy = QtConcurrent::run([&stop] {
            std::uint64_t n = 0;
            while (!stop.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(++n);
        });
        EventLoopGapMeter gaps;
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(state.range(0)), &loop, &QEventLoop::quit);
        gaps.start();
        loop.exec();
        gaps.stop();
        stop = true;
        busy.waitForFinished();
        longestPauseMs = std::max(longestPauseMs, gaps.longestMs());
    }
    state.counters["longest_gap_ms"] = longestPauseMs;
}
BENCHMARK(BM_EventLoopBesideABusyThread)
    ->Arg(20000)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return zivora::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
