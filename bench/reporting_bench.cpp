// Speed of the reporting reads on a shop with a long history: 50 000 sales over
// two years, three lines each, a third of them on credit.
#include "core/app_paths.h"
#include "core/clock.h"
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/models/models.h"
#include "data/repositories/analytics_repository.h"
#include "data/repositories/dashboard_repository.h"
#include "services/export_service.h"

#include "bench_main.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace zivora;

// Spread over 2024-01-01 to 2025-12-31, which is 731 days, that comes to 68 or 69 sales a day.
constexpr int kSales = 50000;
constexpr int kProducts = 500;
constexpr int kClients = 300;
const QDate kFirstDay(2024, 1, 1);
const QDate kLastDay(2025, 12, 31);

// Built once and shared by every benchmark of the run.
class Shop {
public:
    Shop() : m_database(m_dir.filePath(QStringLiteral("zivora_stock.db"))) {
        SQLite::Database& db = m_database.database();
        SQLite::Transaction seeding(db);
        for (int i = 0; i < kProducts; ++i) {
            Product p;
            p.id = QStringLiteral("p%1").arg(i);
            p.nom = QStringLiteral("Produit %1").arg(i);
            p.prixAchat = 20 + i % 50;
            p.prixVente = 35 + i % 70;
            p.quantiteStock = 100 + i;
            p.createdAt = p.updatedAt = QStringLiteral("2024-01-01T08:00:00.000");
            sql::insertRow(db, "produits", p.toMap());
        }
        for (int i = 0; i < kClients; ++i)
            sql::insertRow(db, "clients",
                           Client{QStringLiteral("c%1").arg(i), QStringLiteral("Client %1").arg(i),
                                  QStringLiteral("3700%1").arg(i)}
                               .toMap());
        const qint64 days = kFirstDay.daysTo(kLastDay) + 1;
        for (int i = 0; i < kSales; ++i) {
            // Days are dealt round-robin, so day k gets sales k, k + 731, and so on. Since 50,000
            // = 68 × 731 + 292, the first 292 days get 69 sales each.
            const QDate day = kFirstDay.addDays(i % days);
            // Every third sale is on credit, starting with sale 0, which makes 16,667 credit
            // sales.
            const bool credit = i % 3 == 0;
            Sale s;
            s.id = QStringLiteral("v%1").arg(i);
            s.type = QLatin1String(credit ? codes::saleCredit : codes::saleCash);
            // Hour 8 + i % 10 and minute i % 60. For example, i = 123 gives 11:03:00.
            s.date = day.toString(QStringLiteral("yyyy-MM-dd")) +
                     QStringLiteral("T%1:%2:00.000")
                         .arg(8 + i % 10, 2, 10, QLatin1Char('0'))
                         .arg(i % 60, 2, 10, QLatin1Char('0'));
            double total = 0;
            // Sale 0 gets products p0, p131 and p262. The sale total is summed from its three
            // lines, so it always equals their sum.
            for (int l = 0; l < 3; ++l) {
                SaleDetail d;
                d.id = QStringLiteral("l%1-%2").arg(i).arg(l);
                d.venteId = s.id;
                d.produitId = QStringLiteral("p%1").arg((i * 7 + l * 131) % kProducts);
                d.quantite = 1 + (i + l) % 4;
                d.prixUnitaire = 35 + (i + l) % 70;
                total += d.quantite * d.prixUnitaire;
                sql::insertRow(db, "vente_details", d.toMap());
            }
            s.total = total;
            // A credit sale owes half its total. A cash sale owes nothing and is fully paid.
            s.soldeRestant = credit ? total / 2 : 0;
            s.montantPaye = total - s.soldeRestant;
            sql::insertRow(db, "ventes", s.toMap());
            if (credit) {
                ClientDebt debt;
                debt.id = QStringLiteral("d%1").arg(i);
                debt.clientId = QStringLiteral("c%1").arg(i % kClients);
                debt.venteId = s.id;
                debt.description = QStringLiteral("Vente du ") + s.date;
                debt.montantTotal = total;
                debt.montantPaye = s.montantPaye;
                debt.soldeRestant = s.soldeRestant;
                debt.date = s.date;
                sql::insertRow(db, "dettes_clients", debt.toMap());
            }
        }
        seeding.commit();
    }
    AppDatabase& database() { return m_database; }

private:
    // Declared before the database, for the same reason as in the history shop: the path is taken
    // from this folder, and the database closes before the folder goes.
    QTemporaryDir m_dir;
    AppDatabase m_database;
};

Shop& shop() {
    static Shop instance;
    return instance;
}

// Both bounds are at the start of their day. lastDays(30) starts on 2 December.
AnalyticsFilter lastDays(int days) {
    AnalyticsFilter f;
    f.endDate = kLastDay.startOfDay();
    f.startDate = kLastDay.addDays(1 - days).startOfDay();
    return f;
}

void BM_LoadSummary(benchmark::State& state) {
    AnalyticsRepository repo(shop().database());
    const AnalyticsFilter f = lastDays(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(repo.loadSummary(f).totalSales);
}
BENCHMARK(BM_LoadSummary)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);

void BM_LoadSummaryFiltered(benchmark::State& state) {
    AnalyticsRepository repo(shop().database());
    // All four filters apply together over one year.
    AnalyticsFilter f = lastDays(365);
    f.saleType = QStringLiteral("CREDIT");
    f.clientId = QStringLiteral("c7");
    f.productQuery = QStringLiteral("produit 1");
    for (auto _ : state) benchmark::DoNotOptimize(repo.loadSummary(f).totalSales);
}
BENCHMARK(BM_LoadSummaryFiltered)->Unit(benchmark::kMillisecond);

void BM_LoadDailySales(benchmark::State& state) {
    AnalyticsRepository repo(shop().database());
    const AnalyticsFilter f = lastDays(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(repo.loadDailySales(f).size());
}
BENCHMARK(BM_LoadDailySales)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);

void BM_LoadTopProductsAndClients(benchmark::State& state) {
    AnalyticsRepository repo(shop().database());
    const AnalyticsFilter f = lastDays(30);
    for (auto _ : state) {
        benchmark::DoNotOptimize(repo.loadTopProducts(f).size());
        benchmark::DoNotOptimize(repo.loadTopClients(f).size());
    }
}
BENCHMARK(BM_LoadTopProductsAndClients)->Unit(benchmark::kMillisecond);

void BM_DashboardLoadStats(benchmark::State& state) {
    // Pins "now" to noon on the last seeded day, so today's and this month's figures read seeded
    // rows.
    FixedClock clock(QDateTime(kLastDay, QTime(12, 0)));
    Clock::setInstance(&clock);
    DashboardRepository repo(shop().database());
    for (auto _ : state) benchmark::DoNotOptimize(repo.loadStats().monthSales);
    // Clears the fixed clock, so no other benchmark of the run sees it.
    Clock::setInstance(nullptr);
}
BENCHMARK(BM_DashboardLoadStats)->Unit(benchmark::kMillisecond);

// Whole-database exports; the files land in a temporary documents folder.
template <QCoro::Task<QString> (ExportService::*Export)()>
void BM_Export(benchmark::State& state) {
    QTemporaryDir documents;
    // Exports write into this temporary folder, which is deleted when the benchmark returns. The
    // override is reset to empty at the end.
    AppPaths::setDocumentsDirOverride(documents.path());
    ExportService service(shop().database());
    qint64 bytes = 0;
    for (auto _ : state) {
        const QString path = QCoro::waitFor((service.*Export)());
        // The size is read before the file is removed, so the counter reports the last export's
        // size and each iteration starts with no earlier file present.
        bytes = QFile(path).size();
        QFile::remove(path);
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
    AppPaths::setDocumentsDirOverride(QString());
}
BENCHMARK(BM_Export<&ExportService::exportAsSql>)
    ->Name("BM_ExportAsSql")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Export<&ExportService::exportAsExcel>)
    ->Name("BM_ExportAsExcel")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return zivora::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
