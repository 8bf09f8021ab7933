#pragma once

#include "data/models/models.h"
#include "data/repositories/inventory_repository.h"

#include <QString>

#include <vector>

namespace zivora {

class AppDatabase;

// One line of a purchase from a supplier: the product as shown and the units bought.
struct SupplierPurchaseLine {
    Product product;
    qint64 quantity = 0;  // at least 1
};

// Suppliers, the shop's purchases from them and their payments.
class SupplierRepository {
public:
    // Purchases enter stock through an inventory repository on the same database.
    explicit SupplierRepository(AppDatabase& database);  // not owned

    // Stores a supplier with the name and phone trimmed; gives the new id.
    QString addSupplier(const QString& name, const QString& phone);

    // By name.
    std::vector<Supplier> listSuppliers();

    // Newest first.
    std::vector<SupplierDebt> listDebts();

    // A purchase: "COMPTANT" is paid at once, anything else is owed ("CREDIT").
    // Gives the new debt's id.
    QString addDebt(const QString& description, const QString& supplierId, const QString& type,
                    double amount);

    // Records a payment; refuses an amount above the remaining balance.
    void payDebt(const QString& debtId, double amount);

    // A purchase made on the purchase screen: one debt for the whole amount (at
    // purchase prices), then one stock entry per line in order. The caller asks for
    // a synchronisation afterwards. One unit of work: all of it or nothing.
    void recordPurchase(const QString& supplierId, const QString& type, const QString& note,
                        const std::vector<SupplierPurchaseLine>& lines);

private:
    AppDatabase* m_database;
    InventoryRepository m_inventory;
};

}  // namespace zivora
