// Every reporting and history query must reach the sales and their lines through
// an index: a full scan of either table is what stalls a shop with a long history.
// The statements are the ones the repositories really run, caught by a trace on the
// connection, then explained with their bound values.
#include "data/repositories/analytics_repository.h"
#include "data/repositories/dashboard_repository.h"
#include "data/repositories/sales_repository.h"

#include "core/clock.h"
#include "reporting_fixture.h"
#include "repository_fixture.h"

#include <sqlite3.h>

#include <QDate>

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zivora::testing {
namespace {

using reporting::ReportingTest;

// Trace callback for sqlite3_trace_v2; context points to the vector that collects statements.
// sqlite3_expanded_sql writes the bound values into the text, so each statement can later be
// explained on its own. The return value is always 0.
int recordStatement(unsigned type, void* context, void* statement, void*) {
    if (type != SQLITE_TRACE_STMT) return 0;
    char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
    // "-- …": run inside a traced statement (a trigger, the search index's own
    // reads), whose plan already covers it.
    if (expanded && std::string_view(expanded).substr(0, 2) != "--")
        static_cast<std::vector<std::string>*>(context)->push_back(expanded);
    // The expanded text belongs to SQLite and must be released with sqlite3_free; push_back has
    // already copied it, and a null pointer is a no-op.
    sqlite3_free(expanded);
    return 0;
}

// The names a statement gives the two big tables: themselves and their aliases.
std::set<std::string> bigTableNames(const std::string& statement) {
    // Captures the word after a big table's name, with an optional AS, so "FROM ventes v" adds
    // "v". Keywords that can follow a bare table name are dropped, so "ventes WHERE" does not add
    // WHERE.
    std::set<std::string> names{"ventes", "vente_details"};
    static const std::regex alias(R"(\b(ventes|vente_details)\s+(?:AS\s+)?(\w+))",
                                  std::regex::icase);
    for (auto it = std::sregex_iterator(statement.begin(), statement.end(), alias);
         it != std::sregex_iterator(); ++it) {
        const std::string word = (*it)[2];
        if (word != "WHERE" && word != "ON" && word != "INNER" && word != "LEFT" &&
            word != "ORDER" && word != "GROUP")
            names.insert(word);
    }
    return names;
}

// The plan lines that read a big table whole. Walking an index in order is
// accepted only where that index gives the page its order (LIMIT stops the walk).
std::vector<std::string> fullScans(SQLite::Database& db, const std::string& statement) {
    // Column 3 of an EXPLAIN QUERY PLAN row is the detail text, such as "SCAN v USING INDEX …".
    std::vector<std::string> plan;
    SQLite::Statement explain(db, "EXPLAIN QUERY PLAN " + statement);
    while (explain.executeStep()) plan.push_back(explain.getColumn(3).getString());

    // An ordered index walk is accepted only when LIMIT can stop it early and no temporary B-tree
    // re-sorts the rows; such a sort shows the index is not giving the order.
    bool indexGivesOrder = statement.find(" LIMIT ") != std::string::npos;
    for (const std::string& line : plan)
        if (line.find("TEMP B-TREE FOR ORDER BY") != std::string::npos) indexGivesOrder = false;

    std::vector<std::string> scans;
    for (const std::string& name : bigTableNames(statement)) {
        for (const std::string& line : plan) {
            // rfind at position 0 is a starts-with test on "SCAN " followed by the name.
            if (line.rfind("SCAN " + name, 0) != 0) continue;
            const std::string rest = line.substr(5 + name.size());
            // The alias "v" also prefixes "SCAN vente_details"; what follows it there is
            // "ente_details", not a blank, so that line is skipped.
            if (!rest.empty() && rest[0] != ' ') continue;  // another table's name
            // A bare "SCAN v" is always reported, and a scan through an index is reported unless
            // that index gives the page its order.
            const bool byIndex = rest.find("INDEX") != std::string::npos;
            if (!byIndex || !indexGivesOrder) scans.push_back(line);
        }
    }
    return scans;
}

// Runs the real repositories on the reporting fixture's database; roles gives SalesRepository an
// admin.
class QueryPlanTest : public ReportingTest {
protected:
    // One product, client and credit sale with one line and a debt tied to the sale, so every join
    // has a row to reach.
    void SetUp() override {
        addProduct(QStringLiteral("p1"), QStringLiteral("Riz"), 10, 5, 15);
        addClient(QStringLiteral("c1"), QStringLiteral("Marie"));
        addSale(QStringLiteral("v1"), codes::saleCredit, 30, 10,
                QStringLiteral("2025-03-10T09:00:00.000"));
        addLine(QStringLiteral("l1"), QStringLiteral("v1"), QStringLiteral("p1"), 2, 15);
        addClientDebt(QStringLiteral("d1"), QStringLiteral("c1"), QStringLiteral("v1"), 10);
    }

    // The statements that `run` sends to the database.
    std::vector<std::string> statementsOf(const std::function<void()>& run) {
        // Attaches the trace to the raw handle only while run executes, then removes it with mask
        // 0, so the EXPLAIN statements that follow are not recorded.
        std::vector<std::string> statements;
        sqlite3_trace_v2(db().getHandle(), SQLITE_TRACE_STMT, recordStatement, &statements);
        run();
        sqlite3_trace_v2(db().getHandle(), 0, nullptr, nullptr);
        return statements;
    }

    FixedRoleProvider roles{QStringLiteral("admin")};
};

// 2025-01-01 to 2025-03-31: 31 + 28 + 31 = 90 days.
AnalyticsFilter ninetyDays() {
    AnalyticsFilter f;
    f.startDate = QDate(2025, 1, 1).startOfDay();
    f.endDate = QDate(2025, 3, 31).startOfDay();
    return f;
}

TEST_F(QueryPlanTest, NoReportOrHistoryQueryScansTheSalesOrTheirLines) {
    AnalyticsRepository analytics(env.database());
    DashboardRepository dashboard(env.database());
    SalesRepository sales(env.database(), roles);

    // Sets every filter at once, so the plans of the extra conditions are checked too.
    AnalyticsFilter filtered = ninetyDays();
    filtered.saleType = QStringLiteral("CREDIT");
    filtered.clientId = QStringLiteral("c1");
    filtered.productQuery = QStringLiteral("riz");
    filtered.minTotal = 1;
    filtered.maxTotal = 1000;

    const struct {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"dashboard", [&] { dashboard.loadStats(); }},
        {"summary", [&] { analytics.loadSummary(ninetyDays()); }},
        {"summary filtered", [&] { analytics.loadSummary(filtered); }},
        {"daily sales", [&] { analytics.loadDailySales(ninetyDays()); }},
        {"daily sales filtered", [&] { analytics.loadDailySales(filtered); }},
        {"top products", [&] { analytics.loadTopProducts(ninetyDays()); }},
        {"top products filtered", [&] { analytics.loadTopProducts(filtered); }},
        {"top clients", [&] { analytics.loadTopClients(ninetyDays()); }},
        {"top clients filtered", [&] { analytics.loadTopClients(filtered); }},
        {"history first page", [&] { sales.listSalesWithClientNamesPaginated(51, 0); }},
        {"history of one type",
         [&] { sales.listSalesWithClientNamesPaginated(51, 50, QString(), "CREDIT"); }},
        {"history searched",
         [&] { sales.listSalesWithClientNamesPaginated(51, 0, QStringLiteral("mar")); }},
        {"history searched among the newest sales",
         [&] {
             // The repository is shared by every case and keeps its window, so each windowed case
             // sets it explicitly. The earlier "history searched" case runs with whatever window
             // the repository starts with.
             sales.setHistorySearchWindow(1);
             sales.listSalesWithClientNamesPaginated(51, 0, QStringLiteral("mar"), "CREDIT");
         }},
        {"history searched through the indexes",
         [&] {
             sales.setHistorySearchWindow(0);
             sales.listSalesWithClientNamesPaginated(51, 0, QStringLiteral("mar"));
         }},
        {"history searched by day through the date index",
         [&] {
             sales.setHistorySearchWindow(0);
             sales.listSalesWithClientNamesPaginated(51, 0, QStringLiteral("2025-03-10"));
         }},
        {"history searched by a day running on into its time",
         [&] {
             sales.setHistorySearchWindow(0);
             sales.listSalesWithClientNamesPaginated(51, 0, QStringLiteral("10t09:0"), "CREDIT");
         }},
        {"sale details", [&] { sales.getSaleDetails(QStringLiteral("v1")); }},
        {"sale payments", [&] { sales.getSalePayments(QStringLiteral("v1")); }},
        {"profits of a page", [&] { sales.getProfitsBySaleIds({QStringLiteral("v1")}); }},
        {"profit of a month",
         [&] { sales.getProfitForPeriod(QDate(2025, 3, 1), QDate(2025, 3, 31)); }},
        {"profit of a month, cash",
         [&] { sales.getProfitForPeriod(QDate(2025, 3, 1), QDate(2025, 3, 31), "COMPTANT"); }},
    };

    // A case that sends no statement fails instead of passing with nothing checked. An exception
    // from EXPLAIN is recorded as a failure, and the loop goes on to the remaining statements.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> statements = statementsOf(c.run);
        ASSERT_FALSE(statements.empty());
        for (const std::string& statement : statements) {
            SCOPED_TRACE(statement);
            try {
                EXPECT_EQ(fullScans(db(), statement), std::vector<std::string>{});
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
    }
}

// The check itself must see a scan when there is one.
TEST_F(QueryPlanTest, TheCheckSeesAScanOfTheSalesOrTheirLines) {
    // Negative controls: each statement must yield at least one reported scan line. The last check
    // shows a plain date range on ventes passes.
    for (const char* statement :
         {"SELECT SUM(total) FROM ventes WHERE substr(date, 1, 10) = '2025-03-10'",
          "SELECT SUM(vd.quantite) FROM vente_details vd WHERE vd.prix_unitaire > 3",
          "SELECT v.id FROM ventes v ORDER BY v.total DESC LIMIT 5"}) {
        SCOPED_TRACE(statement);
        EXPECT_FALSE(fullScans(db(), statement).empty());
    }
    EXPECT_TRUE(
        fullScans(db(),
                  "SELECT SUM(total) FROM ventes WHERE date >= '2025-03' AND date < '2025-04'")
            .empty());
}

}  // namespace
}  // namespace zivora::testing
