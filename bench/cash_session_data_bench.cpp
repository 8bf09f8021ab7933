// Closing a till's session on a long history (see busy_shop.h): the session's 2,000
// sales are read through their own index, whatever the number of sales before them.
// Paired with the same reads forced to scan the history, its reference.
// ZIVORA_BENCH_SALES=1000000 for the million-sale file; ZIVORA_BENCH_DIR keeps it.
// The run writes the till's tables into that file.
#include "busy_shop.h"

#include "core/clock.h"
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/database/unit_of_work.h"
#include "data/repositories/cash_session_repository.h"
#include "data/repositories/role_provider.h"

#include "bench_main.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace zivora;
using namespace zivora::bench;

constexpr int kSessionSales = 2000;

class Manager final : public RoleProvider {
public:
    std::optional<QString> getRole() override { return QStringLiteral("admin"); }
};

struct Shop {
    BusyShopShape shape = busyShopShapeFromEnvironment();
    AppDatabase database{busyShopFile(shape)};
    Manager role;
    FixedClock clock{QDateTime(shape.lastDay, QTime(20, 0))};
    CashSessionRepository till{database, role, [] {
                                   return CashTillIdentity{QStringLiteral("bench-till"),
                                                           QStringLiteral("Caisse 1"),
                                                           QStringLiteral("Marie")};
                               }};
    QString sessionId;

    Shop() {
        Clock::setInstance(&clock);
        QElapsedTimer timer;
        timer.start();
        database.database();
        const qint64 opened = timer.restart();
        // What a manager waits for once, turning sessions on over this history.
        till.setSessionsEnabled(true);
        const qint64 enabled = timer.restart();
        if (const auto open = till.currentSession()) {
            sessionId = open->id;
        } else {
            sessionId = till.openSession(1000).id;
            // The last 2,000 sales of the history were made in this session, with a
            // few cash movements.
            UnitOfWork work(database);
            sql::execute(work.db(),
                         "UPDATE ventes SET session_id = ? WHERE id IN (SELECT id FROM ventes "
                         "ORDER BY date DESC LIMIT ?)",
                         {str(sessionId), RowMap(kSessionSales)});
            work.commit();
            for (int i = 0; i < 20; ++i)
                till.addCashMovement(
                    QString::fromLatin1(i % 2 ? cashcodes::cashIn : cashcodes::cashOut), 100 + i,
                    QStringLiteral("Mouvement %1").arg(i));
        }
        std::fprintf(stderr, "opening: %lld ms; turning sessions on: %lld ms; session sales: %d\n",
                     static_cast<long long>(opened), static_cast<long long>(enabled),
                     database.database()
                         .execAndGet("SELECT COUNT(*) FROM ventes WHERE session_id = '" +
                                     str(sessionId) + "'")
                         .getInt());
    }
};

Shop& shop() {
    static Shop instance;
    return instance;
}

// The whole closing: figures, movements, best sellers, and the closed row written;
// rolled back after each run so the session stays open for the next.
void BM_CloseSession(benchmark::State& state) {
    Shop& s = shop();
    for (auto _ : state) {
        UnitOfWork kept(s.database);  // never committed: the closing is undone
        benchmark::DoNotOptimize(s.till.closeSession(1234).figures.expectedCash);
    }
}
BENCHMARK(BM_CloseSession)->Unit(benchmark::kMillisecond);

// The reference: the session's sales and their payment lines read without the
// session's index, as a history scan would.
void BM_SessionSalesWithoutItsIndex(benchmark::State& state) {
    Shop& s = shop();
    SQLite::Database& db = s.database.database();
    for (auto _ : state) {
        double total = 0;
        SQLite::Statement sales(db,
                                "SELECT id, type, total, payment_method FROM ventes NOT INDEXED "
                                "WHERE session_id = ?");
        sales.bind(1, str(s.sessionId));
        while (sales.executeStep()) total += sales.getColumn(2).getDouble();
        SQLite::Statement lines(db,
                                "SELECT p.montant FROM ventes v NOT INDEXED JOIN vente_paiements p "
                                "ON p.vente_id = v.id WHERE v.session_id = ?");
        lines.bind(1, str(s.sessionId));
        while (lines.executeStep()) total += lines.getColumn(0).getDouble();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_SessionSalesWithoutItsIndex)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return zivora::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
