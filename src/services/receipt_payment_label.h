#pragma once

#include <QString>

#include <optional>

namespace zivora {

// French label of a payment method code as printed on receipts.
// Stand-in until the shared payment-method table is in the tree.
QString receiptPaymentLabel(const std::optional<QString>& code);

}  // namespace zivora
