#pragma once

#include <QString>

#include <optional>

namespace zivora {

// One payment line handed to sale recording.
struct SalePaymentSplit {
    QString method;
    double amount = 0;
    std::optional<QString> paymentReference;
};

}  // namespace zivora
