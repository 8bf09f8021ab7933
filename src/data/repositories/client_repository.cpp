/*
 * Writes clients and the payments on their credit debts, and reads both back in a fixed order.
 * Each write opens a UnitOfWork, changes rows through its db(), touches the kinds of data it
 * changed, then commits. Credit limits are checked by checkLimit before any unit of work is
 * opened. payDebt computes the debt's new figures with applyDebtPayment, then carries the same
 * amount onto the linked row in ventes within the same unit of work.
 */
#include "data/repositories/client_repository.h"

#include "core/errors.h"
#include "core/ids.h"
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/database/unit_of_work.h"
#include "data/repositories/debt_payment.h"

#include <cmath>

namespace zivora {

ClientRepository::ClientRepository(AppDatabase& database) : m_database(&database) {}

namespace {

// An absent limit always passes. A given one must be finite and not negative, so NaN, infinities
// and -5 are refused while 0 is accepted.
void checkLimit(const std::optional<double>& limit) {
    if (limit && (!std::isfinite(*limit) || *limit < 0))
        throw AppException(QStringLiteral("Le plafond de crédit doit être un montant positif."));
}

}  // namespace

QString ClientRepository::addClient(const QString& name, const QString& phone,
                                    const std::optional<double>& plafondCredit) {
    // The limit is checked before the unit of work opens, so a refused limit opens no transaction.
    checkLimit(plafondCredit);
    Client client;
    // The id is made here rather than by the database, so it can be returned once the row is
    // committed.
    client.id = newId();
    client.nom = name.trimmed();
    client.telephone = phone.trimmed();
    client.plafondCredit = plafondCredit;
    UnitOfWork work(*m_database);
    sql::insertRow(work.db(), "clients", client.toMap());
    work.touch(DataChange::clients);
    work.commit();
    return client.id;
}

void ClientRepository::setCreditLimit(const QString& clientId,
                                      const std::optional<double>& plafondCredit) {
    checkLimit(plafondCredit);
    UnitOfWork work(*m_database);
    RowMap values = RowMap::object();
    values["plafond_credit"] = jsonOf(plafondCredit);
    // Zero affected rows means no client has this id; the throw comes before commit.
    if (sql::updateRow(work.db(), "clients", values, "id = ?", {str(clientId)}) == 0)
        throw AppException(QStringLiteral("Client introuvable."));
    work.touch(DataChange::clients);
    work.commit();
}

std::vector<Client> ClientRepository::listClients() {
    return sql::queryAs<Client>(m_database->database(), "SELECT * FROM clients ORDER BY nom ASC");
}

std::vector<ClientDebt> ClientRepository::listDebts() {
    return sql::queryAs<ClientDebt>(m_database->database(),
                                    "SELECT * FROM dettes_clients ORDER BY date DESC");
}

void ClientRepository::payDebt(const QString& debtId, double amount) {
    // The debt and its sale move together, or neither does.
    UnitOfWork work(*m_database);
    SQLite::Database& database = work.db();

    const RowMap row =
        sql::queryOne(database, "SELECT * FROM dettes_clients WHERE id = ?", {str(debtId)});
    if (row.is_null()) throw AppException(QStringLiteral("Dette introuvable."));
    const ClientDebt debt = ClientDebt::fromMap(row);
    // applyDebtPayment throws for an amount of 0 or less, or one above the balance, before any row
    // is written.
    const DebtAfterPayment after =
        applyDebtPayment(debt.montantTotal, debt.montantPaye, debt.soldeRestant, amount);

    RowMap values = RowMap::object();
    values["montant_paye"] = after.montantPaye;
    values["solde_restant"] = after.soldeRestant;
    // is_synced 0 marks the debt as changed since the last synchronisation, as the sale below is
    // marked.
    values["is_synced"] = 0;
    sql::updateRow(database, "dettes_clients", values, "id = ?", {str(debtId)});

    // A debt with no sale id, or an empty one, changes only itself.
    if (debt.venteId && !debt.venteId->isEmpty()) {
        const RowMap sale =
            sql::queryOne(database, "SELECT montant_paye, solde_restant FROM ventes WHERE id = ?",
                          {str(*debt.venteId)});
        // A sale that is gone (deleted on the service) is simply skipped.
        if (!sale.is_null()) {
            // The sale moves by the raw amount rather than by the debt's rounded figures.
            const double salePaid = sale.value("montant_paye", 0.0) + amount;
            double saleLeft = sale.value("solde_restant", 0.0) - amount;
            // The sale settles with its debt, to exactly 0 like it.
            if (after.soldeRestant == 0.0 && std::abs(saleLeft) < 0.0001) saleLeft = 0.0;
            RowMap saleValues = RowMap::object();
            saleValues["montant_paye"] = salePaid;
            saleValues["solde_restant"] = saleLeft;
            saleValues["is_synced"] = 0;
            sql::updateRow(database, "ventes", saleValues, "id = ?", {str(*debt.venteId)});
            // Sales are touched only when a sale row was actually written.
            work.touch(DataChange::sales);
        }
    }
    work.touch(DataChange::debts | DataChange::clients);
    work.commit();
}

}  // namespace zivora
