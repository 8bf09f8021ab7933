#pragma once

#include "data/models/models.h"
#include "services/receipt_records.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zivora {

// What the sales history and its details sheet show, without pixels.
class SalesHistoryRules {
public:
    static constexpr int kPageSize = 50;
    // One row more than shown tells whether another page exists.
    static constexpr int kPageAsk = kPageSize + 1;

    struct Page {
        std::vector<SaleWithClient> shown;
        bool hasMore = false;
    };
    static Page takePage(std::vector<SaleWithClient> rows);

    // Second line of a card: the refund state, else "Payé par : " + the method; may be empty.
    static QString cardStatusLine(const Sale& sale);
    // "Solde restant: ..." for a credit sale still owing; empty otherwise.
    static QString cardBalanceLine(const Sale& sale);

    // Details sheet.
    static QString refundStateLine(const Sale& sale);  // empty when never refunded
    // "Paiements :" lines (header first), or the single "Payé par : " line; may be empty.
    static QStringList paymentLines(const Sale& sale,
                                    const std::vector<SalePaymentRecord>& payments);
    static QString cashLine(const Sale& sale);  // empty without a received amount
    static std::optional<double> changeDue(const Sale& sale);
    static double totalProfit(const std::vector<SaleDetailView>& lines);

    static EscPosReceiptData receiptFor(const SaleWithClient& row,
                                        const std::vector<SaleDetailView>& lines,
                                        const std::vector<SalePaymentRecord>& payments);

    // Refund: what is still to give back, and the confirmation text naming it.
    static double remainingToRefund(const Sale& sale);
    static QString refundConfirmationText(const Sale& sale);
    static QString refundButtonText(const Sale& sale);
};

}  // namespace zivora
