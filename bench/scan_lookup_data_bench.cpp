// A barcode scan at the till: the product found by its code among 10,000, through the
// repository (the sale screen's path), paired with the bare indexed SQLite look-up it
// rests on, in the same run and on the same file.
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/repositories/inventory_repository.h"

#include "bench_main.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace zivora;

constexpr int kProducts = 10'000;

QString codeOf(int i) {
    // Shop codes of 12 characters: no check digit to compute for the benchmark.
    return QStringLiteral("ZV%1").arg(i, 10, 10, QLatin1Char('0'));
}

struct Shop {
    Shop() : database(dir.filePath(QStringLiteral("zivora_stock.db"))), inventory(database) {
        SQLite::Database& db = database.database();
        SQLite::Transaction seeding(db);
        for (int i = 0; i < kProducts; ++i) {
            RowMap row = RowMap::object();
            row["id"] = QStringLiteral("p%1").arg(i).toStdString();
            row["nom"] = QStringLiteral("Produit %1").arg(i).toStdString();
            row["prix_achat"] = 20.0 + i % 50;
            row["prix_vente"] = 35.0 + i % 70;
            row["quantite_stock"] = 100;
            row["created_at"] = "2025-01-01T08:00:00.000";
            row["updated_at"] = "2025-01-01T08:00:00.000";
            row["is_synced"] = 1;
            // Most products of a shop have a code; some of its own have none.
            if (i % 10 != 0) row["code_barre"] = codeOf(i).toStdString();
            sql::insertRow(db, "produits", row);
        }
        seeding.commit();
    }

    QTemporaryDir dir;
    AppDatabase database;
    InventoryRepository inventory;
};

Shop& shop() {
    static Shop instance;
    return instance;
}

void BM_ScanLookup(benchmark::State& state) {
    Shop& s = shop();
    int i = 1;
    for (auto _ : state) {
        auto found = s.inventory.findProductByBarcode(codeOf(i));
        benchmark::DoNotOptimize(found);
        i = i % (kProducts - 1) + 1;
        if (i % 10 == 0) ++i;
    }
    state.counters["products"] = kProducts;
}
BENCHMARK(BM_ScanLookup);

// The reference: one prepared statement on the code's index, the id only.
void BM_BareIndexedLookup(benchmark::State& state) {
    Shop& s = shop();
    SQLite::Statement find(s.database.database(),
                           "SELECT id FROM produits WHERE code_barre = ? LIMIT 1");
    int i = 1;
    for (auto _ : state) {
        find.reset();
        find.bind(1, codeOf(i).toStdString());
        benchmark::DoNotOptimize(find.executeStep());
        i = i % (kProducts - 1) + 1;
        if (i % 10 == 0) ++i;
    }
    state.counters["products"] = kProducts;
}
BENCHMARK(BM_BareIndexedLookup);

}  // namespace

int main(int argc, char** argv) {
    return zivora::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
