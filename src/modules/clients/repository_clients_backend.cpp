/*
 * Implements the client backend by forwarding each call to the client repository; the list methods
 * wrap the repository's results in tasks with no await inside. Debt payments alone go through the
 * session's throughDrawer, which gets a code, the debt id, the amount, a label and the repository
 * write as a closure.
 */
#include "modules/clients/repository_clients_backend.h"

#include "data/repositories/client_repository.h"

namespace zivora {

QCoro::Task<std::vector<Client>> RepositoryClientsBackend::listClients() {
    co_return m_clients.listClients();
}

QCoro::Task<std::vector<ClientDebt>> RepositoryClientsBackend::listDebts() {
    co_return m_clients.listDebts();
}

void RepositoryClientsBackend::addClient(const QString& name, const QString& phone,
                                         const std::optional<double>& plafondCredit) {
    m_clients.addClient(name, phone, plafondCredit);
}

void RepositoryClientsBackend::setCreditLimit(const QString& clientId,
                                              const std::optional<double>& plafondCredit) {
    m_clients.setCreditLimit(clientId, plafondCredit);
}

void RepositoryClientsBackend::payDebt(const QString& debtId, double amount) {
    m_session.throughDrawer(QStringLiteral("DETTE_CLIENT"), debtId, amount,
                            QStringLiteral("Paiement dette client"),
                            [&] { m_clients.payDebt(debtId, amount); });
}

}  // namespace zivora
