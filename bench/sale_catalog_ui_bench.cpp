// The till's product grid at a large shop's size: filtering as the cashier types
// and drawing a full page of tiles, each beside its reference (the bare loop over
// the names, an empty view of the same size). Run with QT_QPA_PLATFORM=offscreen.
#include "modules/ventes/product_catalog_model.h"
#include "modules/ventes/sale_backend.h"
#include "modules/ventes/sale_screen.h"

#include "bench_main.h"

#include <QApplication>
#include <QListView>
#include <QPixmap>

#include <benchmark/benchmark.h>

using namespace zivora;

namespace {

constexpr int kProducts = 10000;

// Builds kProducts products in a fixed order, so every run filters the same data. A name joins two
// words, chosen by i % 12 and (i / 12) % 12, which gives 144 word pairs. For example, i = 13 gives
// "Huile Huile marque 13 113 g". Prices run from 25 to 524, and stock from 0 to 39, so every
// fortieth product has none.
std::vector<Product> catalogue() {
    static const char* words[] = {"Riz", "Huile", "Sucre",    "Farine", "Lait",      "Savon",
                                  "Sel", "Pâtes", "Haricots", "Café",   "Spaghetti", "Sardines"};
    std::vector<Product> out;
    out.reserve(kProducts);
    for (int i = 0; i < kProducts; ++i) {
        Product p;
        p.id = QStringLiteral("p%1").arg(i);
        // The two-string arg fills %1 and %2 together, and each later arg fills the lowest
        // placeholder still left, first %3 and then %4.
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

// One cashier's typing: a prefix that grows to "riz h", then a backspace to "ri", then a cleared
// field, so the last pass filters with no text at all.
const QStringList kTyped = {QStringLiteral("r"),
                            QStringLiteral("ri"),
                            QStringLiteral("riz"),
                            QStringLiteral("riz "),
                            QStringLiteral("riz h"),
                            QStringLiteral("ri"),
                            QString()};

// Each iteration replays all seven keystrokes on one model that was loaded once, so the time per
// item is the time per keystroke.
void BM_FilterAsTyping(benchmark::State& state) {
    ProductCatalogModel model;
    model.setProducts(catalogue());
    for (auto _ : state)
        for (const QString& text : kTyped) {
            model.setFilter(text);
            // Reading rowCount after each setFilter uses the filter's result, so the filtering
            // work can't be dropped.
            benchmark::DoNotOptimize(model.rowCount());
        }
    state.SetItemsProcessed(state.iterations() * kTyped.size());
}
BENCHMARK(BM_FilterAsTyping)->Unit(benchmark::kMillisecond);

// Reference: the same matching over a plain list of lower-cased names.
void BM_FilterReferenceLoop(benchmark::State& state) {
    // Names are lower-cased once, before timing, so the timed loop holds only the substring test.
    QStringList names;
    for (const Product& p : catalogue()) names << p.nom.toLower();
    for (auto _ : state)
        for (const QString& text : kTyped) {
            int n = 0;
            // The bool from contains adds as 0 or 1, so n counts the matching names.
            for (const QString& name : names) n += name.contains(text);
            benchmark::DoNotOptimize(n);
        }
    state.SetItemsProcessed(state.iterations() * kTyped.size());
}
BENCHMARK(BM_FilterReferenceLoop)->Unit(benchmark::kMillisecond);

// Feeds the sale screen the same generated catalogue and no clients. Both sell calls return an
// empty string, and each coroutine finishes at once with a fixed answer: only
// hasAnyPrinterConfigured says true.
class BenchBackend : public SaleBackend {
public:
    std::vector<Product> listProducts() override { return catalogue(); }
    std::vector<Client> listClients() override { return {}; }
    QString sellCash(const std::vector<SaleInputItem>&, const std::optional<double>&,
                     const std::optional<QString>&, const std::optional<QString>&,
                     const std::optional<std::vector<SalePaymentSplit>>&) override {
        return {};
    }
    QString sellCredit(const std::vector<SaleInputItem>&, const std::optional<QString>&) override {
        return {};
    }
    QCoro::Task<bool> syncIfOnline() override { co_return false; }
    QCoro::Task<bool> hasAnyPrinterConfigured() override { co_return true; }
    QCoro::Task<QString> describePreferredChannel() override { co_return QString(); }
    QCoro::Task<bool> hasNetworkPrinter() override { co_return false; }
    QCoro::Task<void> printSaleReceipt(EscPosReceiptData) override { co_return; }
    QCoro::Task<void> cancelOngoingPrint() override { co_return; }
    QCoro::Task<bool> cashDrawerEnabled() override { co_return false; }
    QCoro::Task<void> openCashDrawer() override { co_return; }
};

void BM_TileGridRedraw(benchmark::State& state) {
    // The backend is handed over as a shared pointer, and the last argument is a lambda that does
    // nothing.
    SaleScreen screen(std::make_shared<BenchBackend>(), true, [] {});
    screen.resize(1400, 800);
    screen.show();
    // Handles the events posted by show and by the screen's setup before timing, so the loop
    // measures repaints only.
    QApplication::processEvents();
    for (auto _ : state) {
        // grab renders the tile viewport into a new pixmap on every pass, which repaints each
        // visible tile.
        QPixmap frame = screen.tileView()->viewport()->grab();
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_TileGridRedraw)->Unit(benchmark::kMillisecond);

// Reference: an empty view of the same size.
void BM_EmptyViewRedraw(benchmark::State& state) {
    // The view has no model, so its grab measures only the cost of painting an empty viewport.
    QListView view;
    view.resize(760, 700);
    view.show();
    QApplication::processEvents();
    for (auto _ : state) {
        QPixmap frame = view.viewport()->grab();
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_EmptyViewRedraw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Offscreen is set only when no platform was chosen, so a platform named in the environment is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return zivora::bench::runBenchmarks<QApplication>(argc, argv);
}
