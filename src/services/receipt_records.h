#pragma once

#include "data/models/sale_payment.h"

#include <QList>
#include <QString>

#include <optional>

namespace zivora {

// One item line of a receipt; the caller computes the line total.
struct SaleReceiptLine {
    QString productName{};
    int quantity = 0;
    double lineTotal = 0;
};

// What one receipt shows. The print services take the same record as their
// arguments, so a screen fills it once whatever channel prints it.
struct EscPosReceiptData {
    QString saleLabel{};
    std::optional<QString> clientName{};
    QList<SaleReceiptLine> lines{};
    double total = 0;
    std::optional<QString> saleDateRaw{};  // stored date of the sale; nothing for a new sale
    std::optional<QString> paymentMethod{};
    std::optional<QString> paymentReference{};
    std::optional<double> amountReceived{};
    std::optional<double> changeDue{};
    QList<SalePaymentSplit> payments{};  // empty for a single-method sale
    // The sale had a cash part: a network printer with a cash drawer opens it with
    // this ticket (when the drawer is switched on in the printer settings).
    bool openCashDrawer = false;
};

// The receipt's fixed texts and options, as read from the preference store.
struct ReceiptPrintSettings {
    std::optional<QString> logoPath{};
    bool printLogoImage = false;
    bool autoCut = false;
    QString headerText{};
    QString phoneText{};
    QString addressText{};
    QString footerText{};
};

}  // namespace zivora
