/*
 * Implements the sale screen's and the home overview's backends by forwarding to the application
 * services. Lists, barcode lookups and credit checks go to the repositories. Sales are made
 * through the cash session repository's recordSale. Printing and the cash drawer go to the print
 * router. The overview's statistics and recent sales are read on the read worker.
 */
#include "app/screen_backends.h"

#include "app/app_services.h"
#include "core/role_permissions.h"
#include "data/repositories/cash_session_repository.h"
#include "data/repositories/client_repository.h"
#include "data/repositories/dashboard_repository.h"
#include "data/repositories/inventory_repository.h"
#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"
#include "services/auth_service.h"
#include "services/network_thermal_print_service.h"
#include "services/read_worker.h"
#include "services/receipt_print_router.h"
#include "services/sync_service.h"

namespace zivora {

std::vector<Product> ServicesSaleBackend::listProducts() {
    return m_services.inventory().listProducts();
}

std::vector<Client> ServicesSaleBackend::listClients() {
    return m_services.clients().listClients();
}

QString ServicesSaleBackend::sellCash(const std::vector<SaleInputItem>& items,
                                      const std::optional<double>& cashReceived,
                                      const std::optional<QString>& paymentMethod,
                                      const std::optional<QString>& paymentReference,
                                      const std::optional<std::vector<SalePaymentSplit>>& splits) {
    // Inside the till's open session when the shop uses sessions.
    return m_services.cashSessions().recordSale([&] {
        return m_services.sales().sellCash(items, cashReceived, paymentMethod, paymentReference,
                                           splits);
    });
}

QString ServicesSaleBackend::sellCredit(const std::vector<SaleInputItem>& items,
                                        const std::optional<QString>& clientId) {
    return m_services.cashSessions().recordSale(
        [&] { return m_services.sales().sellCredit(items, clientId); });
}

QString ServicesSaleBackend::sellCreditPastLimit(const std::vector<SaleInputItem>& items,
                                                 const std::optional<QString>& clientId) {
    return m_services.cashSessions().recordSale(
        [&] { return m_services.sales().sellCredit(items, clientId, true); });
}

CreditLimitCheck ServicesSaleBackend::creditStanding(const QString& clientId, double sale) {
    return m_services.sales().creditStanding(clientId, sale);
}

bool ServicesSaleBackend::mayPassCreditLimit() {
    // Going past the credit limit is allowed to the roles that may manage products.
    return canManageProductsRole(m_services.auth().getRole());
}

std::optional<Product> ServicesSaleBackend::findProductByBarcode(const QString& code) {
    return m_services.inventory().findProductByBarcode(code);
}

QCoro::Task<bool> ServicesSaleBackend::syncIfOnline() {
    co_return co_await m_services.sync().syncIfOnline();
}

QCoro::Task<bool> ServicesSaleBackend::hasAnyPrinterConfigured() {
    co_return co_await m_services.printRouter().hasAnyPrinterConfigured();
}

QCoro::Task<QString> ServicesSaleBackend::describePreferredChannel() {
    co_return co_await m_services.printRouter().describePreferredChannel();
}

QCoro::Task<bool> ServicesSaleBackend::hasNetworkPrinter() {
    // Read afresh: a printer saved a moment ago counts at once.
    const NetworkThermalPrintService network(m_services.preferences());
    co_return co_await network.hasConfiguredPrinter();
}

QCoro::Task<void> ServicesSaleBackend::printSaleReceipt(EscPosReceiptData receipt) {
    co_await m_services.printRouter().printSaleReceipt(std::move(receipt));
}

QCoro::Task<void> ServicesSaleBackend::cancelOngoingPrint() {
    co_await m_services.printRouter().cancelOngoingPrint();
}

QCoro::Task<bool> ServicesSaleBackend::cashDrawerEnabled() {
    co_return co_await m_services.printRouter().cashDrawerEnabled();
}

QCoro::Task<void> ServicesSaleBackend::openCashDrawer() {
    co_await m_services.printRouter().openCashDrawer();
}

std::optional<QString> ServicesOverviewBackend::companyName() {
    return m_services.auth().getCompanyName();
}

namespace {

// Reads on the worker need no role: only refunds ask for one.
class NoRole final : public RoleProvider {
public:
    std::optional<QString> getRole() override { return std::nullopt; }
};

}  // namespace

QCoro::Task<DashboardStats> ServicesOverviewBackend::loadStats() {
    auto read = [](AppDatabase& db) { return DashboardRepository(db).loadStats(); };
    // The lambda receives the worker's AppDatabase, so the query runs there and not on the
    // interface thread.
    auto task = m_services.reader().run(std::move(read));
    co_return co_await std::move(task);
}

QCoro::Task<std::vector<Sale>> ServicesOverviewBackend::recentSales(int count) {
    // count is copied into the lambda, which is what the worker runs.
    auto read = [count](AppDatabase& db) {
        NoRole role;
        return SalesRepository(db, role).listRecentSales(count);
    };
    auto task = m_services.reader().run(std::move(read));
    co_return co_await std::move(task);
}

}  // namespace zivora
