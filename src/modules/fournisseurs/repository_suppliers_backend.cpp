#include "modules/fournisseurs/repository_suppliers_backend.h"

#include "data/repositories/inventory_repository.h"

namespace zivora {

QCoro::Task<std::vector<Supplier>> RepositorySuppliersBackend::listSuppliers() {
    co_return m_suppliers.listSuppliers();
}

QCoro::Task<std::vector<SupplierDebt>> RepositorySuppliersBackend::listDebts() {
    co_return m_suppliers.listDebts();
}

QCoro::Task<std::vector<Product>> RepositorySuppliersBackend::listProducts() {
    co_return m_inventory.listProducts();
}

void RepositorySuppliersBackend::addSupplier(const QString& name, const QString& phone) {
    m_suppliers.addSupplier(name, phone);
}

void RepositorySuppliersBackend::addDebt(const QString& description, const QString& supplierId,
                                         const QString& type, double amount) {
    m_suppliers.addDebt(description, supplierId, type, amount);
}

void RepositorySuppliersBackend::payDebt(const QString& debtId, double amount) {
    m_suppliers.payDebt(debtId, amount);
}

void RepositorySuppliersBackend::recordPurchase(const QString& supplierId, const QString& type,
                                                const QString& note,
                                                const std::vector<SupplierPurchaseLine>& lines) {
    m_suppliers.recordPurchase(supplierId, type, note, lines);
}

}  // namespace zivora
