// Speed of the two hot paths of a sale: pricing the cart (run on every redraw of
// the sale screen) and recording it on a large catalogue.
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/models/sale_pricing.h"
#include "data/preferences/preference_store.h"
#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"

#include "bench_main.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace zivora;

// Makes product i in a fixed order. Its stock of 1,000,000 keeps it in stock through every
// recorded sale.
Product makeProduct(int i) {
    Product p;
    p.id = QStringLiteral("p%1").arg(i);
    p.nom = QStringLiteral("Produit %1").arg(i);
    p.prixAchat = 20 + i % 50;
    p.prixVente = 35 + i % 70;
    p.quantiteStock = 1000000;
    p.createdAt = p.updatedAt = QStringLiteral("2025-01-01T08:00:00.000");
    // Every third product gets a price for three, every fourth a price for twelve, and every fifth
    // joins promotion group G0 to G3. For example, i = 15 has prixVente 50, prixPar3 135 and group
    // G3, whose price for three is 125.
    if (i % 3 == 0) p.prixPar3 = p.prixVente * 2.7;
    if (i % 4 == 0) p.prixPar12 = p.prixVente * 10;
    if (i % 5 == 0) {  // a few promotion groups mixed in
        p.promoGroup = QStringLiteral("G%1").arg(i % 4);
        p.promoPriceFor3 = p.prixVente * 2.5;
    }
    return p;
}

void BM_ComputeSalePricing(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<SaleLineInput> cart;
    for (int i = 0; i < n; ++i)
        cart.push_back({makeProduct(i % 150), 1 + i % 17,
                        i % 7 == 0 ? std::optional<double>(5.0) : std::nullopt});
    for (auto _ : state) benchmark::DoNotOptimize(computeSalePricing(cart).total);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ComputeSalePricing)->Arg(200);

// A cash sale of `range(0)` lines recorded on a catalogue of 10 000 products.
void BM_RecordSale(benchmark::State& state) {
    QTemporaryDir dir;
    AppDatabase database(dir.filePath(QStringLiteral("zivora_stock.db")));
    PreferenceStore preferences(dir.filePath(QStringLiteral("preferences.ini")));
    PreferenceRoleProvider roles(preferences);
    SQLite::Database& db = database.database();
    {
        // All 10,000 inserts go in a single transaction, so seeding commits once.
        SQLite::Transaction seeding(db);
        for (int i = 0; i < 10000; ++i) sql::insertRow(db, "produits", makeProduct(i).toMap());
        seeding.commit();
    }
    std::vector<SaleInputItem> items;
    for (int i = 0; i < state.range(0); ++i)
        items.push_back({QStringLiteral("p%1").arg((i * 37) % 10000), 1 + i % 5, std::nullopt});

    SalesRepository repo(database, roles);
    // Each iteration records one more sale in the same database, so the sales tables grow as the
    // run goes on.
    for (auto _ : state)
        benchmark::DoNotOptimize(repo.sellCash(items, std::nullopt, QStringLiteral("cash")));
    // Counts sales, not lines.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordSale)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return zivora::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
