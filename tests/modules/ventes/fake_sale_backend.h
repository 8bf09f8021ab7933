/*
 * Scripted SaleBackend for sale-screen tests. Public fields set the catalogue, clients, credit
 * standing, sync answer and printer setup, and the overrides record what the screen sent: counts,
 * last items, payment details, printed receipts and drawer pulses. While refuseWith holds a
 * message, cash and credit sales throw AppException. Otherwise they count, record, take stock from
 * matching products and return an id built from their own counter. Every coroutine completes at
 * once except syncIfOnline, which can first wait on a timer.
 */
#pragma once

#include "core/errors.h"
#include "modules/ventes/sale_backend.h"

#include <QCoreApplication>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace zivora::testing {

// Records what the sale screen asks for and answers what the test says.
class FakeSaleBackend : public SaleBackend {
public:
    std::vector<Product> products;
    std::vector<Client> clients;
    int productReads = 0;
    int cashSales = 0;
    int creditSales = 0;
    std::vector<SaleInputItem> lastItems;
    std::optional<double> lastCashReceived;
    std::optional<QString> lastMethod;
    std::optional<QString> lastReference;
    std::optional<std::vector<SalePaymentSplit>> lastSplits;
    std::optional<QString> lastClient;
    std::optional<QString> refuseWith;  // the next sale is refused with this message
    bool syncAnswer = false;
    int syncDelayMs = 0;
    bool networkPrinter = false;
    QList<EscPosReceiptData> printed;

    std::vector<Product> listProducts() override {
        ++productReads;
        return products;
    }
    std::vector<Client> listClients() override { return clients; }
    QString sellCash(const std::vector<SaleInputItem>& items, const std::optional<double>& cash,
                     const std::optional<QString>& method, const std::optional<QString>& reference,
                     const std::optional<std::vector<SalePaymentSplit>>& splits) override {
        // The throw comes before any counter or record changes, so a refused sale leaves them all
        // as they were. refuseWith is never reset here, so it goes on refusing until the test
        // clears it.
        if (refuseWith) throw AppException(*refuseWith);
        ++cashSales;
        lastItems = items;
        lastCashReceived = cash;
        lastMethod = method;
        lastReference = reference;
        lastSplits = splits;
        _takeStock(items);
        // The counter is bumped first, so ids run "sale-1", "sale-2", and so on.
        return QStringLiteral("sale-%1").arg(cashSales);
    }
    QString sellCredit(const std::vector<SaleInputItem>& items,
                       const std::optional<QString>& clientId) override {
        if (refuseWith) throw AppException(*refuseWith);
        ++creditSales;
        lastItems = items;
        lastClient = clientId;
        _takeStock(items);
        return QStringLiteral("credit-%1").arg(creditSales);
    }
    // The credit limit the screen reads; a manager may go past it.
    std::optional<double> creditLimit;
    double openDebt = 0;
    bool manager = false;
    int pastLimitSales = 0;
    // Counts, then delegates to sellCredit, so a past-limit sale also bumps creditSales and
    // honours refuseWith. pastLimitSales is bumped even when the sale is then refused.
    QString sellCreditPastLimit(const std::vector<SaleInputItem>& items,
                                const std::optional<QString>& clientId) override {
        ++pastLimitSales;
        return sellCredit(items, clientId);
    }
    // The client id is ignored, and the sale amount is passed back unchanged beside the scripted
    // limit and debt.
    CreditLimitCheck creditStanding(const QString&, double sale) override {
        return CreditLimitCheck{creditLimit, openDebt, sale};
    }
    bool mayPassCreditLimit() override { return manager; }
    QCoro::Task<bool> syncIfOnline() override {
        // A positive delay suspends on a single-shot timer, so the screen sees a sync still
        // pending before the answer arrives.
        if (syncDelayMs > 0) {
            QTimer t;
            t.setSingleShot(true);
            t.start(syncDelayMs);
            co_await t;
        }
        co_return syncAnswer;
    }
    QCoro::Task<bool> hasAnyPrinterConfigured() override { co_return true; }
    QCoro::Task<QString> describePreferredChannel() override {
        co_return networkPrinter ? QStringLiteral("Réseau (192.168.1.50:9100)")
                                 : QStringLiteral("PDF");
    }
    QCoro::Task<bool> hasNetworkPrinter() override { co_return networkPrinter; }
    QCoro::Task<void> printSaleReceipt(EscPosReceiptData receipt) override {
        printed.append(receipt);
        co_return;
    }
    QCoro::Task<void> cancelOngoingPrint() override { co_return; }
    bool drawerEnabled = false;
    int drawerOpenings = 0;  // pulses sent alone
    QCoro::Task<bool> cashDrawerEnabled() override { co_return drawerEnabled; }
    QCoro::Task<void> openCashDrawer() override {
        ++drawerOpenings;
        co_return;
    }

private:
    // Subtracts the quantity from every product with that id. Unknown ids change nothing, and
    // stock may go below zero.
    void _takeStock(const std::vector<SaleInputItem>& items) {
        for (const auto& item : items)
            for (Product& p : products)
                if (p.id == item.productId) p.quantiteStock -= item.quantity;
    }
};

// Sets only id, name, stock and sale price; every other Product field keeps its default.
inline Product product(const char* id, const char* name, qint64 stock, double price) {
    Product p;
    p.id = QString::fromLatin1(id);
    p.nom = QString::fromUtf8(name);
    p.quantiteStock = stock;
    p.prixVente = price;
    return p;
}

}  // namespace zivora::testing
