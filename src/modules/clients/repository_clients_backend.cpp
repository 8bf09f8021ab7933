#include "modules/clients/repository_clients_backend.h"

#include "data/repositories/client_repository.h"

namespace zivora {

QCoro::Task<std::vector<Client>> RepositoryClientsBackend::listClients() {
    co_return ClientRepository().listClients();
}

QCoro::Task<std::vector<ClientDebt>> RepositoryClientsBackend::listDebts() {
    co_return ClientRepository().listDebts();
}

void RepositoryClientsBackend::addClient(const QString& name, const QString& phone) {
    ClientRepository().addClient(name, phone);
}

void RepositoryClientsBackend::payDebt(const QString& debtId, double amount) {
    ClientRepository().payDebt(debtId, amount);
}

}  // namespace zivora
