#pragma once

#include "data/models/credit_limit.h"
#include "data/models/models.h"
#include "data/models/sale_payment.h"
#include "data/repositories/sales_repository.h"
#include "services/receipt_records.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace zivora {

// What the sale screen asks of the shop's data and services. The application
// gives it the repositories, the synchronisation and the print router of the
// composition root; tests give the same over a temporary folder, or a fake.
class SaleBackend {
public:
    virtual ~SaleBackend() = default;

    virtual std::vector<Product> listProducts() = 0;
    virtual std::vector<Client> listClients() = 0;
    virtual QString sellCash(const std::vector<SaleInputItem>& items,
                             const std::optional<double>& cashReceived,
                             const std::optional<QString>& paymentMethod,
                             const std::optional<QString>& paymentReference,
                             const std::optional<std::vector<SalePaymentSplit>>& splits) = 0;
    virtual QString sellCredit(const std::vector<SaleInputItem>& items,
                               const std::optional<QString>& clientId) = 0;
    // A manager's credit sale past the client's credit limit, confirmed on screen.
    virtual QString sellCreditPastLimit(const std::vector<SaleInputItem>& items,
                                        const std::optional<QString>& clientId) {
        return sellCredit(items, clientId);
    }
    // The client's limit and open debt against a sale of `sale`; no limit by default.
    virtual CreditLimitCheck creditStanding(const QString& clientId, double sale) {
        (void)clientId;
        return CreditLimitCheck{std::nullopt, 0, sale};
    }
    // Whether the user may go past a credit limit (a manager).
    virtual bool mayPassCreditLimit() { return false; }
    // The product carrying this barcode; the application reads it through its index.
    virtual std::optional<Product> findProductByBarcode(const QString& code) {
        for (Product& p : listProducts())
            if (p.codeBarre == code.trimmed()) return std::move(p);
        return std::nullopt;
    }
    // The quiet synchronisation after a sale: true when the sale reached the service.
    virtual QCoro::Task<bool> syncIfOnline() = 0;

    virtual QCoro::Task<bool> hasAnyPrinterConfigured() = 0;
    virtual QCoro::Task<QString> describePreferredChannel() = 0;
    virtual QCoro::Task<bool> hasNetworkPrinter() = 0;
    virtual QCoro::Task<void> printSaleReceipt(EscPosReceiptData receipt) = 0;
    virtual QCoro::Task<void> cancelOngoingPrint() = 0;
    // Whether a sale with a cash part opens the cash drawer (the printer settings).
    virtual QCoro::Task<bool> cashDrawerEnabled() = 0;
    // The drawer's pulse alone, when no ticket carried it; throws with the printer's
    // French message.
    virtual QCoro::Task<void> openCashDrawer() = 0;
};

}  // namespace zivora
