/*
 * Turns Sale records into the French strings and numbers shown by the history list and the details
 * sheet, and builds the receipt data used to reprint a sale. Every function is static and reads
 * only its arguments, so the screen, the model and the delegate can call them in any order. Paging
 * relies on the caller asking for kPageAsk rows: takePage cuts off the extra row and reports it as
 * hasMore.
 */
#include "modules/ventes/sales_history_rules.h"

#include "data/models/sale_payment.h"
#include "modules/ventes/sales_format.h"

namespace zivora {

using salesformat::money;

SalesHistoryRules::Page SalesHistoryRules::takePage(std::vector<SaleWithClient> rows) {
    Page page;
    // Example: 51 rows arrive; 51 > 50, so hasMore is true and the vector is cut to 50. Fifty rows
    // or fewer, an empty vector included, pass unchanged with hasMore false.
    page.hasMore = rows.size() > static_cast<size_t>(kPageSize);
    if (page.hasMore) rows.resize(kPageSize);
    page.shown = std::move(rows);
    return page;
}

QString SalesHistoryRules::cardStatusLine(const Sale& sale) {
    // The refund states take precedence, so the payment method shows only for a sale with no
    // refund.
    if (sale.isFullyRefunded()) return QStringLiteral("Remboursée");
    if (sale.isPartiallyRefunded()) return QStringLiteral("Remboursement partiel");
    const QString label = SalePaymentMethods::labelOf(sale.paymentMethod);
    // A method with an empty label gives an empty string, which hides this card line.
    return label.isEmpty() ? QString() : QStringLiteral("Payé par : ") + label;
}

QString SalesHistoryRules::cardBalanceLine(const Sale& sale) {
    // Only credit sales with a positive remaining balance get the line; a paid-off credit sale,
    // with soldeRestant 0 or less, shows nothing.
    if (sale.type != QLatin1String("CREDIT") || sale.soldeRestant <= 0) return {};
    return QStringLiteral("Solde restant: ") + money(sale.soldeRestant);
}

QString SalesHistoryRules::refundStateLine(const Sale& sale) {
    // When no refunded amount is stored, a full refund falls back to the sale total and a partial
    // refund to 0.
    if (sale.isFullyRefunded())
        return QStringLiteral("Remboursée (") + money(sale.montantRembourse.value_or(sale.total)) +
               QStringLiteral(")");
    if (sale.isPartiallyRefunded())
        return QStringLiteral("Remboursement partiel : ") +
               money(sale.montantRembourse.value_or(0));
    return {};
}

QStringList SalesHistoryRules::paymentLines(const Sale& sale,
                                            const std::vector<SalePaymentRecord>& payments) {
    QStringList lines;
    // Payment records take precedence over the sale's single method: when any exist, each one
    // becomes a line after the header, and the sale's own method is not shown.
    if (!payments.empty()) {
        lines << QStringLiteral("Paiements :");
        for (const auto& p : payments) {
            QString line = QStringLiteral("· ") + SalePaymentMethods::labelOf(p.paymentMethod) +
                           QStringLiteral(" : ") + money(p.montant);
            // A reference made only of whitespace is left out; any other reference is appended as
            // stored, untrimmed.
            if (p.paymentReference && !p.paymentReference->trimmed().isEmpty())
                line += QStringLiteral(" · Réf. ") + *p.paymentReference;
            lines << line;
        }
        return lines;
    }
    const QString label = SalePaymentMethods::labelOf(sale.paymentMethod);
    // With no records and an empty method label, the list stays empty.
    if (label.isEmpty()) return lines;
    QString line = QStringLiteral("Payé par : ") + label;
    if (sale.paymentReference && !sale.paymentReference->trimmed().isEmpty())
        line += QStringLiteral(" · Réf. ") + *sale.paymentReference;
    lines << line;
    return lines;
}

std::optional<double> SalesHistoryRules::changeDue(const Sale& sale) {
    if (!sale.montantRecu) return std::nullopt;
    // Example: received 100 on a total of 85 gives 15; received 85 gives 0; received 80 gives no
    // value.
    const double change = *sale.montantRecu - sale.total;
    if (change < 0) return std::nullopt;
    return change;
}

QString SalesHistoryRules::cashLine(const Sale& sale) {
    if (!sale.montantRecu) return {};
    QString line = QStringLiteral("Reçu : ") + money(*sale.montantRecu);
    // The change part is added only when changeDue returns a value, so an underpayment shows just
    // the amount received.
    if (const auto change = changeDue(sale))
        line += QStringLiteral(" · À rendre : ") + money(*change);
    return line;
}

double SalesHistoryRules::totalProfit(const std::vector<SaleDetailView>& lines) {
    double sum = 0;
    // Sums each line's profit(); an empty detail list gives 0.
    for (const auto& l : lines) sum += l.profit();
    return sum;
}

EscPosReceiptData SalesHistoryRules::receiptFor(const SaleWithClient& row,
                                                const std::vector<SaleDetailView>& lines,
                                                const std::vector<SalePaymentRecord>& payments) {
    const Sale& sale = row.sale;
    EscPosReceiptData receipt;
    receipt.saleLabel = salesformat::saleTypeLabel(sale.type);
    receipt.clientName = row.clientName;
    for (const auto& l : lines)
        receipt.lines.append(SaleReceiptLine{l.productName, static_cast<int>(l.quantity),
                                             l.unitPrice * static_cast<double>(l.quantity)});
    receipt.total = sale.total;
    receipt.saleDateRaw = sale.date;
    receipt.paymentMethod = sale.paymentMethod;
    receipt.paymentReference = sale.paymentReference;
    receipt.amountReceived = sale.montantRecu;
    // Change is worked out the same way as in cashLine, so the receipt matches the details sheet.
    receipt.changeDue = changeDue(sale);
    // Every payment record becomes a split entry; with no records, the receipt carries only the
    // single method and reference set above.
    for (const auto& p : payments) receipt.payments.append(p.toSplit());
    return receipt;
}

double SalesHistoryRules::remainingToRefund(const Sale& sale) {
    // Clamped at 0. Example: total 120 with 50 refunded leaves 70; 130 refunded gives 0; with no
    // stored refund, the whole total remains.
    const double remaining = sale.total - sale.montantRembourse.value_or(0);
    return remaining > 0 ? remaining : 0;
}

QString SalesHistoryRules::refundConfirmationText(const Sale& sale) {
    // Names only the amount still to refund, so confirming a partly refunded sale shows the rest,
    // not the total.
    return QStringLiteral("Remboursement total de ") + money(remainingToRefund(sale)) +
           QStringLiteral(
               ".\nLe stock des produits sera restauré.\n\nCette action ne peut pas être "
               "annulée.");
}

QString SalesHistoryRules::refundButtonText(const Sale& sale) {
    // A partly refunded sale's button offers to finish the refund; every other sale reads
    // "Rembourser".
    return sale.isPartiallyRefunded() ? QStringLiteral("Terminer le remboursement")
                                      : QStringLiteral("Rembourser");
}

}  // namespace zivora
