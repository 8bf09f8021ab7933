// The import of 10,000 products from a workbook, end to end as the screen runs it:
// the file read and every row checked on a worker, then written in one transaction
// on another, while a 1 ms timer on the interface thread records its longest pause.
// Paired in the same run with the least such a write can cost: the same 10,000
// rows as bare prepared inserts in one transaction, no file, no check, no movements.
#include "core/app_paths.h"
#include "data/database/app_database.h"
#include "modules/import/worker_import_backend.h"

#include "bench_main.h"
#include "event_loop_gap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>
#include <QCoroTask>

#include <algorithm>

namespace {

using namespace zivora;
using zivora::bench::EventLoopGapMeter;

constexpr int kRows = 10000;

struct Files {
    QTemporaryDir dir;
    QString workbook = dir.filePath(QStringLiteral("catalogue.xlsx"));
    int databases = 0;

    Files() {
        AppPaths::setDocumentsDirOverride(dir.filePath(QStringLiteral("documents")));
        AppPaths::setAppSupportDirOverride(dir.filePath(QStringLiteral("app")));
        // As a shop fills the template: text names, number prices and stock.
        lxw_workbook* book = workbook_new(QFile::encodeName(workbook).constData());
        lxw_worksheet* sheet = workbook_add_worksheet(book, "Produits");
        const char* headers[] = {"Nom", "Prix achat", "Prix vente", "Quantité", "Unité"};
        for (int c = 0; c < 5; ++c)
            worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), headers[c], nullptr);
        for (int r = 1; r <= kRows; ++r) {
            const auto row = static_cast<lxw_row_t>(r);
            worksheet_write_string(sheet, row, 0,
                                   QStringLiteral("Produit importé %1").arg(r).toUtf8().constData(),
                                   nullptr);
            worksheet_write_number(sheet, row, 1, 100 + r % 97, nullptr);
            worksheet_write_number(sheet, row, 2, 150.5 + r % 89, nullptr);
            worksheet_write_number(sheet, row, 3, r % 40, nullptr);
            worksheet_write_string(sheet, row, 4, r % 3 ? "unité" : "caisse", nullptr);
        }
        workbook_close(book);
    }
    // A new, empty shop file, created outside the timings.
    QString freshDatabase() {
        const QString path = dir.filePath(QStringLiteral("shop%1.db").arg(++databases));
        AppDatabase(path).database();
        return path;
    }
};

Files& files() {
    static Files instance;
    return instance;
}

void BM_ImportTenThousandProducts(benchmark::State& state) {
    double longestPauseMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AppDatabase database(files().freshDatabase());
        database.database();
        WorkerImportBackend backend(database, ShopSession{});
        EventLoopGapMeter window;
        state.ResumeTiming();
        window.start();
        const ImportPreview preview =
            QCoro::waitFor(backend.preview(ImportKind::products, files().workbook, QString()));
        const ImportPlan plan = QCoro::waitFor(backend.check(ImportKind::products, files().workbook,
                                                             preview.sheet, preview.columns, {}));
        const ImportOutcome outcome = QCoro::waitFor(backend.apply(plan, {}));
        window.stop();
        if (outcome.created != kRows) state.SkipWithError("not every product was imported");
        longestPauseMs = std::max(longestPauseMs, window.longestMs());
    }
    state.counters["rows"] = kRows;
    state.counters["longest_pause_ms"] = longestPauseMs;
}
BENCHMARK(BM_ImportTenThousandProducts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The reference for the pause: the same timer for as long, nothing else running, on
// this machine as loaded as it is now.
void BM_EventLoopAlone(benchmark::State& state) {
    double longestPauseMs = 0;
    for (auto _ : state)
        longestPauseMs = std::max(
            longestPauseMs, EventLoopGapMeter::idleLongestMs(static_cast<int>(state.range(0))));
    state.counters["longest_pause_ms"] = longestPauseMs;
}
BENCHMARK(BM_EventLoopAlone)
    ->Arg(1600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The reference: the rows alone, straight into the table.
void BM_BareInsertsTenThousandProducts(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        AppDatabase database(files().freshDatabase());
        SQLite::Database& db = database.database();
        state.ResumeTiming();
        SQLite::Transaction tx(db);
        SQLite::Statement insert(db,
                                 "INSERT INTO produits (id, nom, prix_achat, prix_vente, "
                                 "quantite_stock, unite, created_at, updated_at, is_synced) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)");
        for (int r = 1; r <= kRows; ++r) {
            insert.bind(1, QStringLiteral("00000000-0000-4000-8000-%1")
                               .arg(r, 12, 10, QLatin1Char('0'))
                               .toStdString());
            insert.bind(2, QStringLiteral("Produit importé %1").arg(r).toStdString());
            insert.bind(3, 100.0 + r % 97);
            insert.bind(4, 150.5 + r % 89);
            insert.bind(5, r % 40);
            insert.bind(6, r % 3 ? "unité" : "caisse");
            insert.bind(7, "2025-03-07T14:05:09.000");
            insert.bind(8, "2025-03-07T14:05:09.000");
            insert.exec();
            insert.reset();
        }
        tx.commit();
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_BareInsertsTenThousandProducts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return zivora::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
