#include "modules/ventes/sales_history_backend.h"

#include "core/logging.h"
#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"
#include "services/receipt_print_router.h"

namespace zivora {

RepositorySalesHistoryBackend::RepositorySalesHistoryBackend(SalesRepository& sales,
                                                             ReceiptPrintRouter& printer,
                                                             RoleProvider& roles, QuietSync sync)
    : m_sales(&sales), m_printer(&printer), m_roles(&roles), m_sync(std::move(sync)) {}

QCoro::Task<std::optional<QString>> RepositorySalesHistoryBackend::getRole() {
    co_return m_roles->getRole();
}

// A page is one indexed statement of at most 51 rows: measured well under a frame
// on a million sales (bench/history_bench.cpp), so it runs here.
QCoro::Task<std::vector<SaleWithClient>> RepositorySalesHistoryBackend::listSales(
    int limit, int offset, QString search, QString typeFilter) {
    co_return m_sales->listSalesWithClientNamesPaginated(limit, offset, search, typeFilter);
}

QCoro::Task<SaleDetailsData> RepositorySalesHistoryBackend::loadDetails(QString saleId) {
    SaleDetailsData data;
    data.lines = m_sales->getSaleDetails(saleId);
    data.payments = m_sales->getSalePayments(saleId);
    co_return data;
}

QCoro::Task<void> RepositorySalesHistoryBackend::refundSale(QString saleId) {
    m_sales->refundSale(saleId);
    co_return;
}

QCoro::Task<void> RepositorySalesHistoryBackend::syncIfOnline() {
    if (!m_sync) co_return;
    try {
        co_await m_sync();
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "quiet synchronisation after a refund failed:" << e.what();
    }
}

QCoro::Task<void> RepositorySalesHistoryBackend::printReceipt(EscPosReceiptData receipt) {
    co_await m_printer->printSaleReceipt(std::move(receipt));
}

}  // namespace zivora
