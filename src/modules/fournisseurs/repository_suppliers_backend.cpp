/*
 * Implements the supplier backend by forwarding to the supplier and inventory repositories. Writes
 * that move cash go through the session's throughDrawer: debt payments, and debts or purchases of
 * the cash type. throughDrawer gets a code, an id, the amount, a label and the repository write as
 * a closure. Debts and purchases of any other type are written straight to the repository.
 */
#include "modules/fournisseurs/repository_suppliers_backend.h"

#include "data/models/models.h"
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
    // Bought in cash: the money leaves the drawer now.
    if (type != QLatin1String(codes::purchaseCash)) {
        m_suppliers.addDebt(description, supplierId, type, amount);
        return;
    }
    // For a cash debt, the id given to the session is the supplier's, not a debt's.
    m_session.throughDrawer(QStringLiteral("PAIEMENT_FOURNISSEUR"), supplierId, amount,
                            QStringLiteral("Achat comptant"),
                            [&] { m_suppliers.addDebt(description, supplierId, type, amount); });
}

void RepositorySuppliersBackend::payDebt(const QString& debtId, double amount) {
    m_session.throughDrawer(QStringLiteral("PAIEMENT_FOURNISSEUR"), debtId, amount,
                            QStringLiteral("Paiement dette fournisseur"),
                            [&] { m_suppliers.payDebt(debtId, amount); });
}

void RepositorySuppliersBackend::recordPurchase(const QString& supplierId, const QString& type,
                                                const QString& note,
                                                const std::vector<SupplierPurchaseLine>& lines) {
    if (type != QLatin1String(codes::purchaseCash)) {
        m_suppliers.recordPurchase(supplierId, type, note, lines);
        return;
    }
    // The cash amount is summed from the lines at purchase prices, as PurchaseDraft::total does: 2
    // at 150 plus 1 at 50 gives 350.
    double amount = 0;
    for (const auto& line : lines)
        amount += line.product.prixAchat * static_cast<double>(line.quantity);
    m_session.throughDrawer(QStringLiteral("PAIEMENT_FOURNISSEUR"), supplierId, amount,
                            QStringLiteral("Achat comptant"),
                            [&] { m_suppliers.recordPurchase(supplierId, type, note, lines); });
}

}  // namespace zivora
