/*
 * Test fixture that writes sales straight into the repository test database with sql::insertRow,
 * bypassing any service code. seed writes one ventes row and, when the sale has a client, a
 * matching dettes_clients row. seedLine and seedPayment add vente_details and vente_paiements rows
 * under an existing sale id, taking their row ids from one shared counter. seedMany bulk-inserts
 * fully paid cash sales inside a single transaction, so the list screens can be paged.
 */
#pragma once

#include "data/repositories/repository_fixture.h"

#include <SQLiteCpp/Transaction.h>

#include <cstdio>

#include <string>

namespace zivora::testing {

// Sales seeded straight into a temporary database, with their client debts,
// lines and payment lines, for the history, report and analytics screens.
class SalesScreenTest : public RepositoryTest {
protected:
    // Defaults describe a fully paid 100 "COMPTANT" sale at a fixed timestamp; every optional left
    // as nullopt is written as SQL NULL rather than omitted.
    struct SaleSeed {
        std::string id;
        const char* type = "COMPTANT";
        double total = 100;
        std::string date = "2025-03-07T10:00:00.000";
        std::optional<std::string> clientId = std::nullopt;
        // Unpaid remainder; the paid amount is derived as total minus solde, so total 300 with
        // solde 120 stores montant_paye 180.
        double solde = 0;
        std::optional<const char*> method = std::nullopt;
        std::optional<const char*> reference = std::nullopt;
        std::optional<double> recu = std::nullopt;
        std::optional<const char*> refund = std::nullopt;
        std::optional<double> refunded = std::nullopt;
    };

    void seed(const SaleSeed& s) {
        RowMap row = {{"id", s.id},
                      {"type", s.type},
                      {"total", s.total},
                      {"montant_paye", s.total - s.solde},
                      {"solde_restant", s.solde},
                      {"date", s.date},
                      {"is_synced", 1}};
        // Each optional column is set explicitly, to its value or to NULL, so the row always
        // carries every payment and refund column.
        row["payment_method"] = s.method ? RowMap(*s.method) : RowMap(nullptr);
        row["payment_reference"] = s.reference ? RowMap(*s.reference) : RowMap(nullptr);
        row["montant_recu"] = s.recu ? RowMap(*s.recu) : RowMap(nullptr);
        row["refund_status"] = s.refund ? RowMap(*s.refund) : RowMap(nullptr);
        row["montant_rembourse"] = s.refunded ? RowMap(*s.refunded) : RowMap(nullptr);
        sql::insertRow(db(), "ventes", row);
        // The debt row exists only for sales with a client, with id "debt-" plus the sale id, and
        // it mirrors the sale's total, paid amount, balance and date.
        if (s.clientId) {
            sql::insertRow(db(), "dettes_clients",
                           {{"id", "debt-" + s.id},
                            {"client_id", *s.clientId},
                            {"vente_id", s.id},
                            {"description", "Vente"},
                            {"montant_total", s.total},
                            {"montant_paye", s.total - s.solde},
                            {"solde_restant", s.solde},
                            {"date", s.date},
                            {"is_synced", 1}});
        }
    }
    void seedLine(const std::string& saleId, const QString& productId, qint64 quantity,
                  double unitPrice) {
        // The counter is pre-incremented, so the first line of a test is "line-1".
        sql::insertRow(db(), "vente_details",
                       {{"id", "line-" + std::to_string(++m_lines)},
                        {"vente_id", saleId},
                        {"produit_id", productId.toStdString()},
                        {"quantite", quantity},
                        {"prix_unitaire", unitPrice}});
    }
    // order is stored as sort_order; reference, like the sale-level one, becomes NULL when absent.
    void seedPayment(const std::string& saleId, const char* method, double amount,
                     std::optional<const char*> reference, int order) {
        // Draws from the same counter as seedLine, so after one seedLine the first payment id is
        // "pay-2".
        RowMap row = {{"id", "pay-" + std::to_string(++m_lines)},
                      {"vente_id", saleId},
                      {"payment_method", method},
                      {"montant", amount},
                      {"sort_order", order},
                      {"is_synced", 1}};
        row["payment_reference"] = reference ? RowMap(*reference) : RowMap(nullptr);
        sql::insertRow(db(), "vente_paiements", row);
    }
    // `n` cash sales of 10 each, one a minute from 08:00 on the given day.
    void seedMany(int n, const std::string& day = "2025-03-07") {
        // One transaction for all n inserts; if an insert throws before commit, the SQLiteCpp
        // Transaction rolls back on destruction and nothing is seeded.
        SQLite::Transaction seeding(db());
        for (int i = 0; i < n; ++i) {
            char time[32];
            // Hour and minute come from the index, e.g. i = 75 gives 8 + 1 and 15, so
            // "T09:15:00.000".
            std::snprintf(time, sizeof time, "T%02d:%02d:00.000", 8 + i / 60, i % 60);
            // Ids run "s0" to "s(n-1)" with solde 0, so each sale is fully paid and has no debt
            // row.
            seed({.id = "s" + std::to_string(i), .total = 10, .date = day + time});
        }
        seeding.commit();
    }

private:
    // Shared id counter for line and payment rows; it lives as long as the fixture, so ids stay
    // unique within one test.
    int m_lines = 0;
};

}  // namespace zivora::testing
