/*
 * These tests check how UnitOfWork wraps writes on the shop database. An outermost unit opens a
 * transaction and takes the write lock before its first read. A unit opened while a transaction is
 * already open counts as nested, and its work only reaches disk when the owner commits. A unit
 * that is left without commit() rolls back only its own part. DataChange flags passed to touch()
 * are merged and announced through the notices once, and only when the outermost unit commits.
 * Rollback must not throw even after SQLite has already ended the transaction by itself.
 */
#include "data/database/unit_of_work.h"

#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "support/notice_log.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>

namespace zivora::testing {
namespace {

// Each test starts with an empty table t. The helpers read through the same connection the units
// write on, so they also see work that is not yet committed.
class UnitOfWorkTest : public EnvTest {
protected:
    void SetUp() override { db().exec("CREATE TABLE t (x INTEGER)"); }

    // This is the connection that UnitOfWork wraps, so raw exec("BEGIN"/"ROLLBACK") here acts on
    // the same transaction state the units track.
    SQLite::Database& db() { return env.database().database(); }
    void insert(UnitOfWork& work, int x) {
        // Runs on work.db() so that the row belongs to that unit's transaction or savepoint.
        sql::execute(work.db(), "INSERT INTO t (x) VALUES (?)", {x});
    }
    std::vector<int> values() {
        std::vector<int> out;
        for (const RowMap& r : sql::query(db(), "SELECT x FROM t ORDER BY x"))
            out.push_back(r["x"].get<int>());
        return out;
    }
    // sqlite3_get_autocommit returns 0 while a transaction is open, so this shows whether a unit
    // left a BEGIN or savepoint hanging.
    bool inTransaction() { return sqlite3_get_autocommit(db().getHandle()) == 0; }
};

// The second unit is destroyed without commit(), so its row 2 is rolled back and only row 1
// remains.
TEST_F(UnitOfWorkTest, CommitKeepsLeavingWithoutCommitRollsBack) {
    {
        UnitOfWork work(env.database());
        EXPECT_FALSE(work.isNested());
        insert(work, 1);
        work.commit();
    }
    {
        UnitOfWork work(env.database());
        insert(work, 2);
    }
    EXPECT_EQ(values(), std::vector<int>({1}));
    EXPECT_FALSE(inTransaction());
}

// The inner commit only hands its work to the outer unit. When the exception unwinds the outer
// unit without a commit, row 2 and the products flag are discarded together with row 1.
TEST_F(UnitOfWorkTest, InnerCommitThenOuterFailureRollsBackEverything) {
    NoticeLog notices(env.notices());
    try {
        UnitOfWork outer(env.database());
        insert(outer, 1);
        {
            UnitOfWork inner(env.database());
            EXPECT_TRUE(inner.isNested());
            insert(inner, 2);
            inner.touch(DataChange::products);
            inner.commit();
        }
        throw std::runtime_error("panne");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(values().empty());
    EXPECT_FALSE(inTransaction());
    EXPECT_TRUE(notices.seen.empty());
}

// The first inner unit's destructor undoes only its own savepoint (row 2 and the clients flag),
// and the outer unit keeps going. The second inner unit's debts flag is passed up and merged, so a
// single notice carries sales|debts.
TEST_F(UnitOfWorkTest, InnerFailureCaughtLeavesTheOuterUsable) {
    NoticeLog notices(env.notices());
    {
        UnitOfWork outer(env.database());
        insert(outer, 1);
        outer.touch(DataChange::sales);
        try {
            UnitOfWork inner(env.database());
            insert(inner, 2);
            inner.touch(DataChange::clients);  // rolled back: never announced
            throw std::runtime_error("panne");
        } catch (const std::runtime_error&) {
        }
        {
            UnitOfWork inner(env.database());
            insert(inner, 3);
            inner.touch(DataChange::debts);
            inner.commit();
        }
        EXPECT_TRUE(notices.seen.empty());  // nothing before the outermost commit
        insert(outer, 4);
        outer.commit();
    }
    EXPECT_EQ(values(), std::vector<int>({1, 3, 4}));
    EXPECT_EQ(notices.seen, std::vector<DataChanges>({DataChange::sales | DataChange::debts}));
}

// A BEGIN issued outside any unit makes each unit count as nested, so neither leaving nor commit()
// ends the transaction. Rows 1, 2 and 3 are all undone by the final ROLLBACK.
TEST_F(UnitOfWorkTest, JoinsATransactionOpenedElsewhere) {
    db().exec("BEGIN");
    sql::execute(db(), "INSERT INTO t (x) VALUES (1)");
    {
        UnitOfWork work(env.database());
        EXPECT_TRUE(work.isNested());
        insert(work, 2);
    }
    EXPECT_TRUE(inTransaction());  // only the savepoint went
    {
        UnitOfWork work(env.database());
        insert(work, 3);
        work.commit();
    }
    db().exec("ROLLBACK");
    EXPECT_TRUE(values().empty());  // the owner's rollback takes the joined work too
}

// Both the lone-unit case and the outer/inner case must unwind quietly once their transaction is
// gone. The touched sales flag must then go unannounced.
TEST_F(UnitOfWorkTest, RollbackAfterSqliteEndedTheTransactionDoesNotThrow) {
    NoticeLog notices(env.notices());
    {
        UnitOfWork work(env.database());
        insert(work, 1);
        work.touch(DataChange::sales);
        db().exec("ROLLBACK");  // as SQLite does by itself on some errors
    }
    {
        UnitOfWork outer(env.database());
        UnitOfWork inner(env.database());
        insert(inner, 2);
        db().exec("ROLLBACK");
    }
    EXPECT_FALSE(inTransaction());
    EXPECT_TRUE(values().empty());
    EXPECT_TRUE(notices.seen.empty());
}

// A write holds the write lock from its start: another connection committing between
// its first read and its first write (the upkeep's merges on their worker) would
// otherwise leave it a snapshot it cannot write from, and the sale would fail.
TEST_F(UnitOfWorkTest, AWriteHoldsTheWriteLockFromItsStart) {
    // A second connection to the same file competes with the unit for the write lock.
    SQLite::Database other(env.database().getDatabaseFilePath().toStdString(),
                           SQLite::OPEN_READWRITE);
    {
        UnitOfWork work(env.database());
        EXPECT_EQ(values(), std::vector<int>{});  // a read first, as a sale reads its products
        // The unit has only read so far, yet the other connection's write already fails, because
        // the lock was taken when the unit opened.
        EXPECT_THROW(other.exec("INSERT INTO t (x) VALUES (9)"), SQLite::Exception);
        insert(work, 1);
        work.commit();
    }
    // The commit released the lock, so the other connection can now write.
    other.exec("INSERT INTO t (x) VALUES (2)");
    EXPECT_EQ(values(), (std::vector<int>{1, 2}));
}

// A commit with no touch() calls leaves the notices empty even though a row was written.
TEST_F(UnitOfWorkTest, CommitWithoutChangesAnnouncesNothing) {
    NoticeLog notices(env.notices());
    UnitOfWork work(env.database());
    insert(work, 1);
    work.commit();
    EXPECT_TRUE(notices.seen.empty());
}

}  // namespace
}  // namespace zivora::testing
