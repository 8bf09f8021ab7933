/*
 * Implements the sales history backend over a sales repository, a receipt print router and a role
 * provider, none of them owned. Pages and details are read on the given repository, or, when a
 * reader is supplied, by a fresh SalesRepository built on the worker's database with a provider
 * that gives no role. Refunds go through the drawer callback when one is set, otherwise straight
 * to the repository. The quiet sync logs and drops std::exception failures, so the refund before
 * it is never failed by it.
 */
#include "modules/ventes/sales_history_backend.h"

#include "core/logging.h"
#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"
#include "services/read_worker.h"
#include "services/receipt_print_router.h"

namespace zivora {

namespace {

// Reads on the worker need no role: only refunds ask for one.
class NoRole final : public RoleProvider {
public:
    // Every call answers with no role.
    std::optional<QString> getRole() override { return std::nullopt; }
};

// Gathers the lines and the payments of one sale with two separate repository calls; the direct
// path and the worker path both use it, so they fill the same two vectors.
SaleDetailsData readDetails(SalesRepository& sales, const QString& saleId) {
    SaleDetailsData data;
    data.lines = sales.getSaleDetails(saleId);
    data.payments = sales.getSalePayments(saleId);
    return data;
}

}  // namespace

RepositorySalesHistoryBackend::RepositorySalesHistoryBackend(SalesRepository& sales,
                                                             ReceiptPrintRouter& printer,
                                                             RoleProvider& roles, QuietSync sync,
                                                             ReadWorker* reader,
                                                             DrawerRefund drawerRefund)
    : m_sales(&sales),
      m_printer(&printer),
      m_roles(&roles),
      m_sync(std::move(sync)),
      m_drawerRefund(std::move(drawerRefund)),
      m_reader(reader) {}

QCoro::Task<std::optional<QString>> RepositorySalesHistoryBackend::getRole() {
    co_return m_roles->getRole();
}

// A first page is quick, but a search may walk much of a long history.
QCoro::Task<std::vector<SaleWithClient>> RepositorySalesHistoryBackend::listSales(
    int limit, int offset, QString search, QString typeFilter) {
    // Without a reader, the query runs on the caller's repository before the coroutine ever
    // suspends.
    if (!m_reader)
        co_return m_sales->listSalesWithClientNamesPaginated(limit, offset, search, typeFilter);
    // Captures the arguments by value, so the worker holds its own copies of the strings; a
    // repository is built per call on the worker's database handle.
    auto read = [limit, offset, search, typeFilter](AppDatabase& db) {
        NoRole role;
        return SalesRepository(db, role).listSalesWithClientNamesPaginated(limit, offset, search,
                                                                           typeFilter);
    };
    // The task is kept in a local and then awaited as an rvalue; the page comes back through the
    // await.
    auto task = m_reader->run(std::move(read));
    co_return co_await std::move(task);
}

QCoro::Task<SaleDetailsData> RepositorySalesHistoryBackend::loadDetails(QString saleId) {
    if (!m_reader) co_return readDetails(*m_sales, saleId);
    // Same pattern as listSales: the sale id is copied into the lambda, and a fresh repository
    // reads both lists on the worker's connection.
    auto read = [saleId](AppDatabase& db) {
        NoRole role;
        SalesRepository sales(db, role);
        return readDetails(sales, saleId);
    };
    auto task = m_reader->run(std::move(read));
    co_return co_await std::move(task);
}

QCoro::Task<void> RepositorySalesHistoryBackend::refundSale(QString saleId) {
    // Both branches run synchronously before the single co_return, so the refund has finished, or
    // thrown into the awaiting caller, before that caller resumes.
    if (m_drawerRefund)
        m_drawerRefund(saleId, [&] { m_sales->refundSale(saleId); });
    else
        m_sales->refundSale(saleId);
    co_return;
}

QCoro::Task<void> RepositorySalesHistoryBackend::syncIfOnline() {
    // With no sync function set there is nothing to do. The bool the sync returns is ignored.
    if (!m_sync) co_return;
    try {
        co_await m_sync();
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "quiet synchronisation after a refund failed:" << e.what();
    }
}

QCoro::Task<void> RepositorySalesHistoryBackend::printReceipt(EscPosReceiptData receipt) {
    // Moves the receipt to the print router and waits for it; printing errors are not caught here.
    co_await m_printer->printSaleReceipt(std::move(receipt));
}

}  // namespace zivora
