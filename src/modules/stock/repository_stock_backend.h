#pragma once

#include "modules/stock/stock_backend.h"

#include <functional>

namespace zivora {
class InventoryRepository;
}

namespace zivora {

// Where the shop screens read the role and ask for a quiet synchronisation.
struct ShopSession {
    std::function<QCoro::Task<std::optional<QString>>()> role;
    std::function<void()> requestSync;  // not waited for, never throws
    // Cash paid into or out of the drawer (a debt paid, a supplier paid): `pay` runs
    // inside the till's open session, which records it ("DETTE_CLIENT" or
    // "PAIEMENT_FOURNISSEUR", the debt or supplier id, the amount); empty: `pay` alone.
    using DrawerPayment =
        std::function<void(const QString& kind, const QString& id, double amount,
                           const QString& reason, const std::function<void()>& pay)>;
    DrawerPayment drawerPayment;

    QCoro::Task<std::optional<QString>> getRole() const;
    void sync() const;
    void throughDrawer(const QString& kind, const QString& id, double amount, const QString& reason,
                       const std::function<void()>& pay) const {
        if (drawerPayment)
            drawerPayment(kind, id, amount, reason, pay);
        else
            pay();
    }
};

// The product screens' backend on the inventory repository.
class RepositoryStockBackend : public StockBackend {
public:
    RepositoryStockBackend(InventoryRepository& inventory, ShopSession session)
        : m_inventory(inventory), m_session(std::move(session)) {}

    QCoro::Task<std::optional<QString>> getRole() override { return m_session.getRole(); }
    QCoro::Task<std::vector<Product>> listProducts() override;
    QCoro::Task<QHash<QString, QString>> syncRefusals() override;
    void addOrIncreaseProduct(const QString& name, double prixAchat, double prixVente,
                              qint64 quantity, const std::optional<QString>& unite,
                              const std::optional<double>& prixPar3,
                              const std::optional<double>& prixPar12,
                              const std::optional<QString>& codeBarre = std::nullopt) override;
    void updateProduct(const QString& productId, const QString& name, double prixAchat,
                       double prixVente, const std::optional<QString>& unite,
                       const std::optional<double>& prixPar3,
                       const std::optional<double>& prixPar12,
                       const std::optional<QString>& codeBarre = std::nullopt) override;
    void adjustProductStock(const QString& productId, qint64 quantity, bool isEntry) override;
    void requestSync() override { m_session.sync(); }

private:
    InventoryRepository& m_inventory;
    ShopSession m_session;
};

}  // namespace zivora
