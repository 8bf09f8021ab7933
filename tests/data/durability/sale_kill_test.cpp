// A program recording sales is killed (SIGKILL) at random moments, 20 times, on the
// same database: after each kill the file is sound, every sale it reported is
// there, and no sale is half written (lines, payments, debt, movements and stock
// all agree).
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

using namespace zivora;
using namespace zivora::testing;

namespace {

// The stock is large enough that a run of random sales never drains a product. The stock check
// below compares kInitialStock minus the current stock against the quantities on the sale lines.
constexpr qint64 kInitialStock = 1000000;

// The child program is expected next to the test executable, with the .exe suffix on Windows.
QString recorderBinary() {
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("sale_recorder_child.exe");
#else
    const QString name = QStringLiteral("sale_recorder_child");
#endif
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(name);
}

// One parsed "recorded <id> <kind>" line from the child.
struct Reported {
    QString id;
    QString kind;  // cash, split or credit
};

class SaleKillTest : public EnvTest {
protected:
    // The test is skipped when the child program is missing. Otherwise the test creates the shop
    // file with three products and one client before any child opens it.
    void SetUp() override {
        if (!QFileInfo(recorderBinary()).isExecutable())
            GTEST_SKIP() << "sale_recorder_child not built at " << recorderBinary().toStdString();
        m_path = env.path(QStringLiteral("shop.db"));
        AppDatabase database(m_path);
        SQLite::Database& db = database.database();
        // These prices must match the ones hard-coded in the child, which works out a split sale's
        // cash part as the total minus 50.
        const std::pair<const char*, double> products[] = {
            {"p1", 100.0}, {"p2", 175.0}, {"p3", 250.0}};
        for (const auto& [id, price] : products)
            sql::insertRow(db, "produits",
                           RowMap{{"id", id},
                                  {"nom", std::string("Produit ") + id},
                                  {"prix_achat", price / 2},
                                  {"prix_vente", price},
                                  {"quantite_stock", kInitialStock},
                                  {"created_at", "2025-03-07T09:00:00.000"},
                                  {"updated_at", "2025-03-07T09:00:00.000"}});
        sql::insertRow(db, "clients", RowMap{{"id", "c1"}, {"nom", "Jean"}, {"telephone", "3700"}});
    }

    // Starts the recorder, lets it run for `runMs` after its first sale (or kills
    // it before any when `beforeFirstSale`), kills it and gives what it reported.
    std::vector<Reported> runAndKill(unsigned seed, int runMs, bool beforeFirstSale) {
        QProcess child;
        child.setProgram(recorderBinary());
        child.setArguments({m_path, QString::number(seed)});
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start();
        EXPECT_TRUE(child.waitForStarted(10000));
        // Polls stdout for the first "recorded " for up to 300 × 100 ms. peek() leaves the bytes
        // in the buffer, so readAllStandardOutput below still sees those first lines.
        if (!beforeFirstSale) {
            QByteArray seen;
            for (int i = 0; i < 300 && !seen.contains("recorded "); ++i) {
                child.waitForReadyRead(100);
                seen += child.peek(4096);
            }
            EXPECT_TRUE(seen.contains("recorded ")) << child.readAllStandardError().toStdString();
        }
        // runMs is measured from the first sale, or from the start of the process when
        // beforeFirstSale is set.
        QThread::msleep(static_cast<unsigned long>(runMs));
        child.kill();  // SIGKILL
        EXPECT_TRUE(child.waitForFinished(10000));
        std::vector<Reported> reported;
        // Only whole lines: a line cut by the kill was not reported.
        for (const QByteArray& raw : child.readAllStandardOutput().split('\n')) {
            const QByteArray line = raw.trimmed();  // Windows writes "\r\n"
            if (!line.startsWith("recorded ")) continue;
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 3)
                reported.push_back({QString::fromUtf8(parts[1]), QString::fromUtf8(parts[2])});
        }
        return reported;
    }

    QString m_path;
};

// A NULL column reads as 0, so a missing total or amount makes the EXPECT_NEAR checks fail instead
// of throwing.
double number(const RowMap& row, const char* key) {
    const RowMap& value = row.at(key);
    return value.is_null() ? 0.0 : value.get<double>();
}

TEST_F(SaleKillTest, EveryReportedSaleIsWholeAfterTwentyKills) {
    // The fixed seed makes the kill timings repeatable. Each child also gets its own seed drawn
    // from this generator.
    std::mt19937 random(20250307);
    std::vector<Reported> everReported;
    for (int kill = 0; kill < 20; ++kill) {
        // One kill in four lands while the program opens the file or records its first sale.
        const bool early = kill % 4 == 3;
        // An early run waits 0–149 ms from the start of the process. The other runs wait 0–399 ms
        // after the first sale.
        const int runMs = static_cast<int>(random() % (early ? 150 : 400));
        const auto reported = runAndKill(random(), runMs, early);
        // Sales reported in earlier runs must survive every later kill, so the list only grows.
        everReported.insert(everReported.end(), reported.begin(), reported.end());
        SCOPED_TRACE("after kill " + std::to_string(kill + 1));

        AppDatabase database(m_path);
        SQLite::Database& db = database.database();
        // integrity_check returns the single value "ok" when the file is sound.
        EXPECT_EQ(sql::queryOne(db, "PRAGMA integrity_check").begin().value(), RowMap("ok"));
        // An empty result means no row, such as a sale line, refers to a parent row that is
        // missing.
        EXPECT_TRUE(sql::query(db, "PRAGMA foreign_key_check").empty());

        std::map<std::string, RowMap> sales;
        for (RowMap& row : sql::query(db, "SELECT * FROM ventes")) {
            const std::string id = row.at("id").get<std::string>();
            sales[id] = std::move(row);
        }
        for (const Reported& r : everReported) {
            const auto sale = sales.find(r.id.toStdString());
            ASSERT_NE(sale, sales.end()) << "reported sale lost: " << r.id.toStdString();
            // Split sales are stored with the type COMPTANT, just like plain cash sales.
            EXPECT_EQ(sale->second.at("type"), RowMap(r.kind == "credit" ? "CREDIT" : "COMPTANT"));
        }

        std::map<std::string, qint64> soldByProduct;
        for (const auto& [id, sale] : sales) {
            SCOPED_TRACE("sale " + id);
            const sql::Params one{RowMap(id)};
            const auto lines =
                sql::query(db, "SELECT * FROM vente_details WHERE vente_id = ?", one);
            ASSERT_FALSE(lines.empty()) << "a sale without its lines";
            double linesTotal = 0;
            for (const RowMap& line : lines) {
                const qint64 quantity = line.at("quantite").get<qint64>();
                // For example, a line of 2 units at 175 adds 350 to the total and 2 to that
                // product's sold count.
                linesTotal += static_cast<double>(quantity) * number(line, "prix_unitaire");
                soldByProduct[line.at("produit_id").get<std::string>()] += quantity;
            }
            const double total = number(sale, "total");
            EXPECT_NEAR(linesTotal, total, 0.01);

            const auto payments =
                sql::query(db, "SELECT * FROM vente_paiements WHERE vente_id = ?", one);
            const auto debts =
                sql::query(db, "SELECT * FROM dettes_clients WHERE vente_id = ?", one);
            // A credit sale must carry exactly one debt for its whole total and no payments. Any
            // other sale must have no debt and be paid in full.
            if (sale.at("type") == RowMap("CREDIT")) {
                ASSERT_EQ(debts.size(), 1u) << "a credit sale without its debt";
                EXPECT_NEAR(number(debts[0], "solde_restant"), total, 0.01);
                EXPECT_TRUE(payments.empty());
            } else {
                EXPECT_TRUE(debts.empty());
                EXPECT_NEAR(number(sale, "montant_paye"), total, 0.01);
                // Split sales come in pairs (cash + MonCash); single-method ones have none.
                EXPECT_TRUE(payments.empty() || payments.size() == 2u) << payments.size();
                // When there are two payment rows, their amounts must add up to the sale total.
                if (payments.size() == 2u) {
                    EXPECT_NEAR(number(payments[0], "montant") + number(payments[1], "montant"),
                                total, 0.01);
                }
            }
        }
        // The per-sale check above also accepts zero payment rows, so each reported split sale is
        // checked again for exactly two.
        for (const Reported& r : everReported) {
            if (r.kind != "split") continue;
            EXPECT_EQ(sql::query(db, "SELECT id FROM vente_paiements WHERE vente_id = ?",
                                 {RowMap(r.id.toStdString())})
                          .size(),
                      2u)
                << r.id.toStdString();
        }

        // Stock: what left each product is exactly what its sale lines and movements say.
        for (const char* product : {"p1", "p2", "p3"}) {
            SCOPED_TRACE(product);
            const sql::Params id{RowMap(product)};
            const qint64 stock =
                sql::queryOne(db, "SELECT quantite_stock AS q FROM produits WHERE id = ?", id)
                    .at("q")
                    .get<qint64>();
            // COALESCE turns the SUM of no rows, which is NULL, into 0 for a product that was
            // never sold.
            const RowMap moved =
                sql::queryOne(db,
                              "SELECT COALESCE(SUM(quantite), 0) AS q FROM mouvements_stock "
                              "WHERE produit_id = ? AND type = 'SORTIE'",
                              id);
            // For example, a stock of 999988 means 12 units left, and the sale lines must add up
            // to exactly 12.
            EXPECT_EQ(kInitialStock - stock, soldByProduct[product]);
            EXPECT_EQ(moved.at("q").get<qint64>(), soldByProduct[product]);
        }
        // This connection is closed before the next child opens the file.
        database.close();
        // Stops the loop once a fatal failure has been recorded.
        if (HasFatalFailure()) return;
    }
    // The loop did kill the program in the middle of its work, not only idle.
    EXPECT_GT(everReported.size(), 20u);
}

}  // namespace
