/*
 * Declares the client screens' backend over a ClientRepository held by reference, so the
 * repository must outlive it, and a ShopSession held by value. Role lookups and sync requests go
 * straight to the session.
 */
#pragma once

#include "modules/clients/clients_backend.h"
#include "modules/stock/repository_stock_backend.h"

namespace zivora {

class ClientRepository;

// The client screens' backend on the client repository.
class RepositoryClientsBackend : public ClientsBackend {
public:
    RepositoryClientsBackend(ClientRepository& clients, ShopSession session)
        : m_clients(clients), m_session(std::move(session)) {}
    QCoro::Task<std::optional<QString>> getRole() override { return m_session.getRole(); }
    QCoro::Task<std::vector<Client>> listClients() override;
    QCoro::Task<std::vector<ClientDebt>> listDebts() override;
    void addClient(const QString& name, const QString& phone,
                   const std::optional<double>& plafondCredit = std::nullopt) override;
    void setCreditLimit(const QString& clientId,
                        const std::optional<double>& plafondCredit) override;
    void payDebt(const QString& debtId, double amount) override;
    void requestSync() override { m_session.sync(); }

private:
    // This is a reference: the backend neither owns nor copies the repository.
    ClientRepository& m_clients;
    ShopSession m_session;
};

}  // namespace zivora
