#pragma once

#include "data/models/models.h"

#include <QString>

#include <optional>
#include <vector>

namespace zivora {

class AppDatabase;

// Clients and the debts of their credit sales.
class ClientRepository {
public:
    explicit ClientRepository(AppDatabase& database);  // not owned

    // Stores a client with the name and phone trimmed, and the credit limit when given;
    // gives the new id. A negative limit is refused.
    QString addClient(const QString& name, const QString& phone,
                      const std::optional<double>& plafondCredit = std::nullopt);
    // Sets the client's credit limit; nothing removes it.
    void setCreditLimit(const QString& clientId, const std::optional<double>& plafondCredit);

    // By name.
    std::vector<Client> listClients();

    // Newest first.
    std::vector<ClientDebt> listDebts();

    // Records a payment on a debt and carries it onto the credit sale behind it.
    // Refuses an amount above the remaining balance.
    void payDebt(const QString& debtId, double amount);

private:
    AppDatabase* m_database;
};

}  // namespace zivora
