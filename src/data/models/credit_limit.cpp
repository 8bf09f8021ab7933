#include "data/models/credit_limit.h"

#include "core/money_text.h"

#include <algorithm>
#include <cmath>

namespace zivora {

namespace {

// Amounts in gourdes are compared to the centime: sums of reals must not refuse a sale
// that takes the debt exactly to the limit.
constexpr double kCentime = 0.005;

}  // namespace

bool CreditLimitCheck::exceeded() const {
    return limit && openDebt + sale > *limit + kCentime;
}

std::optional<double> CreditLimitCheck::remaining() const {
    if (!limit) return std::nullopt;
    return std::max(0.0, *limit - openDebt);
}

QString CreditLimitCheck::refusal() const {
    return QStringLiteral("Plafond de crédit dépassé : dette %1 + vente %2 > plafond %3.")
        .arg(htgText(openDebt), htgText(sale), htgText(limit.value_or(0)));
}

QString creditRemainingText(double limit, double openDebt) {
    return QStringLiteral("Reste : %1").arg(htgText(std::max(0.0, limit - openDebt)));
}

}  // namespace zivora
