/*
 * Declares two adapters, one behind the sale screen's interface and one behind the home
 * overview's. Each holds a reference to the application's services and forwards its calls to them.
 * They own nothing, so the services must outlive them. The synchronous methods answer on the
 * caller's thread; the QCoro tasks are awaited by the screens.
 */
#pragma once

#include "app/home_overview.h"
#include "modules/ventes/sale_backend.h"

namespace zivora {

// A forward declaration is enough, since the members are only references.
class AppServices;

// The sale screen's needs, over the composition root.
class ServicesSaleBackend final : public SaleBackend {
public:
    explicit ServicesSaleBackend(AppServices& services) : m_services(services) {}
    std::vector<Product> listProducts() override;
    std::vector<Client> listClients() override;
    QString sellCash(const std::vector<SaleInputItem>& items,
                     const std::optional<double>& cashReceived,
                     const std::optional<QString>& paymentMethod,
                     const std::optional<QString>& paymentReference,
                     const std::optional<std::vector<SalePaymentSplit>>& splits) override;
    QString sellCredit(const std::vector<SaleInputItem>& items,
                       const std::optional<QString>& clientId) override;
    QString sellCreditPastLimit(const std::vector<SaleInputItem>& items,
                                const std::optional<QString>& clientId) override;
    // Checks a credit sale of amount `sale` against the client's limit, as the sales repository
    // answers it.
    CreditLimitCheck creditStanding(const QString& clientId, double sale) override;
    bool mayPassCreditLimit() override;
    std::optional<Product> findProductByBarcode(const QString& code) override;
    QCoro::Task<bool> syncIfOnline() override;
    QCoro::Task<bool> hasAnyPrinterConfigured() override;
    QCoro::Task<QString> describePreferredChannel() override;
    QCoro::Task<bool> hasNetworkPrinter() override;
    QCoro::Task<void> printSaleReceipt(EscPosReceiptData receipt) override;
    QCoro::Task<void> cancelOngoingPrint() override;
    QCoro::Task<bool> cashDrawerEnabled() override;
    QCoro::Task<void> openCashDrawer() override;

private:
    // A reference: it is bound once in the constructor and never owns or changes which services
    // are used.
    AppServices& m_services;
};

// The home overview's reads, over the composition root.
class ServicesOverviewBackend final : public HomeOverviewBackend {
public:
    explicit ServicesOverviewBackend(AppServices& services) : m_services(services) {}
    std::optional<QString> companyName() override;
    // Read on the reports' worker.
    QCoro::Task<DashboardStats> loadStats() override;
    QCoro::Task<std::vector<Sale>> recentSales(int count) override;

private:
    // Same binding as the sale backend's: the services are borrowed, not owned.
    AppServices& m_services;
};

}  // namespace zivora
