#include "modules/fournisseurs/repository_suppliers_backend.h"

#include "data/repositories/inventory_repository.h"

namespace zivora {

QCoro::Task<std::vector<Supplier>> RepositorySuppliersBackend::listSuppliers() {
    co_return SupplierRepository().listSuppliers();
}

QCoro::Task<std::vector<SupplierDebt>> RepositorySuppliersBackend::listDebts() {
    co_return SupplierRepository().listDebts();
}

QCoro::Task<std::vector<Product>> RepositorySuppliersBackend::listProducts() {
    co_return InventoryRepository().listProducts();
}

void RepositorySuppliersBackend::addSupplier(const QString& name, const QString& phone) {
    SupplierRepository().addSupplier(name, phone);
}

void RepositorySuppliersBackend::addDebt(const QString& description, const QString& supplierId,
                                         const QString& type, double amount) {
    SupplierRepository().addDebt(description, supplierId, type, amount);
}

void RepositorySuppliersBackend::payDebt(const QString& debtId, double amount) {
    SupplierRepository().payDebt(debtId, amount);
}

void RepositorySuppliersBackend::recordPurchase(const QString& supplierId, const QString& type,
                                                const QString& note,
                                                const std::vector<SupplierPurchaseLine>& lines) {
    SupplierRepository().recordPurchase(supplierId, type, note, lines);
}

}  // namespace zivora
