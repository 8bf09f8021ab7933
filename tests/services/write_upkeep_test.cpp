// The upkeep after the writes: the history search index's merges and the WAL's
// checkpoints are done on the upkeep's worker, not in the sales' commits, and they
// leave the index whole and the log short.
#include "services/write_upkeep.h"

#include "data/database/app_database.h"
#include "data/database/change_notices.h"
#include "data/database/sales_search.h"
#include "data/database/sql.h"
#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"
#include "support/test_env.h"

#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <memory>

namespace zivora::testing {
namespace {

class AdminRole final : public RoleProvider {
public:
    std::optional<QString> getRole() override { return QStringLiteral("admin"); }
};

struct Outcome {
    bool mergeLeft = false;  // a merge still had work when the sales were done
    qint64 walBytes = 0;     // the log's size then
    std::vector<QString> sold;
};

class WriteUpkeepTest : public EnvTest {
protected:
    void SetUp() override { env.pinClock(QStringLiteral("2025-03-07T14:05:09")); }

    // Forty 3-line cash sales, each committed alone, with or without the upkeep woken
    // by the notices (and waited for after each sale, so the outcome does not depend
    // on the machine's speed).
    Outcome sellForty(const QString& file, bool withUpkeep) {
        AppDatabase database(env.path(file));
        ChangeNotices notices;
        database.setChangeNotices(&notices);
        SQLite::Database& db = database.database();
        for (int i = 0; i < 3; ++i)
            sql::insertRow(db, "produits",
                           {{"id", "p" + std::to_string(i)},
                            {"nom", "Produit " + std::to_string(i)},
                            {"prix_achat", 10.0},
                            {"prix_vente", 15.0},
                            {"quantite_stock", 1000},
                            {"created_at", "2025-01-01T08:00:00.000"},
                            {"updated_at", "2025-01-01T08:00:00.000"},
                            {"is_synced", 1}});
        std::unique_ptr<WriteUpkeep> upkeep;
        if (withUpkeep) {
            upkeep = std::make_unique<WriteUpkeep>(database, notices);
            upkeep->setPauseMs(0);
        }
        AdminRole role;
        SalesRepository sales(database, role);
        Outcome out;
        for (int i = 0; i < 40; ++i) {
            out.sold.push_back(sales.sellCash({{QStringLiteral("p0"), 1, std::nullopt},
                                               {QStringLiteral("p1"), 2, std::nullopt},
                                               {QStringLiteral("p2"), 1, std::nullopt}}));
            if (upkeep) upkeep->waitForIdle();
        }
        out.walBytes = QFileInfo(database.getDatabaseFilePath() + QStringLiteral("-wal")).size();
        SQLite::Database probe(database.getDatabaseFilePath().toStdString(),
                               SQLite::OPEN_READWRITE);
        probe.exec("BEGIN");
        out.mergeLeft = sales_search::mergeStep(probe, 32);
        probe.exec("ROLLBACK");
        expectWholeIndex(database, out);
        return out;
    }

    // Every sale is found by a piece of its id, and the index agrees with the sales.
    static void expectWholeIndex(AppDatabase& database, const Outcome& out) {
        AdminRole role;
        SalesRepository sales(database, role);
        for (const QString& id : out.sold) {
            SCOPED_TRACE(id.toStdString());
            const auto rows = sales.listSalesWithClientNamesPaginated(51, 0, id.mid(9, 9));
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].sale.id, id);
        }
        EXPECT_NO_THROW(database.database().exec(
            "INSERT INTO local_sales_lookup (local_sales_lookup) VALUES ('integrity-check')"));
    }
};

// The same forty sales in two files: without the upkeep, the sales' commits leave the
// index's segments unmerged and the log unchecked (the interface thread's connection
// leaves both to the upkeep); with it, nothing is left to merge and the log stays short.
TEST_F(WriteUpkeepTest, TheUpkeepMergesTheIndexAndKeepsTheLogShort) {
    const Outcome without = sellForty(QStringLiteral("without.db"), false);
    const Outcome with = sellForty(QStringLiteral("with.db"), true);
    EXPECT_TRUE(without.mergeLeft);
    EXPECT_FALSE(with.mergeLeft);
    EXPECT_LT(with.walBytes * 2, without.walBytes);
}

}  // namespace
}  // namespace zivora::testing
