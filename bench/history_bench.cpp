// The reads behind the sales history, the sales report and the analytics view
// on a busy shop: a million sales over three years, one line each, a sixth of
// them on credit. Says whether each read fits in a frame on the UI thread.
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/models/models.h"
#include "data/repositories/analytics_repository.h"
#include "data/repositories/dashboard_repository.h"
#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"

#include "bench_main.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

namespace {

using namespace zivora;

// A million sales over the 1,096 days from kFirstDay to kLastDay (2024 is a leap year) gives about
// 912 sales a day.
constexpr int kSales = 1000000;
constexpr int kProducts = 2000;
constexpr int kClients = 5000;
// Every period benchmark below measures a window that ends on kLastDay, so the latest rows are
// always inside the seeded span.
const QDate kFirstDay(2023, 1, 1);
const QDate kLastDay(2025, 12, 31);

// "p" + std::to_string(i) inlines into a copy that g++ 12 at -O3 reports as an
// overlap (-Wrestrict); appending keeps the same text without the false alarm.
std::string numbered(const char* prefix, long long n) {
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

// Seeds the whole shop in its constructor. shop() holds the only instance, so a run pays for
// seeding once.
class Shop {
public:
    // m_dir is declared before m_database, so the temporary folder exists before the database path
    // is taken from it. On destruction the database closes before the folder is removed.
    Shop() : m_database(m_dir.filePath(QStringLiteral("zivora_stock.db"))) {
        SQLite::Database& db = m_database.database();
        // All seeding runs in one transaction. Without it, every insert would commit on its own
        // and the million rows would take far longer.
        SQLite::Transaction seeding(db);
        // Each table gets one prepared statement that is reused for every row: bind the values,
        // exec, then reset.
        SQLite::Statement product(db,
                                  "INSERT INTO produits (id, nom, prix_achat, prix_vente, "
                                  "quantite_stock, created_at, updated_at, is_synced) "
                                  "VALUES (?, ?, ?, ?, 100, '2023-01-01T08:00:00.000', "
                                  "'2023-01-01T08:00:00.000', 1)");
        for (int i = 0; i < kProducts; ++i) {
            product.bind(1, numbered("p", i));
            product.bind(2, numbered("Produit ", i));
            product.bind(3, 20.0 + i % 50);
            product.bind(4, 35.0 + i % 70);
            product.exec();
            // reset is required before the same statement can be bound and executed again.
            product.reset();
        }
        SQLite::Statement client(db,
                                 "INSERT INTO clients (id, nom, telephone) VALUES (?, ?, '509')");
        for (int i = 0; i < kClients; ++i) {
            client.bind(1, numbered("c", i));
            client.bind(2, numbered("Client ", i));
            client.exec();
            client.reset();
        }
        SQLite::Statement sale(db,
                               "INSERT INTO ventes (id, type, total, montant_paye, "
                               "solde_restant, date, is_synced, payment_method) "
                               "VALUES (?, ?, ?, ?, ?, ?, 1, ?)");
        SQLite::Statement line(db,
                               "INSERT INTO vente_details (id, vente_id, produit_id, quantite, "
                               "prix_unitaire) VALUES (?, ?, ?, ?, ?)");
        SQLite::Statement debt(db,
                               "INSERT INTO dettes_clients (id, client_id, vente_id, description, "
                               "montant_total, montant_paye, solde_restant, date, is_synced) "
                               "VALUES (?, ?, ?, 'Vente', ?, ?, ?, ?, 1)");
        // Inclusive count of days, 1096 here.
        const qint64 days = kFirstDay.daysTo(kLastDay) + 1;
        for (int i = 0; i < kSales; ++i) {
            // Spread evenly over the days, in time order within a day.
            const qint64 dayIndex = static_cast<qint64>(i) * days / kSales;
            // The position within the day drives the time below. Because a day holds fewer than
            // 1,440 sales, each even inDay gets second 00 and the next odd one gets second 30, so
            // times never repeat within a day. For example, inDay 250 gives hour 8 + 2 = 10,
            // minute 125 % 60 = 5, second 0, so 10:05:00.
            const int inDay = i - static_cast<int>(dayIndex * kSales / days);
            const std::string date =
                kFirstDay.addDays(dayIndex).toString(Qt::ISODate).toStdString() +
                QStringLiteral("T%1:%2:%3.000")
                    .arg(8 + inDay / 120 % 12, 2, 10, QLatin1Char('0'))
                    .arg(inDay / 2 % 60, 2, 10, QLatin1Char('0'))
                    .arg(inDay % 2 * 30, 2, 10, QLatin1Char('0'))
                    .toStdString();
            // Every sixth sale is on credit, starting with sale 0, which makes 166,667 credit
            // sales.
            const bool credit = i % 6 == 0;
            const std::string id = numbered("v", i);
            // Quantity cycles from 1 to 4 and unit price from 35 to 104. For i = 6 that gives
            // quantity 3, unit price 41, total 123. As a credit sale it owes 61.5 and has paid
            // 61.5.
            const int quantity = 1 + i % 4;
            const double unit = 35 + i % 70;
            const double total = quantity * unit;
            const double owed = credit ? total / 2 : 0;
            sale.bind(1, id);
            sale.bind(2, credit ? "CREDIT" : "COMPTANT");
            sale.bind(3, total);
            sale.bind(4, total - owed);
            sale.bind(5, owed);
            sale.bind(6, date);
            // A bare bind(7) binds NULL, so credit sales carry no payment method and cash sales
            // carry "cash".
            if (credit)
                sale.bind(7);
            else
                sale.bind(7, "cash");
            sale.exec();
            sale.reset();
            line.bind(1, numbered("l", i));
            line.bind(2, id);
            // 7 shares no factor with 2,000, so i × 7 mod 2,000 cycles through every product
            // equally.
            line.bind(3, numbered("p", i * 7 % kProducts));
            line.bind(4, quantity);
            line.bind(5, unit);
            line.exec();
            line.reset();
            if (credit) {
                debt.bind(1, numbered("d", i));
                // A credit sale's client is i mod 5,000. For example, client c4242 is tied to
                // credit sales whose index is 4,242 mod 15,000, about 67 of them spread across the
                // three years.
                debt.bind(2, numbered("c", i % kClients));
                debt.bind(3, id);
                debt.bind(4, total);
                debt.bind(5, total - owed);
                debt.bind(6, owed);
                debt.bind(7, date);
                debt.exec();
                debt.reset();
            }
        }
        // If this commit is not reached, the Transaction destructor rolls everything back.
        seeding.commit();
    }
    AppDatabase& database() { return m_database; }

private:
    QTemporaryDir m_dir;
    AppDatabase m_database;
};

// Refunds are not measured; reads never ask the role.
class NoRole : public RoleProvider {
public:
    // Always answers with no role.
    std::optional<QString> getRole() override { return std::nullopt; }
};
NoRole g_noRole;

// The function-local static is built on the first call. That is when the million-row seeding
// happens, and only if a benchmark actually runs.
Shop& shop() {
    static Shop instance;
    return instance;
}

// The history's first page, asked with one row more than shown.
void BM_HistoryFirstPage(benchmark::State& state) {
    // Builds the shop before the timed loop, so seeding never counts toward the first iteration.
    shop();
    SalesRepository repo(shop().database(), g_noRole);
    for (auto _ : state)
        benchmark::DoNotOptimize(repo.listSalesWithClientNamesPaginated(51, 0).size());
}
BENCHMARK(BM_HistoryFirstPage)->Unit(benchmark::kMillisecond);

void BM_HistoryCreditPage(benchmark::State& state) {
    shop();
    SalesRepository repo(shop().database(), g_noRole);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            repo.listSalesWithClientNamesPaginated(51, 0, {}, QStringLiteral("CREDIT")).size());
}
BENCHMARK(BM_HistoryCreditPage)->Unit(benchmark::kMillisecond);

// A search by client name: matches are spread through the history.
void BM_HistorySearchClient(benchmark::State& state) {
    shop();
    SalesRepository repo(shop().database(), g_noRole);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            repo.listSalesWithClientNamesPaginated(51, 0, QStringLiteral("client 4242")).size());
}
BENCHMARK(BM_HistorySearchClient)->Unit(benchmark::kMillisecond);

// A search by day: all its matches are in one stretch of the history.
void BM_HistorySearchDay(benchmark::State& state) {
    shop();
    SalesRepository repo(shop().database(), g_noRole);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            repo.listSalesWithClientNamesPaginated(51, 0, QStringLiteral("2025-06-14")).size());
}
BENCHMARK(BM_HistorySearchDay)->Unit(benchmark::kMillisecond);

// The report's rows: a day, 30 days, then the old way (every sale).
void BM_ReportSalesForPeriod(benchmark::State& state) {
    shop();
    SalesRepository repo(shop().database(), g_noRole);
    // Arg 1 gives from equal to kLastDay, a single day. Arg 30 gives 2 December, which with the
    // end date makes 30 days inclusive.
    const QDate from = kLastDay.addDays(1 - static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(repo.listSalesForPeriod(from, kLastDay).size());
}
BENCHMARK(BM_ReportSalesForPeriod)->Arg(1)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_ReportEverySaleBefore(benchmark::State& state) {
    shop();
    SalesRepository repo(shop().database(), g_noRole);
    for (auto _ : state) benchmark::DoNotOptimize(repo.listSales().size());
}
// Fixed at two iterations because each one reads the whole table.
BENCHMARK(BM_ReportEverySaleBefore)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ReportProfits30Days(benchmark::State& state) {
    shop();
    SalesRepository repo(shop().database(), g_noRole);
    // From 2 December to 31 December, 30 days inclusive.
    const QDate from = kLastDay.addDays(-29);
    // The ids are collected before the loop, so only the two profit reads are timed.
    std::vector<QString> ids;
    for (const Sale& s : repo.listSalesForPeriod(from, kLastDay)) ids.push_back(s.id);
    for (auto _ : state) {
        benchmark::DoNotOptimize(repo.getProfitForPeriod(from, kLastDay));
        benchmark::DoNotOptimize(repo.getProfitsBySaleIds(ids).size());
    }
}
BENCHMARK(BM_ReportProfits30Days)->Unit(benchmark::kMillisecond);

void BM_ReportFigures(benchmark::State& state) {
    shop();
    DashboardRepository repo(shop().database());
    // No clock is fixed here, so figures tied to the current day follow the machine's real date.
    for (auto _ : state) benchmark::DoNotOptimize(repo.loadStats().todaySales);
}
BENCHMARK(BM_ReportFigures)->Unit(benchmark::kMillisecond);

// One whole load of the analytics view.
void BM_AnalyticsLoad(benchmark::State& state) {
    shop();
    AnalyticsRepository repo(shop().database());
    AnalyticsFilter f;
    // Both bounds are at the start of their day. Arg 30 gives a start of 2 December.
    f.endDate = kLastDay.startOfDay();
    f.startDate = kLastDay.addDays(1 - static_cast<int>(state.range(0))).startOfDay();
    for (auto _ : state) {
        benchmark::DoNotOptimize(repo.listClients().size());
        benchmark::DoNotOptimize(repo.loadSummary(f).totalSales);
        benchmark::DoNotOptimize(repo.loadDailySales(f).size());
        benchmark::DoNotOptimize(repo.loadTopProducts(f).size());
        benchmark::DoNotOptimize(repo.loadTopClients(f).size());
    }
}
BENCHMARK(BM_AnalyticsLoad)->Arg(30)->Arg(90)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return zivora::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
