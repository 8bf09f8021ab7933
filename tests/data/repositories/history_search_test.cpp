// The history's search reads the newest sales first and then gathers its matches
// from indexes; whichever way it goes, it must give the rows the plain walk over
// the whole history gives, in the same order.
#include "data/repositories/sales_repository.h"

#include "repository_fixture.h"

#include <SQLiteCpp/Transaction.h>

#include <QStringList>

#include <random>

namespace zivora::testing {
namespace {

// The plain query: every sale in date order, filtered row by row.
std::vector<SaleWithClient> walkedPage(SQLite::Database& db, int limit, int offset,
                                       const QString& search, const QString& typeFilter) {
    std::string sqlText =
        "SELECT v.id, v.type, v.total, v.montant_paye, v.solde_restant, v.date, v.is_synced, "
        "v.payment_method, v.payment_reference, v.montant_recu, v.refund_status, "
        "v.refunded_at, v.montant_rembourse, c.nom AS client_name FROM ventes v "
        "LEFT JOIN dettes_clients d ON d.vente_id = v.id "
        "LEFT JOIN clients c ON c.id = d.client_id WHERE 1";
    sql::Params params;
    const QString type = typeFilter.trimmed().toUpper();
    if (!type.isEmpty() && type != QLatin1String("ALL")) {
        sqlText += " AND v.type = ?";
        params.push_back(type.toStdString());
    }
    const QString term = search.trimmed();
    if (!term.isEmpty()) {
        const std::string p = QStringLiteral("%%1%").arg(term.toLower()).toStdString();
        sqlText += " AND (LOWER(c.nom) LIKE ? OR LOWER(v.id) LIKE ? OR LOWER(v.date) LIKE ?)";
        params.insert(params.end(), {p, p, p});
    }
    sqlText += " ORDER BY v.date DESC, v.rowid DESC, d.rowid LIMIT ? OFFSET ?";
    params.push_back(limit);
    params.push_back(offset);
    return sql::queryAs<SaleWithClient>(db, sqlText, params);
}

QStringList lines(const std::vector<SaleWithClient>& rows) {
    QStringList out;
    for (const SaleWithClient& r : rows)
        out << r.sale.id + QLatin1Char('|') + r.sale.date + QLatin1Char('|') +
                   r.clientName.value_or(QStringLiteral("-"));
    return out;
}

class HistorySearchTest : public RepositoryTest {
protected:
    FixedRoleProvider roles{QStringLiteral("admin")};
    SalesRepository repo{env.database(), roles};

    // 600 sales over a few months: ids shaped like the program's and a few odd
    // ones, many sales sharing a date, credit sales with their client's debt (some
    // with two debts, some with a debt whose client is gone).
    void seedHistory() {
        std::mt19937 rng(20250307);
        const auto pick = [&](int n) { return static_cast<int>(rng() % unsigned(n)); };
        const char* names[] = {"Jean Pierre", "Émile Dégà", "MARIE-ange", "Ti Paul",
                               "Boutik 2024", "Nadège",     "   ",        "abc Léon"};
        // Appended rather than "c" + number: GCC 12 at -O3 warns falsely (-Wrestrict) on
        // a literal added in front of a temporary string.
        const auto text = [](const char* head, int n) {
            return std::string(head).append(std::to_string(n));
        };
        for (int i = 0; i < 8; ++i) seedClient(text("c", i).c_str(), names[i]);
        SQLite::Transaction seeding(db());
        for (int i = 0; i < 600; ++i) {
            std::string id;
            for (int k = 0; k < 32; ++k) {
                if (k == 8 || k == 12 || k == 16 || k == 20) id += '-';
                id += "0123456789abcdef"[pick(16)];
            }
            if (i % 97 == 0) id = text("VENTE-Été-", i);  // mixed case, accents
            if (i % 89 == 0) id = text("ab%_c", i);       // the LIKE wildcards
            // A date in four months, often the same second as another sale.
            const int day = pick(120), second = pick(40) * 60;
            const QDateTime when =
                QDateTime(QDate(2024, 11, 20), QTime(8, 0)).addDays(day).addSecs(second);
            const std::string date =
                when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
            const bool credit = pick(3) == 0;
            seedSale(id, credit ? "CREDIT" : "COMPTANT", 10 + pick(500), date);
            if (!credit) continue;
            const int debts = pick(10) == 0 ? 2 : 1;
            for (int k = 0; k < debts; ++k) {
                const std::string client = pick(20) == 0 ? "gone" : text("c", pick(8));
                sql::insertRow(db(), "dettes_clients",
                               {{"id", id + "-debt" + std::to_string(k)},
                                {"client_id", client},
                                {"vente_id", id},
                                {"description", "x"},
                                {"montant_total", 1.0},
                                {"montant_paye", 0.0},
                                {"solde_restant", 1.0},
                                {"date", date},
                                {"is_synced", 1}});
            }
        }
        // Dates the program never writes but a file may hold (an older build, another
        // device, a hand-made import): short, with a space, a lower-case t, unpadded,
        // and one stored as a blob.
        const char* oddDates[] = {
            "2025-02",       "2025-01-15 09:30:00",     "2025-01-15t09:30:00.000",
            "2025-1-5T8:00", "2024-12-31T23:59:59.999", "2024-12-31"};
        int odd = 0;
        for (const char* date : oddDates) seedSale(text("odd-date-", odd++), "COMPTANT", 7, date);
        sql::execute(db(),
                     "INSERT INTO ventes (id, type, total, montant_paye, solde_restant, date, "
                     "is_synced) VALUES ('blob-date', 'COMPTANT', 3, 3, 0, "
                     "CAST('2025-01-15T10:00:00.000' AS BLOB), 1)");
        seeding.commit();
    }

    // Every term, type filter and page, against the plain walk.
    void expectSameAsWalk(const std::string& what) {
        const QStringList terms = {
            QString(),
            QStringLiteral("jean"),            // frequent client name
            QStringLiteral("  JEAN pierre "),  // mixed case, trimmed
            QStringLiteral("nadège"),          // accented, as typed
            QStringLiteral("Émile"),           // accented capital: LOWER keeps it
            QStringLiteral("dégà"),
            QStringLiteral("ti p"),
            QStringLiteral("2024"),       // a client name and every date of a year
            QStringLiteral("2025-01-1"),  // date prefix
            QStringLiteral("-02-0"),      // inside dates
            QStringLiteral("T08:1"),
            QStringLiteral("12-0"),
            // Dates as the history shows them and as they are typed: a whole day, a
            // month, a day running on into its time, a time alone.
            QStringLiteral("2024-12-31"),
            QStringLiteral("2025-02"),
            QStringLiteral("2025-01-15T09"),
            QStringLiteral("12-31t0"),
            QStringLiteral("31T23:5"),
            QStringLiteral("-15 09"),
            QStringLiteral("15t09:3"),
            QStringLiteral("5-1-5t8"),
            QStringLiteral("9.999"),
            QStringLiteral("t09:3"),
            QStringLiteral(":00:00"),
            QStringLiteral("2025-01-15t10"),  // the blob
            QStringLiteral("0t"),
            QStringLiteral("été"),  // inside odd ids
            QStringLiteral("vente-été-1"),
            QStringLiteral("ab%_c"),  // the wildcards keep their meaning
            QStringLiteral("a_c"),
            QStringLiteral("%"),
            QStringLiteral("_"),
            QStringLiteral("ab"),  // too short for the index
            QStringLiteral("a"),
            QStringLiteral("introuvable"),  // absent
            QStringLiteral("zzz"),
            QStringLiteral("abc"),
            QStringLiteral("abc l"),
        };
        // Terms made from sales of the history: an id fragment of a rare sale.
        QStringList all = terms;
        for (const RowMap& r : rows("SELECT id FROM ventes ORDER BY rowid LIMIT 3 OFFSET 300"))
            all << QString::fromStdString(r["id"].get<std::string>()).mid(4, 6).toUpper();
        const QStringList types = {QString(), QStringLiteral("ALL"), QStringLiteral("CREDIT"),
                                   QStringLiteral(" comptant ")};
        const std::pair<int, int> pages[] = {{51, 0}, {10, 3}, {5, 200}, {51, 550}, {0, 0}};
        for (const QString& term : all)
            for (const QString& type : types)
                for (const auto& [limit, offset] : pages) {
                    SCOPED_TRACE(what + " term \"" + term.toStdString() + "\" type \"" +
                                 type.toStdString() + "\" limit " + std::to_string(limit) +
                                 " offset " + std::to_string(offset));
                    ASSERT_EQ(
                        lines(repo.listSalesWithClientNamesPaginated(limit, offset, term, type)),
                        lines(walkedPage(db(), limit, offset, term, type)));
                }
    }

    void expectSameAsWalkForEveryWindow(const std::string& what) {
        for (const int window : {0, 7, SalesRepository::kHistorySearchWindow}) {
            repo.setHistorySearchWindow(window);
            expectSameAsWalk(what + ", window " + std::to_string(window));
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
};

TEST_F(HistorySearchTest, SameRowsAsTheWalkForEveryTermFilterAndPage) {
    seedHistory();
    expectSameAsWalkForEveryWindow("fresh");
}

TEST_F(HistorySearchTest, IndexFollowsEveryKindOfWrite) {
    seedHistory();
    // A pulled row replacing a stored one, a corrected id and date, a deleted sale,
    // a refund, and a sale recorded by the program.
    sql::execute(db(),
                 "INSERT OR REPLACE INTO ventes (id, type, total, montant_paye, solde_restant, "
                 "date, is_synced) SELECT id, type, total, montant_paye, solde_restant, "
                 "'2025-03-01T09:00:00.000', 1 FROM ventes ORDER BY rowid LIMIT 1 OFFSET 10");
    sql::execute(db(),
                 "UPDATE ventes SET id = 'corrige-xyz', date = '2023-12-31T23:59:59.000' "
                 "WHERE rowid = (SELECT rowid FROM ventes ORDER BY rowid LIMIT 1 OFFSET 20)");
    sql::execute(db(),
                 "DELETE FROM ventes WHERE rowid IN (SELECT rowid FROM ventes "
                 "ORDER BY rowid LIMIT 5 OFFSET 30)");
    const QString product = seedProduct({.nom = "Riz"});
    const QString sold = repo.sellCash({{product, 1, std::nullopt}});
    repo.refundSale(sold);
    expectSameAsWalkForEveryWindow("after writes");
    EXPECT_EQ(lines(repo.listSalesWithClientNamesPaginated(51, 0, QStringLiteral("corrige"))),
              QStringList({QStringLiteral("corrige-xyz|2023-12-31T23:59:59.000|-")}));
    EXPECT_EQ(repo.listSalesWithClientNamesPaginated(51, 0, sold.mid(2, 8)).size(), 1u);
}

TEST_F(HistorySearchTest, AFileWithoutTheIndexGetsItOnOpen) {
    seedHistory();
    // As an older build or a SQLite without FTS5 leaves the file: no triggers, and
    // sales recorded meanwhile.
    for (const char* t :
         {"local_search_sale_insert", "local_search_sale_delete", "local_search_sale_update"})
        db().exec(std::string("DROP TRIGGER ") + t);
    seedSale("apres-sans-index", "COMPTANT", 5, "2025-03-02T10:00:00.000");
    expectSameAsWalk("without the index");  // the walk answers meanwhile
    env.database().close();
    EXPECT_EQ(lines(repo.listSalesWithClientNamesPaginated(51, 0, QStringLiteral("sans-index"))),
              QStringList({QStringLiteral("apres-sans-index|2025-03-02T10:00:00.000|-")}));
    expectSameAsWalkForEveryWindow("reopened");
}

}  // namespace
}  // namespace zivora::testing
