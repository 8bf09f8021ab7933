// The product list and the purchase dialog's search at 10,000 products, and the
// client register at 5,000 clients: filtering as the user types, and loading the
// lists into their models. Run with QT_QPA_PLATFORM=offscreen.
#include "modules/clients/card_list.h"
#include "modules/stock/product_table_model.h"

#include "bench_main.h"

#include <QApplication>

#include <benchmark/benchmark.h>

using namespace zivora;

namespace {

// Builds the same names, prices and stock as the till's catalogue generator, but for n products,
// reserved up front.
std::vector<Product> catalogue(int n) {
    static const char* words[] = {"Riz", "Huile", "Sucre",    "Farine", "Lait",      "Savon",
                                  "Sel", "Pâtes", "Haricots", "Café",   "Spaghetti", "Sardines"};
    std::vector<Product> out;
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        Product p;
        p.id = QStringLiteral("p%1").arg(i);
        p.nom = QStringLiteral("%1 %2 marque %3 %4 g")
                    .arg(QString::fromUtf8(words[i % 12]), QString::fromUtf8(words[(i / 12) % 12]))
                    .arg(i % 97)
                    .arg(100 + i % 900);
        p.prixVente = 25 + i % 500;
        p.quantiteStock = i % 40;
        out.push_back(p);
    }
    return out;
}

// One keystroke: the proxy filters the 10,000 rows and the chips are recounted.
void BM_ProductSearchKeystroke(benchmark::State& state) {
    ProductTableModel model;
    model.setProducts(catalogue(10000));
    ProductFilterProxy proxy;
    proxy.setSourceModel(&model);
    const QStringList typed = {QStringLiteral("h"), QStringLiteral("hu"), QStringLiteral("hui"),
                               QStringLiteral("huile s"), QString()};
    int i = 0;
    for (auto _ : state) {
        // The search cycles through five texts, i % 5, and the last one is empty, which clears the
        // search before the next "h".
        proxy.setSearch(typed[i++ % typed.size()]);
        // listedStock is read after each search, so the filtered result is used.
        benchmark::DoNotOptimize(proxy.listedStock());
    }
}
BENCHMARK(BM_ProductSearchKeystroke)->Unit(benchmark::kMillisecond);

// Reference: the bare loop over the lower-cased names, without the proxy.
void BM_ProductSearchBareLoop(benchmark::State& state) {
    const auto products = catalogue(10000);
    std::vector<QString> lower;
    for (const Product& p : products) lower.push_back(p.nom.toLower());
    // "hui" matches every name whose first word is Huile (i % 12 == 1) or whose second word is
    // Huile ((i / 12) % 12 == 1).
    const QString needle = QStringLiteral("hui");
    for (auto _ : state) {
        int n = 0;
        for (const QString& name : lower) n += name.contains(needle);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ProductSearchBareLoop)->Unit(benchmark::kMillisecond);

void BM_ProductModelLoad(benchmark::State& state) {
    const auto products = catalogue(10000);
    ProductTableModel model;
    // The same model is reloaded with all 10,000 products on each pass, each load replacing the
    // one before.
    for (auto _ : state) model.setProducts(products);
}
BENCHMARK(BM_ProductModelLoad)->Unit(benchmark::kMillisecond);

void BM_ClientRegisterLoad(benchmark::State& state) {
    std::vector<CardItem> items;
    // 5,000 cards, each with an id, the kind "person", a name and one phone number, and the last
    // three fields empty.
    for (int i = 0; i < 5000; ++i)
        items.push_back({QStringLiteral("c%1").arg(i),
                         QStringLiteral("person"),
                         QStringLiteral("Client numéro %1").arg(i),
                         {QStringLiteral("3700 %1").arg(i)},
                         {},
                         {},
                         {}});
    // The model is given two column titles, name and telephone.
    CardListModel model({QStringLiteral("NOM"), QStringLiteral("TÉLÉPHONE")});
    for (auto _ : state) model.setItems(items);
}
BENCHMARK(BM_ClientRegisterLoad)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Unlike the till's grid bench, main sets no platform here, so QT_QPA_PLATFORM must come from
    // the environment.
    return zivora::bench::runBenchmarks<QApplication>(argc, argv);
}
