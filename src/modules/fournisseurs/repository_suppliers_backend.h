/*
 * Declares the supplier screens' backend over a supplier repository and an inventory repository,
 * both held by reference so they must outlive it, and a ShopSession held by value. Role lookups
 * and sync requests go to the session, and the inventory repository serves only the product list.
 */
#pragma once

#include "modules/fournisseurs/suppliers_backend.h"
#include "modules/stock/repository_stock_backend.h"

namespace zivora {

class InventoryRepository;

// The supplier screens' backend on the supplier and inventory repositories.
class RepositorySuppliersBackend : public SuppliersBackend {
public:
    RepositorySuppliersBackend(SupplierRepository& suppliers, InventoryRepository& inventory,
                               ShopSession session)
        : m_suppliers(suppliers), m_inventory(inventory), m_session(std::move(session)) {}
    QCoro::Task<std::optional<QString>> getRole() override { return m_session.getRole(); }
    QCoro::Task<std::vector<Supplier>> listSuppliers() override;
    QCoro::Task<std::vector<SupplierDebt>> listDebts() override;
    QCoro::Task<std::vector<Product>> listProducts() override;
    void addSupplier(const QString& name, const QString& phone) override;
    void addDebt(const QString& description, const QString& supplierId, const QString& type,
                 double amount) override;
    void payDebt(const QString& debtId, double amount) override;
    void recordPurchase(const QString& supplierId, const QString& type, const QString& note,
                        const std::vector<SupplierPurchaseLine>& lines) override;
    void requestSync() override { m_session.sync(); }

private:
    // These are references: the backend neither owns nor copies either repository.
    SupplierRepository& m_suppliers;
    InventoryRepository& m_inventory;
    ShopSession m_session;
};

}  // namespace zivora
