#pragma once

#include "data/models/models.h"

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace zivora {

// What the product screens ask of the catalogue, the account and the sync.
// Writes throw with the repository's French refusal.
class StockBackend {
public:
    virtual ~StockBackend() = default;
    virtual QCoro::Task<std::optional<QString>> getRole() = 0;
    virtual QCoro::Task<std::vector<Product>> listProducts() = 0;
    // Products the service refused at the last synchronisation: id -> its reason.
    virtual QCoro::Task<QHash<QString, QString>> syncRefusals() = 0;
    virtual void addOrIncreaseProduct(const QString& name, double prixAchat, double prixVente,
                                      qint64 quantity, const std::optional<QString>& unite,
                                      const std::optional<double>& prixPar3,
                                      const std::optional<double>& prixPar12,
                                      const std::optional<QString>& codeBarre = std::nullopt) = 0;
    virtual void updateProduct(const QString& productId, const QString& name, double prixAchat,
                               double prixVente, const std::optional<QString>& unite,
                               const std::optional<double>& prixPar3,
                               const std::optional<double>& prixPar12,
                               const std::optional<QString>& codeBarre = std::nullopt) = 0;
    virtual void adjustProductStock(const QString& productId, qint64 quantity, bool isEntry) = 0;
    // A quiet synchronisation, not waited for; never throws.
    virtual void requestSync() = 0;
};

}  // namespace zivora
