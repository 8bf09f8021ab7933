/*
 * Connects the stock screens to the inventory repository and to the session's role lookup and
 * background synchronisation. ShopSession treats its callbacks as optional: with no role lookup it
 * answers no role, and with no sync request sync() does nothing. RepositoryStockBackend's reads
 * are coroutines that hand back the repository's results, and its writes pass every argument
 * straight through to the repository.
 */
#include "modules/stock/repository_stock_backend.h"

#include "core/errors.h"
#include "core/logging.h"
#include "data/repositories/inventory_repository.h"

namespace zivora {

// A missing role function means no role, not an error.
QCoro::Task<std::optional<QString>> ShopSession::getRole() const {
    if (!role) co_return std::nullopt;
    co_return co_await role();
}

// Any std::exception thrown while starting the sync is logged and dropped, so the caller never
// sees it.
void ShopSession::sync() const {
    if (!requestSync) return;
    try {
        requestSync();
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "quiet sync not started:" << errorText(e);
    }
}

// The body has no await point; the repository is read synchronously and its list becomes the
// task's result.
QCoro::Task<std::vector<Product>> RepositoryStockBackend::listProducts() {
    co_return m_inventory.listProducts();
}

// Same pattern as the listing: the id-to-reason map comes straight from the repository.
QCoro::Task<QHash<QString, QString>> RepositoryStockBackend::syncRefusals() {
    co_return m_inventory.syncRefusals();
}

void RepositoryStockBackend::addOrIncreaseProduct(const QString& name, double prixAchat,
                                                  double prixVente, qint64 quantity,
                                                  const std::optional<QString>& unite,
                                                  const std::optional<double>& prixPar3,
                                                  const std::optional<double>& prixPar12,
                                                  const std::optional<QString>& codeBarre) {
    m_inventory.addOrIncreaseProduct(name, prixAchat, prixVente, quantity, unite, prixPar3,
                                     prixPar12, codeBarre);
}

void RepositoryStockBackend::updateProduct(const QString& productId, const QString& name,
                                           double prixAchat, double prixVente,
                                           const std::optional<QString>& unite,
                                           const std::optional<double>& prixPar3,
                                           const std::optional<double>& prixPar12,
                                           const std::optional<QString>& codeBarre) {
    m_inventory.updateProduct(productId, name, prixAchat, prixVente, unite, prixPar3, prixPar12,
                              codeBarre);
}

void RepositoryStockBackend::adjustProductStock(const QString& productId, qint64 quantity,
                                                bool isEntry) {
    m_inventory.adjustProductStock(productId, quantity, isEntry);
}

}  // namespace zivora
