/*
 * Applies one payment to a debt's paid and remaining amounts, refusing bad amounts and storing a
 * near-zero remainder as an exact settlement.
 */
#include "data/repositories/debt_payment.h"

#include "core/errors.h"

#include <cmath>

namespace zivora {

namespace {
constexpr double kTolerance = 0.0001;
}

DebtAfterPayment applyDebtPayment(double montantTotal, double montantPaye, double soldeRestant,
                                  double amount) {
    // NaN and infinities fail through isfinite; 0 and negatives fail through the second test.
    if (!std::isfinite(amount) || !(amount > 0))
        throw AppException(QStringLiteral("Le montant doit etre superieur a 0."));
    if (amount > soldeRestant + kTolerance)
        throw AppException(QStringLiteral("Le montant depasse le solde restant."));
    const double left = soldeRestant - amount;
    if (left < kTolerance) {
        // Settled: the stored numbers say so exactly.
        const double paid = montantTotal > 0 ? montantTotal : montantPaye + soldeRestant;
        return {paid, 0.0};
    }
    return {montantPaye + amount, left};
}

}  // namespace zivora
