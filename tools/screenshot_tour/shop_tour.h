#pragma once

#include "modules/stock/repository_stock_backend.h"

namespace zivora {
class ClientRepository;
class InventoryRepository;
class SupplierRepository;
}  // namespace zivora

namespace zivora::tour {

// The demo shop's repositories, on their own connection to its database.
InventoryRepository& shopInventory();
ClientRepository& shopClients();
SupplierRepository& shopSuppliers();

// Adds to the demo shop what the product, client and supplier screens show: a
// long product name, a low stock, lot prices, clients with open and settled
// debts, suppliers with credit and cash purchases.
void seedShopDemo();

// A manager's session that never synchronises.
ShopSession managerSession();

}  // namespace zivora::tour
