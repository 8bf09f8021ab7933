// A program selling in an open session is killed (SIGKILL) at random moments: the
// next start finds the same session open on the till, holding every sale and cash
// movement it reported, and the figures agree with the sales it holds.
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/repositories/cash_session_repository.h"
#include "data/repositories/repository_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <random>
#include <set>

namespace zivora::testing {
namespace {

// Looks for the child program in the directory of the running test executable, so both must be
// built there; only Windows adds the .exe suffix.
QString childBinary() {
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("till_session_child.exe");
#else
    const QString name = QStringLiteral("till_session_child");
#endif
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(name);
}

// What one child run printed before its kill: the session from its "opened" line and the ids from
// its "recorded" and "moved" lines, in the order printed.
struct Output {
    QString session;
    std::vector<std::string> sales;
    std::vector<std::string> movements;
};

class TillSessionKillTest : public EnvTest {
protected:
    // Skips instead of failing when the child is missing; otherwise creates the file and seeds p1
    // with a stock of ten million, so the child's one-unit sales never run it out within its
    // million turns.
    void SetUp() override {
        if (!QFileInfo(childBinary()).isExecutable())
            GTEST_SKIP() << "till_session_child not built at " << childBinary().toStdString();
        m_path = env.path(QStringLiteral("till.db"));
        AppDatabase database(m_path);
        sql::insertRow(database.database(), "produits",
                       RowMap{{"id", "p1"},
                              {"nom", "Riz"},
                              {"prix_achat", 60.0},
                              {"prix_vente", 100.0},
                              {"quantite_stock", 10000000},
                              {"created_at", "2025-03-07T09:00:00.000"},
                              {"updated_at", "2025-03-07T09:00:00.000"}});
    }

    Output runAndKill(int runMs) {
        QProcess child;
        child.setProgram(childBinary());
        child.setArguments({m_path});
        child.start();
        EXPECT_TRUE(child.waitForStarted(10000));
        QByteArray seen;
        // Waits up to 300 times 100 ms for a first "recorded" line; peek leaves the bytes unread,
        // so readAllStandardOutput below still returns all of the output.
        for (int i = 0; i < 300 && !seen.contains("recorded "); ++i) {
            child.waitForReadyRead(100);
            seen += child.peek(4096);
        }
        QThread::msleep(static_cast<unsigned long>(runMs));
        child.kill();
        EXPECT_TRUE(child.waitForFinished(10000));
        Output out;
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            // Pieces that are not exactly two words, such as the empty one after the last newline,
            // are skipped.
            if (parts.size() != 2) continue;
            if (parts[0] == "opened") out.session = QString::fromUtf8(parts[1]);
            if (parts[0] == "recorded") out.sales.push_back(parts[1].toStdString());
            if (parts[0] == "moved") out.movements.push_back(parts[1].toStdString());
        }
        return out;
    }

    QString m_path;
    // The checks read as the caisse role, while the child writes as admin.
    FixedRoleProvider roles{QStringLiteral("caisse")};
};

TEST_F(TillSessionKillTest, TheOpenSessionSurvivesEveryKillWithAllItsSales) {
    // A fixed seed makes the six kill delays, each 0 to 299 ms after the first sale, the same on
    // every run.
    std::mt19937 random(20250308);
    QString session;
    std::set<std::string> sales;
    std::set<std::string> movements;
    for (int kill = 0; kill < 6; ++kill) {
        SCOPED_TRACE("after kill " + std::to_string(kill + 1));
        const Output out = runAndKill(static_cast<int>(random() % 300));
        ASSERT_FALSE(out.session.isEmpty());
        if (session.isEmpty()) session = out.session;
        // The next start took up the same session rather than opening another.
        EXPECT_EQ(out.session, session);
        // Ids gather across runs, so each check below covers every sale and movement reported by
        // any run so far.
        sales.insert(out.sales.begin(), out.sales.end());
        movements.insert(out.movements.begin(), out.movements.end());

        AppDatabase database(m_path);
        CashSessionRepository till(database, roles, [] {
            return CashTillIdentity{QStringLiteral("kill-till"), QStringLiteral("Caisse"),
                                    QStringLiteral("Marie")};
        });
        const auto open = till.currentSession();
        ASSERT_TRUE(open.has_value());
        EXPECT_EQ(open->id, session);
        SQLite::Database& db = database.database();
        // integrity_check yields the single row "ok" when the file is sound.
        EXPECT_EQ(sql::queryOne(db, "PRAGMA integrity_check").begin().value(), RowMap("ok"));
        for (const std::string& id : sales)
            EXPECT_EQ(sql::queryOne(db, "SELECT session_id FROM ventes WHERE id = ?", {id})
                          .value("session_id", std::string()),
                      session.toStdString())
                << id;
        for (const std::string& id : movements)
            EXPECT_FALSE(
                sql::queryOne(db, "SELECT 1 AS x FROM mouvements_caisse WHERE id = ?", {id})
                    .is_null())
                << id;
        // Every sale is in the session, none half written: the figures are the rows'.
        const qint64 inSession =
            sql::queryOne(db, "SELECT COUNT(*) AS n FROM ventes WHERE session_id = ?",
                          {str(session)})["n"]
                .get<qint64>();
        // Equal counts mean no sale row lies outside the session.
        EXPECT_EQ(inSession,
                  sql::queryOne(db, "SELECT COUNT(*) AS n FROM ventes")["n"].get<qint64>());
        const qint64 moved =
            sql::queryOne(db, "SELECT COUNT(*) AS n FROM mouvements_caisse")["n"].get<qint64>();
        const CashSessionReport r = till.report(session);
        // Opening float 800, plus 100 per sale (p1's selling price, one unit each), minus 7 per
        // movement: 12 sales and 2 movements give 800 + 1200 - 14 = 1986.
        EXPECT_DOUBLE_EQ(r.figures.expectedCash, 800 + 100.0 * static_cast<double>(inSession) -
                                                     7.0 * static_cast<double>(moved));
    }
    // At least one sale was seen across the runs, so the per-id checks did not run over empty
    // sets.
    EXPECT_GT(sales.size(), 0u);
}

}  // namespace
}  // namespace zivora::testing
