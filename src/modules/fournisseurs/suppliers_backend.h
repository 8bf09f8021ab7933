#pragma once

#include "data/models/models.h"
#include "data/repositories/supplier_repository.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace zivora {

// What the supplier screens ask of the supplier and inventory repositories, the
// account and the sync. Writes throw with the repository's French refusal.
class SuppliersBackend {
public:
    virtual ~SuppliersBackend() = default;
    virtual QCoro::Task<std::optional<QString>> getRole() = 0;
    virtual QCoro::Task<std::vector<Supplier>> listSuppliers() = 0;
    virtual QCoro::Task<std::vector<SupplierDebt>> listDebts() = 0;
    virtual QCoro::Task<std::vector<Product>> listProducts() = 0;
    virtual void addSupplier(const QString& name, const QString& phone) = 0;
    virtual void addDebt(const QString& description, const QString& supplierId, const QString& type,
                         double amount) = 0;
    virtual void payDebt(const QString& debtId, double amount) = 0;
    virtual void recordPurchase(const QString& supplierId, const QString& type, const QString& note,
                                const std::vector<SupplierPurchaseLine>& lines) = 0;
    virtual void requestSync() = 0;
};

}  // namespace zivora
