#pragma once

#include "data/models/models.h"
#include "services/receipt_records.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace zivora {

class ReadWorker;
class ReceiptPrintRouter;
class RoleProvider;
class SalesRepository;

struct SaleDetailsData {
    std::vector<SaleDetailView> lines;
    std::vector<SalePaymentRecord> payments;
};

// What the sales history asks of the application; tests give the real
// repository over a temporary database or a fake.
class SalesHistoryBackend {
public:
    virtual ~SalesHistoryBackend() = default;
    virtual QCoro::Task<std::optional<QString>> getRole() = 0;
    virtual QCoro::Task<std::vector<SaleWithClient>> listSales(int limit, int offset,
                                                               QString search,
                                                               QString typeFilter) = 0;
    virtual QCoro::Task<SaleDetailsData> loadDetails(QString saleId) = 0;
    virtual QCoro::Task<void> refundSale(QString saleId) = 0;
    // The quiet synchronisation after a refund; never throws.
    virtual QCoro::Task<void> syncIfOnline() = 0;
    virtual QCoro::Task<void> printReceipt(EscPosReceiptData receipt) = 0;
};

// The history on the sales repository, the print router and the role (none
// owned); `sync` is the quiet synchronisation (SyncService::syncIfOnline). With a
// reader, the pages and details are read on its worker, on its connection.
class RepositorySalesHistoryBackend : public SalesHistoryBackend {
public:
    using QuietSync = std::function<QCoro::Task<bool>()>;
    // Runs a refund inside the till's open session, which records the money paid back.
    using DrawerRefund =
        std::function<void(const QString& saleId, const std::function<void()>& refund)>;

    RepositorySalesHistoryBackend(SalesRepository& sales, ReceiptPrintRouter& printer,
                                  RoleProvider& roles, QuietSync sync, ReadWorker* reader = nullptr,
                                  DrawerRefund drawerRefund = {});

    QCoro::Task<std::optional<QString>> getRole() override;
    QCoro::Task<std::vector<SaleWithClient>> listSales(int limit, int offset, QString search,
                                                       QString typeFilter) override;
    QCoro::Task<SaleDetailsData> loadDetails(QString saleId) override;
    QCoro::Task<void> refundSale(QString saleId) override;
    QCoro::Task<void> syncIfOnline() override;
    QCoro::Task<void> printReceipt(EscPosReceiptData receipt) override;

private:
    SalesRepository* m_sales;
    ReceiptPrintRouter* m_printer;
    RoleProvider* m_roles;
    QuietSync m_sync;
    DrawerRefund m_drawerRefund;
    ReadWorker* m_reader;
};

}  // namespace zivora
