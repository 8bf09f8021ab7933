#pragma once

#include "data/models/models.h"

#include <QString>

#include <vector>

namespace zivora {

class AppDatabase;

// Clients and the debts of their credit sales.
class ClientRepository {
public:
    explicit ClientRepository(AppDatabase& database);  // not owned

    // Stores a client with the name and phone trimmed; gives the new id.
    QString addClient(const QString& name, const QString& phone);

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
