/*
 * Builds the demo shop's data on one lazily created database that all three repositories share.
 * Each accessor holds a function-local static, so the database and repositories are created on
 * first use and live for the rest of the program. seedShopDemo goes through the repositories,
 * except for client debts, which it writes straight into the table. managerSession gives a session
 * whose role always resolves to admin.
 */
#include "shop_tour.h"

#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/repositories/client_repository.h"
#include "data/repositories/inventory_repository.h"
#include "data/repositories/supplier_repository.h"

namespace zivora::tour {

namespace {
// Default-constructed on first call; every repository below is built on this same instance, so
// rows inserted through database() are visible to ClientRepository.
AppDatabase& shopDatabase() {
    static AppDatabase db;
    return db;
}

// A coroutine that completes at once with "admin".
QCoro::Task<std::optional<QString>> adminRole() {
    co_return QStringLiteral("admin");
}
}  // namespace

InventoryRepository& shopInventory() {
    static InventoryRepository repo(shopDatabase());
    return repo;
}
ClientRepository& shopClients() {
    static ClientRepository repo(shopDatabase());
    return repo;
}
SupplierRepository& shopSuppliers() {
    static SupplierRepository repo(shopDatabase());
    return repo;
}

void seedShopDemo() {
    InventoryRepository& inv = shopInventory();
    inv.addOrIncreaseProduct(
        QStringLiteral("Huile de cuisine végétale Mazola bouteille familiale 3 litres"), 780, 950,
        3, QStringLiteral("bouteille"));
    inv.addOrIncreaseProduct(QStringLiteral("Lait Carnation"), 60, 75.5, 5, QStringLiteral("boîte"),
                             210, 800, QStringLiteral("0036000291452"));
    inv.addOrIncreaseProduct(QStringLiteral("Pâte dentifrice"), 90, 125, 18, QStringLiteral("tube"),
                             350);

    ClientRepository& clients = shopClients();
    // addClient returns the client's id, which the debt rows below use; the third client gets no
    // extra amount and no debts.
    const QString marie =
        clients.addClient(QStringLiteral("Marie Joseph"), QStringLiteral("3700 1122"), 5000.0);
    const QString jean = clients.addClient(QStringLiteral("Jean-Baptiste Pierre-Louis"),
                                           QStringLiteral("4811 0099"), 5000.0);
    clients.addClient(QStringLiteral("Roseline Étienne"), QStringLiteral("3344 5566"));
    auto& db = shopDatabase().database();
    // Writes a debt row directly, with no sale linked (vente_id null) and is_synced 0. The
    // remaining balance is derived here: for example 2450 total with 1000 paid stores 1450, while
    // 800 with 800 paid stores 0, a settled debt.
    const auto debt = [&](const char* id, const QString& client, const char* what, double total,
                          double paid, const char* date) {
        sql::insertRow(db, "dettes_clients",
                       {{"id", id},
                        {"client_id", client.toStdString()},
                        {"vente_id", nullptr},
                        {"description", what},
                        {"montant_total", total},
                        {"montant_paye", paid},
                        {"solde_restant", total - paid},
                        {"date", date},
                        {"is_synced", 0}});
    };
    debt("tour-d1", marie, "Vente a credit du 2025-03-02", 2450, 1000, "2025-03-02T10:15:00.000");
    debt("tour-d2", jean, "Vente a credit du 2025-02-20 (riz, huile, savon et sucre)", 5300, 0,
         "2025-02-20T16:40:00.000");
    debt("tour-d3", marie, "Vente a credit du 2025-01-11", 800, 800, "2025-01-11T09:05:00.000");

    SupplierRepository& suppliers = shopSuppliers();
    const QString bonPrix =
        suppliers.addSupplier(QStringLiteral("Distributeur Bon Prix"), QStringLiteral("2811 4400"));
    suppliers.addSupplier(QStringLiteral("Moulins d'Haïti"), QStringLiteral("2222 3333"));
    // addDebt returns the debt id so the next line can pay 6500 of the 18500; the second debt of
    // 9000 is left unpaid.
    const QString owed = suppliers.addDebt(QStringLiteral("Achat du 2025-03-01"), bonPrix,
                                           QStringLiteral("CREDIT"), 18500);
    suppliers.payDebt(owed, 6500);
    suppliers.addDebt(QStringLiteral("Farine 10 sacs"), bonPrix, QStringLiteral("COMPTANT"), 9000);
}

ShopSession managerSession() {
    ShopSession s;
    // Each call of the role function starts a new adminRole task.
    s.role = [] { return adminRole(); };
    return s;
}

}  // namespace zivora::tour
