// The reports' worker reads the same rows as the interface's connection, on its
// own connection, while a sale is being written, and follows the file when the
// application sets it aside.
#include "services/read_worker.h"

#include "core/errors.h"
#include "data/database/sql.h"
#include "data/database/unit_of_work.h"
#include "data/repositories/analytics_repository.h"
#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QThread>

#include <gtest/gtest.h>

namespace zivora::testing {
namespace {

// A role provider that returns no role, so SalesRepository can be built without a signed-in user.
class NoRole final : public RoleProvider {
public:
    std::optional<QString> getRole() override { return std::nullopt; }
};

class ReadWorkerTest : public EnvTest {
protected:
    // Pins the clock so every test sees the same current time.
    void SetUp() override { env.pinClock(QStringLiteral("2025-03-07T14:05:09")); }

    // Writes a fully paid, unsynced sale straight into the ventes table through the interface's
    // connection.
    void addSale(const std::string& id, const char* type, double total, const char* date) {
        sql::insertRow(env.database().database(), "ventes",
                       {{"id", id},
                        {"type", type},
                        {"total", total},
                        {"montant_paye", total},
                        {"solde_restant", 0.0},
                        {"date", date},
                        {"is_synced", 0}});
    }

    // The ids of the history's first page, read through `db`.
    static std::vector<QString> firstPage(AppDatabase& db) {
        NoRole role;
        std::vector<QString> ids;
        // Asks for the first 51 rows, at offset 0.
        for (const SaleWithClient& s :
             SalesRepository(db, role).listSalesWithClientNamesPaginated(51, 0))
            ids.push_back(s.sale.id);
        return ids;
    }

    // The worker is given the same AppDatabase as the interface and reads it through its own
    // connection.
    ReadWorker reader{env.database()};
};

TEST_F(ReadWorkerTest, AReadOnTheWorkerGivesTheRowsOfTheInterfaceConnection) {
    addSale("v1", "COMPTANT", 10, "2025-03-01T09:00:00.000");
    addSale("v2", "CREDIT", 25, "2025-03-02T09:00:00.000");
    addSale("v3", "COMPTANT", 40, "2025-03-03T09:00:00.000");

    const std::vector<QString> here = firstPage(env.database());
    QThread* workerThread = nullptr;
    // Records the thread the lambda runs on, to show that the read happens away from the calling
    // thread.
    const std::vector<QString> there = waitTask(reader.run([&workerThread](AppDatabase& db) {
        workerThread = QThread::currentThread();
        return firstPage(db);
    }));
    EXPECT_EQ(there, here);
    EXPECT_EQ(there.size(), 3u);
    EXPECT_NE(workerThread, QThread::currentThread());

    AnalyticsFilter f;
    // The filter spans March 2025, which holds all three sales.
    f.startDate = QDate(2025, 3, 1).startOfDay();
    f.endDate = QDate(2025, 3, 31).startOfDay();
    const AnalyticsSummary onWorker = waitTask(
        reader.run([f](AppDatabase& db) { return AnalyticsRepository(db).loadSummary(f); }));
    const AnalyticsSummary onInterface = AnalyticsRepository(env.database()).loadSummary(f);
    EXPECT_EQ(onWorker.salesCount, onInterface.salesCount);
    EXPECT_DOUBLE_EQ(onWorker.totalSales, onInterface.totalSales);
}

TEST_F(ReadWorkerTest, ItReadsWhileASaleIsBeingWrittenAndSeesItOnceCommitted) {
    addSale("v1", "COMPTANT", 10, "2025-03-01T09:00:00.000");
    auto countSales = [](AppDatabase& db) {
        return db.database().execAndGet("SELECT COUNT(*) FROM ventes").getInt();
    };
    {
        // Opens a write transaction on the interface's connection; the row added next is not
        // committed yet.
        UnitOfWork work(env.database());
        addSale("v2", "COMPTANT", 20, "2025-03-01T10:00:00.000");
        // The write transaction is open on the interface's connection.
        EXPECT_EQ(waitTask(reader.run(countSales)), 1);
        work.commit();
    }
    // After the commit, the worker sees both sales.
    EXPECT_EQ(waitTask(reader.run(countSales)), 2);
}

TEST_F(ReadWorkerTest, AFailedReadThrowsAtTheCallerAndTheWorkerCannotWrite) {
    // An exception thrown inside the lambda comes back out of waitTask with its own type.
    EXPECT_THROW(waitTask(reader.run([](AppDatabase&) -> int {
                     throw AppException(QStringLiteral("Lecture impossible."));
                 })),
                 AppException);
    // A write through the worker's connection fails, and the failure reaches the caller as a
    // std::exception.
    EXPECT_THROW(waitTask(reader.run(
                     [](AppDatabase& db) { return db.database().exec("DELETE FROM ventes"); })),
                 std::exception);
    // The worker is still usable after both failures.
    EXPECT_EQ(waitTask(reader.run([](AppDatabase& db) {
                  // The ventes table is still empty, because the DELETE had nothing to remove.
                  return db.database().execAndGet("SELECT COUNT(*) FROM ventes").getInt();
              })),
              0);
}

TEST_F(ReadWorkerTest, AfterTheFileIsSetAsideTheWorkerReadsTheNewOne) {
    addSale("v1", "COMPTANT", 10, "2025-03-01T09:00:00.000");
    // The static helper is passed directly as the task.
    EXPECT_EQ(waitTask(reader.run(firstPage)).size(), 1u);
    // As a login to another company does: the worker lets go of the file first
    // (Windows renames no open file).
    waitTask(reader.release());
    // The file is set aside only after the worker has let go of it.
    env.database().setAside(7);
    // The worker reads the new, empty file rather than the old one.
    EXPECT_EQ(waitTask(reader.run(firstPage)).size(), 0u);
}

}  // namespace
}  // namespace zivora::testing
