#pragma once

#include "data/models/models.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace zivora {

// What the client screens ask of the client repository, the account and the sync.
class ClientsBackend {
public:
    virtual ~ClientsBackend() = default;
    virtual QCoro::Task<std::optional<QString>> getRole() = 0;
    virtual QCoro::Task<std::vector<Client>> listClients() = 0;
    virtual QCoro::Task<std::vector<ClientDebt>> listDebts() = 0;
    virtual void addClient(const QString& name, const QString& phone,
                           const std::optional<double>& plafondCredit = std::nullopt) = 0;
    // Throws its refusal (a negative amount).
    virtual void setCreditLimit(const QString& clientId,
                                const std::optional<double>& plafondCredit) = 0;
    virtual void payDebt(const QString& debtId, double amount) = 0;  // throws its refusal
    virtual void requestSync() = 0;
};

}  // namespace zivora
