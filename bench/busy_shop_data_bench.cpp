// The reporting and history reads on a generated busy shop (see busy_shop.h).
// ZIVORA_BENCH_SALES=100000 (or 1000000) for the large sizes; ZIVORA_BENCH_DIR keeps
// the generated files between runs.
#include "busy_shop.h"

#include "core/clock.h"
#include "core/ids.h"
#include "data/database/app_database.h"
#include "data/database/sales_summary.h"
#include "data/database/sql.h"
#include "data/repositories/analytics_repository.h"
#include "data/repositories/dashboard_repository.h"
#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"

#include "bench_main.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using namespace zivora;
using namespace zivora::bench;

struct Shop {
    BusyShopShape shape = busyShopShapeFromEnvironment();
    AppDatabase database{busyShopFile(shape)};
    AnyRole role;
    // Noon of the last day: "today" and "this month" hold sales.
    FixedClock clock{QDateTime(shape.lastDay, QTime(12, 0))};

    Shop() {
        Clock::setInstance(&clock);
        // Opening makes the indexes once, outside the timings, and a big file's
        // summary is finished here as the application finishes it in slices.
        QElapsedTimer timer;
        timer.start();
        database.database();
        const qint64 opened = timer.restart();
        int days = 0;
        while (sales_summary::rebuildNextDay(database)) ++days;
        // Printed, not timed by the library: done once, and only the first time a file
        // opens with this build (a fresh file, or one written before these tables).
        if (days > 0 || opened > 1000)
            std::fprintf(
                stderr, "opening: %lld ms; summary rebuilt a day at a time: %d days, %lld ms\n",
                static_cast<long long>(opened), days, static_cast<long long>(timer.elapsed()));
    }
};

Shop& shop() {
    static Shop instance;
    return instance;
}

AnalyticsFilter lastDays(int days) {
    AnalyticsFilter f;
    f.endDate = shop().shape.lastDay.startOfDay();
    f.startDate = shop().shape.lastDay.addDays(1 - days).startOfDay();
    return f;
}

void BM_DashboardLoadStats(benchmark::State& state) {
    DashboardRepository repo(shop().database);
    for (auto _ : state) benchmark::DoNotOptimize(repo.loadStats().monthSales);
}
BENCHMARK(BM_DashboardLoadStats)->Unit(benchmark::kMillisecond);

// The banner's and the logout's figure: what waits to be pushed, whatever the history
// (goal: 10 ms at a million sales, after the change log's first fill of an older file).
void BM_CountUnsyncedRows(benchmark::State& state) {
    AppDatabase& database = shop().database;  // opened outside the timing
    for (auto _ : state) benchmark::DoNotOptimize(database.countUnsyncedRows());
}
BENCHMARK(BM_CountUnsyncedRows)->Unit(benchmark::kMillisecond);

// Logging in to another company asks only whether anything waits.
void BM_HasUnsyncedRows(benchmark::State& state) {
    AppDatabase& database = shop().database;
    for (auto _ : state) benchmark::DoNotOptimize(database.hasUnsyncedRows());
}
BENCHMARK(BM_HasUnsyncedRows)->Unit(benchmark::kMillisecond);

void BM_AnalyticsLoadSummary90(benchmark::State& state) {
    AnalyticsRepository repo(shop().database);
    const AnalyticsFilter f = lastDays(90);
    for (auto _ : state) benchmark::DoNotOptimize(repo.loadSummary(f).totalSales);
}
BENCHMARK(BM_AnalyticsLoadSummary90)->Unit(benchmark::kMillisecond);

void BM_AnalyticsLoadTopProducts90(benchmark::State& state) {
    AnalyticsRepository repo(shop().database);
    const AnalyticsFilter f = lastDays(90);
    for (auto _ : state) benchmark::DoNotOptimize(repo.loadTopProducts(f).size());
}
BENCHMARK(BM_AnalyticsLoadTopProducts90)->Unit(benchmark::kMillisecond);

void BM_AnalyticsLoadDailySales90(benchmark::State& state) {
    AnalyticsRepository repo(shop().database);
    const AnalyticsFilter f = lastDays(90);
    for (auto _ : state) benchmark::DoNotOptimize(repo.loadDailySales(f).size());
}
BENCHMARK(BM_AnalyticsLoadDailySales90)->Unit(benchmark::kMillisecond);

void BM_AnalyticsLoadTopClients90(benchmark::State& state) {
    AnalyticsRepository repo(shop().database);
    const AnalyticsFilter f = lastDays(90);
    for (auto _ : state) benchmark::DoNotOptimize(repo.loadTopClients(f).size());
}
BENCHMARK(BM_AnalyticsLoadTopClients90)->Unit(benchmark::kMillisecond);

void BM_HistoryFirstPage(benchmark::State& state) {
    SalesRepository repo(shop().database, shop().role);
    for (auto _ : state) benchmark::DoNotOptimize(repo.listSalesWithClientNamesPaginated(51, 0));
}
BENCHMARK(BM_HistoryFirstPage)->Unit(benchmark::kMillisecond);

// Terms by how much of the history they match: a client's name (about one sale in
// 900), part of one old sale's id, one day in the middle of the history, nothing.
enum class Term { clientName, oldSaleId, middleDay, absent };

QString termOf(Term kind) {
    switch (kind) {
        case Term::clientName:
            return QStringLiteral("client 123");
        case Term::oldSaleId: {
            SQLite::Database& db = shop().database.database();
            const int sales = db.execAndGet("SELECT COUNT(*) FROM ventes").getInt();
            const RowMap row =
                sql::queryOne(db, "SELECT id FROM ventes ORDER BY date DESC LIMIT 1 OFFSET ?",
                              {RowMap(sales * 3 / 4)});
            return qstr(row["id"].get<std::string>()).left(13);
        }
        case Term::middleDay:
            return shop().shape.lastDay.addDays(-shop().shape.days / 2).toString(Qt::ISODate);
        case Term::absent:
            return QStringLiteral("introuvable");
    }
    return {};
}

void BM_HistorySearch(benchmark::State& state, Term kind) {
    SalesRepository repo(shop().database, shop().role);
    const QString term = termOf(kind);
    size_t found = 0;
    for (auto _ : state) {
        found = repo.listSalesWithClientNamesPaginated(51, 0, term).size();
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(QStringLiteral("\"%1\", %2 rows").arg(term).arg(found).toStdString());
}
BENCHMARK_CAPTURE(BM_HistorySearch, client_name, Term::clientName)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HistorySearch, old_sale_id, Term::oldSaleId)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HistorySearch, middle_day, Term::middleDay)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HistorySearch, absent, Term::absent)->Unit(benchmark::kMillisecond);

// The reference for the day's search: the same day's first page read straight from the
// date index, with its client names (the least that page can cost).
void BM_HistoryDayThroughTheDateIndex(benchmark::State& state) {
    SQLite::Database& db = shop().database.database();
    const QDate day = shop().shape.lastDay.addDays(-shop().shape.days / 2);
    const std::string from = day.toString(Qt::ISODate).toStdString();
    const std::string to = day.addDays(1).toString(Qt::ISODate).toStdString();
    size_t found = 0;
    for (auto _ : state) {
        found = sql::query(db,
                           "SELECT v.id, v.type, v.total, v.montant_paye, v.solde_restant, "
                           "v.date, v.is_synced, v.payment_method, v.payment_reference, "
                           "v.montant_recu, v.refund_status, v.refunded_at, v.montant_rembourse, "
                           "c.nom AS client_name FROM ventes v "
                           "LEFT JOIN dettes_clients d ON d.vente_id = v.id "
                           "LEFT JOIN clients c ON c.id = d.client_id "
                           "WHERE v.date >= ? AND v.date < ? "
                           "ORDER BY v.date DESC, v.rowid DESC, d.rowid LIMIT 51",
                           {from, to})
                    .size();
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(std::to_string(found) + " rows");
}
BENCHMARK(BM_HistoryDayThroughTheDateIndex)->Unit(benchmark::kMillisecond);

void BM_ProfitForOneMonth(benchmark::State& state) {
    SalesRepository repo(shop().database, shop().role);
    const QDate last = shop().shape.lastDay;
    const QDate first(last.year(), last.month(), 1);
    for (auto _ : state) benchmark::DoNotOptimize(repo.getProfitForPeriod(first, last));
}
BENCHMARK(BM_ProfitForOneMonth)->Unit(benchmark::kMillisecond);

// The one-time cost of a file written before the summary: every sum rebuilt from
// the lines (undone after each run).
void BM_SummaryRebuild(benchmark::State& state) {
    SQLite::Database& db = shop().database.database();
    for (auto _ : state) {
        db.exec("BEGIN");
        sales_summary::rebuild(db);
        db.exec("ROLLBACK");
    }
}
BENCHMARK(BM_SummaryRebuild)->Unit(benchmark::kMillisecond)->Iterations(1);

// One slice of that rebuild as the application runs it after opening a big file:
// the newest day, the longest pause of the window (undone after each run).
void BM_SummaryRebuildOneDay(benchmark::State& state) {
    SQLite::Database& db = shop().database.database();
    for (auto _ : state) {
        db.exec("BEGIN");
        db.exec("INSERT INTO local_meta (key, value) VALUES ('sales_summary_rebuild_below', NULL)");
        benchmark::DoNotOptimize(sales_summary::rebuildNextDay(shop().database));
        db.exec("ROLLBACK");
    }
}
BENCHMARK(BM_SummaryRebuildOneDay)->Unit(benchmark::kMillisecond);

// A 10-line cash sale with the local triggers, and without them (the reference),
// each undone after its run.
void BM_RecordSale(benchmark::State& state) {
    SQLite::Database& db = shop().database.database();
    SalesRepository repo(shop().database, shop().role);
    std::vector<SaleInputItem> items;
    for (int i = 0; i < 10; ++i) {
        const RowMap row = sql::queryOne(db, "SELECT id FROM produits ORDER BY id LIMIT 1 OFFSET ?",
                                         {RowMap(i * 37)});
        items.push_back({qstr(row["id"].get<std::string>()), 1, std::nullopt});
    }
    const int64_t mode = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        db.exec("BEGIN");
        // 0: bare writes (reference), 1: with the summary, 2: with the summary and the
        // history's search index, as the program writes.
        if (mode < 1)
            for (const char* t : {"local_summary_sale_insert", "local_summary_line_insert"})
                db.exec(std::string("DROP TRIGGER IF EXISTS ") + t);
        if (mode < 2) db.exec("DROP TRIGGER IF EXISTS local_search_sale_insert");
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            repo.sellCash(items, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
        state.PauseTiming();
        db.exec("ROLLBACK");
        state.ResumeTiming();
    }
    state.SetLabel(mode == 0   ? "bare writes (reference)"
                   : mode == 1 ? "with the summary"
                               : "with the summary and the search index");
}
BENCHMARK(BM_RecordSale)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The reference for the program's sale (BM_RecordSale/2): see BareCashSale.
void BM_RecordSaleBareStatements(benchmark::State& state) {
    SQLite::Database& db = shop().database.database();
    std::vector<std::string> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(sql::queryOne(db, "SELECT id FROM produits ORDER BY id LIMIT 1 OFFSET ?",
                                    {RowMap(i * 37)})["id"]
                          .get<std::string>());
    BareCashSale sale(db);
    for (auto _ : state) {
        state.PauseTiming();
        db.exec("BEGIN");
        state.ResumeTiming();
        sale.write(ids);
        state.PauseTiming();
        db.exec("ROLLBACK");
        state.ResumeTiming();
    }
    state.SetLabel("bare statements, every trigger (reference)");
}
BENCHMARK(BM_RecordSaleBareStatements)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return zivora::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
