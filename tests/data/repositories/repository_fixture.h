#pragma once

#include "core/errors.h"
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/repositories/role_provider.h"
#include "support/notice_log.h"
#include "support/test_env.h"

#include <QFile>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zivora::testing {

// A role that the test sets, counting how often it was asked.
class FixedRoleProvider final : public RoleProvider {
public:
    explicit FixedRoleProvider(std::optional<QString> role = std::nullopt)
        : m_role(std::move(role)) {}
    std::optional<QString> getRole() override {
        ++m_calls;
        return m_role;
    }
    void set(std::optional<QString> role) { m_role = std::move(role); }
    int calls() const { return m_calls; }

private:
    std::optional<QString> m_role;
    int m_calls = 0;
};

struct ProductSeed {
    const char* nom;
    qint64 stock = 100;
    double prixVente = 50;
    double prixAchat = 30;
    std::optional<double> prixPar3 = std::nullopt;
    std::optional<double> prixPar12 = std::nullopt;
    std::optional<const char*> promoGroup = std::nullopt;
    std::optional<double> promoPriceFor3 = std::nullopt;
};

// A database in a temp folder with helpers to seed rows and to look at them.
class RepositoryTest : public EnvTest {
protected:
    void SetUp() override { env.pinClock(QStringLiteral("2025-03-07T14:05:09")); }

    SQLite::Database& db() { return env.database().database(); }

    // Seeded rows are marked synchronised, so a write that forgets the flag shows.
    QString seedProduct(const ProductSeed& s) {
        const std::string id = std::string("prod-") + s.nom;
        RowMap row = RowMap::object();
        row["id"] = id;
        row["nom"] = s.nom;
        row["prix_achat"] = s.prixAchat;
        row["prix_vente"] = s.prixVente;
        row["quantite_stock"] = s.stock;
        row["prix_par_3"] = s.prixPar3 ? RowMap(*s.prixPar3) : RowMap(nullptr);
        row["prix_par_12"] = s.prixPar12 ? RowMap(*s.prixPar12) : RowMap(nullptr);
        row["promo_group"] = s.promoGroup ? RowMap(*s.promoGroup) : RowMap(nullptr);
        row["promo_price_for_3"] = s.promoPriceFor3 ? RowMap(*s.promoPriceFor3) : RowMap(nullptr);
        row["created_at"] = "2025-01-01T08:00:00.000";
        row["updated_at"] = "2025-01-01T08:00:00.000";
        row["is_synced"] = 1;
        sql::insertRow(db(), "produits", row);
        return QString::fromStdString(id);
    }

    void seedClient(const char* id, const char* nom) {
        sql::insertRow(db(), "clients", {{"id", id}, {"nom", nom}, {"telephone", "509"}});
    }

    void seedSale(const std::string& id, const char* type, double total, const std::string& date) {
        RowMap row = {{"id", id},
                      {"type", type},
                      {"total", total},
                      {"montant_paye", total},
                      {"solde_restant", 0.0},
                      {"date", date},
                      {"is_synced", 1}};
        sql::insertRow(db(), "ventes", row);
    }

    std::vector<RowMap> rows(const std::string& sqlText, const sql::Params& params = {}) {
        return sql::query(db(), sqlText, params);
    }
    RowMap row(const std::string& sqlText, const sql::Params& params = {}) {
        return sql::queryOne(db(), sqlText, params);
    }
    qint64 count(const std::string& table) {
        return row("SELECT COUNT(*) AS n FROM " + sql::quoteIdentifier(table))["n"].get<qint64>();
    }
    qint64 stockOf(const QString& productId) {
        return row("SELECT quantite_stock FROM produits WHERE id = ?",
                   {productId.toStdString()})["quantite_stock"]
            .get<qint64>();
    }

    // The database file as bytes, after closing the connection so that nothing is
    // left in a journal; the next call of db() opens it again.
    QByteArray fileBytes() {
        env.database().close();
        QFile f(env.database().getDatabaseFilePath());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    // Every row of every table with the storage class of each value.
    std::string dump() {
        std::string out;
        for (const RowMap& t :
             // The search index is derived from the sales, and its shadow tables
             // have no rowid to read by.
             rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                  "'local\\_sales\\_search%' ESCAPE '\\' ORDER BY name")) {
            const std::string table = t["name"].get<std::string>();
            out += "## " + table + "\n";
            // A table without rowid (the summary's) reads in the order of its key.
            const bool withoutRowid =
                !rows("SELECT 1 FROM sqlite_master WHERE name = ? AND sql LIKE '%WITHOUT ROWID%'",
                      {RowMap(table)})
                     .empty();
            for (const RowMap& r : rows("SELECT * FROM " + sql::quoteIdentifier(table) +
                                        (withoutRowid ? "" : " ORDER BY rowid")))
                out += r.dump() + "\n";
        }
        return out;
    }

    // Runs `action`, expects an AppException with exactly `message`.
    template <typename F>
    void expectRefusal(F&& action, const QString& message) {
        try {
            action();
            ADD_FAILURE() << "no refusal, expected: " << message.toStdString();
        } catch (const AppException& e) {
            EXPECT_EQ(e.message(), message);
            EXPECT_EQ(e.text(), QStringLiteral("Exception: ") + message);
        }
    }

    // Makes inserts into `table` fail where `condition` holds for NEW, as a full
    // disk or a broken constraint would part way into a write.
    void failInsertsInto(const std::string& table, const std::string& condition = "1") {
        db().exec("CREATE TRIGGER " + sql::quoteIdentifier("fail_" + table) + " BEFORE INSERT ON " +
                  sql::quoteIdentifier(table) + " WHEN " + condition +
                  " BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    }

    // Every flagged row written since seeding must be unsynchronised.
    void expectNoSyncedRowsBut(const std::string& table, qint64 expectedSynced) {
        EXPECT_EQ(row("SELECT COUNT(*) AS n FROM " + sql::quoteIdentifier(table) +
                      " WHERE is_synced <> 0")["n"]
                      .get<qint64>(),
                  expectedSynced)
            << table;
    }
};

}  // namespace zivora::testing
