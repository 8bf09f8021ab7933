// Committed cash sales on a copy of the busy shop (see busy_shop.h): the program's sale
// (SalesRepository) and its bare reference (BareCashSale) taken in turns, each committed
// with the program's own pragmas (WAL, synchronous FULL, its automatic checkpoints), so
// the commit's disk flush and the checkpoints that land on a sale count.
//  - BM_CommittedSales: median, p99, p99.9 and slowest sale, wall and CPU, for both, and
//    the checkpoints that landed in a sale; the program's upkeep after the writes
//    (WriteUpkeep: the search index's merges, the checkpoints) runs on its worker
//    meanwhile, woken by both sides' commits.
//  - BM_SalePageWrites: how many pages one sale writes, and to which table or index
//    (read from the WAL's frames; a checkpoint between sales, outside the count).
// ZIVORA_BENCH_COMMIT_SALES pairs of sales (1000 by default), ZIVORA_BENCH_COMMIT_GAP_MS
// of idle time after each pair (100 by default); the copy is made afresh
// at every run beside the generated file (ZIVORA_BENCH_DIR).
#include "busy_shop.h"

#include "core/clock.h"
#include "data/database/app_database.h"
#include "data/database/change_notices.h"
#include "data/database/sql.h"
#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"
#include "services/write_upkeep.h"

#include "bench_main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>

namespace {

using namespace zivora;
using namespace zivora::bench;

int pairsFromEnvironment() {
    const int n = qEnvironmentVariableIntValue("ZIVORA_BENCH_COMMIT_SALES");
    return n > 0 ? n : 1000;
}

// The idle time after each pair, untimed: a till's sales come seconds apart, and the
// upkeep after the writes works in between. ZIVORA_BENCH_COMMIT_GAP_MS, 100 by default;
// 0 sells back to back.
int gapFromEnvironment() {
    bool set = false;
    const int ms = qEnvironmentVariableIntValue("ZIVORA_BENCH_COMMIT_GAP_MS", &set);
    return set && ms >= 0 ? ms : 100;
}

// How long this thread has waited, runnable, for a core (Linux; 0 elsewhere).
double threadRunQueueMs() {
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields[1].toDouble() / 1e6 : 0;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A fresh copy of the generated shop, prepared by the program first so that the copy
// opens without any preparation of its own.
QString freshCopy(const BusyShopShape& shape) {
    const QString source = busyShopFile(shape);
    {
        AppDatabase prepared(source);
        prepared.database();
    }
    const QString copy = source.chopped(3) + QStringLiteral(".commits.db");
    for (const char* suffix : {"", "-wal", "-shm", "-closed"})
        QFile::remove(copy + QLatin1String(suffix));
    if (!QFile::copy(source, copy)) throw std::runtime_error("cannot copy the busy shop");
    return copy;
}

// Removes the copy once its connection has closed (declared before it).
struct RemovedAtExit {
    QString path;
    ~RemovedAtExit() {
        for (const char* suffix : {"", "-wal", "-shm", "-closed"})
            QFile::remove(path + QLatin1String(suffix));
    }
};

struct Shop {
    BusyShopShape shape = busyShopShapeFromEnvironment();
    QString path = freshCopy(shape);
    RemovedAtExit removed{path};
    AppDatabase database{path};
    // As the program runs: every commit announced, the upkeep after the writes (the
    // search index's merges, the checkpoints) on its worker.
    ChangeNotices notices;
    WriteUpkeep upkeep{database, notices};
    AnyRole role;
    SalesRepository repo{database, role};
    std::vector<std::string> productIds;
    int next = 0;
    std::mt19937 coin{20261215};

    // Which of a pair goes first, at random: the first of two writes into a packed index
    // page splits it and the second finds room, and the search index merges its segments
    // every few commits; a fixed order would hand those costs to one side.
    bool programFirst() { return (coin() & 1) != 0; }

    Shop() {
        database.setChangeNotices(&notices);
        SQLite::Database& db = database.database();
        // An experiment only (ZIVORA_BENCH_COMMIT_SYNC=NORMAL): the commits without their
        // flush of the log, to see how much of the slow sales' time the disk's flush is.
        if (qEnvironmentVariable("ZIVORA_BENCH_COMMIT_SYNC") == QLatin1String("NORMAL"))
            db.exec("PRAGMA synchronous = NORMAL");
        // Enough stock for every run, so no sale is refused.
        db.exec("UPDATE produits SET quantite_stock = 1000000000");
        SQLite::Statement ids(db, "SELECT id FROM produits ORDER BY id");
        while (ids.executeStep()) productIds.push_back(ids.getColumn(0).getString());
    }
    // Ten different products for each pair of sales, spread over the catalogue.
    std::vector<std::string> nextBasket() {
        std::vector<std::string> basket;
        for (int i = 0; i < 10; ++i)
            basket.push_back(
                productIds[static_cast<std::size_t>((next * 10 + i) * 7) % productIds.size()]);
        ++next;
        return basket;
    }
    void sellThroughProgram(const std::vector<std::string>& basket) {
        std::vector<SaleInputItem> items;
        for (const std::string& id : basket)
            items.push_back({QString::fromStdString(id), 1, std::nullopt});
        benchmark::DoNotOptimize(repo.sellCash(items));
    }
};

Shop& shop() {
    static Shop instance;
    return instance;
}

// The automatic checkpoint, timed: the same rule as SQLite's own (a passive checkpoint
// by the committing connection once the WAL holds the connection's wal_autocheckpoint
// frames), through a WAL hook that replaces it, so a sale that carried one says how
// long it took.
struct CheckpointClock {
    double pendingMs = 0;
    int threshold = 1000;
    int lastFrames = 0, largestLog = 0, restarts = 0;
    static int hook(void* self, sqlite3* db, const char* name, int frames) {
        auto* clock = static_cast<CheckpointClock*>(self);
        if (frames < clock->lastFrames) ++clock->restarts;
        clock->lastFrames = frames;
        clock->largestLog = std::max(clock->largestLog, frames);
        const int threshold = clock->threshold;
        if (threshold <= 0 || frames < threshold) return SQLITE_OK;
        QElapsedTimer t;
        t.start();
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        static_cast<CheckpointClock*>(self)->pendingMs +=
            static_cast<double>(t.nsecsElapsed()) / 1e6;
        return SQLITE_OK;
    }
    void install(SQLite::Database& db) {
        threshold = db.execAndGet("PRAGMA wal_autocheckpoint").getInt();
        sqlite3_wal_hook(db.getHandle(), &hook, this);
    }
    double take() {
        const double ms = pendingMs;
        pendingMs = 0;
        return ms;
    }
};

CheckpointClock& checkpoints() {
    static CheckpointClock clock;
    return clock;
}

// The wait for another connection's write lock (the upkeep's merge steps), timed: the
// same polls as SQLite's busy timeout and the same limit as the program's connection
// (AppDatabase::kShortBusyTimeoutMs), through a busy handler that replaces it.
struct LockClock {
    double pendingMs = 0;
    static int handler(void* self, int count) {
        static const int delays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
        int waited = 0;
        for (int i = 0; i < count && i < 12; ++i) waited += delays[i];
        if (waited >= AppDatabase::kShortBusyTimeoutMs) return 0;
        const int delay = delays[std::min(count, 11)];
        QElapsedTimer t;
        t.start();
        QThread::msleep(static_cast<unsigned long>(delay));
        static_cast<LockClock*>(self)->pendingMs += static_cast<double>(t.nsecsElapsed()) / 1e6;
        return 1;
    }
    void install(SQLite::Database& db) { sqlite3_busy_handler(db.getHandle(), &handler, this); }
    double take() {
        const double ms = pendingMs;
        pendingMs = 0;
        return ms;
    }
};

LockClock& lockWaits() {
    static LockClock clock;
    return clock;
}

struct Latencies {
    std::vector<double> wall, cpu, checkpoint, lockWait, runQueue;
    static double at(std::vector<double> v, double q) {
        std::sort(v.begin(), v.end());
        const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
        return v[std::min(v.size() - 1, rank > 0 ? rank - 1 : 0)];
    }
    void report(benchmark::State& state, const char* who) const {
        const std::string w(who);
        std::vector<std::size_t> order(wall.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](auto a, auto b) { return wall[a] > wall[b]; });
        std::fprintf(stderr,
                     "%s, slowest sales (number: wall ms / CPU ms / checkpoint ms / waiting "
                     "for the lock ms / waiting for a core ms):",
                     who);
        for (std::size_t i = 0; i < std::min<std::size_t>(8, order.size()); ++i)
            std::fprintf(stderr, " %zu: %.0f/%.0f/%.0f/%.0f/%.0f", order[i], wall[order[i]],
                         cpu[order[i]], checkpoint[order[i]], lockWait[order[i]],
                         runQueue[order[i]]);
        std::fprintf(stderr, "\n");
        std::vector<double> carried;
        for (double ms : checkpoint)
            if (ms > 0) carried.push_back(ms);
        state.counters[w + "_checkpoints"] = static_cast<double>(carried.size());
        state.counters[w + "_lock_wait_max_ms"] =
            *std::max_element(lockWait.begin(), lockWait.end());
        state.counters[w + "_lock_waits"] = static_cast<double>(
            std::count_if(lockWait.begin(), lockWait.end(), [](double ms) { return ms > 0; }));
        if (!carried.empty()) {
            state.counters[w + "_checkpoint_p50_ms"] = at(carried, 0.5);
            state.counters[w + "_checkpoint_max_ms"] =
                *std::max_element(carried.begin(), carried.end());
        }
        for (auto [name, q] : {std::pair{"p50", 0.5}, {"p99", 0.99}, {"p999", 0.999}})
            state.counters[w + "_" + name + "_ms"] = at(wall, q);
        state.counters[w + "_max_ms"] = *std::max_element(wall.begin(), wall.end());
        state.counters[w + "_over_30ms"] = static_cast<double>(
            std::count_if(wall.begin(), wall.end(), [](double ms) { return ms > 30; }));
        state.counters[w + "_cpu_p50_ms"] = at(cpu, 0.5);
        state.counters[w + "_cpu_p999_ms"] = at(cpu, 0.999);
    }
};

template <typename Write>
void timeOne(Latencies& into, Write&& write) {
    QElapsedTimer wall;
    checkpoints().take();
    lockWaits().take();
    const double queued = threadRunQueueMs();
    const double cpu = threadCpuMs();
    wall.start();
    write();
    into.wall.push_back(static_cast<double>(wall.nsecsElapsed()) / 1e6);
    into.cpu.push_back(threadCpuMs() - cpu);
    into.checkpoint.push_back(checkpoints().take());
    into.lockWait.push_back(lockWaits().take());
    into.runQueue.push_back(threadRunQueueMs() - queued);
}

void BM_CommittedSales(benchmark::State& state) {
    Shop& s = shop();
    SQLite::Database& db = s.database.database();
    BareCashSale bare(db);
    const int pairs = pairsFromEnvironment();
    const int gap = gapFromEnvironment();
    Latencies program, reference;
    checkpoints().install(db);
    lockWaits().install(db);
    // Untimed: the program prepares its statements at its first sale, the reference
    // before its first.
    {
        const std::vector<std::string> basket = s.nextBasket();
        s.sellThroughProgram(basket);
        db.exec("BEGIN IMMEDIATE");
        bare.write(basket);
        db.exec("COMMIT");
    }
    for (auto _ : state) {
        for (int i = 0; i < pairs; ++i) {
            const std::vector<std::string> basket = s.nextBasket();
            auto viaProgram = [&] { s.sellThroughProgram(basket); };
            auto viaBare = [&] {
                db.exec("BEGIN IMMEDIATE");
                bare.write(basket);
                db.exec("COMMIT");
                s.upkeep.writeCommitted(true);  // as the program's commit announces itself
            };
            if (s.programFirst()) {
                timeOne(program, viaProgram);
                timeOne(reference, viaBare);
            } else {
                timeOne(reference, viaBare);
                timeOne(program, viaProgram);
            }
            if (gap > 0) QThread::msleep(static_cast<unsigned long>(gap));
        }
    }
    state.counters["log_restarts"] = checkpoints().restarts;
    state.counters["log_largest_frames"] = checkpoints().largestLog;
    program.report(state, "program");
    reference.report(state, "bare");
    state.SetLabel(std::to_string(pairs) + " committed 10-line cash sales each, " +
                   std::to_string(gap) + " ms between pairs");
}
BENCHMARK(BM_CommittedSales)->Iterations(1)->Unit(benchmark::kMillisecond);

// The page numbers the last transaction wrote, from a WAL truncated before it.
std::vector<std::uint32_t> walPages(const QString& walPath) {
    QFile wal(walPath);
    std::vector<std::uint32_t> pages;
    if (!wal.open(QIODevice::ReadOnly)) return pages;
    const QByteArray header = wal.read(32);
    if (header.size() < 32) return pages;
    auto be32 = [](const char* p) {
        return (std::uint32_t(std::uint8_t(p[0])) << 24) |
               (std::uint32_t(std::uint8_t(p[1])) << 16) |
               (std::uint32_t(std::uint8_t(p[2])) << 8) | std::uint32_t(std::uint8_t(p[3]));
    };
    const std::uint32_t pageSize = be32(header.constData() + 8);
    for (qint64 at = 32; at + 24 + pageSize <= wal.size(); at += 24 + pageSize) {
        wal.seek(at);
        const QByteArray frame = wal.read(4);
        pages.push_back(be32(frame.constData()));
    }
    return pages;
}

void BM_SalePageWrites(benchmark::State& state) {
    Shop& s = shop();
    SQLite::Database& db = s.database.database();
    BareCashSale bare(db);
    const int sales = std::min(50, pairsFromEnvironment());
    const QString walPath = s.path + QStringLiteral("-wal");
    std::map<std::uint32_t, double> programPages, barePages;
    double programTotal = 0, bareTotal = 0, programDistinct = 0, bareDistinct = 0;
    auto distinct = [](std::vector<std::uint32_t> pages) {
        std::sort(pages.begin(), pages.end());
        return static_cast<double>(std::unique(pages.begin(), pages.end()) - pages.begin());
    };
    // Each sale's own pages: the upkeep after the writes (the index's merges, the
    // checkpoints) would write into the log between two reads of it.
    s.upkeep.waitForIdle();
    s.database.setChangeNotices(nullptr);
    db.exec("PRAGMA wal_autocheckpoint = 0");
    for (auto _ : state) {
        for (int i = 0; i < sales; ++i) {
            const std::vector<std::string> basket = s.nextBasket();
            auto viaProgram = [&] {
                db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
                s.sellThroughProgram(basket);
                const std::vector<std::uint32_t> programFrames = walPages(walPath);
                for (std::uint32_t page : programFrames) programPages[page] += 1, ++programTotal;
                programDistinct += distinct(programFrames);
            };
            auto viaBare = [&] {
                db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
                db.exec("BEGIN IMMEDIATE");
                bare.write(basket);
                db.exec("COMMIT");
                const std::vector<std::uint32_t> bareFrames = walPages(walPath);
                for (std::uint32_t page : bareFrames) barePages[page] += 1, ++bareTotal;
                bareDistinct += distinct(bareFrames);
            };
            if (s.programFirst()) {
                viaProgram();
                viaBare();
            } else {
                viaBare();
                viaProgram();
            }
        }
    }
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    db.exec("PRAGMA wal_autocheckpoint = 10000");
    s.database.setChangeNotices(&s.notices);

    // Which b-tree each written page belongs to: one pass over the whole file.
    QElapsedTimer mapping;
    mapping.start();
    std::map<std::uint32_t, std::string> owner;
    SQLite::Statement pages(db, "SELECT name, pageno FROM dbstat");
    while (pages.executeStep()) {
        const auto page = static_cast<std::uint32_t>(pages.getColumn(1).getInt64());
        if (programPages.count(page) || barePages.count(page))
            owner[page] = pages.getColumn(0).getString();
    }
    std::map<std::string, std::pair<double, double>> perTree;
    auto nameOf = [&](std::uint32_t page) {
        const auto found = owner.find(page);
        return found != owner.end() ? found->second : std::string("(file header or free list)");
    };
    for (const auto& [page, n] : programPages) perTree[nameOf(page)].first += n / sales;
    for (const auto& [page, n] : barePages) perTree[nameOf(page)].second += n / sales;
    std::vector<std::pair<std::string, std::pair<double, double>>> rows(perTree.begin(),
                                                                        perTree.end());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.second.first + a.second.second > b.second.first + b.second.second;
    });
    std::fprintf(stderr, "pages written per sale (%d sales each; pages mapped in %lld ms)\n", sales,
                 static_cast<long long>(mapping.elapsed()));
    std::fprintf(stderr, "%-44s %9s %9s\n", "table or index", "program", "bare");
    for (const auto& [name, counts] : rows)
        std::fprintf(stderr, "%-44s %9.1f %9.1f\n", name.c_str(), counts.first, counts.second);
    std::fprintf(stderr, "%-44s %9.1f %9.1f\n", "total", programTotal / sales, bareTotal / sales);
    // More frames than pages: a page written to the WAL twice in one transaction (the
    // page cache spilled it before the commit).
    std::fprintf(stderr, "%-44s %9.1f %9.1f\n", "distinct pages", programDistinct / sales,
                 bareDistinct / sales);
    state.counters["program_pages"] = programTotal / sales;
    state.counters["bare_pages"] = bareTotal / sales;
    state.SetLabel(std::to_string(sales) + " sales each");
}
BENCHMARK(BM_SalePageWrites)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return zivora::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
